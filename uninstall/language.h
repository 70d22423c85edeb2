// The language Uninstall.exe speaks: that of the install its log records (the log's LogLanguage
// block, format/languages.h), else English. Texts by id, from UninstallTextFirst on
// (format/program_texts.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"

// Takes the language block of the log's extension area (UninstallLogReader::Extensions once
// the walk is LogComplete; an empty area for a log without one): a block that reads whole
// (ReadLogLanguage) gives the texts, any other leaves English. The texts stay in the log's
// memory, which must outlive their use.
void ReadRemovalLanguage(ByteReader extensions);

// The text of an uninstaller id in UTF-8 (English, or the install's language); "" for an id
// that is no uninstaller text.
const char* RemovalTextUtf8(uint16_t id);

// The same in UTF-16 into a caller's buffer of `capacity` units, cut at a character's end so
// that it fits with its terminator; the units written, without the terminator.
size_t CopyRemovalText(uint16_t id, uint16_t* to, size_t capacity);
