// A setup file's database as the tool reads it: the image walked once, as the setup program
// walks it, for inspect, extract, log and the build's check of its own output.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "format/layout.h"
#include "format/unicode_texts.h"
#include "tools/tarvex/common/unicode_forms.h"
#include "tools/tarvex/common/error.h"
#include "tools/tarvex/setup_file/payload.h"

// The database walked once, as the setup program walks it. Pointers point into the image.
struct DatabaseView {
    DatabaseHeader header{};
    std::vector<FileRecord> files;
    std::vector<ShortcutRecord> shortcuts;
    std::vector<RegistryRecord> registry;
    DatabaseTail tail;
    // The Unicode forms of the texts without a Windows-1252 one (the DatabaseUnicode block).
    UnicodeForms unicode;

    // A text in UTF-8: its Unicode form where the database carries one, else its field's.
    std::string Utf8(UnicodeItem item, size_t ordinal, const char* field) const {
        return unicode.Utf8(item, ordinal, field);
    }
};

// The tool's one walk of a database image, through format/layout.h's readers: DamagedDatabase
// (naming the part that runs past the image's end, or an empty file list, or a Unicode block
// that is not whole or holds a text of no field or not of its field) for a damaged image.
Expected<DatabaseView> ReadDatabase(const uint8_t* image, size_t size);

// A setup file read, split, decoded and walked: what inspect and extract work from. The view
// points into image.
struct SetupFileDatabase {
    std::vector<uint8_t> file;
    DecodedImage image;
    DatabaseView view;
};
// The first error of those steps, its text led by the file's name.
Expected<SetupFileDatabase> ReadSetupFileDatabase(const std::string& path);
