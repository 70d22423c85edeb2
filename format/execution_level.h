// The execution level in the application manifest (RT_MANIFEST 1) of setup.exe and
// Uninstall.exe: the programs are built asking for an administrator (requireAdministrator);
// the tool sets setup.exe's level for the product's scope, and the install run sets the level
// of the Uninstall.exe it writes for the scope it installed in. The level is changed in place:
// the others are shorter, and the rest of the built text becomes blanks behind the attribute,
// which XML passes over. Freestanding: no library call.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum ExecutionLevel : uint8_t {
    LevelRequireAdministrator,  // a machine install (and today's placement)
    LevelHighestAvailable,      // either scope: an administrator is asked, anyone else is not
    LevelAsInvoker,             // a per-user install: no administrator needed
    ExecutionLevelCount,
};

// The attribute's value, as the manifest has it.
const char* ExecutionLevelName(uint8_t level);

// The level a scope (format/placement.h) asks for.
uint8_t ExecutionLevelForScope(uint8_t scope);

// Sets the level in `bytes` (a manifest, or a whole program that carries one) where the built
// attribute is, level="requireAdministrator"; false when it is not there (nothing changes).
bool SetExecutionLevel(uint8_t* bytes, size_t size, uint8_t level);
