// The data of a registry value of another type than a string (format/value_types.h), as the
// install run writes it with RegSetValueExA.
#pragma once
#include <stdint.h>

#include "format/value_types.h"
#include "platform/platform.h"

struct TypedData {
    const BYTE* bytes = nullptr;  // null when a list's memory could not be had
    DWORD size = 0;
    HANDLE heap = nullptr;
};

// A DWORD, QWORD or binary value's bytes as the block holds them; a list with the first
// <SetupPath> of each of its strings replaced by destination, built in a heap of its own.
TypedData BuildTypedData(const TypedValue& value, const char* destination);
void FreeTypedData(TypedData& data);

