// The brand put into the setup program's resources (see brand.h).
#include "tools/tarvex/pe/brand.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "format/execution_level.h"
#include "format/sizes.h"
#include "resources/resource_ids.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/pe/brand_image.h"
#include "tools/tarvex/pe/dialog_template.h"
#include "tools/tarvex/pe/pe_resources.h"
#include "tools/tarvex/pe/version_resource.h"
#include "tools/tarvex/setup_file/payload.h"

// Turns an .ico file into icon resources and writes a brand's pictures, texts and settings into a
// copy of the setup program. The overload that takes only the brand's paths reads the named files
// and hands their bytes to the other, which checks the program, loads its resource table, changes
// that table part by part and writes it into the image last. The first failure ends the work with
// an error, and the caller's program bytes stay as they were. The table is written twice, because
// the payload offset stored in the image depends on the size of the result.
Expected<IconResources> ReadIconFile(const std::vector<uint8_t>& f, const std::string& what) {
    auto bad = [&](const std::string& why) { return ToolError{ErrorKind::BadBrand, what + ": " + why}; };
    // The size test stands first because the reads after it need the 6 header bytes: a zero word,
    // the type (1 for icons) and the image count.
    if (f.size() < 6 || Get16(&f[0]) != 0 || Get16(&f[2]) != 1) return bad("not an icon file (.ico)");
    uint16_t count = Get16(&f[4]);
    if (count == 0) return bad("the icon file holds no images");
    if (count > IconImageLimit)
        return bad("the icon file lists " + std::to_string(count) + " images; at most " +
                   std::to_string(IconImageLimit) + " are taken");
    // Each entry takes 16 bytes after the 6-byte header, so 3 images need 54 bytes. Past this test
    // every entry pointer in the loop stays inside the file.
    if (f.size() < 6 + 16u * count) return bad("the icon file is cut short");
    IconResources out;
    Put16(out.group, 0);
    Put16(out.group, 1);
    Put16(out.group, count);
    // Entries that name the same bytes share one ICON resource; only distinct images count
    // towards the limit of bytes.
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> numbers;  // (offset, size) -> ICON number
    uint64_t total = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &f[6 + 16u * i];
        uint32_t size = Get32(e + 8), offset = Get32(e + 12);
        // The offset is compared with the file size before the subtraction, which would otherwise
        // wrap. In a 100-byte file, offset 90 with size 20 is refused, as only 10 bytes remain.
        // The minimum of 8 bytes also covers the four bytes read below to tell the image's format.
        if (size < 8 || offset > f.size() || size > f.size() - offset)
            return bad("image " + std::to_string(i + 1) + " of the icon file runs past its end");
        // The candidate number is worked out before the image is appended, so numbering starts at
        // 1. Entries A, B, A get the numbers 1, 2, 1 and leave two images. An entry with the same
        // offset but another size counts as a new image.
        auto [it, fresh] = numbers.emplace(std::make_pair(offset, size), uint16_t(out.images.size() + 1));
        if (fresh) {
            const uint8_t* image = &f[offset];
            bool png = std::memcmp(image, "\x89PNG", 4) == 0;
            // 40 is the size field that opens a BITMAPINFOHEADER; an icon's bitmap starts there,
            // without a BMP file header.
            if (!png && Get32(image) != 40)
                return bad("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG");
            total += size;
            if (total > IconBytesLimit)
                return bad("the icon file's images come to more than " + std::to_string(IconBytesLimit) +
                           " bytes; at most that many are taken");
            out.images.emplace_back(image, image + size);
        }
        // An entry is 16 bytes in the file but 14 in the group resource: the 4-byte file offset at
        // its end gives way to a 2-byte resource number.
        out.group.insert(out.group.end(), e, e + 12);  // width to bit count, and the size
        Put16(out.group, it->second);                  // the ICON resource's number
    }
    return out;
}

// A part whose path is empty is not read. Its bytes stay empty, which does no harm, since the
// other overload tests the same path before it uses them.
Expected<std::vector<uint8_t>> BrandSetupProgram(const std::vector<uint8_t>& program, const BrandSpec& brand,
                                                 const std::string& productName, const std::string& title,
                                                 const std::string& outputName) {
    BrandFiles files;
    if (!brand.splash.empty()) {
        Expected<std::vector<uint8_t>> file = ReadWholeFile(brand.splash.string());
        if (!file) return ToolError{ErrorKind::BadBrand, "brand splash: " + file.Error().text};
        files.splash = std::move(*file);
    }
    if (!brand.icon.empty()) {
        Expected<std::vector<uint8_t>> file = ReadWholeFile(brand.icon.string());
        if (!file) return ToolError{ErrorKind::BadBrand, "brand icon: " + file.Error().text};
        files.icon = std::move(*file);
    }
    return BrandSetupProgram(program, brand, files, productName, title, outputName);
}

// Here the brand's paths only switch a part on and name it in messages; the bytes come from
// `files`. A part the brand leaves out keeps the program's own resource.
Expected<std::vector<uint8_t>> BrandSetupProgram(const std::vector<uint8_t>& program, const BrandSpec& brand,
                                                 const BrandFiles& files, const std::string& productName,
                                                 const std::string& title, const std::string& outputName) {
    auto bad = [](const std::string& why) { return ToolError{ErrorKind::BadSetupProgram, why}; };
    if (program.size() != PayloadOffset)
        return bad("the setup program is " + std::to_string(program.size()) + " bytes long; it must be exactly " +
                   std::to_string(PayloadOffset) + " bytes");
    size_t field = FindPayloadOffsetField(program);
    // A field position of 0 means that none was found. The position is used again below to write
    // into a copy of the same bytes, so it must be settled before anything else is done.
    if (!field || Get32(&program[field]) != PayloadOffset)
        return bad("the setup program has no payload offset record; it cannot carry a brand");
    Expected<ResourceTable> table = ReadProgramResources(program);
    if (!table) return table.Error();

    if (!brand.splash.empty()) {
        Expected<std::vector<uint8_t>> bitmap = SplashResource(files.splash, "brand splash '" + brand.splash.string() + "'");
        if (!bitmap) return bitmap.Error();
        Resource* r = table->Find(ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId));
        if (!r) return bad("the setup program has no splash bitmap (BITMAP 1)");
        // Only the data is replaced, so the entry keeps its name and language.
        r->data = std::move(*bitmap);
    }
    if (!brand.icon.empty()) {
        Expected<IconResources> icons = ReadIconFile(files.icon, "brand icon '" + brand.icon.string() + "'");
        if (!icons) return icons.Error();
        // All the old images go first: if the program had nine and the new icon has four, numbers
        // 5 to 9 would otherwise stay behind with no use. The new ones are stored as index + 1,
        // the numbers that ReadIconFile wrote into the group.
        table->RemoveType(ResourceName::Id(ResourceTypeIcon));
        for (size_t i = 0; i < icons->images.size(); ++i)
            table->Put({ResourceName::Id(ResourceTypeIcon), ResourceName::Id(uint16_t(i + 1)), LanguageEnglishUs, 0,
                        std::move(icons->images[i])});
        table->Put({ResourceName::Id(ResourceTypeGroupIcon), ResourceName::Id(SetupIconId), LanguageEnglishUs, 0,
                    std::move(icons->group)});
    }
    // The flag decides, not the text, so an empty text is also passed on to the label.
    if (brand.hasText) {
        Resource* r = table->Find(ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId));
        if (!r) return bad("the setup program has no wizard dialog (DIALOG 1)");
        Expected<std::vector<uint8_t>> dialog = SetDialogControlText(r->data, BrandLabelId, brand.text, BrandLabelWidth);
        if (!dialog) return dialog.Error();
        r->data = std::move(*dialog);
    }
    // This edits the same dialog as the brand text above. It looks up the data that step left and
    // works on that, so both changes survive.
    if (brand.shellDialogFont) {
        Resource* r = table->Find(ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId));
        if (!r) return bad("the setup program has no wizard dialog (DIALOG 1)");
        Expected<std::vector<uint8_t>> dialog = SetDialogFontFace(r->data, ShellDialogFace);
        // The height is set in the dialog that the font change returned. If the font change
        // failed, this is skipped and its error reaches the test below.
        if (dialog) dialog = SetDialogControlHeight(*dialog, PageHintId, TranslatedHintHeight);
        if (!dialog) return dialog.Error();
        r->data = std::move(*dialog);
    }
    if (!brand.version.empty()) {
        VersionTexts t{productName, brand.version, brand.publisher, title, outputName, brand.copyright};
        Expected<std::vector<uint8_t>> version = VersionResource(t);
        if (!version) return version.Error();
        table->Put({ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1), LanguageEnglishUs, 0, std::move(*version)});
    }

    if (brand.executionLevel != LevelRequireAdministrator) {
        Resource* r = table->Find(ResourceName::Id(ResourceTypeManifest), ResourceName::Id(ProgramManifestId));
        // The level is changed within the existing bytes, so the manifest keeps its length.
        if (!r || !SetExecutionLevel(r->data.data(), r->data.size(), brand.executionLevel))
            return bad("the setup program has no application manifest with its execution level (MANIFEST 1)");
    }

    // The payload offset is set before the resources are written, since the checksum covers it.
    std::vector<uint8_t> image = program;
    // This first write only measures the result. If PayloadOffset were 1000, a probe of 900 bytes
    // would give the offset 1000 and 100 bytes of padding, and a probe of 1200 would give 1200 and
    // none.
    Expected<std::vector<uint8_t>> probe = ReplaceProgramResources(image, *table);
    if (!probe) return probe.Error();
    uint32_t offset = std::max<uint32_t>(PayloadOffset, uint32_t(probe->size()));
    Set32(&image[field], offset);
    Expected<std::vector<uint8_t>> out = ReplaceProgramResources(image, *table);
    if (!out) return out.Error();
    // The zeros fill the gap up to the offset just stored, so a payload appended to the returned
    // bytes starts where the field says.
    out->resize(offset, 0);
    return out;
}
