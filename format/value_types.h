// Registry values of other types than a string: the database's DatabaseValueTypes block
// (format/extensions.h) gives a registry record's value its type and, for the types that are
// no single text, its data. A record without an entry there sets a REG_SZ string, as it always did.
//
//   Block: Entry* to the block's end
//   Entry: Ordinal u32 LE, Type u8, Length u32 LE, Length bytes
//
// Ordinal is the registry record's place in the registry list (0 for the first); the entries'
// ordinals rise strictly, and each names a record that sets a value (default or named). Type is
// the Windows value type: ValueExpandText takes the record's text as its data (Length 0; the
// text's <SetupPath> is replaced as in a string); ValueTextList holds its strings, each with
// its terminator, then one more zero (each string's <SetupPath> replaced); ValueDword 4 and
// ValueQword 8 bytes, little-endian; ValueBinary any bytes. Freestanding.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "format/bounded_reader.h"
#include "format/record_details.h"

// The Windows value types (REG_EXPAND_SZ and so on), as the entries store them.
enum ValueType : uint8_t {
    ValueText = 1,        // REG_SZ: never in the block (a record without an entry)
    ValueExpandText = 2,  // REG_EXPAND_SZ
    ValueBinary = 3,      // REG_BINARY
    ValueDword = 4,       // REG_DWORD
    ValueTextList = 7,    // REG_MULTI_SZ
    ValueQword = 11,      // REG_QWORD
};

// A type's name as the manifest writes it ("dword"), for the tool and the run log; "" for a
// type the block does not know.
const char* ValueTypeName(uint8_t type);

// The most data one entry may hold: far more than any value a setup writes, and few enough that
// no sum of lengths in the install run comes near 32 bits.
constexpr uint32_t TypedValueLimit = 1u << 20;

struct TypedValue {
    uint32_t ordinal = 0;
    uint8_t type = ValueText;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// One entry; false when it runs past the block's end (r fails).
bool ReadTypedValue(ByteReader& r, TypedValue* value);

// Whether an entry's data has the size and form its type asks for: a list's strings are not
// empty (an empty one would end it) and the list ends with an empty one.
bool TypedValueWellFormed(const TypedValue& value);

// Whether a block reads whole: every entry inside it and well formed, ordinals rising strictly
// and each below `records` (the registry list's length).
bool ValueTypesIntact(ByteReader block, uint32_t records);

// The entries in the order of their records (an intact block only).
using TypedValueCursor = OrdinalCursor<TypedValue, ReadTypedValue>;
