// The code-page check before a run (setup/unicode/system_forms.h).
#include "setup/unicode/system_forms.h"

#include "format/text.h"
#include "format/unicode_texts.h"
#include "platform/wide/wide.h"
#include "setup/unicode/run_texts.h"

namespace {

// Whether a record's text has a form: its UTF-8 form is looked up as the run looks it up. A
// text whose conversion memory could not be had is left to the run, which tells its own way.
bool Fits(const char* field, const char* unicode, char* text) {
    RecordText record(field, unicode);
    if (!record.text || HasSystemForm(record.text)) return true;
    CopyText(text, NameBufferSize, record.text);
    return false;
}

// The same for a text the run holds in UTF-8 already.
bool Utf8Fits(const char* utf8, char* text) {
    if (HasSystemForm(utf8)) return true;
    CopyText(text, NameBufferSize, utf8);
    return false;
}

}  // namespace

bool FindTextWithoutSystemForm(const SetupDatabase& database, const char* destination, char* text) {
    if (SystemTakesUnicode()) return false;
    if (!Utf8Fits(database.productName, text) || !Utf8Fits(destination, text)) return true;
    ByteReader block = DatabaseUnicodeBlock(database.tail.extensions);
    ByteReader records = database.records;
    UnicodeTextCursor paths(block, UnicodeFilePath);
    uint32_t ordinal = 0;
    FileRecord file;
    // An empty list is its end byte alone.
    if (records.Peek() == 0) records.Byte();
    else
        do {
            if (!ReadFileRecord(records, &file)) return false;
            if (!Fits(file.path, paths.Find(ordinal++), text)) return true;
        } while (MoreFileRecords(records));
    UnicodeTextCursor shortcutTexts(block, UnicodeShortcutText);
    ordinal = 0;
    for (ShortcutRecord shortcut; ReadShortcutRecord(records, &shortcut);)
        if (!Fits(shortcut.text, shortcutTexts.Find(ordinal++), text)) return true;
    UnicodeTextCursor keys(block, UnicodeKeyPath), names(block, UnicodeValueName), data(block, UnicodeValueData);
    ordinal = 0;
    for (RegistryRecord value; ReadRegistryRecord(records, &value); ++ordinal) {
        if (!Fits(value.keyPath, keys.Find(ordinal), text) || !Fits(value.valueName, names.Find(ordinal), text) ||
            !Fits(value.valueData, data.Find(ordinal), text))
            return true;
    }
    return false;
}
