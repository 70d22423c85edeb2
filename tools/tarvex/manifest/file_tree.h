// The walk of a folder's files for a manifest's tree or source pattern: every regular file
// below the root (links to files followed, links to folders refused), filtered by include and
// exclude patterns, with how often each pattern matched.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tarvex/manifest/path_pattern.h"

struct TreeFilter {
    std::vector<PathPattern> include;  // none: every file
    std::vector<PathPattern> exclude;  // a folder that matches is left out whole
};

struct TreeFile {
    std::string relative;  // UTF-8, '/' between the parts
    std::filesystem::path source;
    uint64_t size = 0;
};

struct TreeListing {
    std::vector<TreeFile> files;  // in the order the walk met them
    std::vector<std::string> problems;  // one sentence each: a link to a folder, a device
    std::vector<size_t> includeHits;  // files each include pattern matched
    std::vector<size_t> excludeHits;  // files (of those included) and folders each exclude matched
    std::string failure;  // why the folder could not be read to its end, or ""
};

TreeListing ListTree(const std::filesystem::path& root, const TreeFilter& filter);
