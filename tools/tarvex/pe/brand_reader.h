// A setup program's brand as it stands in its resources, read back for inspect: the splash
// picture's size, the icon's images, the wizard's brand text and the version resource's texts.
#pragma once
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/tarvex/common/error.h"

struct IconImageSize {
    unsigned width = 0, height = 0, bits = 0;
};

struct BrandFacts {
    bool hasSplash = false;
    // As the bitmap's header gives them, the height as a magnitude (a top-down bitmap gives it
    // negative): 64 bits, so that the most negative height has one too.
    int64_t splashWidth = 0, splashHeight = 0;
    std::vector<IconImageSize> icons;           // the icon group's images, in its order
    bool hasBrandText = false;
    std::string brandText;                      // Windows-1252
    // The version resource's texts (CompanyName, LegalCopyright, ...), UTF-8, in its order.
    std::vector<std::pair<std::string, std::string>> versionTexts;
    // The value of one version text, or "".
    std::string VersionText(const char* key) const;
};

// The brand of the program at the front of a setup file; BadSetupProgram when it has no
// resource section the tool can read. A resource that is missing or damaged is left out of
// the facts, never read past.
Expected<BrandFacts> ReadBrandFacts(const std::vector<uint8_t>& file);
