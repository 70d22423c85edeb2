// SHA-256 (FIPS 180-4) of one block of bytes: the digest the install run stores in the removal
// entry for the uninstall log it wrote, and that the uninstaller and a later install run compare
// a log with. Freestanding: no library call, no allocation.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr size_t Sha256Size = 32;

void Sha256(const void* data, size_t length, uint8_t digest[Sha256Size]);
