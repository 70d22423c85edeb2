// Writer of the setup database layout (see layout_writer.h); the readers are in layout.cpp.
#include "format/layout_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// A std::string may hold a zero byte anywhere, but the image ends each string at its first one.
// "ab\0cd" would read back as "ab", and "cd" would be taken for the start of the next field.
bool HasZeroByte(const std::string& s) { return s.find('\0') != std::string::npos; }

void PutString(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Low byte first, whatever the host's byte order: 0x00000102 goes out as 02 01 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Stops at the first problem found, so one call names one fault even when the content has several.
// Each test guards a spot where the written bytes would read back as something else or lose a
// part.
std::string DatabaseContentProblem(const DatabaseContent& c) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"window title", &c.windowTitle},         {"product name", &c.productName},
        {"welcome text", &c.welcomeText},         {"licence text", &c.licenceText},
        {"destination", &c.destinationSpec},      {"finish text", &c.finishText},
        {"run target", &c.runTarget},        {"version", &c.version},
    };
    for (const auto& t : texts)
        if (HasZeroByte(*t.second)) return std::string("the ") + t.first + " holds a zero byte";

    // The first file record is read without an end test, and an empty path reads as the
    // list's end byte.
    if (c.files.empty()) return "there are no files";
    for (const auto& f : c.files) {
        if (f.path.empty()) return "a file has an empty path";
        if (HasZeroByte(f.path)) return "the file path '" + f.path + "' holds a zero byte";
        // The size field is a u32. Widening to 64 bits keeps the comparison meaningful where
        // size_t is wider than 32 bits: 0xFFFFFFFF bytes still pass, one more is refused.
        if (uint64_t(f.data.size()) > 0xFFFFFFFFu) return "the file '" + f.path + "' is 4 GiB or larger";
    }
    for (const auto& [tag, bytes] : c.extensions) {
        // ReadDatabaseContent refuses a block with this tag. Duplicate tags need no test here,
        // since the map holds each tag once.
        if (tag == 0) return "an extension is tagged 0";
        if (uint64_t(bytes.size()) > 0xFFFFFFFFu)
            return "extension " + std::to_string(tag) + " is 4 GiB or larger";
    }
    for (const auto& s : c.shortcuts) {
        // The shortcut list ends at the first byte that is no kind, so such a record would end it
        // early and its text would be read as registry data.
        if (!IsShortcutKind(s.kind)) return "a shortcut has an unknown kind";
        if (HasZeroByte(s.text)) return "the shortcut text '" + s.text + "' holds a zero byte";
    }
    for (const auto& r : c.registry) {
        // Likewise, four bytes that are no root key end the registry list: this record and those
        // behind it would be read as FinishText.
        if (!IsRootKeyValue(r.rootKey)) return "a registry record has an unknown root key";
        if (HasZeroByte(r.keyPath) || HasZeroByte(r.valueName) || HasZeroByte(r.valueData))
            return "the registry record for '" + r.keyPath + "' holds a zero byte";
        // The writer stores only the fields that a form has, so a name or data given beside them
        // would be dropped without notice.
        switch (r.form) {
        case ValueKeyOnly:
            if (!r.valueName.empty() || !r.valueData.empty())
                return "the key-only record for '" + r.keyPath + "' has a value";
            break;
        case ValueDefault:
            if (!r.valueName.empty())
                return "the default-value record for '" + r.keyPath + "' has a value name";
            break;
        case ValueNamed:
            // 0x00 and 0x01 as the first byte stand for the other two forms.
            if (r.valueName.empty() || uint8_t(r.valueName[0]) == DefaultValueMarker)
                return "the value name in '" + r.keyPath + "' is empty or begins with 0x01";
            break;
        // An enum variable can hold a value outside its list, and WriteDatabaseImage would write
        // any such form as a named value.
        default:
            return "a registry record has an unknown form";
        }
    }
    return "";
}

std::vector<uint8_t> WriteDatabaseImage(const DatabaseContent& c) {
    std::string problem = DatabaseContentProblem(c);
    if (!problem.empty()) throw std::invalid_argument(problem);

    std::vector<uint8_t> out(c.osSupportFlags, c.osSupportFlags + OsSupportFlagCount);
    PutString(out, c.windowTitle);
    PutString(out, c.productName);
    PutString(out, c.welcomeText);
    PutString(out, c.licenceText);
    PutString(out, c.destinationSpec);

    // A file "a" of three bytes becomes 61 00, 03 00 00 00, then the three bytes.
    for (const auto& f : c.files) {
        PutString(out, f.path);
        PutU32(out, uint32_t(f.data.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    // Stands where the next path would begin, which is why no path may be empty.
    out.push_back(0);

    for (const auto& s : c.shortcuts) {
        out.push_back(s.kind);
        PutString(out, s.text);
    }
    // Written for an empty list too; zero is none of the shortcut kinds.
    out.push_back(0);

    // No end byte: the reader stops at FinishText, whose first four bytes are no root key.
    for (const auto& r : c.registry) {
        PutU32(out, r.rootKey);
        PutString(out, r.keyPath);
        // The byte behind the key path tells the form: 0x00 for the key alone, DefaultValueMarker
        // for the default value, anything else is already the first character of the value name.
        // The marker has no zero behind it; the data follows at once.
        if (r.form == ValueKeyOnly) {
            out.push_back(0);
            continue;
        }
        if (r.form == ValueDefault)
            out.push_back(DefaultValueMarker);
        else
            PutString(out, r.valueName);
        PutString(out, r.valueData);
    }

    PutString(out, c.finishText);
    out.push_back(c.rebootFlag);
    // The items behind RebootFlag are known by their position alone, so a later one needs all
    // those before it. Content with only an extension gets three zero bytes first: empty run
    // target, empty version, no refusal.
    bool identity = !c.version.empty() || c.refuseDowngrade || !c.extensions.empty();
    if (!c.runTarget.empty() || identity) PutString(out, c.runTarget);
    if (identity) {
        PutString(out, c.version);
        out.push_back(c.refuseDowngrade ? DowngradeRefused : 0);
    }
    for (const auto& [tag, bytes] : c.extensions) {
        out.push_back(tag);
        PutU32(out, uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

bool operator==(const DatabaseContent::File& a, const DatabaseContent::File& b) {
    return a.path == b.path && a.data == b.data;
}
bool operator==(const DatabaseContent::Shortcut& a, const DatabaseContent::Shortcut& b) {
    return a.kind == b.kind && a.text == b.text;
}
bool operator==(const DatabaseContent::Registry& a, const DatabaseContent::Registry& b) {
    return a.rootKey == b.rootKey && a.keyPath == b.keyPath && a.form == b.form &&
           a.valueName == b.valueName && a.valueData == b.valueData;
}
bool operator==(const DatabaseContent& a, const DatabaseContent& b) {
    // The flags are a plain array, which == would compare by address. The lists compare element by
    // element, so the same files in another order are not equal.
    return std::equal(a.osSupportFlags, a.osSupportFlags + OsSupportFlagCount, b.osSupportFlags) &&
           a.windowTitle == b.windowTitle && a.productName == b.productName &&
           a.welcomeText == b.welcomeText && a.licenceText == b.licenceText &&
           a.destinationSpec == b.destinationSpec && a.files == b.files &&
           a.shortcuts == b.shortcuts && a.registry == b.registry &&
           a.finishText == b.finishText && a.rebootFlag == b.rebootFlag && a.runTarget == b.runTarget &&
           a.version == b.version && a.refuseDowngrade == b.refuseDowngrade &&
           a.extensions == b.extensions;
}

// Content is emptied first and filled as the walk goes on, so after a failure it holds what was
// read until then. *end is set once the tail has been read, and therefore also when an extension
// block fails later.
bool ReadDatabaseContent(const uint8_t* image, size_t size, DatabaseContent* c,
                         std::string* problem, size_t* end) {
    *c = DatabaseContent();
    auto fail = [&](const char* what) {
        *problem = std::string(what) + " runs past the image's end";
        return false;
    };
    ByteReader r(image, size);

    DatabaseHeader h;
    if (!ReadDatabaseHeader(r, &h)) return fail("the header");
    std::copy(h.osSupportFlags, h.osSupportFlags + OsSupportFlagCount, c->osSupportFlags);
    c->windowTitle = h.windowTitle;
    c->productName = h.productName;
    c->welcomeText = h.welcomeText;
    c->licenceText = h.licenceText;
    c->destinationSpec = h.destinationSpec;

    // Runs at least once, as the first record has no end test before it.
    do {
        FileRecord f;
        if (!ReadFileRecord(r, &f)) return fail("a file record");
        c->files.push_back({f.path, std::vector<uint8_t>(f.data, f.data + f.size)});
    } while (MoreFileRecords(r));
    // MoreFileRecords gives false both at the end byte and at the image's end; only Ok tells them
    // apart. The shortcut and registry loops need the same test.
    if (!r.Ok()) return fail("the file list");

    ShortcutRecord s;
    while (ReadShortcutRecord(r, &s)) c->shortcuts.push_back({s.kind, s.text});
    if (!r.Ok()) return fail("the shortcut list");

    RegistryRecord g;
    while (ReadRegistryRecord(r, &g))
        c->registry.push_back({g.rootKey, g.keyPath, g.form, g.valueName, g.valueData});
    if (!r.Ok()) return fail("the registry list");

    // ReadDatabaseTail gets a copy of r, so the offset of FinishText is noted here for *end.
    size_t finishAt = r.pos;
    DatabaseTail tail;
    if (!ReadDatabaseTail(r, &tail)) return fail("the finish text");
    c->finishText = tail.finishText;
    c->rebootFlag = tail.rebootFlag;
    // The 2 counts the text's ending zero and RebootFlag: "Done" at offset 100 gives 106.
    if (end) *end = finishAt + c->finishText.size() + 2;
    c->runTarget = tail.runTarget;
    c->version = tail.productVersion;
    c->refuseDowngrade = tail.refuseDowngrade;
    ByteReader area = tail.extensions;
    // Each block is a tag, a u32 length and that many bytes. The one Ok test covers all three
    // reads and must come before bytes is used.
    while (area.Left() > 0) {
        uint8_t tag = area.Byte();
        uint32_t length = area.U32();
        const uint8_t* bytes = area.Bytes(length);
        if (!area.Ok()) return fail("an extension block");
        if (tag == 0) {
            *problem = "an extension block is tagged 0";
            return false;
        }
        // emplace keeps the block already there and reports false for a repeated tag, so a second
        // block never replaces the first.
        if (!c->extensions.emplace(tag, std::vector<uint8_t>(bytes, bytes + length)).second) {
            *problem = "the extension area holds a block twice";
            return false;
        }
    }
    problem->clear();
    return true;
}
