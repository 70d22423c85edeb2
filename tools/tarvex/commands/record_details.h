// What inspect shows of the records' details behind them: each shortcut's name, arguments,
// working folder, icon and description, and each typed registry value's type and data.
#pragma once
#include <stdint.h>

#include <map>
#include <string>

#include "format/details_writer.h"
#include "format/layout.h"
#include "tools/tarvex/commands/report.h"

struct RecordDetails {
    std::map<uint32_t, ShortcutDetailsEntry> shortcuts;  // by the shortcut record's ordinal
    std::map<uint32_t, TypedValueEntry> values;          // by the registry record's ordinal

    const ShortcutDetailsEntry* Shortcut(size_t ordinal) const;
    const TypedValueEntry* Value(size_t ordinal) const;
};
// The blocks of a database that ReadDatabase took (so both read whole); empty without them.
RecordDetails ReadRecordDetails(const DatabaseTail& tail);

// "name 'Llama Kit', arguments '--fast', ..." for the text.
std::string ShortcutDetailsText(const ShortcutDetailsEntry& details);
void AddShortcutDetailsJson(const ShortcutDetailsEntry& details, Json& shortcut);

// A value's type and data: "dword 4", "multi_sz ['a', 'b']", "binary 00 ff"; the data of a
// string type is the record's text, in UTF-8 (its Unicode form where it has one).
std::string TypedValueText(const TypedValueEntry& value, const std::string& textUtf8);
// "type" and "data" (a number, a list of strings, hexadecimal pairs or the text).
void AddTypedValueJson(const TypedValueEntry& value, const std::string& textUtf8, Json& record);
