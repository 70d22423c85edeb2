// The install run's UTF-8 texts (setup/unicode/run_texts.h).
#include "setup/unicode/run_texts.h"

#include "format/extensions.h"
#include "format/text.h"
#include "platform/wide/wide.h"

// Turns record and header fields into UTF-8 for the run, and gathers the UTF-8 forms that the
// uninstall log needs beside its Windows-1252 fields. Entries pile up unsorted in one growing
// buffer, each named by its item and by the per-kind counter as it stood before the item was
// counted. Texts that need no Unicode form still advance the counter, so ordinals stay in step
// with the log's records. Reset comes first, then the appends and notes in log order, and
// AppendBlock last, which sorts the entries, writes them and resets the state.
LogTexts RunLogTexts;

namespace {

// An entry's head: Item u8, Ordinal u32.
constexpr size_t EntryHeadSize = 5;

bool Ascii(const char* text) {
    for (; *text; ++text)
        if (uint8_t(*text) >= 0x80) return false;
    return true;
}

// At most three bytes of UTF-8 for each Windows-1252 byte.
size_t Utf8Room(const char* field) { return 3 * TextLength(field) + 1; }

}  // namespace

// In the first two cases text borrows the caller's pointer, so field and unicode must outlive the
// object. Only a converted text lives in heap_.
RecordText::RecordText(const char* field, const char* unicode) {
    if (unicode && MatchesStandIn(unicode, field)) {
        text = unicode;
        return;
    }
    if (Ascii(field)) {
        text = field;
        return;
    }
    heap_ = HeapCreate(0, 0, 0);
    size_t room = Utf8Room(field);
    char* converted = heap_ ? static_cast<char*>(HeapAlloc(heap_, 0, room)) : nullptr;
    if (converted && Cp1252ToUtf8(field, converted, room)) text = converted;
}

RecordText::~RecordText() {
    if (heap_) HeapDestroy(heap_);
}

ByteReader DatabaseUnicodeBlock(ByteReader extensions) {
    ByteReader block;
    if (!FindExtension(extensions, DatabaseUnicode, &block)) return ByteReader();
    return block;
}

// The result may be either argument or a block of the heap, so it is released only by destroying
// the heap, never on its own.
const char* HeaderTextUtf8(HANDLE heap, const char* field, const char* unicode) {
    if (unicode && MatchesStandIn(unicode, field)) return unicode;
    if (Ascii(field)) return field;
    size_t room = Utf8Room(field);
    char* converted = static_cast<char*>(HeapAlloc(heap, 0, room));
    if (!converted || !Cp1252ToUtf8(field, converted, room)) return nullptr;
    return converted;
}

void LogTexts::Reset() {
    if (heap_) HeapDestroy(heap_);
    *this = LogTexts();
}

// A value name has no counter of its own: it shares registry_ with its key path, and asking for it
// here gives 0.
uint32_t LogTexts::Count(uint8_t item) const {
    return item == LogUnicodeFile ? files_ : item == LogUnicodeLink ? links_ : item == LogUnicodeKeyPath ? registry_ : 0;
}

void LogTexts::Skip(uint8_t item) {
    if (item == LogUnicodeFile) ++files_;
    if (item == LogUnicodeLink) ++links_;
    if (item == LogUnicodeKeyPath) ++registry_;
}

void LogTexts::Add(uint8_t item, uint32_t ordinal, const char* utf8) {
    if (failed_ || !NeedsUnicodeForm(utf8)) return;
    size_t length = TextLength(utf8);
    // Head, text and terminator: a text of 6 UTF-8 bytes takes 5 + 6 + 1 = 12 bytes.
    size_t need = length_ + EntryHeadSize + length + 1;
    if (need > capacity_) {
        if (!heap_) heap_ = HeapCreate(0, 0, 0);
        // Doubling from 4096 keeps reallocations few: a first need of 5000 bytes gives 8192.
        size_t capacity = capacity_ ? capacity_ : 4096;
        while (capacity < need) capacity *= 2;
        void* grown = !heap_ ? nullptr
                      : entries_ ? HeapReAlloc(heap_, 0, entries_, capacity)
                                 : HeapAlloc(heap_, 0, capacity);
        // A failed HeapReAlloc leaves the old block valid, so entries_ and length_ still agree;
        // the flag then stops further additions.
        if (!grown) {
            failed_ = true;
            return;
        }
        entries_ = static_cast<uint8_t*>(grown);
        capacity_ = capacity;
    }
    uint8_t* at = entries_ + length_;
    at[0] = item;
    // Low byte first, whatever the alignment: ordinal 258 is stored as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) at[1 + i] = uint8_t(ordinal >> (8 * i));
    // The terminator is copied too, because SortInto finds each entry's end by it.
    for (size_t i = 0; i <= length; ++i) at[EntryHeadSize + i] = uint8_t(utf8[i]);
    length_ = need;
}

void LogTexts::Note(uint8_t item, const char* unicode) {
    if (unicode) Add(item, Count(item), unicode);
    Skip(item);
}

void LogTexts::NoteRegistry(const char* keyPath, const char* valueName) {
    if (keyPath) Add(LogUnicodeKeyPath, registry_, keyPath);
    if (valueName) Add(LogUnicodeValueName, registry_, valueName);
    ++registry_;
}

void LogTexts::NoteGroupFolder(const char* unicode) {
    if (unicode) Add(LogUnicodeGroupFolder, 0, unicode);
}

// The block must hold length_ bytes. They are all filled only if every noted item lies within the
// loop's range.
void LogTexts::SortInto(uint8_t* block) const {
    // Noted in rising ordinals within each item, so one stable pass per item sorts them.
    size_t out = 0;
    for (uint8_t item = LogUnicodeProductName; item <= LogUnicodeValueName; ++item) {
        for (size_t at = 0; at < length_;) {
            size_t size = EntryHeadSize + TextLength(reinterpret_cast<const char*>(entries_ + at + EntryHeadSize)) + 1;
            if (entries_[at] == item)
                for (size_t i = 0; i < size; ++i) block[out++] = entries_[at + i];
            at += size;
        }
    }
}

ByteReader LogTexts::Sorted(HANDLE heap) {
    if (!length_) return ByteReader();
    uint8_t* block = static_cast<uint8_t*>(HeapAlloc(heap, 0, length_));
    if (!block) {
        failed_ = true;
        return ByteReader();
    }
    SortInto(block);
    return ByteReader(block, length_);
}

bool LogTexts::Append(UninstallLogWriter& log, uint8_t item, const char* utf8) {
    // The stand-in is as long as the text is in UTF-16 units, one byte each.
    HANDLE heap = HeapCreate(0, 0, 0);
    size_t room = Utf16Length(utf8) + 1;
    char* field = heap ? static_cast<char*>(HeapAlloc(heap, 0, room)) : nullptr;
    bool appended = field && Utf8ToStandIn(utf8, field, room) && log.AppendString(field);
    if (heap) HeapDestroy(heap);
    if (!appended) {
        log.failed = true;
        return false;
    }
    // Counted only once the log has taken the field, so a failed append uses up no ordinal. If Add
    // runs out of memory the call still succeeds, and AppendBlock reports it.
    Add(item, Count(item), utf8);
    Skip(item);
    return true;
}

bool LogTexts::FillGroupFolder(UninstallLogWriter& log, const char* utf8) {
    char field[PathBufferSize];
    if (!Utf8ToStandIn(utf8, field, sizeof field) || !log.FillGroupFolder(field)) return false;
    Add(LogUnicodeGroupFolder, 0, utf8);
    return true;
}

// valueName is read only when form is ValueNamed.
bool LogTexts::AppendRegistryEntry(UninstallLogWriter& log, uint8_t disposition, uint32_t rootKey,
                                   const char* keyPath, ValueForm form, const char* valueName) {
    HANDLE heap = HeapCreate(0, 0, 0);
    size_t keyRoom = Utf16Length(keyPath) + 1;
    size_t nameRoom = form == ValueNamed ? Utf16Length(valueName) + 1 : 1;
    char* key = heap ? static_cast<char*>(HeapAlloc(heap, 0, keyRoom + nameRoom)) : nullptr;
    // Both fields share one allocation: with 10 and 4 units, the name starts at offset 11 of 16
    // bytes.
    char* name = key ? key + keyRoom : nullptr;
    bool appended = key && Utf8ToStandIn(keyPath, key, keyRoom) &&
                    (form != ValueNamed || Utf8ToStandIn(valueName, name, nameRoom)) &&
                    log.AppendRegistryEntry(disposition, rootKey, key, form, name);
    if (heap) HeapDestroy(heap);
    if (!appended) {
        log.failed = true;
        return false;
    }
    Add(LogUnicodeKeyPath, registry_, keyPath);
    if (form == ValueNamed) Add(LogUnicodeValueName, registry_, valueName);
    ++registry_;
    return true;
}

void LogTexts::AppendBlock(UninstallLogWriter& log) {
    // A run that could not keep every text writes no block: a block with gaps would name the
    // stand-ins of the texts it lacks as if they were the names.
    if (failed_) log.failed = true;
    if (length_ && !failed_) {
        HANDLE heap = HeapCreate(0, 0, 0);
        ByteReader block = heap ? Sorted(heap) : ByteReader();
        if (block.base)
            log.AppendExtension(LogUnicode, block.base, block.size);
        else
            log.failed = true;
        if (heap) HeapDestroy(heap);
    }
    // This clears failed_ as well, so from here a failure is known only through log.failed.
    Reset();
}
