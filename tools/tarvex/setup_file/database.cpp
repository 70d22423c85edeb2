// The tool's walk of a database image (see database.h).
#include "tools/tarvex/setup_file/database.h"

#include "format/shortcut_details.h"
#include "format/value_types.h"

#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/text1252.h"

namespace {

// The field a Unicode text stands beside, or nullptr when the database has no such field.
const char* FieldOf(const DatabaseView& v, uint8_t item, uint32_t ordinal) {
    const DatabaseHeader& h = v.header;
    // A text that the database holds once has a field only for ordinal 0; ordinal 1 would get
    // nullptr, just like an ordinal past the end of a list below.
    auto only = [&](const char* field) { return ordinal == 0 ? field : nullptr; };
    switch (item) {
    case UnicodeWindowTitle: return only(h.windowTitle);
    case UnicodeProductName: return only(h.productName);
    case UnicodeWelcomeText: return only(h.welcomeText);
    case UnicodeLicenceText: return only(h.licenceText);
    // The text starts behind the first character of destinationSpec. An empty spec has no
    // character to step over, and one step would pass its terminator, so it counts as having no
    // field.
    case UnicodeDestinationPath: return only(*h.destinationSpec ? h.destinationSpec + 1 : nullptr);
    // The ordinal is the record's index in reading order: with three files, 2 gives the third path
    // and 3 gives nullptr.
    case UnicodeFilePath: return ordinal < v.files.size() ? v.files[ordinal].path : nullptr;
    case UnicodeShortcutText: return ordinal < v.shortcuts.size() ? v.shortcuts[ordinal].text : nullptr;
    case UnicodeKeyPath: return ordinal < v.registry.size() ? v.registry[ordinal].keyPath : nullptr;
    case UnicodeValueName: return ordinal < v.registry.size() ? v.registry[ordinal].valueName : nullptr;
    case UnicodeValueData: return ordinal < v.registry.size() ? v.registry[ordinal].valueData : nullptr;
    case UnicodeFinishText: return only(v.tail.finishText);
    case UnicodeRunTarget: return only(v.tail.runTarget);
    default: return nullptr;
    }
}

}  // namespace

Expected<DatabaseView> ReadDatabase(const uint8_t* image, size_t size) {
    ByteReader r(image, size);
    DatabaseView v;
    // Names what is being read at the moment. The fail lambda captures it by reference and reads
    // it when called, so it has to be set before the reads it describes.
    const char* part = "the header";
    auto fail = [&]() {
        return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: " + std::string(part) +
                                                         " runs past the image's end (" + std::to_string(size) +
                                                         " bytes)"};
    };
    if (!ReadDatabaseHeader(r, &v.header)) return fail();
    part = "the file list";
    // The setup program reads the first record without an end test; an empty first path is
    // the list's end byte, so such an image has no files at all.
    if (r.Peek() == 0) {
        // A 0 from Peek can be the end byte or the result of having no byte left; Ok tells the two
        // apart, so a cut image is reported as running past its end.
        if (!r.Ok()) return fail();
        return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: its file list is empty"};
    }
    // The first record is known to exist here, so the list's end is tested only after each record.
    do {
        FileRecord f;
        if (!ReadFileRecord(r, &f)) return fail();
        // Checked before the record is stored, so a view that is returned holds no file path that
        // fails this test.
        if (!PathStaysInside(f.path))
            return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: the file path " + Quoted1252(f.path) +
                                                             " leaves the install folder"};
        v.files.push_back(f);
    } while (MoreFileRecords(r));
    // The loop also stops when the image runs out, so a normal end of the list has to be confirmed
    // before the next part is read. The two lists below need the same test.
    if (!r.Ok()) return fail();
    part = "the shortcut list";
    for (ShortcutRecord s; ReadShortcutRecord(r, &s);) {
        // Only group records are held to this rule; other kinds of shortcut are stored without a
        // look at their text.
        if (s.kind == ShortcutGroup && !IsGroupPath(s.text))
            return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: the group name " + Quoted1252(s.text) +
                                                             " is no folder below the Programs folder"};
        v.shortcuts.push_back(s);
    }
    if (!r.Ok()) return fail();
    part = "the registry list";
    for (RegistryRecord g; ReadRegistryRecord(r, &g);) v.registry.push_back(g);
    if (!r.Ok()) return fail();
    part = "the finish text";
    if (!ReadDatabaseTail(r, &v.tail)) return fail();
    // Comes before the lookups below, which search the same area and would otherwise work on
    // blocks that are cut short or ambiguous.
    if (!ExtensionAreaWhole(v.tail.extensions))
        return ToolError{ErrorKind::DamagedDatabase,
                         "the database is damaged: its extension area is cut short, or holds a block tagged 0 or a block twice"};
    // One reader serves the three lookups in turn. Each block is optional: when FindExtension does
    // not find it, its check is skipped and the database is still accepted.
    ByteReader block;
    if (FindExtension(v.tail.extensions, DatabaseShortcutDetails, &block) &&
        !ShortcutDetailsIntact(block, uint32_t(v.shortcuts.size())))
        return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: its shortcut details do not read whole"};
    if (FindExtension(v.tail.extensions, DatabaseValueTypes, &block) &&
        !ValueTypesIntact(block, uint32_t(v.registry.size())))
        return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: its value types do not read whole"};
    // Has to stay behind the lists and the tail: FieldOf looks the texts up in v as filled so far,
    // and a list not yet read would make its valid ordinals look like texts without a field.
    if (FindExtension(v.tail.extensions, DatabaseUnicode, &block)) {
        std::string problem = v.unicode.Read(block, [&](uint8_t item, uint32_t ordinal) { return FieldOf(v, item, ordinal); });
        if (!problem.empty())
            return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: its Unicode texts " + problem};
    }
    return v;
}

Expected<SetupFileDatabase> ReadSetupFileDatabase(const std::string& path) {
    auto named = [&](const ToolError& e) { return ToolError{e.kind, path + ": " + e.text}; };
    // A file that cannot be read keeps its own error kind; the choice made by foreign below needs
    // the file's bytes.
    Expected<std::vector<uint8_t>> file = ReadWholeFile(path);
    if (!file) return named(file.Error());
    // A program with the payload offset record is a setup program of this kind, and what is
    // wrong behind it is damage; without the record only a payload that reads whole (as the
    // setup files made before the record have) makes it one.
    bool hasRecord = FindPayloadOffsetField(*file) != 0;
    // With the record, the step's error keeps its kind, such as DamagedStream. Without it, the
    // same error becomes NotSetupFile and survives only as the reason in brackets.
    auto foreign = [&](const ToolError& e) {
        if (hasRecord) return named(e);
        return ToolError{ErrorKind::NotSetupFile, path + ": not a Tarvex setup file (its program has no payload "
                                                         "offset record, and no setup database follows it: " +
                                                         e.text + ")"};
    };
    // The payload points into file's buffer, so file must stay unchanged until DecodePayload is
    // done.
    Expected<PayloadPart> payload = SplitSetupFile(*file);
    if (!payload) return foreign(payload.Error());
    Expected<DecodedImage> image = DecodePayload(payload->data, payload->size);
    if (!image) return foreign(image.Error());
    Expected<DatabaseView> view = ReadDatabase(image->data.get(), image->size);
    if (!view) return foreign(view.Error());
    // Moving the image hands over the same heap block, so the view's pointers into it stay valid
    // in the result.
    return SetupFileDatabase{std::move(*file), std::move(*image), std::move(*view)};
}
