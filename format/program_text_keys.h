// The programs' texts by name: the key each text has in a translation file. Host only (the
// tool and the tests); the programs know their texts by id alone.
#pragma once
#include <stdint.h>

// The key of an id ("welcome-title"), "" beyond the list.
const char* ProgramTextKey(uint16_t id);

// The id of a key, or ProgramTextCount when no text has it.
uint16_t FindProgramTextKey(const char* key);
