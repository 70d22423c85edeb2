// Setup files as the tool reads and writes them: the setup program, padded to PayloadOffset (or
// longer, when the tool has put a brand in it: its payload offset record says how long),
// followed by the PackedPayload (u32 UnpackedSize, then the packed stream).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/image_check.h"
#include "format/layout.h"
#include "tools/tarvex/error.h"

// A whole file in memory, or an Unreadable error. onRead, when given, hears of every piece
// read (for a progress line).
Expected<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const std::function<void(size_t)>& onRead = {});

// Writes the bytes to a new file in the same folder and renames it over path, so that path is
// either the old file or the complete new one, never a part (else an Unwritable error).
// zeroTail more zero bytes follow the data, as a hole where the file system has them.
Status WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, uint64_t zeroTail = 0);

// The decoded database image. Held in calloc'd memory: a foreign payload may claim any size up
// to 4 GiB, and only the pages the stream really writes are touched.
struct DecodedImage {
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    size_t size = 0;      // UnpackedSize
    size_t produced = 0;  // bytes the stream wrote
    ImageCheck check = ImageCheck::Absent;  // the check behind the stream (Differs is an error)
};

// Decodes a PackedPayload: BadPayload when it is too short or cannot be had in memory,
// DamagedStream when its stream is damaged or decodes into another image than its check.
Expected<DecodedImage> DecodePayload(const uint8_t* payload, size_t size);

// Where the setup program keeps the offset of its payload: the file offset of the u32 behind
// the PayloadOffsetMark in the first PayloadOffset bytes, or 0 when the mark is not there
// exactly once.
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

// The database walked once, as the setup program walks it. Pointers point into the image.
struct DatabaseView {
    DatabaseHeader header{};
    std::vector<FileRecord> files;
    std::vector<ShortcutRecord> shortcuts;
    std::vector<RegistryRecord> registry;
    DatabaseTail tail;
};

// The tool's one walk of a database image, through format/layout.h's readers: DamagedDatabase
// (naming the part that runs past the image's end, or an empty file list) for a damaged image.
Expected<DatabaseView> ReadDatabase(const uint8_t* image, size_t size);

// A setup file read, split, decoded and walked: what inspect and extract work from. The view
// points into image.
struct SetupDatabase {
    std::vector<uint8_t> file;
    DecodedImage image;
    DatabaseView view;
};
// The first error of those steps, its text led by the file's name.
Expected<SetupDatabase> ReadSetupDatabase(const std::string& path);
