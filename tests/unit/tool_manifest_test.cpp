// The manifest reader: what a good manifest becomes, and the one message each bad one gets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/execution_level.h"
#include "format/extensions.h"
#include "format/details_writer.h"
#include "format/layout_writer.h"
#include "format/names.h"
#include "format/unicode_texts_writer.h"
#include "format/placement.h"
#include "support/bytes.h"
#include "tests/unit/support/tool_runs.h"
#include "tools/tarvex/manifest/manifest.h"
#include "tools/tarvex/manifest/path_pattern.h"

namespace fs = std::filesystem;

namespace {

// A folder with the product files the manifests below name.
class ManifestTest : public ::testing::Test {
protected:
    // A fresh folder for each test keeps cases that add their own files, such as the two Unicode
    // names or the "case" folder, out of the other tests' trees, where they would change which
    // files a pattern finds.
    void SetUp() override {
        // The name is a local array and not a pointer to a literal because mkdtemp writes the
        // chosen letters over the six X's in place.
        char name[] = "/tmp/tarvex-manifest-XXXXXX";
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on
        // without its folder. The dir field is set only after this check has passed.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        Write("a.exe", "abc");
        // The size reappears in the demo image as U32(512) in front of the same 512 bytes, so this
        // line and that test have to change together.
        Write("demo.exe", std::string(512, 'D'));
        Write("doc/readme.txt", "Hello");
        // These three names show a byte order that differs from a dictionary order: 'B' is 0x42,
        // 'b' is 0x62 and 'z' is 0x7A, so B.txt comes before b\c.txt and z.txt comes last.
        Write("tree/z.txt", "z");
        Write("tree/b/c.txt", "c");
        Write("tree/B.txt", "B");
        // The bytes C3 B5 are U+00F5, which Windows-1252 holds as the single byte F5, so this
        // licence can be stored whole in the plain text field.
        Write("licence.txt", "line one\nline two \xC3\xB5\n");
        // The bytes C5 91 are U+0151, which Windows-1252 lacks. The licence therefore needs an
        // entry among the Unicode texts, which is the one difference from the file above.
        Write("unicode-licence.txt", "line one\nline two \xC5\x91\n");
        // An empty licence is an error of its own and not the same as having no licence, so the
        // file must exist and hold nothing.
        Write("empty.txt", "");
        // A product's build folder, for the patterns.
        Write("app/App.exe", "a");
        // The tree mixes what the pattern cases have to tell apart: a .pdb at the top and one in a
        // subfolder, an extension in capitals two folders down, and a folder whose name begins
        // with a dot.
        Write("app/app.pdb", "p");
        Write("app/notes.txt", "n");
        Write("app/plugins/one.dll", "1");
        Write("app/plugins/one.pdb", "1");
        Write("app/plugins/deep/two.DLL", "2");
        Write("app/.git/config", "g");
    }
    // Everything a test wrote lies below dir, including files it added through Write, so one
    // recursive removal is enough.
    void TearDown() override { fs::remove_all(dir); }

    // Makes the parent folders first, since opening a stream creates no folders. The stream is a
    // temporary, so it is flushed and closed at the end of the statement and the manifest reader
    // then finds the full content on disk. Binary mode keeps "\n" as one byte, which the licence
    // cases rely on when they expect "\r\n" from the reader.
    void Write(const std::string& rel, const std::string& bytes) {
        fs::create_directories((dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << bytes;
    }

    // Ties the reader to this test's folder, against which the manifests' relative sources are
    // looked up. The result says whether the manifest can be used, not whether messages is empty:
    // a manifest that draws only a warning still gives true.
    bool Parse(const std::string& text, Manifest* m, std::string* messages) {
        return ParseManifestText(text, dir, m, messages);
    }

    // Set by SetUp and removed by TearDown. The bad cases also put it in place of DIR in their
    // expected messages, because its name differs on each run.
    fs::path dir;
};

// A valid manifest; each bad case below changes one thing in it.
const std::string Base = R"(product = "P"
welcome = "W"
finish = "Done"
[destination]
path = 'C:\P'
[[files]]
source = "a.exe"
)";

// Swaps the first occurrence only, so a short search text must first occur where the case means
// it: "\"P\"" finds the product, as the path is written in single quotes. When nothing is found
// the result is no valid TOML, so a case whose search text has gone out of date fails visibly and
// does not quietly test the unchanged base.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos) return "<" + from + " not in the base>";
    return text.replace(at, from.size(), to);
}

// Carries one manifest through the reader and the database writer and compares the whole image
// byte for byte, so a change in field order, in a length or in an ending byte shows up here.
TEST_F(ManifestTest, DemoManifestGivesTheExampleImage) {
    // The keys are deliberately not in image order or in one spelling. Desktop stands before
    // programs, yet the image has programs first, and the root keys appear as a short name, a full
    // name and in lower case.
    const std::string text = R"(title = "Demo Setup"
product = "Demo"
welcome = "This will install Demo."
finish = "Demo is ready."
[destination]
path = 'C:\Demo'
[[files]]
source = "demo.exe"
[[files]]
tree = "doc"
into = "doc"
[shortcuts]
group = "Demo"
desktop = ["demo.exe"]
programs = ["demo.exe"]
[[registry]]
root = "HKCU"
key = 'Software\Demo'
name = "Path"
data = "<SetupPath>"
[[registry]]
root = "HKEY_LOCAL_MACHINE"
key = 'Software\Classes\.dem'
data = "Demo.Document"
[[registry]]
root = "hkcu"
key = 'Software\Demo\Empty'
)";
    Manifest m;
    std::string messages;
    ASSERT_TRUE(Parse(text, &m, &messages)) << messages;
    EXPECT_EQ(messages, "");
    // The test must stop here on a wrong count, because the next two statements index both
    // entries.
    ASSERT_EQ(m.files.size(), 2u);
    // The test supplies the contents itself, by the same index as in m.files: the demo.exe entry
    // comes first and the file from the doc tree second.
    m.content.files[0].data = Raw(std::string(512, 'D'));
    m.content.files[1].data = Raw("Hello");
    // The image begins with the ten system flags, of which only the first is set because the
    // manifest names no systems. The texts follow in the order title, product, welcome and an
    // empty licence. The 'X' before C:\Demo marks a full path. A zero byte closes the file list
    // and another the shortcut list. In the second registry record the byte 1 stands where the
    // first has the name "Path", since that value has no name.
    Bytes expected = Join({{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Str("Demo Setup"), Str("Demo"),
                           Str("This will install Demo."), Str(""), Str("XC:\\Demo"), Str("demo.exe"), U32(512),
                           Raw(std::string(512, 'D')), Str("doc\\readme.txt"), U32(5), Raw("Hello"), {0},
                           {'G'}, Str("Demo"), {'P'}, Str("demo.exe"), {'D'}, Str("demo.exe"), {0},
                           U32(0x80000001), Str("Software\\Demo"), Str("Path"), Str("<SetupPath>"),
                           U32(0x80000002), Str("Software\\Classes\\.dem"), {1}, Str("Demo.Document"),
                           U32(0x80000001), Str("Software\\Demo\\Empty"), {0}, Str("Demo is ready."), {0}});
    // This checks the expected bytes themselves before the comparison: 512 bytes are the content
    // of demo.exe and 242 are everything else, with one ending byte counted for each Str.
    EXPECT_EQ(expected.size(), 754u);
    EXPECT_EQ(WriteDatabaseImage(m.content), expected);
}

// Each case parses one good manifest and checks only the fields it is about. Extra top-level keys
// are put in front of Base and extra tables behind it, because in TOML a key written after a table
// header belongs to that table.
TEST_F(ManifestTest, FieldsAndDefaults) {
    struct Case {
        const char* name;
        std::string text;
        // A plain function pointer is enough because the lambdas capture nothing; a check can use
        // only the manifest it is given. An ASSERT inside a check leaves that lambda alone, and
        // the loop goes on with the next case.
        void (*check)(const Manifest&);
    };
    const Case cases[] = {
        {"defaults", Base,
         [](const Manifest& m) {
             // With no title key the window title is made from the product name and " Setup". An
             // explicitly empty title stays empty, as the override test shows.
             EXPECT_EQ(m.content.windowTitle, "P Setup");
             // Flag 0 belongs to "any", the value taken when the manifest has no systems list.
             EXPECT_EQ(m.content.osSupportFlags[0], 1);
             EXPECT_EQ(m.content.licenceText, "");
             EXPECT_EQ(m.content.rebootFlag, 0);
             // The first letter of the destination gives its base: X for a full path, as here, C
             // for common-files and P for program-files. The path follows directly, with no
             // separator.
             EXPECT_EQ(m.content.destinationSpec, "XC:\\P");
             EXPECT_EQ(m.content.runTarget, "");
             EXPECT_TRUE(m.content.extensions.empty());
         }},
        {"no identity keys: no entry records, no version", Base,
         [](const Manifest& m) {
             // The removal entry gets records only when the manifest has identity keys. Base has
             // none, so even the icon is not recorded.
             EXPECT_TRUE(m.content.registry.empty());
             EXPECT_EQ(m.content.version, "");
             EXPECT_FALSE(m.content.refuseDowngrade);
         }},
        {"the identity, as records under the removal entry",
         "version = \"1.2\"\npublisher = \"Works\"\nurl = \"http://u\"\nhelp-url = \"http://h\"\n"
         "contact = \"me\"\nicon = \"A.EXE\"\nallow-downgrade = false\n" + Base,
         [](const Manifest& m) {
             // The last part of the key is the product name. This is why a product name with a
             // backslash is refused: it would split into a deeper key.
             const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P";
             // The comparison covers order as well as content. The icon was written "A.EXE" in the
             // manifest but is recorded as a.exe, the spelling of the installed file, with the
             // install folder's marker before it.
             std::vector<DatabaseContent::Registry> want = {
                 {0x80000002u, key, ValueNamed, "DisplayVersion", "1.2"},
                 {0x80000002u, key, ValueNamed, "Publisher", "Works"},
                 {0x80000002u, key, ValueNamed, "URLInfoAbout", "http://u"},
                 {0x80000002u, key, ValueNamed, "HelpLink", "http://h"},
                 {0x80000002u, key, ValueNamed, "Contact", "me"},
                 {0x80000002u, key, ValueNamed, "DisplayIcon", "<SetupPath>\\a.exe"}};
             EXPECT_EQ(m.content.registry, want);
             EXPECT_EQ(m.content.version, "1.2");
             // Downgrades are refused here because both conditions hold: allow-downgrade is false
             // and a version is given. Without a version the reader only warns that there is
             // nothing to compare.
             EXPECT_TRUE(m.content.refuseDowngrade);
         }},
        {"the icon is the first shortcut's target by default",
         "url = \"http://u\"\n" + Base + "[[files]]\nsource = \"demo.exe\"\n[shortcuts]\ngroup = \"G\"\n"
         "desktop = [\"demo.exe\", \"a.exe\"]\n",
         [](const Manifest& m) {
             // The url key alone is enough to start the removal entry, and the icon is then added
             // as a second record. The desktop list names demo.exe before a.exe, so demo.exe is
             // taken although a.exe is installed first.
             ASSERT_EQ(m.content.registry.size(), 2u);
             EXPECT_EQ(m.content.registry[1].valueName, "DisplayIcon");
             EXPECT_EQ(m.content.registry[1].valueData, "<SetupPath>\\demo.exe");
         }},
        {"run target in another case", "run = \"A.EXE\"\n" + Base,
         [](const Manifest& m) { EXPECT_EQ(m.content.runTarget, "a.exe"); }},
        {"run target under another name, with slashes",
         "run = \"BIN/tool.EXE\"\n" + Replace(Base, "source = \"a.exe\"", "source = \"a.exe\"\npath = 'bin\\Tool.exe'"),
         [](const Manifest& m) { EXPECT_EQ(m.content.runTarget, "bin\\Tool.exe"); }},
        {"systems by name and number",
         "systems = [\"xp\", \"nt351\", 95, \"Vista\", \"2003\", \"nt4\", \"2000\", \"me\", \"98\"]\n" + Base,
         [](const Manifest& m) {
             // The flags follow the order any, vista, 2003, xp, nt351, nt4, 2000, me, 98, 95. The
             // manifest names each system but not "any", so flag 0 is 0. Flag 4 also stays 0,
             // because nt351 shares the flag of xp at index 3.
             const uint8_t want[10] = {0, 1, 1, 1, 0, 1, 1, 1, 1, 1};
             // The flags are a plain array, so both sides are copied into Bytes to compare ten
             // values at once and have them printed on a mismatch.
             EXPECT_EQ(Bytes(m.content.osSupportFlags, m.content.osSupportFlags + 10), Bytes(want, want + 10));
         }},
        {"destination bases",
         Replace(Base, "path = 'C:\\P'", "base = \"common-files\"\npath = \"Acme/P/\""),
         [](const Manifest& m) { EXPECT_EQ(m.content.destinationSpec, "CAcme\\P"); }},
        {"licence, restart, texts with line breaks",
         "licence-file = \"licence.txt\"\nrestart = true\n" + Replace(Base, "welcome = \"W\"", "welcome = \"a\\nb\""),
         [](const Manifest& m) {
             // Two conversions meet here: each "\n" of the file becomes "\r\n", and the two UTF-8
             // bytes C3 B5 become the single byte F5.
             EXPECT_EQ(m.content.licenceText, "line one\r\nline two \xF5\r\n");
             EXPECT_EQ(m.content.welcomeText, "a\r\nb");
             EXPECT_EQ(m.content.rebootFlag, 1);
         }},
        {"tree sorted by destination bytes, after the files before it",
         Base + "[[files]]\ntree = \"tree\"\ninto = \"t/\"\n",
         [](const Manifest& m) {
             // One file comes from Base and three from the tree. The sort applies within the tree
             // only, so a.exe keeps its place at the front, where sorting the whole list would
             // have put t\B.txt before it.
             ASSERT_EQ(m.files.size(), 4u);
             EXPECT_EQ(m.files[0].path, "a.exe");
             EXPECT_EQ(m.files[1].path, "t\\B.txt");
             EXPECT_EQ(m.files[2].path, "t\\b\\c.txt");
             EXPECT_EQ(m.files[3].path, "t\\z.txt");
         }},
        {"a file under another name; a shortcut target in another case",
         Replace(Base, "source = \"a.exe\"", "source = \"a.exe\"\npath = 'bin\\Tool.exe'") +
             "[shortcuts]\nstartup = [\"BIN/tool.EXE\"]\nstart-menu = [\"bin\\\\Tool.exe\"]\n",
         [](const Manifest& m) {
             // The manifest gives startup before start-menu, yet the records come out as 'M' and
             // then 'S': the kinds have a fixed order that does not follow the manifest.
             ASSERT_EQ(m.content.shortcuts.size(), 2u);
             EXPECT_EQ(m.content.shortcuts[0].kind, 'M');
             EXPECT_EQ(m.content.shortcuts[1].kind, 'S');
             EXPECT_EQ(m.content.shortcuts[1].text, "bin\\Tool.exe");
         }},
        {"Windows-1252 text", Replace(Base, "product = \"P\"", "product = \"Caf\xC3\xA9 \xE2\x82\xAC\""),
         [](const Manifest& m) { EXPECT_EQ(m.content.productName, "Caf\xE9 \x80"); }},
    };
    for (const Case& c : cases) {
        // The trace adds the case's name to failures raised inside the check functions, which know
        // nothing of the case they run for.
        SCOPED_TRACE(c.name);
        // A new Manifest for each case keeps fields set by an earlier one from satisfying a later
        // check.
        Manifest m;
        std::string messages;
        // Fatal on purpose: the checks read fields that mean nothing after a failed parse.
        ASSERT_TRUE(Parse(c.text, &m, &messages)) << messages;
        c.check(m);
    }
}

// One typed [[registry]] table (a named value of HKCU\S) with this type and data.
std::string Typed(const std::string& type, const std::string& data) {
    return "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\nname = \"V\"\ntype = " + type + "\ndata = " + data + "\n";
}

// Compares the complete message text, so a second message caused by the same mistake fails the
// case just as a wrong wording does. The position in front of each message is part of the check:
// it must lead to the value at fault, or to the table when a key is missing.
TEST_F(ManifestTest, BadManifestsGetOneMessageEach) {
    // One more than the 138 bytes the message names as the limit, so the case sits right at the
    // boundary.
    const std::string longName(139, 'n');
    // Used with a 57-character name behind it. The install folder C:\P has 4 characters, so the
    // full path comes to 4 + 1 + 200 + 1 + 57 = 263, above the limit of 259.
    const std::string longPath(200, 'p');
    struct Case {
        std::string text;
        // Written without the closing line break and with DIR for the test's folder; the loop
        // below adds the one and replaces the other.
        std::string message;
    };
    const Case cases[] = {
        // The TOML itself.
        {"product = \"P\nwelcome = 1\n", "m.toml:1:13: error: Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly prohibited"},
        {"colour = \"red\"\n" + Base, "m.toml:1:1: error: unknown key 'colour' (known keys: title, product, welcome, licence-file, finish, restart, systems, destination, files, shortcuts, registry, brand, version, publisher, copyright, run, url, help-url, contact, icon, allow-downgrade, arch, scope, languages, text)"},
        {Replace(Base, "product = \"P\"\n", ""), "m.toml: error: missing key 'product'"},
        {Replace(Base, "welcome = \"W\"", "welcome = 3"), "m.toml:2:11: error: welcome must be a string"},
        // Header texts.
        {Replace(Base, "\"P\"", "\"" + longName + "\""), "m.toml:1:11: error: product: the product name is 139 bytes long; at most 138 fit the setup program's texts"},
        {Replace(Base, "\"P\"", "'A\\B'"), "m.toml:1:11: error: product: the product name may not hold a backslash: it names the product's removal entry in the registry"},
        {Replace(Base, "\"P\"", "\"a\\tb\""), "m.toml:1:11: error: product holds a line break or another control character"},
        {Replace(Base, "welcome = \"W\"", "welcome = \"\\u0000\""), "m.toml:2:11: error: welcome: character 1 (U+0000) is a zero character, which would end the text"},
        {Replace(Base, "\"Done\"", "\"D\""), "m.toml:3:10: error: finish: the finish text must be at least two characters long"},
        {"licence-file = \"empty.txt\"\n" + Base, "m.toml:1:16: error: licence-file: 'DIR/empty.txt' is empty; leave out licence-file for a product without a licence page"},
        {"restart = \"yes\"\n" + Base, "m.toml:1:11: error: restart must be true or false"},
        {"run = \"b.exe\"\n" + Base, "m.toml:1:7: error: run: 'b.exe' is no installed file"},
        {"run = \"\"\n" + Base, "m.toml:1:7: error: run: '' is no installed file"},
        // Systems.
        {"systems = [\"xp\", \"nt351\", \"os2\"]\n" + Base, "m.toml:1:27: error: systems: unknown system 'os2' (known: any, vista, 2003, xp, nt351, nt4, 2000, me, 98, 95)"},
        {"systems = []\n" + Base, "m.toml:1:11: error: systems: the list is empty, so no system could run the setup program"},
        {"systems = [\"nt351\"]\n" + Base, "m.toml:1:11: warning: systems: xp and nt351 share one flag, so allowing nt351 also allows xp"},
        // Destination.
        {Replace(Base, "path = 'C:\\P'", "path = 'P'"), "m.toml:5:8: error: destination path: a full path must begin with a drive, as C:\\Demo does (or give base)"},
        {Replace(Base, "path = 'C:\\P'", "path = 'C:\\'"), "m.toml:5:8: error: destination path: it names a drive's root; give the product a folder of its own"},
        {Replace(Base, "path = 'C:\\P'", "path = 'C:\\a\\..\\b'"), "m.toml:5:8: error: destination path: it holds a '..' part"},
        {Replace(Base, "path = 'C:\\P'", "base = \"program-files\"\npath = \"\""), "m.toml:6:8: error: destination path: the path is empty: give the product a folder of its own in the program files folder"},
        {Replace(Base, "path = 'C:\\P'", "base = \"desktop\"\npath = \"P\""), "m.toml:5:8: error: destination base: unknown folder 'desktop' (known: program-files, common-files, windows; leave out base for a full path)"},
        {Replace(Base, "path = 'C:\\P'", "base = \"windows\"\npath = '" + std::string(180, 'w') + "'"), "m.toml:6:8: error: destination path: the install folder would be 245 characters long (the Windows folder counted as 64); at most 243 fit"},
        // Files.
        {Replace(Base, "[[files]]\nsource = \"a.exe\"\n", ""), "m.toml: error: missing [[files]]: a product installs one file or more"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = \"A.EXE\"\n", "m.toml:10:8: error: file 'A.EXE' is installed twice: from 'DIR/a.exe' and from 'DIR/a.exe' (line 7; names differing only in case are the same file on Windows)"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = '..\\x'\n", "m.toml:10:8: error: file '..\\x': it holds a '..' part"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'D:x'\n", "m.toml:10:8: error: file 'D:x': the path must be relative to the install folder, not name a drive"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = '\\x'\n", "m.toml:10:8: error: file '\\x': the path must be relative to the install folder, not begin with a backslash"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'x\\'\n", "m.toml:10:8: error: file 'x\\': the path ends in a backslash, so it names no file"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'x\\\\y'\n", "m.toml:10:8: error: file 'x\\\\y': it holds an empty name"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'a?.txt'\n", "m.toml:10:8: error: file 'a?.txt': it holds the character '?', which Windows does not allow in a name"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'x\\aux.txt'\n", "m.toml:10:8: error: file 'x\\aux.txt': the name 'aux.txt' is a device name on Windows"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'x.'\n", "m.toml:10:8: error: file 'x.': the name 'x.' ends in a space or a dot, which Windows drops"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'uninstall.EXE'\n", "m.toml:10:8: error: file 'uninstall.EXE': the setup program writes its own Uninstall.exe there"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'a.exe\\b'\n", "m.toml:10:8: error: file 'a.exe\\b' needs the folder 'a.exe', which is installed as a file"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = '" + longPath + "\\" + std::string(57, 'q') + "'\n", "m.toml:10:8: error: file '" + longPath + "\\" + std::string(57, 'q') + "': its full path in the install folder would be 263 characters long; at most 259 fit"},
        {Base + "[[files]]\nsource = \"missing.exe\"\n", "m.toml:9:10: error: source: 'DIR/missing.exe' is not a readable file"},
        {Base + "[[files]]\ntree = \"a.exe\"\n", "m.toml:9:8: error: tree: 'DIR/a.exe' is not a folder"},
        {Base + "[[files]]\npath = \"x\"\n", "m.toml:8:1: error: [[files]] needs either source (one file) or tree (a folder)"},
        // Shortcuts.
        {Base + "[shortcuts]\ndesktop = [\"b.exe\"]\n", "m.toml:9:12: error: desktop: the shortcut target 'b.exe' is no installed file"},
        {Base + "[shortcuts]\ngroup = 'A\\..\\B'\n", "m.toml:9:9: error: group: a group is a folder name, or folder names with backslashes between them, but it holds a '..' part"},
        {Base + "[shortcuts]\ngroup = 'A\\\\B'\n", "m.toml:9:9: error: group: a group is a folder name, or folder names with backslashes between them, but it holds an empty name"},
        {Base + "[shortcuts]\ngroup = '" + std::string(131, 'g') + "'\n", "m.toml:9:9: error: group: the group folder's path would be 261 characters long (the Programs folder counted as 128); at most 259 fit"},
        {Base + "[[files]]\nsource = \"a.exe\"\npath = 'b\\a.dll'\n[shortcuts]\nstartup = [\"a.exe\", 'b\\a.dll']\n", "m.toml:12:21: error: startup: the shortcut 'a.lnk' is made twice in the Startup folder (first at line 12); a shortcut is named after its target's file name unless it has a name of its own"},
        {Base + "[shortcuts]\nquicklaunch = []\n", "m.toml:9:1: error: unknown key 'quicklaunch' in [shortcuts] (known keys: group, programs, desktop, start-menu, startup)"},
        // Registry.
        {Base + "[[registry]]\nroot = \"HKXX\"\nkey = 'Software\\P'\n", "m.toml:9:8: error: root: unknown root key 'HKXX' (known: HKCR, HKCU, HKLM, HKU, HKPD, HKCC, HKDD, or their full names such as HKEY_CURRENT_USER)"},
        {Base + "[[registry]]\nroot = \"HKCU\"\n", "m.toml:8:1: error: missing key 'key' in [[registry]]"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'Software\\\\P'\n", "m.toml:10:7: error: key: a key path is one or more names separated by single backslashes, as Software\\Demo is"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = '<SetupPath>'\n", "m.toml:10:7: error: key: <SetupPath> is not replaced in key paths, only in value names and data"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\nname = \"\"\ndata = \"x\"\n", "m.toml:11:8: error: name: a value name is not empty; leave out name to set the key's default value"},
        // The product's identity.
        {"icon = \"b.exe\"\n" + Base, "m.toml:1:8: error: icon: 'b.exe' is no installed file"},
        {"url = \"a\\nb\"\n" + Base, "m.toml:1:7: error: url holds a line break or another control character"},
        {"help-url = '" + std::string(260, 'h') + "'\n" + Base, "m.toml:1:12: error: help-url would be 260 characters long; at most 259 fit"},
        {Base + "[brand]\ntext = \"\xE6\x97\xA5\"\n", "m.toml:9:8: error: text: character 1 '\xE6\x97\xA5' (U+65E5) has no Windows-1252 form"},
        // The texts of a shortcut given as a table and the strings of a multi_sz list are
        // Windows-1252 only.
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", name = \"\xE6\x97\xA5\" }]\n", "m.toml:9:39: error: name: character 1 '\xE6\x97\xA5' (U+65E5) has no Windows-1252 form"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", description = \"\xE2\x98\x85\" }]\n", "m.toml:9:46: error: description: character 1 '\xE2\x98\x85' (U+2605) has no Windows-1252 form"},
        {Base + Typed("\"multi_sz\"", "[\"a\xE6\x97\xA5\"]"), "m.toml:13:9: error: data: character 2 '\xE6\x97\xA5' (U+65E5) has no Windows-1252 form"},
        {"allow-downgrade = \"no\"\n" + Base, "m.toml:1:19: error: allow-downgrade must be true or false"},
        {"allow-downgrade = false\n" + Base, "m.toml:1:19: warning: allow-downgrade: without 'version' there is no version to compare, so nothing is refused"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\nname = \"n\"\n", "m.toml:8:1: error: [[registry]] with a name needs data (data = \"\" sets an empty value)"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\ndata = '<SetupPath>;<SetupPath>'\n", "m.toml:11:8: error: data: only the first <SetupPath> is replaced by the install folder"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\ndata = '<SetupPath>" + std::string(256, 'd') + "'\n", "m.toml:11:8: error: data would be 260 characters long with the install folder in it; at most 259 fit"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\nname = '" + std::string(260, 'v') + "'\ndata = ''\n", "m.toml:11:8: error: name would be 260 characters long; at most 259 fit"},
        // Placement.
        {"arch = \"arm64\"\n" + Base, "m.toml:1:8: error: arch: unknown architecture 'arm64' (known: x86, x64)"},
        {"scope = \"everyone\"\n" + Base, "m.toml:1:9: error: scope: unknown scope 'everyone' (known: machine, user, either)"},
        {"scope = \"user\"\n" + Replace(Base, "path = 'C:\\P'", "base = \"windows\"\npath = 'P'"), "m.toml:6:8: error: destination base: a per-user product (scope = \"user\") installs into the user's own program folder (program-files) or a full path, not the machine's Windows folder"},
        {"scope = \"user\"\n" + Base + "[[registry]]\nroot = \"HKLM\"\nkey = 'Software\\P'\n", "m.toml:10:8: error: root: a per-user product (scope = \"user\") writes nothing under HKLM: it is installed without an administrator's rights"},
        // Typed values.
        {Base + Typed("\"word\"", "1"), "m.toml:12:8: error: type: unknown value type 'word' (known: string, expand_sz, multi_sz, dword, qword, binary)"},
        {Base + Typed("\"dword\"", "-1"), "m.toml:13:8: error: data: type dword takes an integer from 0 to 4294967295"},
        {Base + Typed("\"dword\"", "4294967296"), "m.toml:13:8: error: data: type dword takes an integer from 0 to 4294967295"},
        {Base + Typed("\"dword\"", "\"1\""), "m.toml:13:8: error: data: type dword takes an integer from 0 to 4294967295"},
        {Base + Typed("\"qword\"", "1.5"), "m.toml:13:8: error: data: type qword takes an integer from 0 to 9223372036854775807"},
        {Base + Typed("\"binary\"", "\"0g\""), "m.toml:13:8: error: data: type binary takes a string of hexadecimal byte pairs, such as \"00 ff 1a\""},
        {Base + Typed("\"binary\"", "\"abc\""), "m.toml:13:8: error: data: type binary takes a string of hexadecimal byte pairs, such as \"00 ff 1a\""},
        {Base + Typed("\"multi_sz\"", "\"a\""), "m.toml:13:8: error: data: type multi_sz takes a list of strings"},
        {Base + Typed("\"multi_sz\"", "[\"a\", \"\"]"), "m.toml:13:14: error: data: a multi_sz string is not empty and holds no zero character (either would end the list)"},
        {Base + Typed("\"multi_sz\"", "[\"a\", 1]"), "m.toml:13:14: error: a multi_sz string must be a string"},
        {Base + Typed("\"multi_sz\"", "['<SetupPath><SetupPath>']"), "m.toml:13:9: error: data: only the first <SetupPath> is replaced by the install folder"},
        {Base + Typed("\"expand_sz\"", "2"), "m.toml:13:8: error: data: type expand_sz takes a string"},
        {Base + "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\ntype = \"dword\"\n", "m.toml:11:8: error: type: a typed value needs data"},
        // Shortcuts given as tables.
        {Base + "[shortcuts]\ndesktop = [{ name = \"A\" }]\n", "m.toml:9:12: error: missing key 'target' in a shortcut of desktop"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"b.exe\" }]\n", "m.toml:9:23: error: target: 'b.exe' is no installed file"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", colour = 1 }]\n", "m.toml:9:32: error: unknown key 'colour' in a shortcut of desktop (known keys: target, name, arguments, working-folder, icon, icon-index, description)"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", name = 'a\\b' }]\n", "m.toml:9:39: error: name: a shortcut's name is one file name (without .lnk), but it holds the character '\\', which Windows does not allow in a name"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", name = \"\" }]\n", "m.toml:9:39: error: name: a shortcut's name is one file name (without .lnk), but it holds an empty name"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", icon = \"a.ico\" }]\n", "m.toml:9:39: error: icon: 'a.ico' is no installed file"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", icon-index = \"1\" }]\n", "m.toml:9:45: error: icon-index must be an integer (the icon's place in its file, from 0)"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", working-folder = \"bin\" }]\n", "m.toml:9:49: error: working-folder: 'bin' is no folder of the installed files ('' is the install folder)"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", working-folder = '..' }]\n", "m.toml:9:49: error: working-folder: it holds a '..' part"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", arguments = '<SetupPath>' }]\n", "m.toml:9:44: error: arguments: <SetupPath> is not replaced here; a shortcut starts in its working folder, so a path relative to it needs no install folder"},
        {Base + "[shortcuts]\ndesktop = [{ target = \"a.exe\", description = '" + std::string(1024, 'd') + "' }]\n", "m.toml:9:46: error: description: the text is 1024 characters long; at most 1023 fit"},
        {Base + "[shortcuts]\ndesktop = [\"a.exe\", { target = \"a.exe\", name = \"A\" }]\n", "m.toml:9:21: error: desktop: the shortcut 'A.lnk' is made twice in the desktop folder (first at line 9); a shortcut is named after its target's file name unless it has a name of its own"},
    };
    for (const Case& c : cases) {
        Manifest m;
        std::string messages;
        // The expected text itself says which result is due: a warning leaves the manifest usable,
        // so Parse must return true, while an error must make it return false.
        bool warningOnly = c.message.find(": warning: ") != std::string::npos;
        EXPECT_EQ(Parse(c.text, &m, &messages), warningOnly) << c.text;
        // Each message ends with a line break, so this single one at the end also requires that
        // nothing follows.
        std::string want = c.message + "\n";
        // A loop and not a single replacement, because the message about a file installed twice
        // names DIR for both sources.
        for (size_t at = want.find("DIR"); at != std::string::npos; at = want.find("DIR"))
            want.replace(at, 3, dir.string());
        EXPECT_EQ(messages, want) << c.text;
    }
}

// Texts and names without a Windows-1252 form: the content keeps a stand-in ('_' per UTF-16
// unit), the Unicode form travels beside it by its place; texts with a form carry none.
TEST_F(ManifestTest, UnicodeTextsTravelBesideTheirStandIns) {
    // Both names turn into "_.txt" in Windows-1252 form, which makes them a test of whether two
    // different files survive having the same plain name.
    Write("t/\xE6\x97\xA5.txt", "1");  // 日.txt and 月.txt: one stand-in, two files
    Write("t/\xE6\x9C\x88.txt", "2");
    // Some literals are broken in the middle, as in "\xB3" "d", because a hexadecimal escape takes
    // in every hexadecimal digit that follows, and 'd' is one. The run and programs keys write the
    // executable in small letters while its path has capitals, so finding it needs case matching
    // beyond ASCII.
    const std::string text = "product = \"\xC5\x81\xC3\xB3" "d\xC5\xBA\"\n"  // Łódź
                             "welcome = \"Witaj \xE2\x98\x85\"\n"
                             "finish = \"Gotowe\"\n"
                             "licence-file = \"unicode-licence.txt\"\n"
                             "publisher = \"Sp\xC3\xB3\xC5\x82ka\"\n"
                             "run = \"\xC5\xBC\xC3\xB3\xC5\x82w.exe\"\n"  // żółw.exe, as the manifest names it
                             "[destination]\nbase = \"program-files\"\npath = '\xC5\x81\xC3\xB3" "d\xC5\xBA'\n"
                             "[[files]]\nsource = \"a.exe\"\npath = '\xC5\xBB\xC3\x93\xC5\x81W.exe'\n"
                             "[[files]]\ntree = \"t\"\ninto = \"\xE6\x96\x87\"\n"  // 文
                             "[[files]]\nsource = \"demo.exe\"\n"
                             "[shortcuts]\ngroup = \"\xE3\x82\xB0/\xE3\x82\xB5\"\nprograms = [\"\xC5\xBC\xC3\xB3\xC5\x82w.exe\", \"demo.exe\"]\n"
                             "[[registry]]\nroot = \"HKCU\"\nkey = 'Software\\\xE6\x97\xA5'\nname = \"\xCE\xA9\"\ndata = \"ok\"\n"
                             "[[registry]]\nroot = \"HKCU\"\nkey = 'S'\nname = \"E\"\ntype = \"expand_sz\"\n"
                             "data = '%APPDATA%\\\xE6\x97\xA5'\n";
    Manifest m;
    std::string messages;
    ASSERT_TRUE(Parse(text, &m, &messages)) << messages;
    // A reference into m, so it may be used only until m is parsed into again near the end of this
    // test.
    const DatabaseContent& c = m.content;
    // Each character is judged on its own: the first and last letters have no Windows-1252 form
    // and become '_', while U+00F3 becomes F3 and 'd' stays as it is.
    EXPECT_EQ(c.productName, "_\xF3" "d_");
    EXPECT_EQ(c.windowTitle, "_\xF3" "d_ Setup");
    // The base letter P stays in front in the plain field only. The Unicode entry for the
    // destination below holds the path without it.
    EXPECT_EQ(c.destinationSpec, "P_\xF3" "d_");
    ASSERT_EQ(c.files.size(), 4u);
    EXPECT_EQ(c.files[0].path, "_\xD3_W.exe");
    // This file and the next share one plain path, and the manifest is still accepted. Only their
    // indexes, 1 and 2, connect them with the right Unicode entries.
    EXPECT_EQ(c.files[1].path, "_\\_.txt");
    EXPECT_EQ(c.files[2].path, "_\\_.txt");
    EXPECT_EQ(c.runTarget, "_\xD3_W.exe");
    // The slash of the manifest becomes a backslash before the conversion, so the separator
    // between the two group folders survives and only the names are replaced.
    EXPECT_EQ(c.shortcuts[0].text, "_\\_");
    EXPECT_EQ(c.registry[1].valueData, "%APPDATA%\\_");
    // The executable is spelled with capitals because entries that refer to an installed file take
    // over its spelling, whatever case the reference used.
    const std::string Lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA", Zolw = "\xC5\xBB\xC3\x93\xC5\x81W.exe";
    const std::string removalKey = std::string(RemovalKeyPrefix) + Lodz;
    // Entries are grouped by kind and then ordered by index, the index being the record's place in
    // its own list. Records that fit Windows-1252 leave gaps: demo.exe is file 3 and has no entry,
    // and registry record 1 has the key 'S', so the key paths go from 0 to 2. The finish text is
    // plain ASCII and is absent too. Although no icon key is given, the first programs shortcut
    // supplies the icon in record 3.
    const std::vector<UnicodeEntry> expected = {
        {UnicodeWindowTitle, 0, Lodz + " Setup"},
        {UnicodeProductName, 0, Lodz},
        {UnicodeWelcomeText, 0, "Witaj \xE2\x98\x85"},
        {UnicodeLicenceText, 0, "line one\r\nline two \xC5\x91\r\n"},
        {UnicodeDestinationPath, 0, Lodz},
        {UnicodeFilePath, 0, Zolw},
        {UnicodeFilePath, 1, "\xE6\x96\x87\\\xE6\x97\xA5.txt"},
        {UnicodeFilePath, 2, "\xE6\x96\x87\\\xE6\x9C\x88.txt"},
        {UnicodeShortcutText, 0, "\xE3\x82\xB0\\\xE3\x82\xB5"},
        {UnicodeShortcutText, 1, Zolw},
        {UnicodeKeyPath, 0, "Software\\\xE6\x97\xA5"},
        {UnicodeKeyPath, 2, removalKey},  // Publisher and DisplayIcon in the removal entry
        {UnicodeKeyPath, 3, removalKey},
        {UnicodeValueName, 0, "\xCE\xA9"},
        {UnicodeValueData, 1, "%APPDATA%\\\xE6\x97\xA5"},  // a typed value's text, as a plain one's
        {UnicodeValueData, 2, "Sp\xC3\xB3\xC5\x82ka"},
        {UnicodeValueData, 3, std::string("<SetupPath>\\") + Zolw},
        {UnicodeRunTarget, 0, Zolw},
    };
    // Checked before the lookup below, since at() throws for a missing key and would hide the
    // plain reason for the failure.
    ASSERT_EQ(c.extensions.count(DatabaseUnicode), 1u);
    const std::vector<uint8_t>& block = c.extensions.at(DatabaseUnicode);
    std::vector<UnicodeEntry> entries;
    // The block is decoded with its own reader, so this test states which entries exist and leaves
    // their byte layout open.
    ASSERT_TRUE(ReadUnicodeBlock(block.data(), block.size(), &entries));
    // Fatal because the loop uses one index for both lists.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i], expected[i]) << i << ": " << entries[i].text << " / " << expected[i].text;

    // Names are the same file when Windows takes them for one, by their Unicode form.
    std::string twice = Replace(text, "source = \"demo.exe\"\n", "source = \"demo.exe\"\npath = '\xC5\xBC\xC3\xB3\xC5\x82w.EXE'\n");
    EXPECT_FALSE(Parse(twice, &m, &messages));
    // Only this part of the text is looked for. The changed manifest also leaves demo.exe in the
    // programs list with no installed file behind it, so the check does not depend on what else is
    // reported.
    EXPECT_NE(messages.find("file '\xC5\xBC\xC3\xB3\xC5\x82w.EXE' is installed twice"), std::string::npos) << messages;

    // A manifest whose texts all have a Windows-1252 form carries no Unicode texts.
    ASSERT_TRUE(Parse(Base, &m, &messages)) << messages;
    // The same m carried a Unicode block after the first parse, so this also shows that parsing
    // replaces the earlier content and does not add to it.
    EXPECT_TRUE(m.content.extensions.empty());
}

// arch and scope become the placement block and the setup program's execution level; the
// identity's records follow a per-user product's removal entry to HKCU. Without either key the
// content has no block and the program keeps its level.
TEST_F(ManifestTest, PlacementKeysGiveTheBlockAndTheLevel) {
    // The keys are set in front of Base together with a publisher. The publisher is what produces
    // the single identity record whose root key is compared.
    struct Case {
        std::string keys;
        // An empty value can stand for "no block" because a block that exists has two bytes, the
        // architecture and then the scope.
        Bytes block;  // empty: none
        uint8_t level;
        uint32_t identityRoot;
    };
    // One key is enough to create the block, and the other byte is then filled in: x86 for a
    // missing arch, ScopeUnset for a missing scope. Only "user" moves the identity to another
    // root; "either" changes the level but keeps the records under the local machine.
    const Case cases[] = {
        {"", {}, LevelRequireAdministrator, RootKeyLocalMachine},
        {"arch = \"x86\"\n", {ArchX86, ScopeUnset}, LevelRequireAdministrator, RootKeyLocalMachine},
        {"arch = \"x64\"\n", {ArchX64, ScopeUnset}, LevelRequireAdministrator, RootKeyLocalMachine},
        {"scope = \"machine\"\n", {ArchX86, ScopeMachine}, LevelRequireAdministrator, RootKeyLocalMachine},
        {"arch = \"x64\"\nscope = \"user\"\n", {ArchX64, ScopeUser}, LevelAsInvoker, RootKeyFirst + 1},
        {"scope = \"either\"\n", {ArchX86, ScopeEither}, LevelHighestAvailable, RootKeyLocalMachine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Manifest m;
        std::string messages;
        ASSERT_TRUE(Parse(c.keys + "publisher = \"Acme\"\n" + Base, &m, &messages)) << messages;
        auto block = m.content.extensions.find(DatabasePlacement);
        // A missing block is turned into empty bytes so that both situations go through one
        // comparison, without reading through an end iterator.
        EXPECT_EQ(block == m.content.extensions.end() ? Bytes{} : block->second, c.block);
        EXPECT_EQ(m.brand.executionLevel, c.level);
        // Base has no shortcuts, so no icon record is added and the publisher is the only one.
        ASSERT_EQ(m.content.registry.size(), 1u);
        EXPECT_EQ(m.content.registry[0].rootKey, c.identityRoot);
        EXPECT_EQ(m.content.registry[0].valueName, "Publisher");
    }
}

// Shortcuts given as tables and typed values: their records as before, what they add in the
// blocks behind them.
TEST_F(ManifestTest, ShortcutDetailsAndTypedValues) {
    // The tables mix full, partial and empty settings so that given values and defaults can be
    // told apart. References again differ from the installed names in case and in slashes, as
    // BIN\DEMO.EXE and bin/demo.exe do.
    const std::string text = Base + R"([[files]]
source = "demo.exe"
path = 'bin\demo.exe'
[[files]]
tree = "doc"
into = "doc"
[shortcuts]
group = 'Example Soft/Llama Kit'
programs = ["a.exe", { target = 'BIN\DEMO.EXE', name = "Llama Kit", arguments = "--fast", icon = "A.exe", icon-index = 1, description = "Runs it" }]
desktop = [{ target = "bin/demo.exe", working-folder = "DOC/" }]
start-menu = [{ target = "a.exe", working-folder = "" }]
[[registry]]
root = "HKCU"
key = 'S'
name = "D"
type = "DWORD"
data = 4294967295
[[registry]]
root = "HKCU"
key = 'S'
name = "Q"
type = "qword"
data = 0x7fffffffffffffff
[[registry]]
root = "HKCU"
key = 'S'
name = "E"
type = "expand_sz"
data = '<SetupPath>\bin;%PATH%'
[[registry]]
root = "HKCU"
key = 'S'
name = "M"
type = "multi_sz"
data = ["<SetupPath>", "b"]
[[registry]]
root = "HKCU"
key = 'S'
type = "binary"
data = "00 ff,1A"
[[registry]]
root = "HKCU"
key = 'S'
name = "S"
type = "string"
data = "s"
[[registry]]
root = "HKCU"
key = 'S'
name = "N"
type = "multi_sz"
data = []
)";
    Manifest m;
    std::string messages;
    ASSERT_TRUE(Parse(text, &m, &messages)) << messages;
    // A shortcut given as a table leaves the same short record as one given as a string: its kind
    // and the installed path of its target. The name, arguments and other settings appear only in
    // the separate block read below.
    const std::vector<DatabaseContent::Shortcut> shortcuts = {{ShortcutGroup, "Example Soft\\Llama Kit"},
                                                              {ShortcutPrograms, "a.exe"},
                                                              {ShortcutPrograms, "bin\\demo.exe"},
                                                              {ShortcutDesktop, "bin\\demo.exe"},
                                                              {ShortcutStartMenu, "a.exe"}};
    EXPECT_EQ(m.content.shortcuts, shortcuts);
    std::vector<ShortcutDetailsEntry> details;
    ASSERT_TRUE(ReadShortcutDetailsBlock(ByteReader(m.content.extensions.at(DatabaseShortcutDetails).data(),
                                                    m.content.extensions.at(DatabaseShortcutDetails).size()),
                                         &details));
    // The first number is the shortcut's index in the list above, where the group counts as 0.
    // Index 1 is missing because that shortcut is a plain string. Left-out settings are filled in:
    // the name is the target's file name without its extension, the working folder is the target's
    // folder, so bin for the first entry, and the icon is the target with index 0. An empty
    // working-folder is kept as the install folder.
    const std::vector<ShortcutDetailsEntry> wantDetails = {
        {2, "Llama Kit", "--fast", "bin", "Runs it", "a.exe", 1},
        {3, "demo", "", "DOC", "", "bin\\demo.exe", 0},
        {4, "a", "", "", "", "a.exe", 0}};
    EXPECT_EQ(details, wantDetails);

    std::vector<TypedValueEntry> values;
    // The reader is given a view of these bytes, so the block is held by reference and m stays
    // unchanged while it is read.
    const Bytes& block = m.content.extensions.at(DatabaseValueTypes);
    ASSERT_TRUE(ReadValueTypesBlock(ByteReader(block.data(), block.size()), &values));
    // Numbers are stored with the lowest byte first, which puts the 7F of the largest qword at the
    // end. A text list ends each string with a zero and then adds one more: 11 + 1 + 1 + 1 + 1 =
    // 15 bytes, a length that must be given because the literal contains zeros. An empty list is
    // that last zero alone. Record 5 has type "string" and needs no entry, being a plain value
    // already.
    const std::vector<TypedValueEntry> wantValues = {
        {0, ValueDword, {0xFF, 0xFF, 0xFF, 0xFF}},
        {1, ValueQword, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {2, ValueExpandText, {}},
        {3, ValueTextList, Raw(std::string("<SetupPath>\0b\0\0", 15))},
        {4, ValueBinary, {0x00, 0xFF, 0x1A}},
        {6, ValueTextList, {0}}};
    EXPECT_EQ(values, wantValues);
    ASSERT_EQ(m.content.registry.size(), 7u);
    // For expand_sz the text stays in the ordinary record and the block entry carries only the
    // type, which is why its bytes are empty above. The <SetupPath> marker is still in the text at
    // this stage.
    EXPECT_EQ(m.content.registry[2].valueData, "<SetupPath>\\bin;%PATH%");
    // The binary value was given without a name, so it becomes the key's default value; having a
    // type does not change that rule.
    EXPECT_EQ(m.content.registry[4].form, ValueDefault);
    EXPECT_EQ(m.content.registry[5].valueData, "s");
    // These are the values whose content lies in the block, so their ordinary text must be empty.
    // Index 2 and index 5 are left out because they keep their text in the record.
    for (size_t i : {0, 1, 3, 4, 6}) EXPECT_EQ(m.content.registry[i].valueData, "") << i;
}

// The files a [[files]] table gives, by install path, in the order they are installed.
TEST_F(ManifestTest, TreePatternsAndSourcePatterns) {
    // The files text takes the place of the source entry in Base's [[files]] table, so each case
    // describes the product's whole file list.
    struct Case {
        const char* files;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"tree = \"app\"\nexclude = [\"**/*.pdb\", \".git\"]\n",
         {"App.exe", "notes.txt", "plugins\\deep\\two.DLL", "plugins\\one.dll"}},
        {"tree = \"app\"\ninclude = \"**/*.dll\"\ninto = \"bin\"\n",
         {"bin\\plugins\\deep\\two.DLL", "bin\\plugins\\one.dll"}},
        {"tree = \"app\"\ninclude = [\"*.exe\", \"plugins/*\"]\nexclude = \"**/*.PDB\"\n", {"App.exe", "plugins\\one.dll"}},
        {"tree = \"app\"\ninclude = \"**/one.*\"\nexclude = \"plugins/**/*.pdb\"\n", {"plugins\\one.dll"}},
        {"source = \"./app/*.txt\"\n", {"notes.txt"}},
        {"source = 'app\\plugins\\**\\*.dll'\ninto = \"x\"\n", {"x\\deep\\two.DLL", "x\\one.dll"}},
        {"source = \"app/*/?ne.dll\"\n", {"plugins\\one.dll"}},
    };
    for (const Case& c : cases) {
        Manifest m;
        std::string messages;
        ASSERT_TRUE(Parse(Replace(Base, "source = \"a.exe\"\n", c.files), &m, &messages)) << c.files << messages;
        // A successful parse may still carry warnings, so the silence is checked separately.
        EXPECT_EQ(messages, "") << c.files;
        std::vector<std::string> paths;
        for (const ManifestFile& f : m.files) paths.push_back(f.path);
        // Compared as a list and not as a set, because the order of installation is part of the
        // result.
        EXPECT_EQ(paths, c.paths) << c.files;
    }
}

TEST_F(ManifestTest, PatternsThatMatchNothingOrCollide) {
    // On a file system that tells case apart these are two files, but on Windows they would be
    // installed over each other. 'R' sorts before 'r', so Read.me is accepted first and read.ME is
    // the one reported.
    Write("case/Read.me", "1");
    Write("case/read.ME", "2");
    const std::pair<std::string, std::string> cases[] = {
        {"[[files]]\ntree = \"app\"\ninclude = [\"*.exe\", \"**/*.so\"]\n",
         "m.toml:10:21: error: tree: '**/*.so' matches no file in 'DIR/app'"},
        {"[[files]]\ntree = \"app\"\nexclude = \"*.obj\"\n", "m.toml:10:11: error: exclude: '*.obj' leaves out nothing in 'DIR/app'"},
        {"[[files]]\nsource = \"app/*.so\"\n", "m.toml:9:10: error: source: '*.so' matches no file in 'DIR/app/'"},
        {"[[files]]\nsource = \"nowhere/*.so\"\n", "m.toml:9:10: error: source: 'DIR/nowhere/' is not a folder"},
        {"[[files]]\nsource = \"app/*.txt\"\npath = \"x\"\n", "m.toml:10:8: error: path names one file; a source pattern uses into"},
        {"[[files]]\nsource = \"demo.exe\"\ninclude = \"*\"\n", "m.toml:10:11: error: include belongs to tree; a source names its files by a pattern of its own"},
        {"[[files]]\ntree = \"app\"\ninclude = []\n", "m.toml:10:11: error: include: the list is empty; leave out include instead"},
        {"[[files]]\ntree = \"app\"\ninclude = 3\n", "m.toml:10:11: error: include (a pattern or a list of patterns) must be a string"},
        {"[[files]]\ntree = \"app\"\ninclude = \"/x\"\n", "m.toml:10:11: error: include: '/x': a pattern is relative to its folder, not begin with a slash"},
        {"[[files]]\ntree = \"app\"\ninclude = \"a/../b\"\n", "m.toml:10:11: error: include: 'a/../b': a pattern holds no '.' or '..' part"},
        {"[[files]]\ntree = \"app\"\ninclude = \"a**.dll\"\n", "m.toml:10:11: error: include: 'a**.dll': '**' stands for whole folders: write it as a part of its own, as in **/*.dll"},
        {"[[files]]\ntree = \"app\"\ninclude = \"plugins/\"\n", "m.toml:10:11: error: include: 'plugins/': a pattern ends in a file name or '**', not in a slash"},
        // Two sources of one installed path, in another case: one error naming both.
        {"[[files]]\nsource = \"app/*.exe\"\n[[files]]\nsource = \"demo.exe\"\npath = \"APP.EXE\"\n",
         "m.toml:12:8: error: file 'APP.EXE' is installed twice: from 'DIR/demo.exe' and from 'DIR/app/App.exe' (line 9; names differing only in case are the same file on Windows)"},
        {"[[files]]\ntree = \"case\"\n",
         "m.toml:9:8: error: file 'read.ME' is installed twice: from 'DIR/case/read.ME' and from 'DIR/case/Read.me' (line 9; names differing only in case are the same file on Windows)"},
    };
    for (const auto& [files, message] : cases) {
        Manifest m;
        std::string messages;
        EXPECT_FALSE(Parse(Base + files, &m, &messages)) << files;
        std::string want = message + "\n";
        for (size_t at = want.find("DIR"); at != std::string::npos; at = want.find("DIR")) want.replace(at, 3, dir.string());
        EXPECT_EQ(messages, want) << files;
    }
}

// Tests the pattern matcher directly and needs no folder on disk, since it compares two texts.
TEST(PathPattern, MatchesByPartsInEitherCase) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.dll", "a.dll", true},          {"*.dll", "sub/a.dll", false},     {"**/*.dll", "a.dll", true},
        {"**/*.dll", "x/y/A.DLL", true},   {"x/**", "x/y/z", true},           {"x/**", "x", true},
        {"x/**/z", "x/z", true},           {"x/**/z", "x/a/b/z", true},       {"x/**/z", "x/a/b/zz", false},
        {"a?c", "abc", true},              {"a?c", "a/c", false},             {"*a*b*", "xaxxbx", true},
        {"*a*b*", "xbxxax", false},        {"./docs\\*.md", "docs/R.md", true}, {"**", "any/thing", true},
        {"é*", "éa", true},                {"É*", "éa", false},               {"*.txt", ".txt", true},
    };
    for (const Case& c : cases) {
        PathPattern p;
        std::string problem;
        // Fatal because matching with a pattern that failed to parse would say nothing about the
        // case.
        ASSERT_TRUE(PathPattern::Parse(c.pattern, &p, &problem)) << c.pattern << ": " << problem;
        EXPECT_EQ(p.Matches(c.path), c.matches) << c.pattern << " against " << c.path;
    }
}

// Follows command-line values through both stages: ParseOverride splits the text, and the manifest
// reader then applies the same rules to the value as to one written in the file.
TEST_F(ManifestTest, CommandLineOverrides) {
    // The lambda returns a bool, so it uses EXPECT inside: the ASSERT macros return without a
    // value and do not compile in such a function.
    auto parse = [&](const std::vector<std::string>& sets, Manifest* m, std::string* messages) {
        std::vector<ManifestOverride> overrides;
        for (const std::string& text : sets) {
            ManifestOverride o;
            std::string problem;
            EXPECT_TRUE(ParseOverride(text, &o, &problem)) << text;
            overrides.push_back(o);
        }
        // The version is already in the manifest, so overriding it shows a replacement, while
        // publisher and title show keys being added.
        return ParseManifestText("version = \"1.0\"\n" + Base, dir, m, messages, overrides);
    };
    Manifest m;
    std::string messages;
    // The text is split at the first equals sign and the rest is taken literally, so quotes, a
    // backslash and a second equals sign reach the publisher unchanged, without TOML quoting.
    ASSERT_TRUE(parse({"version=1.2.3", "publisher=A \"B\" \\ C=D", "title="}, &m, &messages)) << messages;
    EXPECT_EQ(m.brand.version, "1.2.3");
    // The version is kept in two places, the program's own details and the installed content, and
    // the override has to reach both.
    EXPECT_EQ(m.content.version, "1.2.3");
    EXPECT_EQ(m.brand.publisher, "A \"B\" \\ C=D");
    // "title=" is a given empty value, not a missing one, so the default "P Setup" does not come
    // back.
    EXPECT_EQ(m.content.windowTitle, "");
    // These texts all have the KEY=VALUE form and pass the first stage; the reader refuses them.
    // Their messages begin with --set, because the value has no position in the manifest. restart
    // is refused although the manifest knows it, since only text keys can be set this way and its
    // value is true or false.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"version=1.x"}, "--set: error: version: '1.x' is not 1 to 4 numbers from 0 to 65535 with dots between them, such as \"1.2.0\""},
        {{"product=a\tb"}, "--set: error: product holds a line break or another control character"},
        {{"restart=true"}, "--set: error: 'restart' is not a top-level text key of the manifest (text keys: title, product, welcome, licence-file, finish, version, publisher, copyright, run, url, help-url, contact, icon)"},
        {{"run=b.exe"}, "--set: error: run: 'b.exe' is no installed file"},
    };
    for (const auto& [sets, message] : bad) {
        EXPECT_FALSE(parse(sets, &m, &messages)) << sets[0];
        // The same messages string serves each case, so an exact match also requires the reader to
        // replace the text of the call before.
        EXPECT_EQ(messages, message + "\n") << sets[0];
    }
    ManifestOverride o;
    std::string problem;
    // Without an equals sign there is no telling the key from the value, so the text is refused
    // before a manifest is involved.
    EXPECT_FALSE(ParseOverride("version", &o, &problem));
    EXPECT_FALSE(ParseOverride("=1", &o, &problem));
    // This is the text left by the second failure, the one with an empty key.
    EXPECT_EQ(problem, "--set takes KEY=VALUE, such as version=1.2.3");
}

// Only the last extension of the last path part is replaced: a.b.c becomes a.b.lnk. In x.y\readme
// the dot belongs to the folder, so .lnk is added to readme and nothing is cut off.
TEST(LinkFileName, ReplacesTheLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"demo.exe", "demo.lnk"}, {"bin\\tool.exe", "tool.lnk"}, {"a.b.c", "a.b.lnk"},
        {"readme", "readme.lnk"}, {"x.y\\readme", "readme.lnk"},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkFileName(c.first), c.second) << c.first;
}

}  // namespace
