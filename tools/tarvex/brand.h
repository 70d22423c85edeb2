// The vendor's brand in the setup program: the splash picture, the icon, the wizard's brand
// text and the version resource, put into the setup program's resources by the tool itself
// (pe_resources.h), and the payload offset the setup program reads.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tarvex/error.h"
#include "tools/tarvex/pe_resources.h"

// What the manifest asks for. Texts are Windows-1252, as every text of the manifest.
struct BrandSpec {
    std::filesystem::path splash;  // a PNG or BMP; empty: the setup program's own
    std::filesystem::path icon;    // an .ico; empty: the setup program's own
    bool hasText = false;
    std::string text;              // the wizard's brand label
    std::string version;           // 1 to 4 numbers with dots; empty: no version resource
    std::string publisher;         // CompanyName; may be empty
    std::string copyright;         // LegalCopyright; may be empty

    bool Changes() const { return !splash.empty() || !icon.empty() || hasText || !version.empty(); }
};

// The version numbers of a version text ("1.2.3" gives 1, 2, 3, 0), or false when it is not 1
// to 4 numbers from 0 to 65535 with a dot between them.
bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]);

// The widest the brand label may be made, in dialog units: up to the Back button.
constexpr int BrandLabelWidth = 136;
// The longest brand text, in characters.
constexpr size_t BrandTextLimit = 64;

// The texts of the version resource.
struct VersionTexts {
    std::string productName, version, publisher, description, originalFilename, copyright;  // Windows-1252
};

// A VS_VERSIONINFO resource: the fixed part from the version numbers, and a string table for
// U.S. English in Unicode with ProductName, ProductVersion, FileVersion, CompanyName (when
// given), FileDescription, OriginalFilename and LegalCopyright (when given).
std::vector<uint8_t> VersionResource(const VersionTexts& texts);

// The images of an .ico file as ICON resources numbered 1 up and the icon group that lists them.
struct IconResources {
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint8_t> group;
};
Expected<IconResources> ReadIconFile(const std::vector<uint8_t>& file, const std::string& what);

// A dialog template (DLGTEMPLATE, not the extended form) with the text of control id set to
// text (Windows-1252), the control made width dialog units wide; BadSetupProgram when the
// template is damaged or has no such control.
Expected<std::vector<uint8_t>> SetDialogControlText(const std::vector<uint8_t>& dialog, uint16_t id,
                                                    const std::string& text, int width);

// The text of a control in a dialog template (UTF-16 code units as 8-bit characters, for
// Windows-1252 text), or an error.
Expected<std::string> DialogControlText(const std::vector<uint8_t>& dialog, uint16_t id);

// The setup program (exactly PayloadOffset bytes, carrying its mark) with the brand put in: the
// program padded to PayloadOffset when it still fits there, else to its own length, and its
// payload offset field set to that length. The texts are the version resource's.
Expected<std::vector<uint8_t>> BrandSetupProgram(const std::vector<uint8_t>& program, const BrandSpec& brand,
                                                 const std::string& productName, const std::string& title,
                                                 const std::string& outputName);
