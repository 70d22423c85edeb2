// The uninstall log: written by the install run, stored behind the uninstaller in
// Uninstall.exe, walked by the uninstaller. The writer and the reader of the one layout live
// side by side here.
//
// Layout: ProductName, InstallFolder, FileEntry* then 0x00, GroupFolderEntry (may be empty),
// LinkEntry* then 0x00, RegistryEntry* then 0x00. RegistryEntry: disposition 'O' or 'C', root
// key u32 LE, key path, ValueField (name, or 0x01 0x00 for the default value, or 0x00).
#pragma once
#include <stddef.h>
#include <stdint.h>

enum KeyDisposition : uint8_t {
    KeyOpened = 'O',
    KeyCreated = 'C',
};

// Builds the log in one zero-filled buffer. It never writes past the buffer: when an append
// does not fit, grow() is asked for a larger zero-filled buffer; when that fails, the append
// is dropped and failed is set.
struct UninstallLogWriter {
    uint8_t* start = nullptr;
    size_t capacity = 0;
    size_t length = 0;  // the write position, from start
    bool failed = false;
    // Replaces start/capacity with a zero-filled buffer of at least `needed` bytes holding the
    // old content; false when no memory can be had.
    bool (*grow)(UninstallLogWriter& log, size_t needed) = nullptr;

    bool AppendString(const char* text);  // with its terminator
    bool AppendByte(uint8_t value);
    bool AppendU32(uint32_t value);        // little-endian
};
