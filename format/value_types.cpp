// The value-types block's reader (value_types.h).
#include "format/value_types.h"

// Entries are taken one at a time off a ByteReader, and the walk over a block checks each one's
// order and form before reading the next, stopping at the first that fails.
bool ReadTypedValue(ByteReader& r, TypedValue* v) {
    v->ordinal = r.U32();
    v->type = r.Byte();
    v->size = r.U32();
    v->data = r.Bytes(v->size);
    // The four reads are checked once, here, so *v counts only when this returns true.
    return r.Ok();
}

bool TypedValueWellFormed(const TypedValue& v) {
    switch (v.type) {
    case ValueExpandText: return v.size == 0;
    case ValueDword: return v.size == 4;
    case ValueQword: return v.size == 8;
    case ValueBinary: return v.size <= TypedValueLimit;
    case ValueTextList: {
        // "\0" alone: no strings. Otherwise each string and its terminator, then one more zero:
        // two zeros in a row only at the end.
        if (v.size == 1) return v.data[0] == 0;
        // The size test comes first, so an empty list never reaches data[0] or size - 2.
        if (v.size < 3 || v.size > TypedValueLimit || v.data[0] == 0 || v.data[v.size - 1] != 0 ||
            v.data[v.size - 2] != 0)
            return false;
        // Stops short of the closing pair: for "a\0b\0\0" (size 5) i runs from 1 to 3.
        for (uint32_t i = 1; i + 1 < v.size; ++i)
            if (v.data[i] == 0 && v.data[i - 1] == 0) return false;
        return true;
    }
    // ValueText lands here too, so an entry of that type is refused.
    default: return false;
    }
}

bool ValueTypesIntact(ByteReader block, uint32_t records) {
    uint32_t next = 0;
    while (block.Left() > 0) {
        TypedValue v;
        if (!ReadTypedValue(block, &v) || v.ordinal < next || v.ordinal >= records || !TypedValueWellFormed(v))
            return false;
        // Cannot wrap, the ordinal being below records; after ordinal 2 a second 2 is under 3 and
        // fails.
        next = v.ordinal + 1;
    }
    return true;
}

const char* ValueTypeName(uint8_t type) {
    switch (type) {
    case ValueText: return "string";
    case ValueExpandText: return "expand_sz";
    case ValueBinary: return "binary";
    case ValueDword: return "dword";
    case ValueTextList: return "multi_sz";
    case ValueQword: return "qword";
    default: return "";
    }
}
