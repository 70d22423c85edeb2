// The uninstall log: written by the install run, stored behind the uninstaller in
// Uninstall.exe, walked by the uninstaller and by `tarvex log`. The writer and the reader of
// the one layout live side by side here. Freestanding: no library call, no allocation (the
// writer grows only through its hook), so both Windows programs compile it.
//
// Layout: ProductName, InstallFolder, FileEntry* then 0x00, GroupFolderEntry (may be empty),
// LinkEntry* then 0x00, RegistryEntry* then 0x00. RegistryEntry: disposition 'O' or 'C', root
// key u32 LE, key path, ValueField (name, or 0x01 0x00 for the default value, or 0x00).
// Behind the registry section's end byte, optionally, the extension area (extensions.h) to
// the log's end; older logs end at that byte.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/extensions.h"
#include "format/registry.h"

enum KeyDisposition : uint8_t {
    KeyOpened = 'O',
    KeyCreated = 'C',
};

// Builds the log in one zero-filled buffer. It never writes past the buffer: when an item does
// not fit, grow() is asked for a larger zero-filled buffer; when that fails (or there is no
// hook) the item is dropped whole and failed is set, and every later item is dropped too, so
// the log never holds half an item or an item after a gap.
struct UninstallLogWriter {
    static constexpr size_t NoGroupFolder = ~size_t(0);

    uint8_t* start = nullptr;
    size_t capacity = 0;
    size_t length = 0;  // the write position, from start
    bool failed = false;
    // Where the empty GroupFolderEntry was reserved, while it may still be filled.
    size_t groupFolderAt = NoGroupFolder;
    // Replaces start/capacity with a zero-filled buffer of at least `needed` bytes holding the
    // old content; false when no memory can be had. growContext is the hook's own (the setup
    // program keeps the log's heap there).
    bool (*grow)(UninstallLogWriter& log, size_t needed) = nullptr;
    void* growContext = nullptr;

    bool AppendString(const char* text);  // with its terminator
    bool AppendByte(uint8_t value);
    bool AppendU32(uint32_t value);  // little-endian
    bool EndSection() { return AppendByte(0); }

    // The shortcut section begins with one zero byte kept for the GroupFolderEntry.
    bool ReserveGroupFolder();
    // Writes the group folder's path over the reserved byte. Only possible while nothing has
    // been appended behind that byte and it has not been filled yet: false otherwise (the
    // layout has room for one group folder, as the section's first string).
    bool CanFillGroupFolder() const;
    bool FillGroupFolder(const char* path);

    // Room for `bytes` more behind what is written, had through grow() when needed. Unlike the
    // appends, a reserve that cannot be had leaves the writer as it was (not failed).
    bool Reserve(size_t bytes);

    // Puts `count` bytes in at offset `at` (at most length), moving what follows behind them:
    // how a later run adds items to a section that is not the last. False (and failed) when
    // they do not fit.
    bool Insert(size_t at, const void* bytes, size_t count);

    // One whole RegistryEntry; valueName is used for ValueNamed only.
    bool AppendRegistryEntry(uint8_t disposition, uint32_t rootKey, const char* keyPath,
                             ValueForm form, const char* valueName);

    // One whole extension block (tag 1..255, then its length and bytes) behind what is
    // written: appended once the sections are complete, so that it lands in the extension area.
    bool AppendExtension(uint8_t tag, const void* bytes, size_t count);

private:
    bool Room(size_t bytes);  // room for `bytes` more at the write position
    void Put(const void* bytes, size_t count);
};

// ---- Reading

enum LogItemKind : uint8_t {
    LogProductName,
    LogInstallFolder,
    LogFile,
    LogGroupFolder,  // always exactly once; text may be empty
    LogLink,
    LogRegistry,
};

struct LogItem {
    LogItemKind kind;
    const char* text;  // every kind but LogRegistry; for LogRegistry the key path
    // The item's bytes in the log: [begin, end) from its start, a string with its terminator
    // or a whole registry entry (a section's end byte belongs to no item).
    size_t begin, end;
    // LogRegistry only:
    uint8_t disposition;  // KeyOpened or KeyCreated
    uint32_t rootKey;     // RootKeyFirst..RootKeyLast
    ValueForm form;
    const char* valueName;  // ValueNamed, else ""
};

// How strictly a walk takes the log. The uninstaller and the tool read what they can; an
// install run that carries an installed log forward takes only what a writer makes, so that
// what it carries forward reads the same way to every reader.
enum class LogReading : uint8_t {
    Lenient,  // a default-value field is its marker and any one byte
    Strict,   // a default-value field is exactly the marker and a terminator (0x01 0x00)
};

enum LogWalkResult : uint8_t {
    LogWalking,   // Next() has more to give
    LogComplete,  // the walk reached the registry-section end
    LogCut,       // the log ended early or holds an item that no writer makes: the walk ended there
};

// Walks a log item by item, in the order the writer wrote them, through the bounded reader:
// it never reads past base + length. Use: while (reader.Next(&item)) ...; then Result().
// Every item given out is whole; a cut or damaged log ends the walk at the item that breaks.
static_assert(LogProductName == 0 && LogInstallFolder == 1 && LogFile == 2 && LogGroupFolder == 3 &&
                  LogLink == 4 && LogRegistry == 5,
              "the reader's sections follow the item kinds");

struct UninstallLogReader {
    UninstallLogReader(const void* log, size_t length, LogReading reading = LogReading::Lenient)
        : r(log, length), strict(reading == LogReading::Strict) {}

    bool Next(LogItem* item);
    LogWalkResult Result() const { return result; }
    size_t Consumed() const { return r.pos; }  // bytes walked; behind the end byte when complete
    // The extension area: the bytes behind the registry section's end byte, once the walk is
    // LogComplete; empty before that, and for a log that ends at the end byte.
    ByteReader Extensions() const {
        return result == LogComplete ? ByteReader(r.Here(), r.Left()) : ByteReader();
    }

private:
    // In the order of LogItemKind up to InRegistry: Next() gives a section's kind from it.
    enum Section : uint8_t { AtProduct, AtFolder, InFiles, AtGroup, InLinks, InRegistry, Done };
    bool Stop(LogWalkResult why);

    ByteReader r;
    bool strict;
    Section section = AtProduct;
    LogWalkResult result = LogWalking;
};
