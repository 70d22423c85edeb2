// The records' details as inspect shows them (record_details.h).
#include "tools/tarvex/commands/record_details.h"

#include <cstdio>

#include "tools/tarvex/common/text1252.h"

namespace {

// Goes from the last byte to the first, so the first ends up lowest: for 01 02, n is 2 and then 2
// * 256 + 1 = 513. No bytes give 0, and beyond eight the highest are shifted out.
uint64_t LittleEndian(const std::vector<uint8_t>& bytes) {
    uint64_t n = 0;
    for (size_t i = bytes.size(); i-- > 0;) n = n << 8 | bytes[i];
    return n;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        // Two digits and the terminator fit; the blank between pairs is added to the text and not
        // to this buffer.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += std::string(text.empty() ? "" : " ") + pair;
    }
    return text;
}

// A list's strings (each with its terminator, then one more zero).
std::vector<std::string> Strings(const std::vector<uint8_t>& list) {
    std::vector<std::string> strings;
    std::string s;
    // Stops before the last byte, the list's own closing zero, which would otherwise add an empty
    // string. For 'a' 0 'b' 0 0 the loop sees four bytes and gives "a" and "b". An empty list or a
    // lone zero gives no strings.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i]) {
            s += char(list[i]);
            continue;
        }
        strings.push_back(s);
        s.clear();
    }
    return strings;
}

}  // namespace

// Returns nullptr for a record without details. The pointer leads into the map, so it must not
// outlive this RecordDetails.
const ShortcutDetailsEntry* RecordDetails::Shortcut(size_t ordinal) const {
    auto it = shortcuts.find(uint32_t(ordinal));
    return it == shortcuts.end() ? nullptr : &it->second;
}

// Works as Shortcut does, with the registry record's ordinal as the key.
const TypedValueEntry* RecordDetails::Value(size_t ordinal) const {
    auto it = values.find(uint32_t(ordinal));
    return it == values.end() ? nullptr : &it->second;
}

// Each block is optional and handled by itself: one that is missing or does not read leaves its
// map empty without touching the other. Should an ordinal come twice, the later entry replaces the
// earlier.
RecordDetails ReadRecordDetails(const DatabaseTail& tail) {
    RecordDetails details;
    ByteReader block;
    std::vector<ShortcutDetailsEntry> shortcuts;
    if (FindExtension(tail.extensions, DatabaseShortcutDetails, &block) && ReadShortcutDetailsBlock(block, &shortcuts))
        for (ShortcutDetailsEntry& e : shortcuts) details.shortcuts[e.ordinal] = std::move(e);
    std::vector<TypedValueEntry> values;
    if (FindExtension(tail.extensions, DatabaseValueTypes, &block) && ReadValueTypesBlock(block, &values))
        for (TypedValueEntry& e : values) details.values[e.ordinal] = std::move(e);
    return details;
}

// Empty arguments and an empty description are left out, while an empty working folder is spelled
// out, since it stands for the install folder.
std::string ShortcutDetailsText(const ShortcutDetailsEntry& d) {
    std::string text = "name " + Quoted1252(d.name);
    if (!d.arguments.empty()) text += ", arguments " + Quoted1252(d.arguments);
    text += ", working folder " + (d.workingFolder.empty() ? std::string("(the install folder)") : Quoted1252(d.workingFolder));
    text += ", icon " + Quoted1252(d.iconFile) + " #" + std::to_string(d.iconIndex);
    if (!d.description.empty()) text += ", description " + Quoted1252(d.description);
    return text;
}

// Sets all six keys whatever their content, so an empty "working_folder" here is what the text
// shows as the install folder.
void AddShortcutDetailsJson(const ShortcutDetailsEntry& d, Json& shortcut) {
    shortcut["name"] = JsonText(d.name.c_str());
    shortcut["arguments"] = JsonText(d.arguments.c_str());
    shortcut["working_folder"] = JsonText(d.workingFolder.c_str());
    shortcut["icon"] = JsonText(d.iconFile.c_str());
    shortcut["icon_index"] = d.iconIndex;
    shortcut["description"] = JsonText(d.description.c_str());
}

// The textUtf8 is used only by the default case; numbers, binary data and lists come from the
// entry's own bytes.
std::string TypedValueText(const TypedValueEntry& v, const std::string& textUtf8) {
    std::string type = ValueTypeName(v.type);
    switch (v.type) {
    case ValueDword:
    case ValueQword: return type + " " + std::to_string(LittleEndian(v.data));
    case ValueBinary: return type + " " + (v.data.empty() ? std::string("(no bytes)") : Hex(v.data));
    case ValueTextList: {
        std::string list;
        for (const std::string& s : Strings(v.data)) list += std::string(list.empty() ? "" : ", ") + Quoted1252(s);
        return type + " [" + list + "]";
    }
    default: return type + " " + QuotedUtf8(textUtf8);
    }
}

// Keeps the same cases as TypedValueText, so a new value type has to be added to both. Binary data
// without bytes is an empty string here, not the "(no bytes)" of the text.
void AddTypedValueJson(const TypedValueEntry& v, const std::string& textUtf8, Json& record) {
    record["type"] = ValueTypeName(v.type);
    switch (v.type) {
    case ValueDword:
    case ValueQword: record["data"] = LittleEndian(v.data); break;
    case ValueBinary: record["data"] = Hex(v.data); break;
    case ValueTextList: {
        Json list = Json::array();
        for (const std::string& s : Strings(v.data)) list.push_back(JsonText(s.c_str()));
        record["data"] = list;
        break;
    }
    default: record["data"] = textUtf8; break;
    }
}
