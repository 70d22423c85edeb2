// Finding and decoding a setup file's payload (see payload.h).
#include "tools/tarvex/setup_file/payload.h"

#include <algorithm>
#include <string>

#include "format/bounded_reader.h"
#include "format/sizes.h"
#include "format/unpack.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/setup_file/pe_layout.h"

namespace {

// The marks in [begin, end) that have a whole record behind them: how many, and the field
// behind the last one.
void CountMarks(const uint8_t* file, size_t begin, size_t end, size_t* hits, size_t* found) {
    const uint8_t* mark = reinterpret_cast<const uint8_t*>(PayloadOffsetMark);
    const uint8_t* last = file + end;
    for (const uint8_t* p = file + begin; size_t(last - p) >= sizeof(PayloadOffsetRecord); ++p) {
        p = std::search(p, last - sizeof(PayloadOffsetRecord) + sizeof(PayloadOffsetMark), mark,
                        mark + sizeof(PayloadOffsetMark));
        if (size_t(last - p) < sizeof(PayloadOffsetRecord)) break;
        *found = size_t(p - file) + sizeof(PayloadOffsetMark);
        ++*hits;
    }
}

}  // namespace

size_t FindPayloadOffsetField(const std::vector<uint8_t>& program) {
    size_t found = 0, hits = 0;
    Expected<PeLayout> pe = ReadPeLayout(program);
    if (!pe) {
        // No program's headers (a stand-in): nothing of it is a vendor's data, and the payload
        // begins at PayloadOffset at the earliest.
        CountMarks(program.data(), 0, std::min<size_t>(program.size(), PayloadOffset), &hits, &found);
        return hits == 1 ? found : 0;
    }
    // The record is constant data of the program's code, which the linker puts in the sections
    // before the resource section; the resources (a vendor's icon, picture or texts) and the
    // payload behind the program are never searched.
    for (uint16_t i = 0; i < pe->sectionCount; ++i) {
        const uint8_t* header = &program[pe->sectionTable + pe_field::SectionHeaderSize * i];
        if (Get32(header + pe_field::SectionVirtualAddress) == pe->resourceRva) continue;
        // ReadPeLayout has checked that every section's data lies inside the file.
        uint32_t begin = Get32(header + pe_field::SectionPointerToRawData);
        CountMarks(program.data(), begin, begin + size_t(Get32(header + pe_field::SectionSizeOfRawData)), &hits, &found);
    }
    return hits == 1 ? found : 0;
}

uint32_t ProgramPayloadOffset(const std::vector<uint8_t>& program) {
    size_t field = FindPayloadOffsetField(program);
    if (!field) return PayloadOffsetWithoutRecord;
    return Get32(&program[field]);
}

Expected<PayloadPart> SplitSetupFile(const std::vector<uint8_t>& file) {
    uint32_t offset = ProgramPayloadOffset(file);
    if (file.size() <= offset)
        return ToolError{ErrorKind::NotSetupFile, "no setup database: the file is " + std::to_string(file.size()) +
                                                      " bytes long, and a setup file's payload begins at byte " +
                                                      std::to_string(offset)};
    return PayloadPart{file.data() + offset, file.size() - offset};
}

Expected<DecodedImage> DecodePayload(const uint8_t* payload, size_t size) {
    if (size < 4)
        return ToolError{ErrorKind::BadPayload, "the payload is " + std::to_string(size) +
                                                    " bytes long, too short to hold the database's size"};
    ByteReader r(payload, size);
    uint32_t unpacked = r.U32();
    if (unpacked == 0) return ToolError{ErrorKind::BadPayload, "the payload gives the database's size as 0"};
    DecodedImage image;
    image.data.reset(static_cast<uint8_t*>(std::calloc(unpacked, 1)));
    if (!image.data)
        return ToolError{ErrorKind::BadPayload, "the payload gives the database's size as " + std::to_string(unpacked) +
                                                    " bytes, more than can be had in memory"};
    image.size = unpacked;
    size_t streamLength = 0;
    if (!UnpackStream(r.Here(), r.Left(), image.data.get(), unpacked, &image.produced, &streamLength))
        return ToolError{ErrorKind::DamagedStream, "the packed stream is damaged: decoding stopped after " +
                                                       std::to_string(image.produced) + " of " +
                                                       std::to_string(unpacked) + " bytes"};
    image.check = CheckImage(r.Here() + streamLength, r.Left() - streamLength, image.data.get(), unpacked);
    image.payloadLength = 4 + streamLength + (image.check == ImageCheck::Matches ? ImageCheckSize : 0);
    if (image.check == ImageCheck::Differs)
        return ToolError{ErrorKind::DamagedStream,
                         "the packed stream is damaged: it decodes, but not into the database whose check "
                         "(CRC-32) is stored behind it"};
    return image;
}
