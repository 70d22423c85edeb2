// The signature and the brand of a setup file's program, for inspect (see program_report.h).
#include "tools/tarvex/commands/program_report.h"

#include <cstdio>

#include "format/sha256.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/pe/brand_reader.h"
#include "tools/tarvex/setup_file/signature.h"

namespace {

// Coverage is stated only for a signature without a problem; a damaged one ends with its problem.
// The payloadEnd matters only for that last answer.
std::string SignatureText(const SignatureFacts& s, size_t payloadEnd) {
    if (!s.present) return "none";
    std::string text = "Authenticode, " + std::to_string(s.size) + " bytes at byte " + std::to_string(s.offset);
    if (!s.problem.empty()) return text + "; damaged: " + s.problem;
    return text + (SignatureCovers(s, payloadEnd) ? "; it covers the payload"
                                                  : "; the payload reaches past what it covers");
}

// Joins the images in the order given, such as "16x16 (32 bits), 32x32 (32 bits)"; an empty list
// gives "none".
std::string IconsText(const std::vector<IconImageSize>& icons) {
    std::string text;
    for (const IconImageSize& i : icons)
        text += (text.empty() ? "" : ", ") + std::to_string(i.width) + "x" + std::to_string(i.height) + " (" +
                std::to_string(i.bits) + " bits)";
    return text.empty() ? "none" : text;
}

}  // namespace

std::string Sha256Hex(const uint8_t* data, size_t size) {
    uint8_t digest[Sha256Size];
    Sha256(data, size, digest);
    std::string hex;
    for (uint8_t b : digest) {
        // Room for two digits and the terminator. The %02x keeps a leading zero, so byte 10
        // becomes "0a" and each byte takes exactly two digits.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The signature is read apart from the brand and printed first, so its line appears even when the
// brand turns out unreadable and ends the output.
void PrintProgramText(const std::vector<uint8_t>& file, size_t payloadEnd, std::ostream& out) {
    out << "Signature:       " << SignatureText(ReadSignature(file), payloadEnd) << "\n";
    Expected<BrandFacts> brand = ReadBrandFacts(file);
    if (!brand) {
        out << "Brand:           unreadable (" << EscapeControls(brand.Error().text, false) << ")\n";
        return;
    }
    if (brand->hasSplash)
        out << "Splash:          " << brand->splashWidth << " x " << brand->splashHeight << " pixels\n";
    out << "Icon:            " << IconsText(brand->icons) << "\n";
    if (brand->hasBrandText) out << "Brand text:      " << Quoted1252(brand->brandText) << "\n";
    std::string copyright = brand->VersionText("LegalCopyright");
    if (!copyright.empty()) out << "Copyright:       \"" << EscapeControls(copyright, true) << "\"\n";
}

void AddProgramJson(const std::vector<uint8_t>& file, size_t payloadEnd, Json& json) {
    SignatureFacts s = ReadSignature(file);
    if (!s.present) {
        json["signature"] = Json();
    } else {
        // Unlike the text, this gives "covers_payload" for a damaged signature as well, so it
        // should be read together with "sound".
        json["signature"] = {{"kind", "authenticode"},
                             {"offset", s.offset},
                             {"size", s.size},
                             {"sound", s.problem.empty()},
                             {"covers_payload", SignatureCovers(s, payloadEnd)}};
        if (!s.problem.empty()) json["signature"]["problem"] = s.problem;
    }
    Expected<BrandFacts> brand = ReadBrandFacts(file);
    if (!brand) {
        json["brand"] = Json();
        return;
    }
    Json b;
    b["splash"] = brand->hasSplash ? Json{{"width", brand->splashWidth}, {"height", brand->splashHeight}} : Json();
    // The reference points into b, and ordered_json keeps its members in a vector that may move
    // when a key is added. The icons must therefore all be in before b["text"] is set.
    Json& icons = b["icons"] = Json::array();
    for (const IconImageSize& i : brand->icons) icons.push_back({{"width", i.width}, {"height", i.height}, {"bits", i.bits}});
    b["text"] = brand->hasBrandText ? JsonText(brand->brandText.c_str()) : Json();
    // Starts as an object, so that a program without version texts shows {} and not null.
    Json version = Json::object();
    for (const auto& [key, value] : brand->versionTexts) version[key] = value;
    b["version_resource"] = version;
    json["brand"] = b;
    std::string copyright = brand->VersionText("LegalCopyright");
    json["copyright"] = copyright.empty() ? Json() : Json(copyright);
}
