// The data of a registry value of another type than a string (format/value_types.h), as the
// install run writes it with RegSetValueExA.
#pragma once
#include <stdint.h>

#include "format/value_types.h"
#include "platform/platform.h"

struct TypedData {
    DWORD type = REG_SZ;
    const BYTE* bytes = nullptr;  // null when a list's memory could not be had
    DWORD size = 0;
    HANDLE heap = nullptr;
};

// What a record's value is written as: without a type (null), the record's text (its
// <SetupPath> replaced already) as REG_SZ; an expandable string that text as REG_EXPAND_SZ; a
// DWORD, QWORD or binary value its bytes as the block holds them; a list with the first
// <SetupPath> of each of its strings replaced by destination, built in a heap of its own.
TypedData ValueData(const TypedValue* typed, const char* text, const char* destination);
void FreeTypedData(TypedData& data);

