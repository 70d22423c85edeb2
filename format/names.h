// Names and texts that setup.exe, Uninstall.exe and the tool must agree on. Freestanding.
#pragma once
#include <stddef.h>

// The removal entry: HKEY_LOCAL_MACHINE, this prefix and the ProductName.
inline constexpr char RemovalKeyPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// In the removal entry: the SHA-256 (REG_BINARY, format/sha256.h) of the uninstall log that the
// install run wrote behind Uninstall.exe. The uninstaller and a later install run trust a log
// only when it matches (or when the entry, written before there was a digest, has none).
inline constexpr char LogDigestValueName[] = "LogDigest";

// The uninstaller that the install run writes into the install folder.
inline constexpr char UninstallerFileName[] = "Uninstall.exe";

// Shown by setup.exe for a damaged payload and by Uninstall.exe for a damaged or missing log.
inline constexpr char DatabaseDamagedText[] = "Database is destroyed !";

// In a registry value's name or data, replaced by the install folder when the value is written.
inline constexpr char SetupPathToken[] = "<SetupPath>";
constexpr size_t SetupPathTokenLength = sizeof SetupPathToken - 1;

