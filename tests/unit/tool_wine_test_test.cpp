// The pure parts of `tarvex test`: Wine's registry files read back, shell link files read
// back, and the report in its three forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "format/extensions.h"
#include "format/names.h"
#include "format/registry.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/wine_test/leftovers.h"
#include "tools/tarvex/wine_test/reg_file.h"
#include "tools/tarvex/wine_test/shell_link.h"
#include "tools/tarvex/wine_test/test_placement.h"
#include "tools/tarvex/wine_test/test_report.h"
#include "tools/tarvex/wine_test/wizard_walk.h"

namespace fs = std::filesystem;

namespace {

// Built on TARVEX_SOURCE_DIR, which the build has to define as the source tree's root, so the
// fixture is found whatever folder the tests are run from.
const fs::path Fixtures = fs::path(TARVEX_SOURCE_DIR) / "tests" / "unit" / "fixtures";

// ---- registry files

RegHive Read(const std::string& text, size_t* unread = nullptr) {
    // A fresh hive for each call. Key lines in the file are relative to the hive's root, so the
    // prefix, with its closing backslash, is what makes the full paths the lookups use. The count
    // of unread lines is handed back if the caller passes a place for it.
    RegHive hive;
    ReadRegFile(text, "HKEY_LOCAL_MACHINE\\", &hive, unread);
    return hive;
}

TEST(WineRegFile, EveryValueFormReadsBackWithItsTypeAndData) {
    // isText tells which of text and bytes holds the data; the table expects the other one to be
    // empty.
    struct Case {
        const char* line;
        const char* name;
        uint32_t type;
        bool isText;
        std::string text;
        std::vector<uint8_t> bytes;
    };
    // A dword is written as a number and stored as little-endian bytes, so 0000002a becomes 2a 00
    // 00 00, while the hex forms list their bytes in stored order. The number in hex(N) or str(N)
    // is the type and is kept even when it is no standard one, as with ffff1003. The str(7) text
    // needs its explicit length of 14, 12 characters and two zeros, because a plain literal would
    // end at the first zero.
    const Case cases[] = {
        {R"("Path"="C:\\Demo")", "Path", RegText, true, "C:\\Demo", {}},
        {R"(@="Demo.Document")", "", RegText, true, "Demo.Document", {}},
        {R"("Q"="\"C:\\Demo\\Uninstall.exe\" /S")", "Q", RegText, true, "\"C:\\Demo\\Uninstall.exe\" /S", {}},
        {R"("Size"=dword:0000002a)", "Size", RegDword, false, "", {0x2a, 0, 0, 0}},
        {R"("Bin"=hex:72,9e,d2)", "Bin", RegBinary, false, "", {0x72, 0x9e, 0xd2}},
        {R"("Big"=hex(b):01,00,00,00,02,00,00,00)", "Big", RegQword, false, "", {1, 0, 0, 0, 2, 0, 0, 0}},
        {R"("Odd"=hex(ffff1003):00,05)", "Odd", 0xffff1003u, false, "", {0x00, 0x05}},
        {R"("Exp"=str(2):"%USERPROFILE%\\Desktop")", "Exp", RegExpandText, true, "%USERPROFILE%\\Desktop", {}},
        {R"("Multi"=str(7):"\\??\\C:\\a.exe\0\0")", "Multi", RegMultiText, true, std::string("\\??\\C:\\a.exe\0\0", 14), {}},
        // \x escapes are UTF-16 code units (a surrogate pair is one character); \t a tab.
        {R"("U"="caf\xe9 \xd83d\xde00\tx")", "U", RegText, true, "caf\xc3\xa9 \xf0\x9f\x98\x80\tx", {}},
        {R"("Name \"quoted\""="")", "Name \"quoted\"", RegText, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The value stands below a key line with its time stamp and a #time line, as in a real
        // file; the reader has to pass over both to reach it. In the file the key's backslash is
        // doubled, and the lookup uses the single one.
        RegHive hive = Read(std::string("[Software\\\\Demo] 1797659671\n#time=1dd8f7d6ae9a2f4\n") + c.line + "\n");
        const RegValue* v = hive.FindValue("HKEY_LOCAL_MACHINE\\Software\\Demo", c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->name, c.name);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->isText, c.isText);
        EXPECT_EQ(v->text, c.text);
        EXPECT_EQ(v->bytes, c.bytes);
    }
}

// What a typed value read back is compared against: a text type as its text without the
// last terminator, found in the str(N): form and in the hex(N): form alike.
TEST(WineRegFile, ValuesAreComparedByTypeAndDataInEitherForm) {
    // Neither helper gives the value a name, while the values read back are all called V. The
    // cases expected to match therefore also pin down that SameValue leaves the name out of the
    // comparison.
    auto text = [](uint32_t type, std::string t) {
        RegValue v;
        v.type = type;
        v.isText = true;
        v.text = std::move(t);
        return v;
    };
    auto bytes = [](uint32_t type, std::vector<uint8_t> b) {
        RegValue v;
        v.type = type;
        v.bytes = std::move(b);
        return v;
    };
    // Eleven characters: C:\App, a zero, two, and the zero that ends the second string. The
    // further zero that closes the whole list is the last terminator and is left off. So the line
    // ending in two\0 matches this text, and the one ending in two, which lacks that string's own
    // zero, does not.
    const std::string list("C:\\App\0two\0", 11);
    const struct {
        const char* line;
        RegValue expected;
        bool same;
    } cases[] = {
        {R"("V"="C:\\App")", text(RegText, "C:\\App"), true},
        {R"("V"=str(2):"%TEMP%\\App")", text(RegExpandText, "%TEMP%\\App"), true},
        {R"("V"="%TEMP%\\App")", text(RegExpandText, "%TEMP%\\App"), false},  // a REG_SZ
        {R"("V"=hex(2):25,00,54,00,00,00)", text(RegExpandText, "%T"), true},
        {R"("V"=hex(2):25,00,54,00)", text(RegExpandText, "%T"), false},  // no terminator
        {R"("V"=str(7):"C:\\App\0two\0")", text(RegMultiText, list), true},
        {R"("V"=str(7):"C:\\App\0two")", text(RegMultiText, list), false},
        {R"("V"=hex(7):61,00,00,00,62,00,00,00,00,00)", text(RegMultiText, std::string("a\0b\0", 4)), true},
        {R"("V"=dword:0000002a)", bytes(RegDword, {0x2a, 0, 0, 0}), true},
        {R"("V"=dword:0000002b)", bytes(RegDword, {0x2a, 0, 0, 0}), false},
        {R"("V"=hex(b):2a,00,00,00,00,00,00,00)", bytes(RegQword, {0x2a, 0, 0, 0, 0, 0, 0, 0}), true},
        {R"("V"=hex:2a,00,00,00)", bytes(RegDword, {0x2a, 0, 0, 0}), false},  // a REG_BINARY
        {R"("V"=hex:)", bytes(RegBinary, {}), true},
        {R"("V"=hex:00,ff)", bytes(RegBinary, {0x00, 0xff}), true},
    };
    // The hex(2) and hex(7) lines hold UTF-16 in little-endian bytes: 25,00,54,00,00,00 is %, T
    // and a terminator, which compares as %T. Without the final 00,00 the data is a different
    // value, although the visible text is the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RegHive hive = Read(std::string("[Software\\\\Demo] 1797659671\n") + c.line + "\n");
        const RegValue* v = hive.FindValue("HKEY_LOCAL_MACHINE\\Software\\Demo", "V");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(SameValue(*v, c.expected), c.same) << v->Describe();
    }
}

TEST(WineRegFile, KeysAreFoundRegardlessOfCaseAndParentsOfListedKeysExist) {
    // Starts at a value the test does not expect, so the check for 0 below also shows that the
    // reader sets the count, and that the header, the ;; line, the #arch line and blank lines do
    // not add to it.
    size_t unread = 99;
    RegHive hive = Read(
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Demo] 1797659671\n"
        "#time=1dd8f7d6ae9d6ac\n"
        "\"LogDigest\"=hex:72,9e,d2,e2,db,49,91,fa,1b,79,be,69,ca,38,f4,a5,ac,81,4c,65,bb,\\\n"
        "  b3,e0,a2,6e,40,32,52,ed,47,60,11\n"
        "\"DisplayName\"=\"Demo\"\n\n"
        "[Software\\\\Classes\\\\.dem] 1797659671\n@=\"Demo.Document\"\n",
        &unread);
    EXPECT_EQ(unread, 0u);
    const RegValue* digest = hive.FindValue("hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\DEMO",
                                            "logdigest");
    ASSERT_NE(digest, nullptr);
    // 21 bytes stand before the backslash that continues the line and 11 after it, which makes 32;
    // the last one, 0x11, shows that the second line was read to its end.
    EXPECT_EQ(digest->bytes.size(), 32u);  // joined across the continuation line
    EXPECT_EQ(digest->bytes.back(), 0x11);
    EXPECT_TRUE(hive.Exists("HKEY_LOCAL_MACHINE\\Software\\Classes"));  // listed only as a parent
    EXPECT_TRUE(hive.Exists("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    EXPECT_FALSE(hive.Exists("HKEY_LOCAL_MACHINE\\Software\\Class"));  // a name's start is no parent
    EXPECT_FALSE(hive.Exists("HKEY_LOCAL_MACHINE\\Software\\Classes\\.dem\\Sub"));
    // Lookup ignores case, but the key keeps the spelling it has in the file, which is what a
    // report should show.
    EXPECT_EQ(hive.Find("HKEY_LOCAL_MACHINE\\Software\\Classes\\.DEM")->path, "HKEY_LOCAL_MACHINE\\Software\\Classes\\.dem");
}

TEST(WineRegFile, BrokenLinesAreSteppedOverAndCounted) {
    size_t unread = 0;
    RegHive hive = Read(
        "[Software\\\\A] 1\n"
        "\"Cut\"=\"no closing quote\n"     // broken text
        "\"Bad\"=dword:123456789\n"        // nine digits
        "\"Hex\"=hex:1,zz\n"               // not two hex digits
        "\"Esc\"=\"\\x\"\n"                // an escape without digits
        "\"Kept\"=\"yes\"\n"
        "[Software\\\\Unclosed 1\n"        // a key line without its bracket
        "\"Orphan\"=\"no key\"\n"
        "garbage\n",
        &unread);
    // The seven are Cut, Bad, Hex, Esc, the unclosed key line, Orphan and garbage. Orphan counts
    // because a broken key line ends the key before it: putting the value under Software\A instead
    // would credit it to a key it does not belong to, and the size check below would find two
    // values.
    EXPECT_EQ(unread, 7u);
    ASSERT_NE(hive.FindValue("HKEY_LOCAL_MACHINE\\Software\\A", "Kept"), nullptr);
    EXPECT_EQ(hive.Find("HKEY_LOCAL_MACHINE\\Software\\A")->values.size(), 1u);
    // Software is not stored as a key of its own here, so the parents that Exists reports come
    // from the paths of the listed keys and not from entries in this container.
    EXPECT_EQ(hive.keys.size(), 1u);
}

// ---- shell links

// A link as the format lays it out: the header, an empty item id list, a LinkInfo with the
// local path in the code page (and, wide, in UTF-16 too), and the icon location.
std::vector<uint8_t> MakeLink(const std::string& base, const std::string& suffix, bool wide, const std::u16string& icon) {
    // The fixed header is 0x4C bytes, zero except for the fields set below. u32at overwrites bytes
    // that are already there, while u16 appends, so each part must be given its size before u32at
    // may fill it in. Both write little-endian, as the format requires.
    std::vector<uint8_t> out(0x4C, 0);
    auto u32at = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    u32at(0, 0x4C);
    const uint8_t id[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    std::copy(id, id + 16, out.begin() + 4);
    // These flags announce what follows the header: an id list, a LinkInfo, an icon location, and
    // string data in UTF-16. A reader walks the file by them, so they must agree with the parts
    // appended below and with their order.
    u32at(0x14, 0x01 | 0x02 | 0x40 | 0x80);
    u16(2);  // the id list: its terminal id alone
    u16(0);
    size_t info = out.size();
    // The longer LinkInfo header has room for two more offsets, at 28 and 32, to the UTF-16
    // copies. A reader tells from this size whether they are present.
    uint32_t header = wide ? 0x24 : 0x1C;
    std::vector<uint8_t> strings;
    // Returns where the string starts, counted from the start of LinkInfo and not of the file.
    // With the short header and the base C:\Apps\, the base is at 28 and the suffix at 28 + 9 =
    // 37, since the terminator counts too.
    auto text = [&](const std::string& s) {
        uint32_t at = header + uint32_t(strings.size());
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
        return at;
    };
    // Widens by putting a zero byte behind each character, which is right for ASCII paths only;
    // the tests keep other characters to the icon, which is passed as UTF-16.
    auto wideText = [&](const std::string& s) {
        uint32_t at = header + uint32_t(strings.size());
        for (char c : s) {
            strings.push_back(uint8_t(c));
            strings.push_back(0);
        }
        strings.push_back(0);
        strings.push_back(0);
        return at;
    };
    uint32_t localBase = text(base), commonSuffix = text(suffix);
    uint32_t localBaseWide = wide ? wideText(base) : 0, suffixWide = wide ? wideText(suffix) : 0;
    // The strings were gathered first so that the total size and the offsets are known here; the
    // header's space is now made, filled in, and followed by the strings. Offsets left at zero,
    // such as the one at 12, mean that the part is absent.
    out.resize(info + header, 0);
    u32at(info, header + uint32_t(strings.size()));
    u32at(info + 4, header);
    u32at(info + 8, 1);
    u32at(info + 16, localBase);
    u32at(info + 24, commonSuffix);
    if (wide) {
        u32at(info + 28, localBaseWide);
        u32at(info + 32, suffixWide);
    }
    out.insert(out.end(), strings.begin(), strings.end());
    // String data is a count of UTF-16 units followed by the units, with no terminator. The damage
    // test relies on this: with a one-unit icon, the count starts four bytes before the end of the
    // file.
    u16(uint16_t(icon.size()));
    for (char16_t c : icon) u16(c);
    return out;
}

// A link written by Wine itself, so the reader is also held to a file that does not come from
// MakeLink and its view of the layout.
TEST(ShellLinkFile, WinesOwnLinkGivesItsTargetAndIcon) {
    Expected<std::vector<uint8_t>> file = ReadWholeFile((Fixtures / "wine_demo_desktop.lnk").string());
    ASSERT_TRUE(file);
    Expected<ShellLink> link = ReadShellLink(*file);
    ASSERT_TRUE(link) << link.Error().text;
    EXPECT_EQ(link->localPath, "C:\\Demo\\demo.exe");
    EXPECT_EQ(link->iconLocation, "C:\\Demo\\demo.exe");
    EXPECT_EQ(link->arguments, "");
}

TEST(ShellLinkFile, LocalPathIsBaseAndSuffixInEitherForm) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        std::vector<uint8_t> file = MakeLink("C:\\Apps\\", "Kinds\\k.exe", wide, u"C:\\Apps\\\u00e9.ico");
        // Little-endian fe ff ff ff is 0xFFFFFFFE, which is -2 as a signed number. A negative
        // index is valid in a link, so the reader must not take the field as unsigned.
        for (size_t i = 0; i < 4; ++i) file[0x38 + i] = i ? 0xff : 0xfe;  // IconIndex -2
        Expected<ShellLink> link = ReadShellLink(file);
        ASSERT_TRUE(link) << link.Error().text;
        EXPECT_EQ(link->iconIndex, -2);
        EXPECT_EQ(link->localPath, "C:\\Apps\\Kinds\\k.exe");
        EXPECT_EQ(link->iconLocation, "C:\\Apps\\\xc3\xa9.ico");
    }
}

TEST(ShellLinkFile, DamagedLinksAreToldNeverReadPast) {
    Expected<std::vector<uint8_t>> wine = ReadWholeFile((Fixtures / "wine_demo_desktop.lnk").string());
    ASSERT_TRUE(wine);
    // Every cut of a real link: the string data and LinkInfo never read past the end.
    for (size_t n = 0; n < wine->size() - 4; ++n) {
        // Each cut is a vector of exactly n bytes, so that anything read beyond the cut lies
        // outside it. The longest one tried is five bytes short of the whole file; what happens
        // when fewer are lost is not tested.
        std::vector<uint8_t> cut(wine->begin(), wine->begin() + long(n));
        EXPECT_FALSE(ReadShellLink(cut)) << "cut at " << n;
    }
    std::vector<uint8_t> link = MakeLink("C:\\A\\", "b.exe", true, u"x");
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        const char* told;
    };
    // LinkInfo follows the 0x4C header and the four bytes of the empty id list. Here it is 72
    // bytes long: a header of 36, two code page strings of 6 each and their wide copies of 12
    // each.
    const size_t info = 0x4C + 4;
    // Each case changes one byte so that a size or offset no longer fits. The LinkInfo size 0x48
    // becomes 0x4048, past the file's end; 0xF0 and 0xFE lie beyond its 72 bytes; the icon claims
    // 0x50 units where one is left. The offset at info + 28 is the wide one, so a bad wide path
    // refuses the link even though the code page copy is intact.
    const Case cases[] = {
        {"header size", 0, 0x4D, "header"},
        {"class id", 4, 0x02, "class"},
        {"LinkInfo size", info + 1, 0x40, "LinkInfo"},
        {"LinkInfo header size", info + 4, 0xF0, "LinkInfo header"},
        {"local path offset", info + 28, 0xFE, "local path"},
        {"icon length", link.size() - 4, 0x50, "string data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = link;
        damaged[c.at] = c.value;
        Expected<ShellLink> read = ReadShellLink(damaged);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Error().kind, ErrorKind::NotShellLink);
        EXPECT_NE(read.Error().text.find(c.told), std::string::npos) << read.Error().text;
    }
}

// ---- what a removal left

// A machine state from drive C's entries (a trailing backslash marks a folder) and .reg text.
MachineState State(std::initializer_list<const char*> entries, const std::string& reg) {
    // Keyed by the folded name, so that states compare without regard to case, with the given
    // spelling kept in the entry for the report. The trailing backslash is taken off before
    // folding and becomes the folder flag. Entries must not be empty, because back() is called on
    // them.
    FileSnapshot files;
    for (std::string e : entries) {
        bool folder = e.back() == '\\';
        if (folder) e.pop_back();
        files[FoldName(e)] = {e, folder};
    }
    return StateOf(files, Read(reg));
}

TEST(Leftovers, MadeAndLeftOrTakenButNotMadeAreToldOnceEach) {
    const std::string wine = "[System\\\\Wine] 1\n\"Driver\"=\"1\"\n";  // Wine's own, changed on every start
    // Software\Shared and C:\Shared exist before the install, so what is added to or missing from
    // them has to be told as single files and values, not as whole folders or keys.
    MachineState before = State({"C:\\users\\", "C:\\Shared\\", "C:\\Shared\\keep.dll", "C:\\Demo-old\\"},
                                wine + "[Software\\\\Shared] 1\n\"Keep\"=\"1\"\n\"Other\"=\"2\"\n");
    MachineState installed = State(
        {"C:\\users\\", "C:\\Shared\\", "C:\\Shared\\keep.dll", "C:\\Demo-old\\", "C:\\Demo\\",
         "C:\\Demo\\doc\\", "C:\\Demo\\doc\\readme.txt", "C:\\Demo-x\\", "C:\\users\\Temp.exe"},
        "[System\\\\Wine] 1\n\"Driver\"=\"2\"\n"
        "[Software\\\\Shared] 1\n\"Keep\"=\"1\"\n\"Other\"=\"2\"\n\"Added\"=\"3\"\n"
        "[Software\\\\Vendor\\\\Demo\\\\Sub] 1\n\"A\"=\"1\"\n");
    // Against the installed state, this one lacks C:\Demo-old, keep.dll, the System key and the
    // value Other, all of which were there before the install. What the install made is still
    // there except for the value A under Vendor\Demo\Sub, which went as it should and is not told.
    MachineState after = State({"C:\\users\\", "C:\\Shared\\", "C:\\Demo\\", "C:\\Demo\\doc\\",
                                "C:\\Demo\\doc\\readme.txt", "C:\\Demo-x\\", "C:\\users\\Temp.exe"},
                               "[Software\\\\Shared] 1\n\"Keep\"=\"1\"\n\"Added\"=\"3\"\n"
                               "[Software\\\\Vendor\\\\Demo\\\\Sub] 1\n");
    // The last argument holds folded names that are not to be told as left. Temp.exe was made by
    // the install and is still there, yet it is missing from the expected list below for this
    // reason.
    Leftovers found = CompareStates(before, installed, after, {FoldName("C:\\users\\Temp.exe")});
    // C:\Demo is told once, with nothing below it; C:\Demo-x sorts between it and its children.
    EXPECT_EQ(found.leftFiles, (std::vector<std::string>{"C:\\Demo\\", "C:\\Demo-x\\"}));
    // Software\Vendor and below: the topmost key made.
    EXPECT_EQ(found.leftKeys, (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\Software\\Vendor"}));
    EXPECT_EQ(found.leftValues, (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\Software\\Shared \"Added\""}));
    EXPECT_EQ(found.takenFiles, (std::vector<std::string>{"C:\\Demo-old\\", "C:\\Shared\\keep.dll"}));
    // A key that was there before the install and after it and went with the removal (its
    // changed value is told with it); told at its topmost level.
    EXPECT_EQ(found.takenKeys, (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\System"}));
    EXPECT_EQ(found.takenValues, (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\Software\\Shared \"Other\""}));

    // The two plain outcomes: with nothing removed, nothing counts as taken, and with the first
    // state restored, nothing counts as left. Driver differs between the first two states, so this
    // also shows that a value which merely changed is neither taken nor left.
    Leftovers none = CompareStates(before, installed, installed, {});
    EXPECT_TRUE(none.takenFiles.empty() && none.takenKeys.empty() && none.takenValues.empty());
    Leftovers clean = CompareStates(before, installed, before, {});
    EXPECT_TRUE(clean.leftFiles.empty() && clean.leftKeys.empty() && clean.leftValues.empty());
}

TEST(Leftovers, PendingDeletionsAreThePairsWithoutADestination) {
    // The value is a flat list of source and destination pairs, and Windows deletes the source at
    // the next start when the destination is empty. Uninst~1.exe is followed by an empty string
    // and is a deletion; a.tmp is followed by b.dll and is a rename. Reading the strings without
    // pairing them, or dropping empty ones, would shift every later pair.
    RegHive hive = Read(
        "[System\\\\CurrentControlSet\\\\Control\\\\Session Manager] 1\n"
        "\"PendingFileRenameOperations\"=str(7):\"\\\\??\\\\C:\\\\users\\\\root\\\\Temp\\\\Uninst~1.exe\\0\\0"
        "\\\\??\\\\C:\\\\a.tmp\\0\\\\??\\\\C:\\\\b.dll\\0\\0\"\n");
    std::vector<std::string> shown;
    std::set<std::string> pending = PendingDeletions(hive, &shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"C:\\users\\root\\Temp\\Uninst~1.exe"}));  // a.tmp is renamed
    EXPECT_EQ(pending, (std::set<std::string>{FoldName("C:\\users\\root\\Temp\\Uninst~1.exe")}));
    shown.clear();
    EXPECT_TRUE(PendingDeletions(Read(""), &shown).empty());
}

// ---- where the test installs and looks

// An extension area holding the placement block's bytes (none when empty).
std::vector<uint8_t> PlacementArea(std::vector<uint8_t> block) {
    // An empty block gives an empty area, which means no placement at all; a block that is there
    // but too short is a different case and counts as damaged. The size is written in one byte
    // with zeros behind it, so this helper serves blocks of up to 255 bytes.
    if (block.empty()) return {};
    std::vector<uint8_t> area = {DatabasePlacement, uint8_t(block.size()), 0, 0, 0};
    area.insert(area.end(), block.begin(), block.end());
    return area;
}

TEST(TestPlacementChoice, TheProductsPlacementDecidesAndTheCommandLineOnlyPicksAmongWhatItAllows) {
    struct Case {
        std::vector<uint8_t> block;  // Arch, Scope; empty: no block
        const char* arch;
        const char* scope;
        PlacementChoice choice;
        bool win64, view64;
        uint8_t scopeRun;
        const char* scopeSwitch;
        const char* problem;  // in the refusal
    };
    // win64 is the Windows the test runs on and view64 the view the product writes to, so an x86
    // product with --arch x64 gives true and false. A switch is passed only when the product
    // allows either scope and the command line names one; with none named, such a product runs for
    // the machine. A scope or architecture that the product rules out is refused, not replaced by
    // one that fits.
    const Case cases[] = {
        {{}, "", "", PlacementChoice::Chosen, false, false, ScopeUnset, "", ""},
        {{}, "x64", "", PlacementChoice::Chosen, true, false, ScopeUnset, "", ""},
        {{}, "", "user", PlacementChoice::Refused, false, false, ScopeUnset, "", "names no install scope"},
        {{ArchX86, ScopeUser}, "", "", PlacementChoice::Chosen, false, false, ScopeUser, "", ""},
        {{ArchX86, ScopeUser}, "", "user", PlacementChoice::Chosen, false, false, ScopeUser, "", ""},
        {{ArchX86, ScopeUser}, "", "machine", PlacementChoice::Refused, false, false, ScopeUnset, "", "one user only"},
        {{ArchX86, ScopeMachine}, "x86", "user", PlacementChoice::Refused, false, false, ScopeUnset, "", "all users only"},
        {{ArchX86, ScopeEither}, "", "", PlacementChoice::Chosen, false, false, ScopeMachine, "", ""},
        {{ArchX86, ScopeEither}, "", "user", PlacementChoice::Chosen, false, false, ScopeUser, "/CURRENTUSER", ""},
        {{ArchX86, ScopeEither}, "x64", "machine", PlacementChoice::Chosen, true, false, ScopeMachine, "/ALLUSERS", ""},
        {{ArchX64, ScopeMachine}, "", "", PlacementChoice::Chosen, true, true, ScopeMachine, "", ""},
        {{ArchX64, ScopeUnset}, "x64", "", PlacementChoice::Chosen, true, true, ScopeUnset, "", ""},
        {{ArchX64, ScopeMachine}, "x86", "", PlacementChoice::Refused, false, false, ScopeUnset, "", "64-bit Windows only"},
        {{2, ScopeMachine}, "", "", PlacementChoice::Damaged, false, false, ScopeUnset, "", ""},
        {{ArchX86}, "", "", PlacementChoice::Damaged, false, false, ScopeUnset, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block.size() << " bytes, --arch " << c.arch << " --scope " << c.scope);
        std::vector<uint8_t> area = PlacementArea(c.block);
        TestPlacement p;
        std::string problem;
        ASSERT_EQ(ChooseTestPlacement(ByteReader(area.data(), area.size()), c.arch, c.scope, &p, &problem), c.choice);
        if (c.choice == PlacementChoice::Refused) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            continue;
        }
        // A damaged block ends here: it has no refusal text to look for, and the placement is not
        // looked at because nothing was chosen.
        if (c.choice != PlacementChoice::Chosen) continue;
        EXPECT_EQ(p.win64, c.win64);
        EXPECT_EQ(p.view64, c.view64);
        EXPECT_EQ(p.scope, c.scopeRun);
        EXPECT_EQ(p.scopeSwitch, c.scopeSwitch);
    }
}

TEST(TestPlacementChoice, EachPlacementLooksWhereItsProductWrites) {
    const uint32_t hkcr = 0x80000000u, hkcu = 0x80000001u, hklm = RootKeyLocalMachine;
    // The defaults describe a 32-bit Windows with no scope; each of the others sets just what
    // makes it differ. They must outlive the tables below, whose placement members are references
    // to them.
    TestPlacement x86, x86On64, x64, user;
    x86On64.win64 = true;
    x64.win64 = x64.view64 = true;
    x64.scope = ScopeMachine;
    user.scope = ScopeUser;
    const std::string wow = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Acme";
    const std::string plain = "HKEY_LOCAL_MACHINE\\Software\\Acme";
    struct Case {
        const char* what;
        const TestPlacement& placement;
        uint32_t root;
        const char* path;
        std::vector<std::string> places;
    };
    // The order of the places matters, because the vectors are compared element by element: a
    // 32-bit product on 64-bit Windows is looked for under Wow6432Node first and in the plain path
    // second. HKEY_CLASSES_ROOT is a merged view, so it becomes the machine's classes followed by
    // the user's. An empty list means there is nowhere to look.
    const Case cases[] = {
        {"32-bit machine", x86, hklm, "Software\\Acme", {plain}},
        {"32-bit product on 64-bit Windows", x86On64, hklm, "Software\\Acme", {wow, plain}},
        {"64-bit product: the 64-bit view only", x64, hklm, "Software\\Acme", {plain}},
        {"outside Software", x86On64, hklm, "System\\Acme", {"HKEY_LOCAL_MACHINE\\System\\Acme"}},
        {"classes, 32-bit view first", x86On64, hkcr, ".acme",
         {"HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\.acme", "HKEY_LOCAL_MACHINE\\Software\\Classes\\.acme",
          "HKEY_CURRENT_USER\\Software\\Classes\\.acme"}},
        {"the user's keys", x64, hkcu, "Software\\Acme", {"HKEY_CURRENT_USER\\Software\\Acme"}},
        {"HKEY_USERS is not read", user, 0x80000003u, "S-1\\Acme", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyPlaces(c.root, c.path, c.placement), c.places);
    }

    // A per-user install moves the removal entry and its records to HKCU, and nothing else;
    // its links are the user's, a machine install's the all users'.
    const std::string entry = std::string(RemovalKeyPrefix) + "Acme";
    // RecordRoot moves a record when its path is the removal entry itself or lies below it, with
    // case ignored, so ACME and \Sub go to HKCU. The match must end at a whole key name: AcmeKit
    // merely starts with Acme, belongs to another product and stays in HKLM.
    EXPECT_EQ(RemovalRoot(user), hkcu);
    EXPECT_EQ(RemovalRoot(x64), hklm);
    EXPECT_EQ(RecordRoot(user, "Acme", hklm, entry), hkcu);
    EXPECT_EQ(RecordRoot(user, "ACME", hklm, entry + "\\Sub"), hkcu);
    EXPECT_EQ(RecordRoot(user, "Acme", hklm, entry + "Kit"), hklm);
    EXPECT_EQ(RecordRoot(x64, "Acme", hklm, entry), hklm);
    EXPECT_FALSE(AllUsersLinks(user));
    EXPECT_FALSE(AllUsersLinks(x86));
    EXPECT_TRUE(AllUsersLinks(x64));
}

TEST(TestPlacementChoice, TheDefaultFolderIsTheBaseTheScopeAndViewName) {
    RegHive hive;
    // The raw string needs the delimiter reg because the text contains (x86) directly followed by
    // a quote, which would end a plain raw string there. The next call reads into the same hive
    // under another prefix, so that one hive holds both the machine's and the user's keys.
    ReadRegFile(R"reg([Software\\Microsoft\\Windows\\CurrentVersion] 1
"ProgramFilesDir"="C:\\Program Files"
"CommonFilesDir"="C:\\Program Files\\Common Files"
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion] 1
"ProgramFilesDir"="C:\\Program Files (x86)"
[Software\\Microsoft\\Windows NT\\CurrentVersion] 1
"SystemRoot"="C:\\windows"
)reg",
                "HKEY_LOCAL_MACHINE\\", &hive);
    ReadRegFile(R"([Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1
"Local AppData"="C:\\users\\me\\AppData\\Local"
)",
                "HKEY_CURRENT_USER\\", &hive);
    TestPlacement x86, x86On64, x64, user;
    x86On64.win64 = true;
    x64.win64 = x64.view64 = true;
    user.scope = ScopeUser;
    struct Case {
        const char* spec;
        const TestPlacement& placement;
        const char* folder;
    };
    // The first letter of the spec picks the base and the rest is put below it. For P the
    // placement decides: the 32-bit product on 64-bit Windows gets the folder from the Wow6432Node
    // key, and a per-user install gets Programs under the user's Local AppData. X has no base, so
    // its path is used as it stands for any placement.
    const Case cases[] = {
        {"PAcme", x86, "C:\\Program Files\\Acme"},
        {"PAcme", x86On64, "C:\\Program Files (x86)\\Acme"},
        {"PAcme", x64, "C:\\Program Files\\Acme"},
        {"PAcme", user, "C:\\users\\me\\AppData\\Local\\Programs\\Acme"},
        {"CAcme", x86, "C:\\Program Files\\Common Files\\Acme"},
        {"WAcme", x86, "C:\\windows\\Acme"},
        {"XD:\\Acme", user, "D:\\Acme"},
        {"", x86, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(DefaultFolder(c.spec, c.placement, hive), c.folder);
    }
    EXPECT_EQ(DefaultFolder("PAcme", user, RegHive()), "");  // the prefix names no folder
}

// ---- the wizard walker's files

TEST(WizardWalkFiles, PagesAndEndsReadAsTheWalkerWritesThemAndOthersAreRefused) {
    struct PageCase {
        std::string text;
        bool reads;
        const char* name;
        const char* title;
    };
    // The first line is the name and the second the title. A name without a line end is taken for
    // a file that was cut and is refused, as is an empty name, while a title that is empty or
    // missing is accepted. The text comes in as Windows-1252 and goes out as UTF-8, so E9 becomes
    // C3 A9.
    const PageCase pages[] = {
        {"welcome\r\nWelcome to the Demo Setup program\r\n", true, "welcome", "Welcome to the Demo Setup program"},
        {"message box\r\nThe folder cannot be made.\r\n", true, "message box", "The folder cannot be made."},
        {"finished\r\n\r\n", true, "finished", ""},
        {"ready\n", true, "ready", ""},
        {"Vorbereitung\r\nStart \xe9\r\n", true, "Vorbereitung", "Start \xc3\xa9"},  // Windows-1252
        {"", false, "", ""},
        {"welcome", false, "", ""},  // cut before its line end
        {"\r\ntitle\r\n", false, "", ""},
    };
    for (const PageCase& c : pages) {
        SCOPED_TRACE(c.text);
        WizardPage page;
        ASSERT_EQ(ReadWizardPage(c.text, &page), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(page.name, c.name);
        EXPECT_EQ(page.title, c.title);
    }

    struct EndCase {
        const char* text;
        bool reads, finished;
        uint32_t code;
        const char* page;
        const char* reason;
    };
    // An exit code may use the full 32 bits: 4294967295 is read, and 4294967296 is refused, since
    // wrapping it to 0 would turn it into a success. A stopped walk needs both the page and,
    // behind the colon, a reason; without the reason the line does not read.
    const EndCase ends[] = {
        {"finished 0", true, true, 0, "", ""},
        {"finished 3010\r\n", true, true, 3010, "", ""},
        {"finished 4294967295", true, true, 0xFFFFFFFFu, "", ""},
        {"stopped destination: its Next button stayed disabled", true, false, 0, "destination",
         "its Next button stayed disabled"},
        {"stopped before the wizard: no wizard was shown in time", true, false, 0, "before the wizard",
         "no wizard was shown in time"},
        {"finished 4294967296", false, false, 0, "", ""},
        {"finished", false, false, 0, "", ""},
        {"finished 12x", false, false, 0, "", ""},
        {"stopped destination", false, false, 0, "", ""},
        {"", false, false, 0, "", ""},
    };
    for (const EndCase& c : ends) {
        SCOPED_TRACE(c.text);
        WizardWalk walk;
        ASSERT_EQ(ReadWalkEnd(c.text, &walk), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(walk.finished, c.finished);
        EXPECT_EQ(walk.exitCode, c.code);
        EXPECT_EQ(walk.stoppedOn, c.page);
        EXPECT_EQ(walk.reason, c.reason);
    }

    // Two digits keep the files in the order of the pages when they are sorted by name, and spaces
    // become hyphens.
    EXPECT_EQ(ShotFileName(1, "welcome"), "01-welcome.png");
    EXPECT_EQ(ShotFileName(12, "restart prompt"), "12-restart-prompt.png");
}

// ---- the report

TestReport SampleReport() {
    TestReport r;
    r.setupFile = "demo-setup.exe";
    r.arch = "x86";
    r.scope = "default";
    r.system = "winxp";
    // This reference is last used before the next call of Step, which adds another step to r.steps
    // and could move the ones already there.
    TestStep& install = r.Step("install");
    install.seconds = 1.25;
    install.Held("setup.exe /S", "exit code 0");
    // The name carries the characters that XML and JSON must escape, and the reason ends in a
    // control character, which each writer has to deal with in its own way.
    install.Failed("file C:\\Demo\\<doc>&\"x\"", "not installed\x01");
    install.Skipped("registry HKEY_USERS\\X", "this root key is not read from the Linux side");
    r.Step("uninstall").Held("nothing left");
    r.notes.push_back("deleted at the next restart: C:\\users\\root\\Temp\\Uninst~1.exe");
    return r;
}

TEST(TestReportWriters, TextJsonAndJUnitTellEveryCheck) {
    TestReport r = SampleReport();
    EXPECT_FALSE(r.AllHeld());
    EXPECT_EQ(&r.Step("install"), &r.steps[0]);  // found again, not added

    std::ostringstream text;
    WriteReportText(r, text);
    // 1.25 is exact in binary, so with one decimal it is a tie, which is rounded to the even digit
    // and printed as 1.2, not 1.3.
    EXPECT_NE(text.str().find("install (1.2 s): FAILED"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("  FAIL  file C:\\Demo\\<doc>&\"x\": not installed\\x01"), std::string::npos);
    EXPECT_NE(text.str().find("  skip  registry HKEY_USERS\\X"), std::string::npos);
    EXPECT_NE(text.str().find("uninstall (0.0 s): held"), std::string::npos);
    // The sum runs over both steps: one check held in install and one in uninstall. A single
    // failed check makes the whole report a failure.
    EXPECT_NE(text.str().find("2 held, 1 failed, 1 skipped: FAILED"), std::string::npos);

    std::ostringstream json;
    WriteReportJson(r, json);
    // Parsing the output also proves that the quotes and backslashes in the names were escaped, as
    // parse throws on malformed JSON.
    nlohmann::json j = nlohmann::json::parse(json.str());
    EXPECT_FALSE(j["passed"]);
    ASSERT_EQ(j["steps"].size(), 2u);
    EXPECT_EQ(j["steps"][0]["checks"][1]["outcome"], "failed");
    EXPECT_EQ(j["steps"][0]["checks"][1]["name"], "file C:\\Demo\\<doc>&\"x\"");
    EXPECT_EQ(j["steps"][0]["held"], false);
    EXPECT_EQ(j["notes"][0], r.notes[0]);

    // The wizard's screenshots, when there are any, are listed in the text and the JSON.
    EXPECT_EQ(text.str().find("Screenshots"), std::string::npos);
    // Without shots the key is left out entirely, not written as an empty list, so a consumer must
    // test for it first.
    EXPECT_FALSE(j.contains("shots"));
    r.shots.push_back({"welcome", "Welcome to the Demo Setup program", "/tmp/shots/01-welcome.png"});
    std::ostringstream withShots, jsonShots;
    WriteReportText(r, withShots);
    WriteReportJson(r, jsonShots);
    EXPECT_NE(withShots.str().find("Screenshots of the wizard:\n  welcome (Welcome to the Demo Setup program): "
                                   "/tmp/shots/01-welcome.png\n"),
              std::string::npos);
    nlohmann::json js = nlohmann::json::parse(jsonShots.str());
    EXPECT_EQ(js["shots"][0]["page"], "welcome");
    EXPECT_EQ(js["shots"][0]["file"], "/tmp/shots/01-welcome.png");

    std::ostringstream junit;
    WriteReportJUnit(r, junit);
    const std::string x = junit.str();
    // Each check is one test case, skipped ones included: 2 held, 1 failed and 1 skipped make 4.
    EXPECT_NE(x.find("tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\""), std::string::npos) << x;
    EXPECT_NE(x.find("<testcase classname=\"install\" name=\"file C:\\Demo\\&lt;doc&gt;&amp;&quot;x&quot;\">"),
              std::string::npos);
    // XML 1.0 cannot hold the character 0x01 even in escaped form, so it is dropped here, while
    // the text report shows it as \x01. A parser would otherwise reject the whole file.
    EXPECT_NE(x.find("<failure message=\"not installed\"/>"), std::string::npos);  // no control character
    EXPECT_NE(x.find("<skipped message="), std::string::npos);
    EXPECT_NE(x.find("<testcase classname=\"uninstall\" name=\"nothing left\"/>"), std::string::npos);
}

TEST(TestReportWriters, AReportWithoutStepsOrFailuresSaysSo) {
    TestReport empty;
    // Were a report without steps to pass, a run that ended before its first check would look like
    // a success.
    EXPECT_FALSE(empty.AllHeld());  // nothing ran: not a pass
    TestReport r;
    // The second call with the same name goes on with the step that is already there, so both
    // checks end up in one step.
    r.Step("install").Held("setup.exe /S");
    r.Step("install").Skipped("registry HKEY_USERS\\X", "not read");
    EXPECT_TRUE(r.AllHeld());  // a skipped check is no failure
}

}  // namespace
