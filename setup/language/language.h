// The language setup.exe speaks (format/languages.h): chosen once after a good load, from the
// database's languages block, /LANG= and the user's language; from then on every program text
// by its id (format/program_texts.h) in UTF-16, and the product's own texts of that language.
// A database without the block speaks English, with the texts setup.exe has always shown.
//
// Uses the database's extension area only; the wizard, the shell and the install run ask it
// for texts, it asks nothing of them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/languages.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"

// The loader's check: true for a database without the block or with a whole one
// (LanguagesBlockWhole); false makes the database damaged.
bool LanguagesIntact(ByteReader extensions);

// The user's language id: GetUserDefaultUILanguage where the system has it (Windows 2000 on,
// looked up), else GetUserDefaultLangID.
uint16_t UserLanguageId();

// Chooses the run's language (ChooseLanguage: the requested code, "" for none, then the
// user's language) from a database's extension area that passed LanguagesIntact, and puts its
// setup texts in UTF-16 in a heap block of its own. Without the block, or when that memory
// cannot be had, the run speaks English. Each call starts afresh.
void ChooseRunLanguage(ByteReader extensions, const char* requested);

// The run's text of an id below SetupTextCount, UTF-16, zero-terminated; English until a
// language is chosen. Never null ("" for an id beyond the list).
const uint16_t* RunText(uint16_t id);

// The same in UTF-8, as the block holds it (for callers that hand UTF-8 to the W/A layer).
const char* RunTextUtf8(uint16_t id);

// The same into a caller's buffer of `capacity` units, cut at a character's end so that it
// fits with its terminator; the units written, without the terminator.
size_t CopyRunText(uint16_t id, uint16_t* to, size_t capacity);

// The product's own text of the run's language (ProductText), UTF-8; null when the language
// gives none, and then the caller shows the database's own (the first language's) text.
const char* RunProductText(uint8_t which);

// The product's text as the run shows it: RunProductText, else `own` (the database's field).
const char* RunProductTextOr(uint8_t which, const char* own);

// Whether a language of the database's block was chosen (false: the run speaks English with
// the texts the programs carry, the dialog template's among them).
bool RunLanguageChosen();

// The run's language: its code ("en" without a block) and its language id (0 without one).
const char* RunLanguageCode();
uint16_t RunLanguageId();

// The log's language block (LogLanguage) of the run's language, so that the uninstaller
// speaks it; nothing for a database without languages. False when the log had no room.
bool AppendLogLanguage(UninstallLogWriter& log);
