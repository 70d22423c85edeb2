// What a manifest must keep so that the setup program never has to cut a text at run time.
// The setup program builds its paths in 260-byte buffers; where a path begins with a folder
// that only the user's machine knows, we count that folder at a fixed allowance.
#pragma once
#include <stddef.h>
#include <stdint.h>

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

// The largest database image (the whole product: its files with their paths, and the texts)
// that a setup file may carry. setup.exe holds the packed payload and the image at once, each
// as one heap block in its 32-bit address space. Measured under Wine with
// tools/tarvex/bench/wine-load-limit (Wine 8.0, 64 MiB steps, the same as Windows 98, XP and
// 7): a product of incompressible content (its payload about 1.125 times the image) loads at
// 448 MiB and not at 512 MiB; one of zeros (a payload of a few bytes) loads at 1024 MiB and not
// at 1088 MiB. The limit is 64 MiB (one step, a seventh) below the smallest size seen to load,
// for the address space that a real system's own DLLs and heaps take from the process.
constexpr uint64_t ProductSize = uint64_t(384) << 20;

}  // namespace limits
