// The install run's texts in UTF-8. The run keeps every name and text in UTF-8 and gives it to
// Windows through the W/A layer (platform/wide). A record's text is its Unicode form where the
// database's Unicode block has one that belongs to the field, else its Windows-1252 field
// (converted when it holds bytes past ASCII). The log keeps each item's Windows-1252 field (the
// text itself, or its stand-in) and, for an item whose text has characters without a
// Windows-1252 form, its UTF-8 form in the log's Unicode block (LogUnicode), which the run
// appends once the sections are complete.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/uninstall_log.h"
#include "format/unicode_texts.h"
#include "platform/platform.h"

// A record's text in UTF-8 while the object lives: the block's form when it belongs to the
// field (MatchesStandIn), the field itself when it is ASCII, else the field converted in a
// heap of its own. text is null only when that heap could not be had.
struct RecordText {
    RecordText(const char* field, const char* unicode);
    ~RecordText();
    RecordText(const RecordText&) = delete;
    RecordText& operator=(const RecordText&) = delete;

    const char* text = nullptr;

private:
    HANDLE heap_ = nullptr;
};

// The database's Unicode block of the image's extension area (empty when none).
ByteReader DatabaseUnicodeBlock(ByteReader extensions);

// A header text in UTF-8 for the whole run: the Unicode form, the field, or the field converted
// in a block of `heap` (null when no memory could be had).
const char* HeaderTextUtf8(HANDLE heap, const char* field, const char* unicode);

// The log's Unicode texts of one run: each item that the run appends through AppendLogText is
// counted in its kind, so that the entry names it by its ordinal.
struct LogTexts {
    // Starts afresh (a run's first act).
    void Reset();
    // The item's text appended to the log: the Windows-1252 field (its stand-in where needed),
    // and the UTF-8 form noted when some character has no Windows-1252 form. False (and the log
    // failed) when it could not be had.
    bool Append(UninstallLogWriter& log, uint8_t item, const char* utf8);
    bool FillGroupFolder(UninstallLogWriter& log, const char* utf8);
    bool AppendRegistryEntry(UninstallLogWriter& log, uint8_t disposition, uint32_t rootKey, const char* keyPath,
                             ValueForm form, const char* valueName);
    // An item carried into the log from an installed log, with its Unicode form (null: it has
    // none): the next ordinal of its kind. A registry entry takes its key path's and its value
    // name's; the group folder is there once.
    void Note(uint8_t item, const char* unicode);
    void NoteRegistry(const char* keyPath, const char* valueName);
    void NoteGroupFolder(const char* unicode);
    // The entries so far as a block in rising order, in a block of `heap`; empty when there are
    // none or no memory (then failed).
    ByteReader Sorted(HANDLE heap);
    // The next ordinal of a kind (LogUnicodeFile, LogUnicodeLink, LogUnicodeKeyPath).
    uint32_t Count(uint8_t item) const;
    void Skip(uint8_t item);
    // The block behind the log's sections, in rising (Item, Ordinal) order; nothing when no text
    // needed one. Frees what the entries took.
    void AppendBlock(UninstallLogWriter& log);

private:
    void Add(uint8_t item, uint32_t ordinal, const char* utf8);
    void SortInto(uint8_t* block) const;
    uint8_t* entries_ = nullptr;
    size_t length_ = 0, capacity_ = 0;
    HANDLE heap_ = nullptr;
    bool failed_ = false;
    uint32_t files_ = 0, links_ = 0, registry_ = 0;
};
extern LogTexts RunLogTexts;
