// The vendor's brand in the setup program: the splash picture (brand_image.h), the icon, the
// wizard's brand text (dialog_template.h) and the version resource (version_resource.h), put
// into the setup program's resources by the tool itself (pe_resources.h), and the payload
// offset the setup program reads.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"

// What the manifest asks for. Texts are UTF-8, as the resources take any character.
struct BrandSpec {
    std::filesystem::path splash;  // a PNG or BMP; empty: the setup program's own
    std::filesystem::path icon;    // an .ico; empty: the setup program's own
    bool hasText = false;
    std::string text;              // the wizard's brand label
    std::string version;           // 1 to 4 numbers with dots; empty: no version resource
    std::string publisher;         // CompanyName; may be empty
    std::string copyright;         // LegalCopyright; may be empty
    // The application manifest's execution level (format/execution_level.h); the program's
    // own, requireAdministrator, is left as it is.
    uint8_t executionLevel = 0;
    // The wizard's font follows the system's dialog font ("MS Shell Dlg", which each system
    // maps to a font of its script) in place of the program's own "MS Sans Serif", which has
    // Western glyphs only: set for a product that carries languages.
    bool shellDialogFont = false;

    bool Changes() const {
        return !splash.empty() || !icon.empty() || hasText || !version.empty() || executionLevel != 0 ||
               shellDialogFont;
    }
};

// The face name the system maps to its own dialog font.
inline constexpr char16_t ShellDialogFace[] = u"MS Shell Dlg";
// The hint line's height in dialog units with that font: two lines, down to the rule above the
// buttons, since a translated hint is often longer than the English one the line is made for.
constexpr int TranslatedHintHeight = 16;

// The widest the brand label may be made, in dialog units: up to the Back button.
constexpr int BrandLabelWidth = 136;
// The longest brand text, in characters.
constexpr size_t BrandTextLimit = 64;

// The most images an .ico may list, and the most bytes its distinct images may come to: more
// than any icon Windows shows needs (sixteen sizes in three depths, a 256-pixel image
// uncompressed is 270 KB).
constexpr size_t IconImageLimit = 64;
constexpr uint64_t IconBytesLimit = 4u << 20;

// The images of an .ico file as ICON resources numbered 1 up and the icon group that lists
// them; entries that name the same bytes of the file share one ICON resource.
struct IconResources {
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint8_t> group;
};
Expected<IconResources> ReadIconFile(const std::vector<uint8_t>& file, const std::string& what);

// The setup program (exactly PayloadOffset bytes, carrying its mark) with the brand put in: the
// program padded to PayloadOffset when it still fits there, else to its own length, and its
// payload offset field set to that length. The texts are the version resource's, in UTF-8.
Expected<std::vector<uint8_t>> BrandSetupProgram(const std::vector<uint8_t>& program, const BrandSpec& brand,
                                                 const std::string& productName, const std::string& title,
                                                 const std::string& outputName);
// The same with the picture's and the icon's bytes given (for the parts the brand names).
struct BrandFiles {
    std::vector<uint8_t> splash, icon;
};
Expected<std::vector<uint8_t>> BrandSetupProgram(const std::vector<uint8_t>& program, const BrandSpec& brand,
                                                 const BrandFiles& files, const std::string& productName,
                                                 const std::string& title, const std::string& outputName);
