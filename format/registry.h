// Registry facts that the setup database, the uninstall log, the install run, the uninstaller
// and the tool share: the root keys a record may name and the three forms of a value field.
// Freestanding: no library call.
#pragma once
#include <stddef.h>
#include <stdint.h>

// A root key is stored as the predefined handle's value, HKEY_CLASSES_ROOT to HKEY_DYN_DATA.
constexpr uint32_t RootKeyFirst = 0x80000000u;  // HKEY_CLASSES_ROOT
constexpr uint32_t RootKeyLast = 0x80000006u;   // HKEY_DYN_DATA
constexpr uint32_t RootKeyLocalMachine = 0x80000002u;  // HKEY_LOCAL_MACHINE: the removal entry's root
constexpr size_t RootKeyCount = RootKeyLast - RootKeyFirst + 1;
inline bool IsRootKeyValue(uint32_t v) { return v >= RootKeyFirst && v <= RootKeyLast; }

// The root keys' names, in value order: the short form a manifest may use and the full one.
struct RootKeyName {
    const char* shortName;
    const char* longName;
};
inline constexpr RootKeyName RootKeyNames[RootKeyCount] = {
    {"HKCR", "HKEY_CLASSES_ROOT"},     {"HKCU", "HKEY_CURRENT_USER"},
    {"HKLM", "HKEY_LOCAL_MACHINE"},    {"HKU", "HKEY_USERS"},
    {"HKPD", "HKEY_PERFORMANCE_DATA"}, {"HKCC", "HKEY_CURRENT_CONFIG"},
    {"HKDD", "HKEY_DYN_DATA"},
};

// The value field of a registry record (in the database) and of a registry entry (in the log).
enum ValueForm : uint8_t {
    ValueKeyOnly,  // 0x00: no value; the record only opens or creates the key
    ValueDefault,  // 0x01: the key's default value (in the log 0x01 0x00)
    ValueNamed,    // a value name
};

// The byte that stands for the default value in place of a name.
constexpr uint8_t DefaultValueMarker = 0x01;
