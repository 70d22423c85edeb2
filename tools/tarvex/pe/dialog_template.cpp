// The wizard dialog's template, read and changed (see dialog_template.h).
#include "tools/tarvex/pe/dialog_template.h"

#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/pe/resource_data.h"

namespace {

// A dialog's sz_Or_Ord field at p (a 0, an 0xFFFF and an ordinal, or a text with its
// terminator); its length in bytes, or 0 when it runs past end.
size_t FieldLength(const uint8_t* p, const uint8_t* end) {
    // The space left is judged by end - p, so no pointer beyond the end is ever formed. The
    // shortest valid field is 2 bytes, which leaves 0 free to mean failure.
    if (end - p < 2) return 0;
    uint16_t first = Get16(p);
    if (first == 0xFFFF) return end - p >= 4 ? 4 : 0;
    // The terminator counts towards the length: a text of three units gives 8 bytes, an empty
    // field 2.
    for (const uint8_t* q = p; end - q >= 2; q += 2)
        if (Get16(q) == 0) return size_t(q - p) + 2;
    return 0;
}

// The parts of a DLGTEMPLATE: the header's length and each control's offset, header length
// (through its class and title) and whole length.
struct DialogItem {
    // Offsets count from the template's start. What total holds beyond fixedAndClass and
    // titleLength is the creation data with its count word; the padding before the next control
    // belongs to neither item.
    size_t at, fixedAndClass, titleLength, total;
    uint16_t id;
};
// Describes the template as it was read. Once a text of another length is written, the offsets no
// longer fit the output.
struct DialogLayout {
    size_t fontFace = 0;  // where the font's face name begins; 0 without DS_SETFONT
    size_t headerLength = 0;
    std::vector<DialogItem> items;
};

// Walks the template once from front to back, checking each field against the end before stepping
// over it. The functions below all start here and then use the offsets without checking them
// again.
Expected<DialogLayout> ReadDialog(const std::vector<uint8_t>& d) {
    ToolError damaged{ErrorKind::BadSetupProgram, "the setup program's wizard dialog (DIALOG 1) is damaged"};
    const uint8_t* begin = d.data();
    const uint8_t* end = d.data() + d.size();
    if (d.size() < 18) return damaged;
    // These two words open an extended template, whose fields lie elsewhere; read as a plain one
    // it would give wrong offsets.
    if (Get16(begin) == 1 && Get16(begin + 2) == 0xFFFF)
        return ToolError{ErrorKind::BadSetupProgram, "the setup program's wizard dialog is an extended template"};
    // The fixed header is 18 bytes: style, extended style, the control count at 8, then x, y,
    // width and height.
    uint32_t style = Get32(begin);
    uint16_t count = Get16(begin + 8);
    const uint8_t* p = begin + 18;
    size_t fontFace = 0;
    for (int field = 0; field < 3; ++field) {  // menu, class, title
        size_t n = FieldLength(p, end);
        if (!n) return damaged;
        p += n;
    }
    if (style & 0x40) {  // DS_SETFONT: point size and face name
        if (end - p < 2) return damaged;
        p += 2;
        // The three fields and the point size come before it, so a real face offset is at least 26
        // and 0 can stand for no font.
        fontFace = size_t(p - begin);
        size_t n = FieldLength(p, end);
        if (!n) return damaged;
        p += n;
    }
    DialogLayout layout;
    layout.fontFace = fontFace;
    layout.headerLength = size_t(p - begin);
    for (uint16_t i = 0; i < count; ++i) {
        // Each control starts at a multiple of 4 from the template's start: a control ending at 45
        // puts the next at 48, one ending at 44 leaves it at 44.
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
        if (size_t(end - p) < 2 + extra) return damaged;
        p += 2 + extra;
        layout.items.push_back({at, 18 + cls, title, size_t(p - begin) - at, Get16(begin + at + 16)});
    }
    return layout;
}

// The control's item in the template, or an error naming the control.
Expected<DialogItem> FindControl(const DialogLayout& layout, uint16_t id) {
    // When several controls share an id, the first in template order is taken.
    for (const DialogItem& item : layout.items)
        if (item.id == id) return item;
    return ToolError{ErrorKind::BadSetupProgram, "the setup program's wizard dialog has no control " + std::to_string(id)};
}

// A DLGITEMTEMPLATE's height (cy): behind its style, extended style, x, y and width.
constexpr size_t ControlHeightAt = 14;

}  // namespace

// Builds the template anew instead of patching it, because a text of another length moves every
// later control and changes the padding between them.
Expected<std::vector<uint8_t>> SetDialogControlText(const std::vector<uint8_t>& dialog, uint16_t id,
                                                    const std::string& text, int width) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    // Looked up before anything is copied, so a missing control is an error and not an unchanged
    // template.
    if (Expected<DialogItem> control = FindControl(*layout, id); !control) return control.Error();
    bool found = false;
    std::vector<uint8_t> out(dialog.begin(), dialog.begin() + layout->headerLength);
    for (const DialogItem& item : layout->items) {
        Pad4(out);
        const uint8_t* at = dialog.data() + item.at;
        size_t start = out.size();
        out.insert(out.end(), at, at + item.fixedAndClass);
        const uint8_t* rest = at + item.fixedAndClass + item.titleLength;
        // Only the first control with this id is changed, the same one FindControl answers for.
        if (item.id == id && !found) {
            found = true;
            // Offset 12 of a control is its width; start is the control's place in out, which can
            // differ from item.at.
            Set16(&out[start + 12], uint32_t(width));
            PutText16(out, Utf8ToUtf16Text(text));
        } else {
            out.insert(out.end(), at + item.fixedAndClass, rest);
        }
        // The creation data follows the old title and is carried over as it was.
        out.insert(out.end(), rest, at + item.total);
    }
    return out;
}

// The height is a fixed 16-bit field, so nothing moves and the offsets read from the original hold
// for the copy too.
Expected<std::vector<uint8_t>> SetDialogControlHeight(const std::vector<uint8_t>& dialog, uint16_t id, int height) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    Expected<DialogItem> item = FindControl(*layout, id);
    if (!item) return item.Error();
    std::vector<uint8_t> out = dialog;
    Set16(&out[item->at + ControlHeightAt], uint32_t(height));
    return out;
}

Expected<int> DialogControlHeight(const std::vector<uint8_t>& dialog, uint16_t id) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    Expected<DialogItem> item = FindControl(*layout, id);
    if (!item) return item.Error();
    return int(Get16(dialog.data() + item->at + ControlHeightAt));
}

// The face is the last field of the header, so the new one goes straight between the point size
// and the controls.
Expected<std::vector<uint8_t>> SetDialogFontFace(const std::vector<uint8_t>& dialog, const std::u16string& face) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    if (!layout->fontFace) return ToolError{ErrorKind::BadSetupProgram, "the setup program's wizard dialog names no font"};
    // The header up to the face, the new face, then every control again at its 4-byte place.
    std::vector<uint8_t> out(dialog.begin(), dialog.begin() + long(layout->fontFace));
    PutText16(out, face);
    for (const DialogItem& item : layout->items) {
        Pad4(out);
        // The item's bytes go over unchanged; only the padding before them depends on the new
        // face's length.
        out.insert(out.end(), dialog.begin() + long(item.at), dialog.begin() + long(item.at + item.total));
    }
    return out;
}

Expected<std::string> DialogFontFace(const std::vector<uint8_t>& dialog) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    if (!layout->fontFace) return ToolError{ErrorKind::BadSetupProgram, "no font"};
    std::string face;
    for (const uint8_t* p = dialog.data() + layout->fontFace; Get16(p); p += 2) face.push_back(char(Get16(p)));
    return face;
}

Expected<std::string> DialogControlText(const std::vector<uint8_t>& dialog, uint16_t id) {
    Expected<DialogLayout> layout = ReadDialog(dialog);
    if (!layout) return layout.Error();
    Expected<DialogItem> item = FindControl(*layout, id);
    if (!item) return item.Error();
    const uint8_t* p = dialog.data() + item->at + item->fixedAndClass;
    std::string text;
    // A title given as an ordinal refers to a resource and has no text, so the answer is empty and
    // not an error.
    if (Get16(p) == 0xFFFF) return text;
    for (; Get16(p); p += 2) text.push_back(char(Get16(p)));
    return text;
}
