// Setup files as the tool reads and writes them: the setup program, padded to PayloadOffset,
// followed by the PackedPayload (u32 UnpackedSize, then the packed stream).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/layout.h"

// A whole file in memory; false and *error when it cannot be read. onRead, when given, hears
// of every piece read (for a progress line).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                   const std::function<void(size_t)>& onRead = {});

// Writes the bytes to a new file in the same folder and renames it over path, so that path is
// either the old file or the complete new one, never a part. zeroTail more zero bytes follow
// the data, as a hole where the file system has them.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error,
                         uint64_t zeroTail = 0);

// The decoded database image. Held in calloc'd memory: a foreign payload may claim any size up
// to 4 GiB, and only the pages the stream really writes are touched.
struct DecodedImage {
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    size_t size = 0;      // UnpackedSize
    size_t produced = 0;  // bytes the stream wrote
};

// Decodes a PackedPayload; false and *error when it is too short, cannot be had in memory, or
// its stream is damaged.
bool DecodePayload(const uint8_t* payload, size_t size, DecodedImage* image, std::string* error);

// The payload part of a setup file; false and *error for a file without one.
bool SplitSetupFile(const std::vector<uint8_t>& file, const uint8_t** payload, size_t* size, std::string* error);

// The database walked once, as the setup program walks it. Pointers point into the image.
struct DatabaseView {
    DatabaseHeader header{};
    std::vector<FileRecord> files;
    std::vector<ShortcutRecord> shortcuts;
    std::vector<RegistryRecord> registry;
    const char* finishText = "";
    uint8_t rebootFlag = 0;
    size_t end = 0;  // offset just behind RebootFlag
};

// False and *error (naming the part that runs past the image's end) for a damaged image.
bool ReadDatabase(const uint8_t* image, size_t size, DatabaseView* view, std::string* error);
