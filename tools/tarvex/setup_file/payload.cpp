// Finding and decoding a setup file's payload (see payload.h).
#include "tools/tarvex/setup_file/payload.h"

#include <algorithm>
#include <string>

#include "format/bounded_reader.h"
#include "format/sizes.h"
#include "format/unpack.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/setup_file/pe_layout.h"

size_t FindPayloadOffsetField(const std::vector<uint8_t>& program) {
    // The record is constant data of the program's code, which the linker puts in the sections
    // before the resource section; the resources (a vendor's icon, picture or texts) and the
    // payload behind the program are never searched.
    Expected<PeLayout> pe = ReadPeLayout(program);
    if (!pe) return 0;
    const uint8_t* mark = reinterpret_cast<const uint8_t*>(PayloadOffsetMark);
    size_t found = 0, hits = 0;
    for (uint16_t i = 0; i < pe->sectionCount; ++i) {
        const uint8_t* header = &program[pe->sectionTable + pe_field::SectionHeaderSize * i];
        if (Get32(header + pe_field::SectionVirtualAddress) == pe->resourceRva) continue;
        // ReadPeLayout has checked that every section's data lies inside the file.
        const uint8_t* begin = &program[0] + Get32(header + pe_field::SectionPointerToRawData);
        const uint8_t* end = begin + Get32(header + pe_field::SectionSizeOfRawData);
        for (const uint8_t* p = begin; size_t(end - p) >= sizeof(PayloadOffsetRecord); ++p) {
            p = std::search(p, end - sizeof(PayloadOffsetRecord) + sizeof(PayloadOffsetMark), mark,
                            mark + sizeof(PayloadOffsetMark));
            if (size_t(end - p) < sizeof(PayloadOffsetRecord)) break;
            found = size_t(p - &program[0]) + sizeof(PayloadOffsetMark);
            ++hits;
        }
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
    if (image.check == ImageCheck::Differs)
        return ToolError{ErrorKind::DamagedStream,
                         "the packed stream is damaged: it decodes, but not into the database whose check "
                         "(CRC-32) is stored behind it"};
    return image;
}
