// Typed registry values (setup/install/typed_value.h).
#include "setup/install/typed_value.h"

#include "format/text.h"
#include "setup/install/substitute.h"
#include "setup/unicode/run_texts.h"

namespace {

// Each string of a list, its <SetupPath> replaced, with its terminator: into `to` when it is
// given, and the bytes they take in all (the list's own last zero not counted). False when a
// long string's memory could not be had.
bool WalkList(const TypedValue& value, const char* destination, uint8_t* to, DWORD* total) {
    char buffer[PathBufferSize];
    *total = 0;
    // The block was checked whole: each string ends inside it, and the list's last zero ends it.
    for (uint32_t at = 0; value.data[at] != 0;) {
        const char* text = reinterpret_cast<const char*>(value.data + at);
        at += uint32_t(TextLength(text)) + 1;
        // The list's strings are Windows-1252; the run's texts, the install folder among them, UTF-8.
        RecordText utf8(text, nullptr);
        if (!utf8.text) return false;
        BuiltText built = SubstituteSetupPath(utf8.text, destination, buffer);
        if (!built.text) return false;
        DWORD n = DWORD(TextLength(built.text)) + 1;
        if (to)
            for (DWORD i = 0; i < n; ++i) to[*total + i] = uint8_t(built.text[i]);
        *total += n;
        FreeBuiltText(built);
    }
    return true;
}

}  // namespace

TypedData ValueData(const TypedValue* typed, const char* text, const char* destination) {
    TypedData data;
    if (!typed || typed->type == ValueExpandText) {
        if (typed) data.type = REG_EXPAND_SZ;
        data.bytes = reinterpret_cast<const BYTE*>(text);
        data.size = DWORD(TextLength(text)) + 1;
        return data;
    }
    const TypedValue& value = *typed;
    data.type = value.type;
    if (value.type != ValueTextList) {
        data.bytes = value.data;
        data.size = value.size;
        return data;
    }
    DWORD strings;
    if (!WalkList(value, destination, nullptr, &strings)) return data;
    data.heap = HeapCreate(0, 0, 0);
    // Zero-filled: the list's last zero is there already.
    uint8_t* block = data.heap ? static_cast<uint8_t*>(HeapAlloc(data.heap, HEAP_ZERO_MEMORY, strings + 1)) : nullptr;
    if (!block || !WalkList(value, destination, block, &strings)) {
        FreeTypedData(data);
        return data;
    }
    data.bytes = block;
    data.size = strings + 1;
    return data;
}

void FreeTypedData(TypedData& data) {
    if (data.heap) HeapDestroy(data.heap);
    data.heap = nullptr;
    data.bytes = nullptr;
}
