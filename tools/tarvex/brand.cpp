// The brand put into the setup program's resources (see brand.h).
#include "tools/tarvex/brand.h"

#include <algorithm>
#include <cstring>

#include "format/sizes.h"
#include "resources/resource_ids.h"
#include "tools/tarvex/brand_image.h"
#include "tools/tarvex/setup_file.h"

namespace {

// Replaces resources of a setup program with the vendor's own and records where the payload
// begins. BrandSetupProgram loads the resource table, swaps in the parts that the brand asks for,
// and writes the table back twice: once to learn the final size and once with the payload offset
// set. Dialogs are first measured by ReadDialog, and the edit then copies those spans around the
// new text. The version resource is built as a tree of nodes that writes itself. All binary data
// goes through little-endian helpers on byte vectors, and errors return before any result is
// produced.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Reading byte by byte works at any alignment. The casts come before the shifts so that the top
// byte cannot land in the sign bit of an int.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Keeps only the low 16 bits of v.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Low byte first: 0x00010000 is stored as 00 00 01 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Counts from the start of b, so b must begin where the resource begins. A size of 5 becomes 8,
// and 8 stays 8.
void Pad4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) / 4 * 4, 0); }

// Windows-1252 to UTF-16: every Windows-1252 character is in the Basic Multilingual Plane.
std::u16string Utf16(const std::string& text1252) {
    static const char16_t High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::u16string out;
    for (char ch : text1252) {
        // char may be signed, and a negative value would miss the range test below.
        uint8_t b = uint8_t(ch);
        // Only bytes 0x80 to 0x9F need the table; the others equal their UTF-16 value. Byte 0x80
        // gives High[0], which is 0x20AC, while 0xE9 stays 0xE9.
        out.push_back(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return out;
}

// An empty text still writes its 2-byte terminator.
void PutText16(std::vector<uint8_t>& b, const std::u16string& text) {
    for (char16_t c : text) Put16(b, c);
    Put16(b, 0);
}

// One node of a version resource: wLength, wValueLength, wType, the key, the value, the
// children, each part starting at a multiple of 4 from the resource's start.
struct VersionNode {
    std::u16string key;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // in bytes for binary values, in characters for texts
    bool text = false;
    std::vector<VersionNode> children;

    // Appends this node and, by recursion, its children. The outermost call needs an empty b,
    // because the padding is counted from the start of b.
    void Write(std::vector<uint8_t>& b) const {
        // Padding comes before start is taken, so the gap between two siblings counts toward the
        // parent's length but not toward that of either sibling.
        Pad4(b);
        size_t start = b.size();
        // Placeholder for wLength, which is known only once the children are written and is filled
        // in at the end.
        Put16(b, 0);
        Put16(b, valueLength);
        Put16(b, text ? 1 : 0);
        PutText16(b, key);
        Pad4(b);
        b.insert(b.end(), value.begin(), value.end());
        for (const VersionNode& c : children) c.Write(b);
        uint32_t length = uint32_t(b.size() - start);
        b[start] = uint8_t(length);
        b[start + 1] = uint8_t(length >> 8);
    }
};

VersionNode TextNode(const char16_t* key, const std::string& value1252) {
    VersionNode n;
    n.key = key;
    n.text = true;
    std::u16string v = Utf16(value1252);
    PutText16(n.value, v);
    // Counts characters with the terminator: "1.2.3" gives 6, although its value takes 12 bytes.
    n.valueLength = uint16_t(v.size() + 1);
    return n;
}

// A dialog's sz_Or_Ord field at p (a 0, an 0xFFFF and an ordinal, or a text with its
// terminator); its length in bytes, or 0 when it runs past end.
size_t FieldLength(const uint8_t* p, const uint8_t* end) {
    // 0 can serve as the error result because even an empty field takes 2 bytes.
    if (end - p < 2) return 0;
    uint16_t first = Get16(p);
    if (first == 0xFFFF) return end - p >= 4 ? 4 : 0;
    // For "OK" the terminator is found at q - p = 4, so the length is 6. An empty text gives 2.
    for (const uint8_t* q = p; end - q >= 2; q += 2)
        if (Get16(q) == 0) return size_t(q - p) + 2;
    return 0;
}

// The parts of a DLGTEMPLATE: the header's length and each control's offset, header length
// (through its class and title) and whole length.
struct DialogItem {
    // at counts from the template's start. The title begins at at + fixedAndClass, and whatever
    // follows it up to total is the control's creation data.
    size_t at, fixedAndClass, titleLength, total;
    uint16_t id;
};
struct DialogLayout {
    size_t headerLength = 0;
    std::vector<DialogItem> items;
};

Expected<DialogLayout> ReadDialog(const std::vector<uint8_t>& d) {
    ToolError damaged{ErrorKind::BadSetupProgram, "the setup program's wizard dialog (DIALOG 1) is damaged"};
    const uint8_t* begin = d.data();
    const uint8_t* end = d.data() + d.size();
    // 18 bytes is the fixed part: style, extended style, control count, position and size. The
    // reads below rely on this test.
    if (d.size() < 18) return damaged;
    // An extended template starts with these two words and lays out its fields differently, so it
    // is refused instead of being misread.
    if (Get16(begin) == 1 && Get16(begin + 2) == 0xFFFF)
        return ToolError{ErrorKind::BadSetupProgram, "the setup program's wizard dialog is an extended template"};
    uint32_t style = Get32(begin);
    uint16_t count = Get16(begin + 8);
    const uint8_t* p = begin + 18;
    for (int field = 0; field < 3; ++field) {  // menu, class, title
        size_t n = FieldLength(p, end);
        if (!n) return damaged;
        p += n;
    }
    if (style & 0x40) {  // DS_SETFONT: point size and face name
        if (end - p < 2) return damaged;
        // Skips the point size; the face name after it is an ordinary text field.
        p += 2;
        size_t n = FieldLength(p, end);
        if (!n) return damaged;
        p += n;
    }
    DialogLayout layout;
    layout.headerLength = size_t(p - begin);
    for (uint16_t i = 0; i < count; ++i) {
        // Controls start at multiples of 4 from the template's start, so a position of 50 moves on
        // to 52.
        size_t at = (size_t(p - begin) + 3) / 4 * 4;
        if (at + 18 > d.size()) return damaged;
        p = begin + at + 18;
        size_t cls = FieldLength(p, end);
        if (!cls) return damaged;
        p += cls;
        size_t title = FieldLength(p, end);
        if (!title) return damaged;
        p += title;
        if (end - p < 2) return damaged;
        size_t extra = Get16(p);
        // Tested before p moves, so that p stays within the template.
        if (size_t(end - p) < 2 + extra) return damaged;
        p += 2 + extra;
        // A control at 52 with an ordinal class, the title "OK" and no creation data gives 22 for
        // the fixed part and class, 6 for the title and 30 in total. The id is the word at offset
        // 16 of the fixed part.
        layout.items.push_back({at, 18 + cls, title, size_t(p - begin) - at, Get16(begin + at + 16)});
    }
    return layout;
}

}  // namespace

bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]) {
    // Numbers that the text leaves out stay 0. After a false result the array may hold the parts
    // read so far.
    std::fill(numbers, numbers + 4, uint16_t(0));
    size_t part = 0, digits = 0;
    uint32_t value = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A dot imagined after the end closes the last number with the same code as the others.
        char ch = i < text.size() ? text[i] : '.';
        if (ch >= '0' && ch <= '9') {
            value = value * 10 + uint32_t(ch - '0');
            // The five-digit limit also keeps value far from overflowing. "65535" passes, while
            // "65536" and "000001" fail.
            if (++digits > 5 || value > 0xFFFF) return false;
        } else if (ch == '.') {
            // No digits before a dot rejects "", "1." and "1..2"; the part test rejects a fifth
            // number.
            if (digits == 0 || part >= 4) return false;
            numbers[part++] = uint16_t(value);
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    return part >= 1;
}

std::vector<uint8_t> VersionResource(const VersionTexts& t) {
    uint16_t v[4];
    ParseVersionNumbers(t.version, v);
    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    Put32(root.value, 0xFEEF04BD);  // VS_FIXEDFILEINFO's signature
    Put32(root.value, 0x00010000);  // its version
    for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
        // "1.2.3" gives 0x00010002 and then 0x00030000.
        Put32(root.value, uint32_t(v[0]) << 16 | v[1]);
        Put32(root.value, uint32_t(v[2]) << 16 | v[3]);
    }
    Put32(root.value, 0x3F);        // flags mask
    Put32(root.value, 0);           // flags: none
    Put32(root.value, 0x00040004);  // VOS_NT_WINDOWS32
    Put32(root.value, 1);           // VFT_APP
    Put32(root.value, 0);           // subtype
    Put32(root.value, 0);           // date: none, so that the same input gives the same file
    Put32(root.value, 0);
    // Thirteen 32-bit values, 52 bytes in all.
    root.valueLength = uint16_t(root.value.size());

    VersionNode table;
    // The last four digits are 1200 in hexadecimal and must agree with the Translation value
    // below, which tells readers which string table to look up.
    table.key = u"040904B0";  // U.S. English, Unicode
    table.text = true;
    table.children.push_back(TextNode(u"ProductName", t.productName));
    table.children.push_back(TextNode(u"ProductVersion", t.version));
    table.children.push_back(TextNode(u"FileVersion", t.version));
    if (!t.publisher.empty()) table.children.push_back(TextNode(u"CompanyName", t.publisher));
    table.children.push_back(TextNode(u"FileDescription", t.description));
    table.children.push_back(TextNode(u"OriginalFilename", t.originalFilename));
    if (!t.copyright.empty()) table.children.push_back(TextNode(u"LegalCopyright", t.copyright));
    VersionNode strings;
    strings.key = u"StringFileInfo";
    strings.text = true;
    // Stores a copy, so the table must be complete by this point. The same holds for the other
    // nodes.
    strings.children.push_back(table);

    VersionNode translation;
    translation.key = u"Translation";
    Put16(translation.value, LanguageEnglishUs);
    Put16(translation.value, 1200);  // Unicode
    // Two 16-bit words, counted in bytes because this value is binary.
    translation.valueLength = 4;
    VersionNode vars;
    vars.key = u"VarFileInfo";
    vars.text = true;
    vars.children.push_back(translation);

    root.children.push_back(strings);
    root.children.push_back(vars);
    std::vector<uint8_t> out;
    root.Write(out);
    return out;
}

Expected<IconResources> ReadIconFile(const std::vector<uint8_t>& f, const std::string& what) {
    auto bad = [&](const std::string& why) { return ToolError{ErrorKind::BadBrand, what + ": " + why}; };
    // The size is tested first, so that the header words can be read.
    if (f.size() < 6 || Get16(&f[0]) != 0 || Get16(&f[2]) != 1) return bad("not an icon file (.ico)");
    uint16_t count = Get16(&f[4]);
    if (count == 0) return bad("the icon file holds no images");
    // Each directory entry takes 16 bytes after the 6-byte header.
    if (f.size() < 6 + 16u * count) return bad("the icon file is cut short");
    IconResources out;
    Put16(out.group, 0);
    Put16(out.group, 1);
    Put16(out.group, count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &f[6 + 16u * i];
        uint32_t size = Get32(e + 8), offset = Get32(e + 12);
        // Comparing with f.size() - offset avoids a 32-bit sum of offset and size that could wrap
        // around. The minimum of 8 bytes covers the 4-byte reads of the image's start below.
        if (size < 8 || offset > f.size() || size > f.size() - offset)
            return bad("image " + std::to_string(i + 1) + " of the icon file runs past its end");
        const uint8_t* image = &f[offset];
        bool png = std::memcmp(image, "\x89PNG", 4) == 0;
        // A bitmap in an icon starts with its header's own size, 40 bytes.
        if (!png && Get32(image) != 40) return bad("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG");
        out.images.emplace_back(image, image + size);
        // A group entry matches the file's entry except at the end, where a 2-byte resource number
        // replaces the 4-byte file offset. Each entry thus shrinks from 16 to 14 bytes.
        out.group.insert(out.group.end(), e, e + 12);  // width to bit count, and the size
        Put16(out.group, uint32_t(i + 1));             // the ICON resource's number
    }
    return out;
}

Expected<std::vector<uint8_t>> SetDialogControlText(const std::vector<uint8_t>& dialog, uint16_t id,
                                                    const std::string& text, int width) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    bool found = false;
    // The header is copied unchanged, control count included, since no control is added or
    // removed.
    std::vector<uint8_t> out(dialog.begin(), dialog.begin() + layout->headerLength);
    for (const DialogItem& item : layout->items) {
        // A new text of another length shifts the controls after it, so the alignment is made
        // afresh in out and the old padding is not copied.
        Pad4(out);
        const uint8_t* at = dialog.data() + item.at;
        size_t start = out.size();
        out.insert(out.end(), at, at + item.fixedAndClass);
        const uint8_t* rest = at + item.fixedAndClass + item.titleLength;
        // Only the first control with this id is changed; a later one with the same id is copied
        // as it is.
        if (item.id == id && !found) {
            found = true;
            // The width is the word at offset 12 of the control. It is addressed from start,
            // because the control may have moved from its place in the source. A width of 136 is
            // stored as 88 00.
            out[start + 12] = uint8_t(width);
            out[start + 13] = uint8_t(width >> 8);
            PutText16(out, Utf16(text));
        } else {
            out.insert(out.end(), at + item.fixedAndClass, rest);
        }
        // The creation data follows the title whether or not that was replaced.
        out.insert(out.end(), rest, at + item.total);
    }
    if (!found)
        return ToolError{ErrorKind::BadSetupProgram,
                         "the setup program's wizard dialog has no control " + std::to_string(id)};
    return out;
}

Expected<std::string> DialogControlText(const std::vector<uint8_t>& dialog, uint16_t id) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    for (const DialogItem& item : layout->items) {
        if (item.id != id) continue;
        const uint8_t* p = dialog.data() + item.at + item.fixedAndClass;
        std::string text;
        // A title given as an ordinal has no characters, so the result is an empty text and not an
        // error.
        if (Get16(p) == 0xFFFF) return text;
        // ReadDialog has already found the terminator inside the template, so this loop ends
        // there.
        for (; Get16(p); p += 2) text.push_back(char(Get16(p)));
        return text;
    }
    return ToolError{ErrorKind::BadSetupProgram, "no control " + std::to_string(id)};
}

Expected<std::vector<uint8_t>> BrandSetupProgram(const std::vector<uint8_t>& program, const BrandSpec& brand,
                                                 const std::string& productName, const std::string& title,
                                                 const std::string& outputName) {
    auto bad = [](const std::string& why) { return ToolError{ErrorKind::BadSetupProgram, why}; };
    if (program.size() != PayloadOffset)
        return bad("the setup program is " + std::to_string(program.size()) + " bytes long; it must be exactly " +
                   std::to_string(PayloadOffset) + " bytes");
    size_t field = FindPayloadOffsetField(program);
    // The field must also still hold PayloadOffset before it may be overwritten further down.
    if (!field || Get32(&program[field]) != PayloadOffset)
        return bad("the setup program has no payload offset record; it cannot carry a brand");
    Expected<ResourceTable> table = ReadProgramResources(program);
    if (!table) return table.Error();

    if (!brand.splash.empty()) {
        Expected<std::vector<uint8_t>> file = ReadWholeFile(brand.splash.string());
        // The kind becomes BadBrand, so that an unreadable picture is reported as a fault of the
        // brand; the reader's message is kept.
        if (!file) return ToolError{ErrorKind::BadBrand, "brand splash: " + file.Error().text};
        Expected<std::vector<uint8_t>> bitmap = SplashResource(*file, "brand splash '" + brand.splash.string() + "'");
        if (!bitmap) return bitmap.Error();
        Resource* r = table->Find(ResourceName::Id(ResourceTypeBitmap), ResourceName::Id(SplashBitmapId));
        if (!r) return bad("the setup program has no splash bitmap (BITMAP 1)");
        // Only the data is exchanged; the entry keeps its name and language.
        r->data = std::move(*bitmap);
    }
    if (!brand.icon.empty()) {
        Expected<std::vector<uint8_t>> file = ReadWholeFile(brand.icon.string());
        if (!file) return ToolError{ErrorKind::BadBrand, "brand icon: " + file.Error().text};
        Expected<IconResources> icons = ReadIconFile(*file, "brand icon '" + brand.icon.string() + "'");
        if (!icons) return icons.Error();
        // All old images go first. If the setup program had six and the new icon has two, numbers
        // 3 to 6 would otherwise stay behind.
        table->RemoveType(ResourceName::Id(ResourceTypeIcon));
        // The numbers from 1 up must match those that ReadIconFile wrote into the group, which
        // finds its images by them.
        for (size_t i = 0; i < icons->images.size(); ++i)
            table->Put({ResourceName::Id(ResourceTypeIcon), ResourceName::Id(uint16_t(i + 1)), LanguageEnglishUs, 0,
                        std::move(icons->images[i])});
        table->Put({ResourceName::Id(ResourceTypeGroupIcon), ResourceName::Id(SetupIconId), LanguageEnglishUs, 0,
                    std::move(icons->group)});
    }
    // hasText is separate from the text, so a brand can also ask for an empty label.
    if (brand.hasText) {
        Resource* r = table->Find(ResourceName::Id(ResourceTypeDialog), ResourceName::Id(WizardDialogId));
        if (!r) return bad("the setup program has no wizard dialog (DIALOG 1)");
        Expected<std::vector<uint8_t>> dialog = SetDialogControlText(r->data, BrandLabelId, brand.text, BrandLabelWidth);
        if (!dialog) return dialog.Error();
        r->data = std::move(*dialog);
    }
    if (!brand.version.empty()) {
        // Filled by position: title becomes the file description and outputName the original
        // filename.
        VersionTexts t{productName, brand.version, brand.publisher, title, outputName, brand.copyright};
        table->Put({ResourceName::Id(ResourceTypeVersion), ResourceName::Id(1), LanguageEnglishUs, 0, VersionResource(t)});
    }

    // The payload offset is set before the resources are written, since the checksum covers it.
    std::vector<uint8_t> image = program;
    // This first pass only measures how long the program becomes with the new resources.
    Expected<std::vector<uint8_t>> probe = ReplaceProgramResources(image, *table);
    if (!probe) return probe.Error();
    // A program that is still shorter than PayloadOffset keeps that offset; a longer one uses its
    // own length.
    uint32_t offset = std::max<uint32_t>(PayloadOffset, uint32_t(probe->size()));
    // Changes four bytes in place in the copy without new resources, where field is still the
    // right position.
    for (int i = 0; i < 4; ++i) image[field + i] = uint8_t(offset >> (8 * i));
    Expected<std::vector<uint8_t>> out = ReplaceProgramResources(image, *table);
    if (!out) return out.Error();
    // Fills the gap with zeros, so that the program's length equals the offset recorded in it.
    out->resize(offset, 0);
    return out;
}
