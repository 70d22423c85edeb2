// A setup file's payload as the tool finds and decodes it. A setup file is the setup program,
// padded to PayloadOffset (or longer, when the tool has put a brand in it: its payload offset
// record says how long), followed by the PackedPayload (u32 UnpackedSize, then the packed
// stream).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "format/image_check.h"
#include "tools/tarvex/common/error.h"

// Where the setup program keeps the offset of its payload: the file offset of the u32 behind
// the PayloadOffsetMark in the program's sections before its resource section (found by its
// PE headers; in the first PayloadOffset bytes of a file without them), or 0 when the mark is
// not there exactly once.
size_t FindPayloadOffsetField(const std::vector<uint8_t>& program);

// The payload offset a setup program or setup file names (PayloadOffsetWithoutRecord when it
// carries no mark: a program built before the record).
uint32_t ProgramPayloadOffset(const std::vector<uint8_t>& program);

// The payload part of a setup file (pointing into file), or NotSetupFile.
struct PayloadPart {
    const uint8_t* data;
    size_t size;
};
Expected<PayloadPart> SplitSetupFile(const std::vector<uint8_t>& file);

// The decoded database image. Held in calloc'd memory: a foreign payload may claim any size up
// to 4 GiB, and only the pages the stream really writes are touched.
struct DecodedImage {
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    size_t size = 0;      // UnpackedSize
    size_t produced = 0;  // bytes the stream wrote
    ImageCheck check = ImageCheck::Absent;  // the check behind the stream (Differs is an error)
    size_t payloadLength = 0;  // the payload's bytes: the size, the stream and the check behind it
};

// Decodes a PackedPayload: BadPayload when it is too short or cannot be had in memory,
// DamagedStream when its stream is damaged or decodes into another image than its check.
Expected<DecodedImage> DecodePayload(const uint8_t* payload, size_t size);
