// What a manifest must keep so that the setup program never has to cut a text at run time.
// The setup program builds its paths in 260-byte buffers; where a path begins with a folder
// that only the user's machine knows, we count that folder at a fixed allowance.
#pragma once
#include <stddef.h>

#include "format/layout.h"
#include "format/names.h"

namespace limits {

// Every path the install run builds: 259 characters and a terminator.
constexpr size_t Path = 259;

// The product name: the wizard embeds it in texts of up to 121 other characters.
constexpr size_t ProductName = ProductNameLimit;

// The install folder: the install run builds "\"<folder>\Uninstall.exe\"" for the removal
// entry, 16 characters more than the folder (and it reads the folder back as at most 255).
constexpr size_t Destination = Path - (sizeof UninstallerFileName - 1 + 3);

// The program-files, common-files or Windows folder under a destination that starts there.
constexpr size_t BaseFolderAllowance = 64;

// The current user's desktop, Start menu, Programs or Startup folder (on Vista, for example,
// C:\Users\<name>\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Startup).
constexpr size_t SpecialFolderAllowance = 128;

// One name in a registry key path.
constexpr size_t KeyName = 255;

}  // namespace limits
