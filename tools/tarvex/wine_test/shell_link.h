// A shell link (.lnk) file read from the Linux side: its header, the LinkInfo's local path and
// the string data, as the Shell Link Binary File Format lays them out. Every read goes through
// the bounded reader: a cut or damaged file is told, never read past.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"

struct ShellLink {
    uint32_t flags = 0;
    int32_t iconIndex = 0;  // the header's IconIndex
    std::string localPath;  // LinkInfo's LocalBasePath and CommonPathSuffix, UTF-8; "" if none
    std::string name /* the description */, relativePath, workingDir, arguments, iconLocation;  // the string data, UTF-8
};

// The link in `file`, or NotShellLink naming what is wrong (the header's size or class id, or
// the structure that runs past the file's end).
Expected<ShellLink> ReadShellLink(const std::vector<uint8_t>& file);
