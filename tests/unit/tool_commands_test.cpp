// The tool's commands on real files: build (determinism, refusals, nothing left behind),
// inspect, extract, log, pack and unpack, and a few runs of the tarvex program itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/details_writer.h"
#include "format/layout_writer.h"
#include "format/sizes.h"
#include "format/unicode_texts_writer.h"
#include "support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/demo_log.h"
#include "tests/unit/support/demo_log_text.h"
#include "tests/unit/support/fake_setup_program.h"
#include "tests/unit/support/log_builder.h"
#include "tests/unit/support/tool_runs.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/progress.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/limits.h"

namespace fs = std::filesystem;

namespace {

// Runs the tool's commands on files in a temporary folder and judges them by exit code, by
// fragments of their output and by what stands on disk afterwards. A setup file comes either from
// Build on a manifest or from SetupWithImage around a database image made by hand, and then goes
// through inspect or extract; the log tests put an uninstall log behind a program instead. Tables
// of cases hold the refusals with the message expected. CommandLine starts the built program
// through a shell, and rows late in its table read files that earlier rows wrote, so their order
// matters.
const fs::path Demo = fs::path(TARVEX_SOURCE_DIR) / "examples" / "demo" / "tarvex.toml";

// A file that cannot be opened reads as no bytes instead of failing. Comparing it with known
// contents still fails, but two missing files would compare equal, so a test that compares two
// reads with each other should first check that the commands which made them succeeded.
Bytes ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that is flushed and closed at the end of this statement, so the next
// line of a test sees the whole file. An existing file is emptied first. Nothing reports a failed
// write: the parent folder has to exist, or no file is made.
void WriteBytes(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The setup program stands in as PayloadOffset patterned bytes with the payload-offset record:
// the real one is a Windows build.
Bytes FakeSetupProgram(size_t size = PayloadOffset) {
    Bytes b(size);
    // The factor is odd, so the low eight bits go through all 256 values before they repeat: the
    // bytes begin 7, 38, 69. A shifted or shortened copy of the program therefore differs from the
    // expected one, which a constant fill would not show.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 31 + 7);
    // Stamped after the fill, since the loop would otherwise write the pattern over the record.
    StampPayloadOffsetRecord(b);
    return b;
}

// Gives a test a folder of its own with a setup.exe in it, and removes it afterwards. GoogleTest
// makes a new object for each test, so a test may rewrite the setup program or point setup at
// another file without touching the next one.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the six X characters in place. The folder is new, so exact listings of it hold even when
        // several test runs go on at once.
        char name[] = "/tmp/tarvex-commands-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        setup = dir / "setup.exe";
        WriteBytes(setup, FakeSetupProgram());
    }
    // Runs after a failed assertion as well. Links that a test made are removed as links; what
    // they point to is not followed.
    void TearDown() override { fs::remove_all(dir); }

    // Runs build inside the test process with the manifest, the output and the fixture's current
    // setup program; the other options keep the values BuildOptions starts with. Gives back the
    // command's exit code, and its error text where the caller passes err. The normal output is
    // dropped. The setup program is named at the time of the call, so changes to it must come
    // before.
    int Build(const fs::path& manifest, const fs::path& out, std::string* err = nullptr) {
        BuildOptions o;
        o.manifest = manifest.string();
        o.output = out.string();
        o.setupProgram = setup.string();
        std::ostringstream so, se;
        int rc = BuildCommand(o, so, se);
        if (err) *err = se.str();
        return rc;
    }

    // A setup file whose image is the given bytes.
    fs::path SetupWithImage(const Bytes& image, const char* name) {
        // A second call with the same name replaces the first file. Where a table of cases calls
        // this while it is built, every call has run before the first case is tried, so the names
        // in one table must differ.
        WriteBytes(dir / name, SetupFileOf(FakeSetupProgram(), image));
        return dir / name;
    }

    // Lists the folder with its subfolders, as paths relative to it: a file doc/readme.txt gives
    // both "doc" and "doc/readme.txt". Hidden files are listed too, so comparing with an exact
    // list shows a temporary file left behind. Sorted, because a directory is walked in no fixed
    // order.
    std::vector<std::string> Listing(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            names.push_back(e.path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Build hands setup on as the setup program. A test that needs another program either rewrites
    // this file or assigns another path.
    fs::path dir, setup;
};

TEST_F(CommandsTest, BuildGivesTheSameBytesEveryTime) {
    ASSERT_EQ(Build(Demo, dir / "one.exe"), 0);
    ASSERT_EQ(Build(Demo, dir / "two.exe"), 0);
    Bytes one = ReadBytes(dir / "one.exe"), two = ReadBytes(dir / "two.exe");
    EXPECT_EQ(one, two);
    // Makes the slice below valid and asks for more than an empty payload: four bytes hold the
    // unpacked size, and at least one byte of packed stream must follow.
    ASSERT_GT(one.size(), PayloadOffset + 4);
    // Build appends to the program and leaves its own bytes as they were, the payload-offset
    // record included.
    EXPECT_EQ(Bytes(one.begin(), one.begin() + PayloadOffset), FakeSetupProgram());
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"one.exe", "setup.exe", "two.exe"}));
}

// A new file is made beside its path and takes the old one's place only when committed; what
// was appended reads back from it; dropped, it leaves nothing behind. The same with a file that
// has no name until its commit and with a hidden named one.
TEST_F(CommandsTest, NewFileTakesThePlaceOfTheOldOnlyWhenCommitted) {
    // The two switches in all four combinations. The last field is what out.exe must hold once the
    // NewFile object is gone: "new bytes" after a commit, "old" without one.
    const struct Case {
        const char* name;
        bool unnamed;
        bool commit;
        Bytes after;
    } cases[] = {
        {"unnamed, committed", true, true, Raw("new bytes")},
        {"unnamed, dropped", true, false, Raw("old")},
        {"named, committed", false, true, Raw("new bytes")},
        {"named, dropped", false, false, Raw("old")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again in each round, since a committed case has replaced it.
        WriteBytes(dir / "out.exe", Raw("old"));
        {
            // The block ends this object's life before the folder is checked. In the dropped cases
            // it is the destructor that has to clear the file away, so a check inside the block
            // would come too early.
            Expected<std::unique_ptr<NewFile>> file = NewFile::Create((dir / "out.exe").string(), c.unnamed);
            ASSERT_TRUE(file);
            (*file)->Append(Raw("new ").data(), 4);
            (*file)->Append(Raw("bytes").data(), 5);
            // Success of the writes is asked for once, after the appends and before the commit. At
            // this point the path still has to show the old contents, in the committed cases too.
            EXPECT_TRUE((*file)->Written());
            EXPECT_EQ(ReadBytes(dir / "out.exe"), Raw("old"));
            if (c.commit) {
                EXPECT_TRUE((*file)->Commit());
            }
        }
        EXPECT_EQ(ReadBytes(dir / "out.exe"), c.after);
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out.exe", "setup.exe"}));
    }
    // A missing parent folder is reported by Create itself, in both modes, and is not made on the
    // way. The caller learns it before it has produced any data.
    for (bool unnamed : {true, false}) {
        Expected<std::unique_ptr<NewFile>> nowhere = NewFile::Create((dir / "missing" / "out.exe").string(), unnamed);
        ASSERT_FALSE(nowhere);
        EXPECT_EQ(nowhere.Error().kind, ErrorKind::Unwritable);
    }
}

// A tool stopped while it makes a file leaves nothing in the output folder: an unnamed file
// however it is stopped, a named one when stopped by a signal it may handle. The child makes
// the file, says so through a pipe and waits to be stopped.
TEST_F(CommandsTest, NewFileLeavesNothingWhenTheToolIsStopped) {
    // A named file with SIGKILL is missing on purpose from the combinations: that signal cannot be
    // handled, so no code would run to remove the hidden name. An unnamed file needs no such code,
    // as the system frees it when the process ends.
    const struct Case {
        const char* name;
        bool unnamed;
        int signal;
    } cases[] = {
        {"unnamed, killed", true, SIGKILL},
        {"unnamed, terminated", true, SIGTERM},
        {"named, terminated", false, SIGTERM},
        {"named, interrupted", false, SIGINT},
        {"named, hung up", false, SIGHUP},
    };
    // A folder apart from setup.exe, so that its listing counts nothing but what NewFile puts
    // there.
    const fs::path out = dir / "built" / "out.exe";
    fs::create_directory(out.parent_path());
    // 65536 bytes. The child appends the piece 16 times, so 1 MiB is in the file when the signal
    // comes.
    const Bytes piece(1 << 16, 0x5a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the fork so that both processes hold it: made[1] is the child's end for
        // writing, made[0] the parent's for reading.
        int made[2];
        ASSERT_EQ(pipe(made), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit or a signal. Returning, or failing an assertion,
        // would carry on with the test run in a second process and remove the folder that the
        // parent still uses.
        if (child == 0) {
            close(made[0]);
            // An ignored signal stays ignored across fork, so under nohup, for example, the child
            // would begin with SIGHUP ignored. This has to come before Create, because a reset
            // afterwards would undo a handler set there.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);  // as a tool started from a shell
            Expected<std::unique_ptr<NewFile>> file = NewFile::Create(out.string(), c.unnamed);
            if (!file) _exit(2);
            for (int i = 0; i < 16; ++i) (*file)->Append(piece.data(), piece.size());
            char one = 1;
            // Sent after the last append, so the parent cannot stop the child before the file
            // exists and holds its data. The exit codes 2 and 3 tell a failed Create from a failed
            // write to the pipe.
            if (write(made[1], &one, 1) != 1) _exit(3);
            // pause returns when a handler has returned, so the loop goes back to waiting. The
            // child thus ends by a signal or not at all.
            for (;;) pause();
        }
        // The parent must give up its copy of the writing end. If the child died before it wrote,
        // read would otherwise wait for ever; now it returns 0 and the assertion fails.
        close(made[1]);
        char one = 0;
        ASSERT_EQ(read(made[0], &one, 1), 1);
        close(made[0]);
        // Counted while the child still waits, between its message and the signal. This shows that
        // a named file really was there to be removed, so the empty listing at the end means
        // something.
        size_t whileMade = Listing(out.parent_path()).size();
        kill(child, c.signal);
        int status = 0;
        pid_t ended = 0;
        // With WNOHANG waitpid gives 0 while the child runs. 500 rounds of 10 ms allow it about
        // five seconds, so a child that swallows the signal fails the test and does not hang it.
        for (int waited = 0; ended == 0 && waited < 500; ++waited) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) usleep(10000);
        }
        // SIGKILL cannot be ignored, so the second wait returns. It also collects the child, and
        // no process stays behind after the failure.
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the child outlived the signal";
        }
        ASSERT_EQ(ended, child);
        // The child has to die of the signal itself. A handler that removes the file and then
        // exits normally would fail here: whoever started the tool could no longer see that it was
        // interrupted.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(whileMade, c.unnamed ? 0u : 1u);  // the hidden file, where it has a name
        EXPECT_EQ(Listing(out.parent_path()), std::vector<std::string>{});
    }
}

// build reads the files straight into the database image on several threads: the setup file
// is the one made from the files read before, one by one.
TEST_F(CommandsTest, BuildMakesTheFileOfTheFilesReadFirst) {
    // Two ways to the same file: the build command, and the same steps by hand, which load the
    // manifest, read its files into memory and pack them. Equal bytes mean that the order in which
    // threads finish does not show in the result.
    ASSERT_EQ(Build(Demo, dir / "built.exe"), 0);
    std::vector<Diagnostic> diagnostics;
    Expected<Manifest> m = LoadManifest(Demo.string(), &diagnostics);
    ASSERT_TRUE(m) << m.Error().text;
    Progress quiet(false);
    // Fills in the contents that LoadManifest leaves unread, so it has to run before m->content
    // goes to MakeSetupFile.
    ASSERT_TRUE(ReadProductFiles(&*m, quiet));
    // Build sets no pack level, so the one named here must be the level BuildOptions starts with,
    // or the two files would differ.
    Expected<Bytes> made = MakeSetupFile(m->content, FakeSetupProgram(), PackLevel::Default, quiet);
    ASSERT_TRUE(made) << made.Error().text;
    EXPECT_EQ(ReadBytes(dir / "built.exe"), *made);
}

// A file is read into its place only as long as it was listed; else the error names it.
TEST_F(CommandsTest, ReadFileIntoTakesOnlyTheSizeListed) {
    // Five bytes on disk, which the cases list as 5, 4 and 6. The size is what a caller has set
    // aside for the file, so reading more would run into the next file's place and reading less
    // would leave a gap.
    WriteBytes(dir / "five", Raw("12345"));
    fs::create_directory(dir / "folder");
    const struct Case {
        const char* name;
        fs::path path;
        uint64_t size;
        const char* error;  // nullptr: read
    } cases[] = {
        {"as listed", dir / "five", 5, nullptr},
        {"grown since", dir / "five", 4, "it changed while the product was read (4 bytes, now 5)"},
        {"shrunk since", dir / "five", 6, "it changed while the product was read (6 bytes, now 5)"},
        {"a folder", dir / "folder", 0, "it is a folder"},
        {"gone", dir / "gone", 5, "No such file"},
    };
    for (const Case& c : cases) {
        // Larger than any size listed below and filled with 0xEE, so bytes written beyond the
        // file's place show. For the five-byte file the first five change and the last three must
        // stay 0xEE.
        Bytes into(8, 0xEE);
        Status read = ReadFileInto(c.path.string(), into.data(), c.size);
        if (!c.error) {
            ASSERT_TRUE(read) << c.name << ": " << read.Error().text;
            EXPECT_EQ(into, (Bytes{'1', '2', '3', '4', '5', 0xEE, 0xEE, 0xEE})) << c.name;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        // The kind is the same whether the file changed, is a folder or is gone; the text tells
        // them apart. The text must also hold the path, since a product may have many files.
        EXPECT_EQ(read.Error().kind, ErrorKind::Unreadable) << c.name;
        EXPECT_NE(read.Error().text.find(c.error), std::string::npos) << c.name << ": " << read.Error().text;
        EXPECT_NE(read.Error().text.find(c.path.string()), std::string::npos) << c.name;
    }
}

TEST_F(CommandsTest, BuildRefusesAndLeavesNothingBehind) {
    fs::path bad = dir / "bad.toml";
    // Holds a product name alone, so loading stops at the missing key 'welcome' and the setup
    // program's size plays no part in that case.
    std::ofstream(bad) << "product = \"P\"\n";
    struct Case {
        fs::path manifest;
        size_t setupSize;
        std::string message;
    };
    // One byte too few and one too many, on both sides of the exact length. The longer program
    // gets a question of its own, because passing a finished setup file as the setup program gives
    // just such a file.
    const Case cases[] = {
        {Demo, PayloadOffset - 1,
         "setup.exe: the setup program is " + std::to_string(PayloadOffset - 1) + " bytes long; it must be exactly " +
             std::to_string(PayloadOffset) + " bytes"},
        {Demo, PayloadOffset + 1, "is it a setup file that carries a payload already?"},
        {bad, PayloadOffset, "bad.toml: error: missing key 'welcome'"},
    };
    for (const Case& c : cases) {
        // Each case has its own program size, so the file is made anew. The old out.exe is put
        // back as well: it has to survive the refusal byte for byte, not merely exist.
        WriteBytes(setup, FakeSetupProgram(c.setupSize));
        WriteBytes(dir / "out.exe", Raw("old"));
        std::string err;
        EXPECT_EQ(Build(c.manifest, dir / "out.exe", &err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(dir / "out.exe"), Raw("old"));
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"bad.toml", "out.exe", "setup.exe"}));
    }
    // The setup program is never written over.
    WriteBytes(setup, FakeSetupProgram());
    // Here the output is the same path as the program being read. The build must fail before it
    // opens the output, as the unchanged bytes show.
    std::string err;
    EXPECT_EQ(Build(Demo, setup, &err), 1);
    EXPECT_EQ(ReadBytes(setup), FakeSetupProgram());
}

TEST_F(CommandsTest, InspectPrintsTheDatabase) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    std::ostringstream out, err;
    ASSERT_EQ(InspectCommand((dir / "demo.exe").string(), false, out, err), 0) << err.str();
    std::string text = out.str();
    // A raw string, so the doubled backslashes are really in the output: inspect prints quoted
    // texts escaped, and C:\Demo appears as "C:\\Demo". The total in the Files line is the sum of
    // the two sizes below it, 512 + 5 = 517.
    const std::string expected = R"(Window title:    "Demo Setup"
Product name:    "Demo"
Welcome text:    "This will install Demo."
Licence text:    204 bytes (a licence page is shown)
Allowed systems: any
Destination:     "C:\\Demo"
Files:           2 (517 bytes)
           512  "demo.exe"
             5  "doc\\readme.txt"
Shortcuts:       3
  group folder  "Demo" (in the Programs folder)
  group         "demo.exe"
  desktop       "demo.exe"
Registry:        3
  "HKEY_CURRENT_USER\\Software\\Demo"  "Path" = "<SetupPath>"
  "HKEY_LOCAL_MACHINE\\Software\\Classes\\.dem"  (default) = "Demo.Document"
  "HKEY_CURRENT_USER\\Software\\Demo\\Empty"  (key only)
Finish text:     "Demo is ready."
Restart:         no
Signature:       none
Brand:           unreadable (the setup program is not a Windows program)
)";
    // The first line is left out of the comparison because it tells the file's size, which moves
    // with the packing. The assertion makes sure there is a line end to cut at.
    ASSERT_NE(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(text.find('\n') + 1), expected);

    std::ostringstream json;
    ASSERT_EQ(InspectCommand((dir / "demo.exe").string(), true, json, err), 0);
    nlohmann::json j = nlohmann::json::parse(json.str());
    Bytes file = ReadBytes(dir / "demo.exe");
    EXPECT_EQ(j["file_size"], file.size());
    EXPECT_EQ(j["payload_size"], file.size() - PayloadOffset);
    // The unpacked size stands in four bytes, lowest first, where the payload begins. Only the
    // lower two are read here, so bytes 34 12 in hexadecimal give 0x1234, or 4660. This holds
    // while the demo's database stays below 65536 bytes.
    EXPECT_EQ(j["unpacked_size"], file[PayloadOffset] | file[PayloadOffset + 1] << 8);
    EXPECT_EQ(j["window_title"], "Demo Setup");
    EXPECT_EQ(j["product_name"], "Demo");
    EXPECT_EQ(j["welcome_text"], "This will install Demo.");
    // Looking backwards from position 0 can match only at the very start, so this asks whether the
    // licence begins with that line and its Windows line end.
    EXPECT_EQ(j["licence_text"].get<std::string>().rfind("Demo Licence Agreement\r\n", 0), 0u);
    EXPECT_EQ(j["systems"], nlohmann::json({"any"}));
    // The JSON library turns a list of pairs whose first parts are strings into an object, so this
    // is an object with the keys base and path. The expected values in the signature and brand
    // test are written the same way.
    EXPECT_EQ(j["destination"], nlohmann::json({{"base", nullptr}, {"path", "C:\\Demo"}}));
    // The digests of the Demo's own files, as sha256sum gives them.
    EXPECT_EQ(j["files"], nlohmann::json::parse(R"([
        {"path": "demo.exe", "size": 512, "sha256": "1b372a1dbad1653a3fab88b3f86bdd4df724461aa346c93c58b2a92bb3d2d965"},
        {"path": "doc\\readme.txt", "size": 5, "sha256": "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969"}])"));
    EXPECT_EQ(j["shortcuts"], nlohmann::json::parse(R"([{"kind": "group folder", "folder": "programs", "text": "Demo"},
                                                        {"kind": "shortcut", "folder": "group", "text": "demo.exe"},
                                                        {"kind": "shortcut", "folder": "desktop", "text": "demo.exe"}])"));
    EXPECT_EQ(j["registry"], nlohmann::json::parse(R"([
        {"root": "HKEY_CURRENT_USER", "key": "Software\\Demo", "value": "named", "name": "Path", "data": "<SetupPath>"},
        {"root": "HKEY_LOCAL_MACHINE", "key": "Software\\Classes\\.dem", "value": "default", "data": "Demo.Document"},
        {"root": "HKEY_CURRENT_USER", "key": "Software\\Demo\\Empty", "value": "none"}])"));
    EXPECT_EQ(j["finish_text"], "Demo is ready.");
    EXPECT_EQ(j["restart"], false);
    EXPECT_TRUE(j["signature"].is_null());
    EXPECT_TRUE(j["brand"].is_null());
    // Words from the stored form of the database, searched for as plain fragments in the whole
    // output. "spec" would thus also catch a longer key that contains it.
    for (const char* internal : {"spec", "os_support_flags", "reboot_flag"})
        EXPECT_EQ(json.str().find(internal), std::string::npos) << internal;
    // The checks above name these 16 keys one by one. A key added to the JSON for every setup file
    // fails here until it is checked as well.
    EXPECT_EQ(j.size(), 16u);
}

// A setup file whose program carries no payload-offset record, one built before the record
// existed, has its payload behind the PayloadOffsetWithoutRecord bytes its program was padded to.
TEST_F(CommandsTest, InspectReadsASetupFileBuiltBeforeTheRecord) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    Bytes file = ReadBytes(dir / "demo.exe");
    // The filler is one repeated byte and so holds no payload-offset record. The payload is then
    // taken over unchanged from the new file: what differs is the program in front of it and the
    // place where it begins.
    Bytes older(PayloadOffsetWithoutRecord, 0x90);
    older.insert(older.end(), file.begin() + PayloadOffset, file.end());
    WriteBytes(dir / "older.exe", older);
    std::ostringstream olderOut, out, err;
    ASSERT_EQ(InspectCommand((dir / "older.exe").string(), false, olderOut, err), 0) << err.str();
    ASSERT_EQ(InspectCommand((dir / "demo.exe").string(), false, out, err), 0) << err.str();
    // The same database behind the first line, which tells the file's size.
    EXPECT_EQ(olderOut.str().substr(olderOut.str().find('\n')), out.str().substr(out.str().find('\n')));
}

// A small product whose one file, or whose group, has the given name.
Bytes WithFile(const std::string& path) {
    DatabaseContent c;
    c.osSupportFlags[0] = 1;
    c.productName = "P";
    c.destinationSpec = "XC:\\P";
    // The path goes into the image as given. Tests can therefore store one that leads out of the
    // install folder and see the reading side refuse it.
    c.files.push_back({path, Raw("abc")});
    c.finishText = "Done";
    return WriteDatabaseImage(c);
}
// A small product with one shortcut and one value, and a block of their details.
Bytes WithBlock(uint8_t tag, const Bytes& block) {
    DatabaseContent c;
    c.osSupportFlags[0] = 1;
    c.productName = "P";
    c.destinationSpec = "XC:\\P";
    c.files.push_back({"a.txt", Raw("abc")});
    c.shortcuts.push_back({ShortcutDesktop, "a.txt"});
    // 0x80000001 is the Windows constant for HKEY_CURRENT_USER. With one shortcut and one value in
    // the image, number 0 is the single valid number a block of details can give for either.
    c.registry.push_back({0x80000001u, "S", ValueNamed, "V", ""});
    c.finishText = "Done";
    // Stored as raw bytes under the tag, without a check that they fit the records above. That
    // lets a test pair a whole image with details that do not belong to it.
    c.extensions[tag] = block;
    return WriteDatabaseImage(c);
}
Bytes WithGroup(const std::string& group) {
    DatabaseContent c;
    c.osSupportFlags[0] = 1;
    c.productName = "P";
    c.destinationSpec = "XC:\\P";
    c.files.push_back({"a.txt", Raw("abc")});
    // The group name is stored as given, for the same reason as the path in WithFile.
    c.shortcuts.push_back({ShortcutGroup, group});
    c.finishText = "Done";
    return WriteDatabaseImage(c);
}

TEST_F(CommandsTest, DamagedAndForeignFilesGetAClearError) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    Bytes good = ReadBytes(dir / "demo.exe");
    // The cases below cut this image at three places: keeping 30 bytes ends it inside the file
    // list, dropping the last 8 inside the registry list, and dropping the last 3 inside the
    // finish text. A change to the length of a text here moves those places, and the messages
    // expected may change with them.
    Bytes image = WriteDatabaseImage([] {
        DatabaseContent c;
        c.osSupportFlags[0] = 1;
        c.productName = "P";
        c.destinationSpec = "XC:\\P";
        c.files.push_back({"a.txt", Raw("abc")});
        c.registry.push_back({0x80000001u, "Software\\P", ValueNamed, "n", "data"});
        c.finishText = "Done";
        return c;
    }());
    // Laid out field by field and not through WriteDatabaseImage. No file record stands between
    // the destination and the finish text, which is what the empty file list case needs.
    Bytes noFiles = Join({Bytes(10, 0), Str("T"), Str("P"), Str("W"), Str(""), Str("XC:\\P"), {0, 0}, Str("Done"), {0}});
    struct Case {
        fs::path file;
        std::string message;
    };
    // The functions inside the table are called where they stand, so each writes its file while
    // the table is built. All files exist before the loop starts, and they need different names.
    const Case cases[] = {
        {dir / "missing.exe", "cannot read"},
        // Files of another kind: no payload offset record, and nothing behind the old offset.
        {[&] {
             WriteBytes(dir / "other.exe", Join({Raw("MZ"), Bytes(PayloadOffsetWithoutRecord + 4000, 0x5A)}));
             return dir / "other.exe";
         }(),
         "other.exe: not a Tarvex setup file (its program has no payload offset record, and no setup database follows it"},
        {[&] {
             WriteBytes(dir / "notes.txt", Raw("just some text\n"));
             return dir / "notes.txt";
         }(),
         "notes.txt: not a Tarvex setup file"},
        {setup, "no setup database: the file is " + std::to_string(PayloadOffset) +
                    " bytes long, and a setup file's payload begins at byte " + std::to_string(PayloadOffset)},
        {[&] {
             // Three bytes behind the program, one short of the four that hold the unpacked size.
             WriteBytes(dir / "short.exe", Join({FakeSetupProgram(), {1, 0, 0}}));
             return dir / "short.exe";
         }(),
         "the payload is 3 bytes long, too short to hold the database's size"},
        {[&] {
             // Twenty bytes are more than the four of a CRC-32, so the cut takes part of the
             // stream as well as the check behind it, and decoding itself stops.
             WriteBytes(dir / "cut.exe", Bytes(good.begin(), good.end() - 20));
             return dir / "cut.exe";
         }(),
         "the packed stream is damaged: decoding stopped after"},
        {[&] {
             // One changed bit in a copy of the good file. Decoding alone would accept it, so this
             // is the case that needs the stored check.
             Bytes flipped = good;
             flipped[PayloadOffset + 4] ^= 1;  // the stream's first literal: it still decodes
             WriteBytes(dir / "flipped.exe", flipped);
             return dir / "flipped.exe";
         }(),
         "it decodes, but not into the database whose check (CRC-32) is stored behind it"},
        {SetupWithImage(Bytes(image.begin(), image.begin() + 30), "lists.exe"), "the file list runs past the image's end"},
        {SetupWithImage(Bytes(image.begin(), image.end() - 8), "registry.exe"), "the registry list runs past the image's end"},
        {SetupWithImage(Bytes(image.begin(), image.end() - 3), "tail.exe"), "the finish text runs past the image's end"},
        {SetupWithImage(noFiles, "nofiles.exe"), "its file list is empty"},
        // Paths and group names that would take the install run outside the install folder.
        {SetupWithImage(WithFile("C:\\x.txt"), "drive.exe"), "the file path \"C:\\\\x.txt\" leaves the install folder"},
        {SetupWithImage(WithFile("\\x.txt"), "root.exe"), "the file path \"\\\\x.txt\" leaves the install folder"},
        {SetupWithImage(WithFile("a\\..\\..\\x.txt"), "up.exe"), "leaves the install folder"},
        {SetupWithImage(WithGroup("a\\\\b"), "group.exe"), "the group name \"a\\\\\\\\b\" is no folder below the Programs folder"},
        {SetupWithImage(WithGroup("a\\.."), "groupup.exe"), "the group name \"a\\\\..\" is no folder below the Programs folder"},
        {SetupWithImage(WithBlock(DatabaseShortcutDetails, WriteShortcutDetails({{1, "a", "", "", "", "a.txt", 0}})),
                        "details.exe"),
         "its shortcut details do not read whole"},
        {SetupWithImage(WithBlock(DatabaseValueTypes, WriteValueTypes({{0, ValueDword, {1}}})), "types.exe"),
         "its value types do not read whole"},
        // The extension area as the writer's reader takes it: every block whole, none tagged 0.
        {SetupWithImage([&] {
             // The block announces seven bytes, the length of "unknown", and after the cut six are
             // left. Its tag is none that the other cases use, so the length is what must be
             // checked, whatever the tag means.
             Bytes cut = WithBlock(200, Raw("unknown"));
             cut.pop_back();
             return cut;
         }(), "areacut.exe"),
         "its extension area is cut short"},
        {SetupWithImage(Join({WithBlock(200, Raw("unknown")), Bytes(5, 0)}), "zeros.exe"),
         "its extension area is cut short"},
    };
    // inspect in both forms and extract must all give the same message for a file, so a new kind
    // of damage has to be caught where they all pass, not in one command.
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            std::ostringstream out, err;
            EXPECT_EQ(InspectCommand(c.file.string(), json, out, err), 1);
            EXPECT_NE(err.str().find(c.message), std::string::npos) << c.file << ": " << err.str();
        }
        std::ostringstream out, err;
        EXPECT_EQ(ExtractCommand(c.file.string(), (dir / "x").string(), false, out, err), 1);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

// inspect shows the run target, in text and in JSON, and nothing for a setup file without one.
TEST_F(CommandsTest, InspectShowsTheRunTarget) {
    for (const std::string run : {"bin\\app.exe", ""}) {
        SCOPED_TRACE(run);
        DatabaseContent c = SmallDemoContent();
        // The file list is replaced so that the run target names a file the product really holds.
        c.files = {{"bin\\app.exe", Raw("MZ")}};
        c.runTarget = run;
        std::string path = SetupWithImage(WriteDatabaseImage(c), run.empty() ? "norun.exe" : "run.exe").string();
        std::string text;
        nlohmann::json j;
        InspectBothWays(path, &text, &j);
        // Without a run target the line and the JSON key are absent altogether. The signature is
        // handled otherwise: without one, inspect still prints "none" and gives null.
        if (run.empty()) {
            EXPECT_EQ(text.find("Run at the end"), std::string::npos);
            EXPECT_FALSE(j.contains("run"));
        } else {
            // Quoted and escaped as inspect shows every text.
            EXPECT_NE(text.find("Run at the end:  \"bin\\\\app.exe\"\n"), std::string::npos) << text;
            EXPECT_EQ(j["run"], "bin\\app.exe");
        }
    }
}

// The product's identity: the version and downgrade rule behind the run target and the values
// that the records write into the removal entry, by the manifest keys that gave them.
TEST_F(CommandsTest, InspectShowsTheIdentity) {
    DatabaseContent c = SmallDemoContent();
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";
    // The root 0x80000002 is HKEY_LOCAL_MACHINE. URL and icon have no field of their own here:
    // inspect has to find them among the registry records under the product's Uninstall key, by
    // the value names Windows uses there.
    c.registry = {{0x80000002u, key, ValueNamed, "DisplayVersion", "2.1"},
                  {0x80000002u, key, ValueNamed, "URLInfoAbout", "http://u"},
                  {0x80000002u, key, ValueNamed, "DisplayIcon", "<SetupPath>\\demo.exe"}};
    c.version = "2.1";
    c.refuseDowngrade = true;
    std::string path = SetupWithImage(WriteDatabaseImage(c), "identity.exe").string();
    std::string text;
    nlohmann::json j;
    InspectBothWays(path, &text, &j);
    // Compared from "Version:" to the end of the output, so the order of the lines counts and an
    // extra line fails too. The icon appears twice: as stored, with <SetupPath> in front, and
    // further up as the bare "demo.exe" that a manifest would name.
    EXPECT_EQ(text.substr(text.find("Version:")),
              "Version:         \"2.1\"\n"
              "URL:             \"http://u\"\n"
              "Icon:            \"demo.exe\"\n"
              "Downgrade:       refused (an older version does not install over a newer one)\n"
              "Removal entry:   \"HKEY_LOCAL_MACHINE\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Demo\"\n"
              "  \"DisplayVersion\" = \"2.1\"\n"
              "  \"URLInfoAbout\" = \"http://u\"\n"
              "  \"DisplayIcon\" = \"<SetupPath>\\\\demo.exe\"\n"
              "  and, from setup.exe: DisplayName, UninstallString, QuietUninstallString, EstimatedSize, "
              "NoModify, NoRepair\n"
              "Signature:       none\n"
              "Brand:           unreadable (the setup program is not a Windows program)\n");
    EXPECT_EQ(j["version"], "2.1");
    EXPECT_EQ(j["url"], "http://u");
    EXPECT_EQ(j["icon"], "demo.exe");
    // No record gives a publisher or a help address. The keys are present with null, so a reader
    // of the JSON need not ask first whether they exist.
    EXPECT_TRUE(j["publisher"].is_null());
    EXPECT_TRUE(j["help_url"].is_null());
    // The JSON uses the sense of the manifest key, the opposite of the stored flag:
    // refuseDowngrade true becomes allow_downgrade false.
    EXPECT_EQ(j["allow_downgrade"], false);
    EXPECT_EQ(j["removal_entry"]["key"], key);
    EXPECT_EQ(j["removal_entry"]["values"]["DisplayIcon"], "<SetupPath>\\demo.exe");
}

// A shortcut's details under its record, a typed value's type and data in place of its text.
TEST_F(CommandsTest, InspectShowsShortcutDetailsAndTypedValues) {
    DatabaseContent c = SmallDemoContent();
    c.shortcuts = {{ShortcutGroup, "Example Soft\\Llama Kit"}, {ShortcutPrograms, "demo.exe"}, {ShortcutDesktop, "demo.exe"}};
    // The first number picks the shortcut, counted from 0, so these details belong to the second
    // one. The texts that follow are name, arguments, working folder, description and icon file,
    // and the last number is the icon's index.
    c.extensions[DatabaseShortcutDetails] = WriteShortcutDetails({{1, "Llama Kit", "--fast", "", "Runs it", "demo.exe", 1}});
    c.registry = {{0x80000001u, "S", ValueNamed, "D", ""},     {0x80000001u, "S", ValueNamed, "E", "<SetupPath>\\bin"},
                  {0x80000001u, "S", ValueNamed, "M", ""},     {0x80000001u, "S", ValueDefault, "", ""},
                  {0x80000001u, "S", ValueNamed, "T", "text"}, {0x80000001u, "S", ValueNamed, "Q", ""}};
    // The first number in each entry is the place of the value in c.registry, counted from 0.
    // Number 4 has no entry, so "T" stays plain text. Numbers are stored lowest byte first: 4, 0,
    // 0, 0 is the dword 4. The text list is given with its length of 5, because a string made from
    // the literal alone would end at the first zero byte.
    c.extensions[DatabaseValueTypes] = WriteValueTypes({{0, ValueDword, {4, 0, 0, 0}},
                                                        {1, ValueExpandText, {}},
                                                        {2, ValueTextList, Raw(std::string("a\0b\0\0", 5))},
                                                        {3, ValueBinary, {0x00, 0xFF}},
                                                        {5, ValueQword, {1, 0, 0, 0, 0, 0, 0, 1}}});
    std::string path = SetupWithImage(WriteDatabaseImage(c), "details.exe").string();
    std::string text;
    nlohmann::json j;
    InspectBothWays(path, &text, &j);
    // The second argument of substr is a length, so this takes the text from "Shortcuts:" up to
    // "Finish text:". An empty working folder is spelled out as the install folder here, while the
    // JSON below keeps the empty text.
    EXPECT_EQ(text.substr(text.find("Shortcuts:"), text.find("Finish text:") - text.find("Shortcuts:")),
              "Shortcuts:       3\n"
              "  group folder  \"Example Soft\\\\Llama Kit\" (in the Programs folder)\n"
              "  group         \"demo.exe\"\n"
              "                name \"Llama Kit\", arguments \"--fast\", working folder (the install folder), icon "
              "\"demo.exe\" #1, description \"Runs it\"\n"
              "  desktop       \"demo.exe\"\n"
              "Registry:        6\n"
              "  \"HKEY_CURRENT_USER\\\\S\"  \"D\" = dword 4\n"
              "  \"HKEY_CURRENT_USER\\\\S\"  \"E\" = expand_sz \"<SetupPath>\\\\bin\"\n"
              "  \"HKEY_CURRENT_USER\\\\S\"  \"M\" = multi_sz [\"a\", \"b\"]\n"
              "  \"HKEY_CURRENT_USER\\\\S\"  (default) = binary 00 ff\n"
              "  \"HKEY_CURRENT_USER\\\\S\"  \"T\" = \"text\"\n"
              "  \"HKEY_CURRENT_USER\\\\S\"  \"Q\" = qword 72057594037927937\n");
    EXPECT_EQ(j["shortcuts"][1]["name"], "Llama Kit");
    EXPECT_EQ(j["shortcuts"][1]["arguments"], "--fast");
    EXPECT_EQ(j["shortcuts"][1]["working_folder"], "");
    EXPECT_EQ(j["shortcuts"][1]["icon"], "demo.exe");
    EXPECT_EQ(j["shortcuts"][1]["icon_index"], 1);
    EXPECT_EQ(j["shortcuts"][1]["description"], "Runs it");
    // A shortcut without details has none of the extra keys, not keys with empty texts.
    EXPECT_FALSE(j["shortcuts"][2].contains("name"));
    EXPECT_EQ(j["registry"][0]["type"], "dword");
    EXPECT_EQ(j["registry"][0]["data"], 4);
    EXPECT_EQ(j["registry"][1]["type"], "expand_sz");
    EXPECT_EQ(j["registry"][1]["data"], "<SetupPath>\\bin");
    EXPECT_EQ(j["registry"][2]["data"], nlohmann::json::array({"a", "b"}));
    EXPECT_EQ(j["registry"][3]["data"], "00 ff");
    EXPECT_FALSE(j["registry"][4].contains("type"));
    // The bytes 1, 0, 0, 0, 0, 0, 0, 1 are 1 + 2^56 = 72057594037927937. A double holds whole
    // numbers exactly only up to 2^53, so the value must be carried as an integer all the way to
    // the JSON.
    EXPECT_EQ(j["registry"][5]["data"], 72057594037927937ull);
}

TEST_F(CommandsTest, ExtractWritesTheFiles) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    std::ostringstream out, err;
    // The target folder does not exist yet; extract makes it, and the doc folder below it.
    ASSERT_EQ(ExtractCommand((dir / "demo.exe").string(), (dir / "out").string(), false, out, err), 0) << err.str();
    fs::path src = Demo.parent_path();
    EXPECT_EQ(ReadBytes(dir / "out" / "demo.exe"), ReadBytes(src / "demo.exe"));
    EXPECT_EQ(ReadBytes(dir / "out" / "doc" / "readme.txt"), Raw("Hello"));
    EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"demo.exe", "doc", "doc/readme.txt"}));
}

TEST(ExtractPath, RefusesPathsThatLeaveTheFolder) {
    // Stored names use backslashes and Windows-1252, and the result has slashes and UTF-8: the
    // byte E9 becomes C3 A9. The last pair marks the limit of the rule about dots: "..a" and "b.."
    // are ordinary names, since only a part that is exactly ".." leads upwards.
    const std::pair<const char*, const char*> good[] = {
        {"a.txt", "a.txt"}, {"doc\\readme.txt", "doc/readme.txt"}, {"caf\xE9", "caf\xC3\xA9"}, {"..a\\b..", "..a/b.."},
    };
    for (const auto& c : good) {
        Expected<std::string> host = ExtractPath(c.first);
        ASSERT_TRUE(host) << c.first << ": " << host.Error().text;
        EXPECT_EQ(*host, c.second);
    }
    // Both kinds of slash separate parts, so each way of writing a path meets the same rules.
    // "C:x" is refused even without a backslash, as Windows takes it relative to the current
    // folder of that drive. The texts are compared whole, not as fragments.
    const std::pair<const char*, const char*> bad[] = {
        {"", "it is empty"},
        {"\\etc\\passwd", "it is absolute"},
        {"/etc/passwd", "it is absolute"},
        {"C:\\x", "it names a drive or a stream"},
        {"C:x", "it names a drive or a stream"},
        {"..\\x", "it holds a '..' part"},
        {"a\\..\\..\\x", "it holds a '..' part"},
        {"a/../../x", "it holds a '..' part"},
        {"a\\.\\x", "it holds a '.' part"},
        {"a\\\\x", "it holds an empty name"},
        {"a\\", "it holds an empty name"},
        {"a\x01", "it holds a control character"},
    };
    for (const auto& c : bad) {
        Expected<std::string> host = ExtractPath(c.first);
        ASSERT_FALSE(host) << c.first;
        EXPECT_EQ(host.Error().kind, ErrorKind::UnsafePath) << c.first;
        EXPECT_EQ(host.Error().text, c.second) << c.first;
    }
}

TEST_F(CommandsTest, ExtractRefusesBeforeWritingAnything) {
    DatabaseContent c;
    c.productName = "P";
    c.destinationSpec = "XC:\\P";
    // The harmless file comes first in the list. Were paths checked one at a time during writing,
    // good.txt would already be there when the second is refused; the missing folder below shows
    // that the list is checked beforehand.
    c.files.push_back({"good.txt", Raw("g")});
    c.files.push_back({"..\\evil.txt", Raw("e")});
    c.finishText = "Done";
    fs::path file = SetupWithImage(WriteDatabaseImage(c), "evil.exe");
    std::ostringstream out, err;
    EXPECT_EQ(ExtractCommand(file.string(), (dir / "out").string(), false, out, err), 1);
    EXPECT_NE(err.str().find("the database is damaged: the file path \"..\\\\evil.txt\" leaves the install folder"),
              std::string::npos)
        << err.str();
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));

    // A link already in the target folder is not followed out of it.
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    fs::create_directories(dir / "out2");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out2" / "doc");
    EXPECT_EQ(ExtractCommand((dir / "demo.exe").string(), (dir / "out2").string(), false, out, err), 1);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// An Uninstall.exe as the install run leaves it: the uninstaller's program, then the log.
Bytes UninstallerWithLog(bool cut, size_t programSize = UninstallerImageSize) {
    const Bytes& log = DemoProductLog();
    Bytes file(programSize, 0x5A);
    // Stamped while the file holds nothing but the program, so the headers describe a program of
    // exactly programSize bytes. The log follows right behind, which is where the reader looks for
    // it.
    StampProgramHeaders(file);
    // A cut log lacks its last eight bytes.
    file.insert(file.end(), log.begin(), log.end() - (cut ? 8 : 0));
    return file;
}

TEST_F(CommandsTest, LogPrintsTheUninstallLog) {
    // The log begins where the program's headers say it ends: behind today's uninstaller and
    // behind the 6656 bytes of every earlier one alike.
    for (size_t programSize : {size_t(UninstallerImageSize), size_t(6656)}) {
        WriteBytes(dir / "Uninstall.exe", UninstallerWithLog(false, programSize));
        std::ostringstream out, err;
        ASSERT_EQ(LogCommand((dir / "Uninstall.exe").string(), false, out, err), 0) << err.str();
        EXPECT_EQ(out.str(), DemoLogText("opened")) << programSize;
    }
    std::ostringstream err;
    // Reads the file that the last round of the loop left, the one with the 6656-byte program.
    std::ostringstream json;
    ASSERT_EQ(LogCommand((dir / "Uninstall.exe").string(), true, json, err), 0);
    // Both sides are parsed before they are compared, so spacing and the order of keys do not
    // matter, but a missing or an additional key does.
    EXPECT_EQ(nlohmann::json::parse(json.str()), nlohmann::json::parse(R"({
        "product_name": "Demo",
        "install_folder": "C:\\Demo",
        "files": ["demo.exe", "doc\\readme.txt"],
        "group_folder": "C:\\WINDOWS\\Start Menu\\Programs\\Demo",
        "links": ["C:\\WINDOWS\\Start Menu\\Programs\\Demo\\demo.lnk", "C:\\WINDOWS\\Desktop\\demo.lnk"],
        "registry": [
            {"key": "created", "root": "HKEY_CURRENT_USER", "path": "Software\\Demo", "value": "named", "name": "Path"},
            {"key": "opened", "root": "HKEY_LOCAL_MACHINE", "path": "Software\\Classes\\.dem", "value": "default"},
            {"key": "created", "root": "HKEY_CURRENT_USER", "path": "Software\\Demo\\Empty", "value": "none"}],
        "complete": true})"));

    // A cut log: what could be read is shown, and the command fails.
    WriteBytes(dir / "cut.exe", UninstallerWithLog(true));
    std::ostringstream cutOut, cutErr;
    EXPECT_EQ(LogCommand((dir / "cut.exe").string(), false, cutOut, cutErr), 1);
    // The second registry record lies before the cut and still has to be listed, although the
    // command as a whole fails.
    EXPECT_NE(cutOut.str().find("opened   HKEY_LOCAL_MACHINE"), std::string::npos);
    EXPECT_NE(cutErr.str().find("the uninstall log is cut or damaged"), std::string::npos) << cutErr.str();

    // A program with nothing behind it, which is reported as a file without a log and not as a
    // damaged log.
    WriteBytes(dir / "bare.exe", UninstallerProgram());
    std::ostringstream bareOut, bareErr;
    EXPECT_EQ(LogCommand((dir / "bare.exe").string(), false, bareOut, bareErr), 1);
    EXPECT_NE(bareErr.str().find("no uninstall log: the file is " + std::to_string(UninstallerImageSize) +
                                 " bytes long, and its program ends there"),
              std::string::npos)
        << bareErr.str();
}

TEST_F(CommandsTest, PackAndUnpackRoundTrip) {
    uint32_t seed = 1;
    // A small generator with a fixed seed: the data look random but are the same in each run, so a
    // failure can be repeated. It wraps at 32 bits and gives bits 16 to 23. The first seed becomes
    // 1103527590, whose upper half is 0x41C6, so the first byte is 0xC6.
    auto random = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    // The smallest sizes, the sizes around 256 where a length outgrows one byte, and 70001, which
    // outgrows two.
    for (size_t size : {1u, 2u, 3u, 4u, 255u, 256u, 257u, 4096u, 70001u}) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes data(size);
            // Zeros, a run that repeats every seven bytes, and noise: data that pack very well,
            // data that pack by repetition, and data with hardly anything to gain.
            for (size_t i = 0; i < size; ++i) data[i] = kind == 0 ? 0 : kind == 1 ? uint8_t(i % 7) : random();
            WriteBytes(dir / "in", data);
            std::ostringstream err;
            for (PackLevel level : {PackLevel::Fast, PackLevel::Default}) {
                ASSERT_EQ(PackCommand((dir / "in").string(), (dir / "packed").string(), level, err), 0) << err.str();
                Bytes packed = ReadBytes(dir / "packed");
                ASSERT_GE(packed.size(), 4u);
                // The payload begins with the unpacked size, lowest byte first. For 70001, or
                // 0x11171, these are the bytes 71 11 01 00.
                EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), U32(uint32_t(size)));
                // unpack is not told the level. Streams of both levels must decode in the same
                // way.
                ASSERT_EQ(UnpackCommand((dir / "packed").string(), (dir / "out").string(), err), 0) << err.str();
                EXPECT_EQ(ReadBytes(dir / "out"), data) << size << " " << kind;
            }
        }
    }
}

TEST_F(CommandsTest, UnpackFillsWhatTheStreamLeavesWithZeros) {
    // The header promises ten bytes, while the stream behind it ends after the single byte 0x41.
    // The other nine are filled with zeros. That counts as success, with a remark on the error
    // output, in contrast to a stream that breaks off before its end.
    WriteBytes(dir / "in", Join({U32(10), {0x41, 0xC0, 0x00}}));
    std::ostringstream err;
    ASSERT_EQ(UnpackCommand((dir / "in").string(), (dir / "out").string(), err), 0);
    EXPECT_EQ(ReadBytes(dir / "out"), Join({{0x41}, Bytes(9, 0)}));
    EXPECT_NE(err.str().find("the stream ended after 1 of 10 bytes"), std::string::npos) << err.str();
}

TEST_F(CommandsTest, PackAndUnpackRefuseBadInput) {
    Bytes data(1000);
    // Squares kept to eight bits: 0, 1, 4, 9 and so on up to 225, then 0 again for 16 times 16.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * i);
    Bytes payload = PackPayload(data.data(), data.size());
    struct Case {
        Bytes in;
        bool pack;
        std::string message;
    };
    // The last row keeps the stream of 1000 bytes but announces one, so decoding would run past
    // the space set aside and has to be stopped. The row with one byte missing covers the
    // opposite, a stream that ends too soon.
    const Case cases[] = {
        {{}, true, "the file is empty; a packed stream holds one byte or more"},
        {{5, 0, 0}, false, "too short to hold the database's size"},
        {Bytes(payload.begin(), payload.end() - 1), false, "the packed stream is damaged"},
        {Join({U32(10), {0x41, 0x00}}), false, "the packed stream is damaged"},
        {Join({U32(1), Bytes(payload.begin() + 4, payload.end())}), false, "the packed stream is damaged"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / "in", c.in);
        std::ostringstream err;
        int rc = c.pack ? PackCommand((dir / "in").string(), (dir / "out").string(), PackLevel::Default, err)
                        : UnpackCommand((dir / "in").string(), (dir / "out").string(), err);
        EXPECT_EQ(rc, 1);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // No case may create the output, so it is also absent when the next round begins and need
        // not be cleared in between.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// An extract folder with traps planted in it: a hard link to a file outside it where a product
// file goes, and a symbolic link to another. Both are replaced; neither outside file changes.
TEST_F(CommandsTest, ExtractNeverWritesThroughALink) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    fs::path out = dir / "out";
    fs::create_directories(out / "doc");
    WriteBytes(dir / "victim", Raw("victim"));
    WriteBytes(dir / "other", Raw("other"));
    // Now two names share one file. Opening out/demo.exe and writing into it would change victim
    // as well.
    fs::create_hard_link(dir / "victim", out / "demo.exe");
    fs::create_symlink(dir / "other", out / "doc" / "readme.txt");
    std::ostringstream so, se;
    // Told to go ahead with true, since the folder already holds the two links.
    ASSERT_EQ(ExtractCommand((dir / "demo.exe").string(), out.string(), true, so, se), 0) << se.str();
    EXPECT_EQ(ReadBytes(dir / "victim"), Raw("victim"));
    EXPECT_EQ(ReadBytes(dir / "other"), Raw("other"));
    // Down from two names to one: out/demo.exe is a new file that took over the name. Equal
    // contents of victim alone would not show that the link had been parted.
    EXPECT_EQ(fs::hard_link_count(dir / "victim"), 1u);
    EXPECT_FALSE(fs::is_symlink(out / "doc" / "readme.txt"));
    fs::path src = Demo.parent_path();
    EXPECT_EQ(ReadBytes(out / "demo.exe"), ReadBytes(src / "demo.exe"));
    EXPECT_EQ(ReadBytes(out / "doc" / "readme.txt"), ReadBytes(src / "doc" / "readme.txt"));
}

// check reports what build would refuse, from the manifest to the output's folder, and
// writes nothing; build refuses a missing output folder before it reads a file.
TEST_F(CommandsTest, CheckFindsWhatBuildWouldRefuse) {
    fs::path branded = dir / "branded.toml";
    // The splash names the manifest of the demo, a file that exists and can be read but is no
    // picture. The case therefore fails on the file's contents and not on its absence.
    std::ofstream(branded) << "product = \"P\"\nwelcome = \"W\"\nfinish = \"Done\"\n[destination]\npath = 'C:\\P'\n"
                              "[[files]]\nsource = '" << Demo.string() << "'\n[brand]\nsplash = '" << Demo.string() << "'\n";
    WriteBytes(dir / "short.exe", FakeSetupProgram(PayloadOffset - 512));
    // The brand goes into the program's resources, so the branded case uses this stand-alone
    // program image instead of the patterned bytes in setup.exe.
    WriteBytes(dir / "program.exe", fake_program::FakeProgram());
    struct Case {
        fs::path manifest;
        fs::path output;
        fs::path setupProgram;
        std::vector<ManifestOverride> overrides;
        std::string message;  // "" when it builds
    };
    const std::string d = dir.string();
    const Case cases[] = {
        {Demo, dir / "demo.exe", setup, {}, ""},
        {Demo, dir / "demo.exe", setup, {{"publisher", "Example Soft"}}, ""},
        {Demo, dir / "nowhere" / "demo.exe", setup, {}, "the output folder '" + d + "/nowhere' does not exist"},
        {Demo, dir, setup, {}, "the output '" + d + "' is a folder"},
        {Demo, dir / "demo.exe", dir / "short.exe", {}, d + "/short.exe: the setup program is " + std::to_string(PayloadOffset - 512) + " bytes long"},
        {Demo, dir / "demo.exe", dir / "none.exe", {}, "no setup program: "},
        {Demo, dir / "demo.exe", setup, {{"version", "two"}}, "--set: error: version: 'two' is not 1 to 4 numbers"},
        {branded, dir / "demo.exe", dir / "program.exe", {}, "tarvex.toml': not a PNG or BMP picture"},
    };
    // The same options go to check and then to build. Both have to agree in exit code and message,
    // so a rule added to one alone shows up here.
    for (const Case& c : cases) {
        BuildOptions o;
        o.manifest = c.manifest.string();
        o.output = c.output.string();
        o.setupProgram = c.setupProgram.string();
        o.overrides = c.overrides;
        std::ostringstream so, se;
        int rc = CheckCommand(o, so, se);
        EXPECT_EQ(rc, c.message.empty() ? 0 : 1) << c.message << se.str();
        std::ostringstream bo, be;
        if (c.message.empty()) {
            EXPECT_NE(so.str().find(": builds " + c.output.string() + " (2 files, "), std::string::npos) << so.str();
            // check must not have made the output. build then makes it, and it is removed again,
            // so that the file of one case cannot fail this test in the next.
            EXPECT_FALSE(fs::exists(c.output));
            EXPECT_EQ(BuildCommand(o, bo, be), 0) << be.str();
            fs::remove(c.output);
        } else {
            EXPECT_NE(se.str().find(c.message), std::string::npos) << se.str();
            // build stops at the same place, with the same words, and writes nothing.
            EXPECT_EQ(BuildCommand(o, bo, be), 1);
            EXPECT_NE(be.str().find(c.message), std::string::npos) << be.str();
            // Asks for a regular file, not for existence, because in one case the output is the
            // temporary folder itself.
            EXPECT_FALSE(fs::is_regular_file(c.output));
        }
    }
    // The override reached the build.
    BuildOptions o;
    o.manifest = Demo.string();
    o.output = (dir / "v.exe").string();
    o.setupProgram = setup.string();
    // Replaces the product name that the manifest gives, and the JSON read back from the built
    // file has to show it.
    o.overrides = {{"product", "Llama Kit"}};
    std::ostringstream so, se;
    ASSERT_EQ(BuildCommand(o, so, se), 0) << se.str();
    std::ostringstream io, ie;
    ASSERT_EQ(InspectCommand(o.output, true, io, ie), 0) << ie.str();
    EXPECT_EQ(nlohmann::json::parse(io.str())["product_name"], "Llama Kit");
}

// init writes a manifest that checks and builds as it stands: the folder's files, the product
// named after the folder, a shortcut to its first program; it never overwrites a file.
TEST_F(CommandsTest, InitWritesAManifestThatBuilds) {
    fs::path product = dir / "Llama Kit";
    fs::create_directories(product / "bin");
    // Two programs, so that the choice matters: bin\llama.exe comes before zebra.exe in the sorted
    // list and gets the shortcut, although it lies in a subfolder.
    WriteBytes(product / "bin" / "llama.exe", Raw("MZ llama"));
    WriteBytes(product / "zebra.exe", Raw("MZ zebra"));
    WriteBytes(product / "readme.txt", Raw("read me"));
    fs::create_directories(dir / "empty");
    struct Case {
        fs::path manifest;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {dir / "kit.toml", {"bin\\llama.exe", "readme.txt", "zebra.exe"}},
        // In the folder itself: the manifest is left out of the product.
        {product / "tarvex.toml", {"bin\\llama.exe", "readme.txt", "zebra.exe"}},
    };
    for (const Case& c : cases) {
        std::ostringstream so, se;
        ASSERT_EQ(InitCommand(product.string(), c.manifest.string(), so, se), 0) << se.str();
        std::vector<Diagnostic> diagnostics;
        Expected<Manifest> m = LoadManifest(c.manifest.string(), &diagnostics);
        ASSERT_TRUE(m) << (diagnostics.empty() ? "" : diagnostics[0].Text());
        // Not even a warning: the manifest init writes has to be one that the loader accepts
        // without remark.
        EXPECT_TRUE(diagnostics.empty());
        EXPECT_EQ(m->content.productName, "Llama Kit");
        std::vector<std::string> files;
        for (const ManifestFile& f : m->files) files.push_back(f.path);
        EXPECT_EQ(files, c.files);
        // The shortcut to the program is the second of the two records, so its index is 1.
        ASSERT_EQ(m->content.shortcuts.size(), 2u);
        EXPECT_EQ(m->content.shortcuts[1].text, "bin\\llama.exe");
        ASSERT_EQ(Build(c.manifest, dir / "kit.exe"), 0);
        // A second init never overwrites the first.
        std::ostringstream again, againErr;
        // Run after the build, so the manifest certainly exists. In the second case it lies inside
        // the product folder, where the same refusal applies.
        EXPECT_EQ(InitCommand(product.string(), c.manifest.string(), again, againErr), 1);
        EXPECT_NE(againErr.str().find("exists already"), std::string::npos) << againErr.str();
    }
    std::ostringstream so, se;
    EXPECT_EQ(InitCommand((dir / "empty").string(), (dir / "e.toml").string(), so, se), 1);
    EXPECT_NE(se.str().find("holds no files"), std::string::npos) << se.str();
    // Refused without leaving a manifest that lists nothing.
    EXPECT_FALSE(fs::exists(dir / "e.toml"));
}

// extract writes into a folder that holds something only when told to.
TEST_F(CommandsTest, ExtractRefusesAFolderThatIsNotEmpty) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "full");
    WriteBytes(dir / "full" / "mine.txt", Raw("mine"));
    std::ostringstream so, se;
    // An existing folder is fine without the switch as long as it is empty. The three calls share
    // their streams, so the error text adds up and is searched for a fragment.
    EXPECT_EQ(ExtractCommand((dir / "demo.exe").string(), (dir / "empty").string(), false, so, se), 0) << se.str();
    EXPECT_EQ(ExtractCommand((dir / "demo.exe").string(), (dir / "full").string(), false, so, se), 1);
    EXPECT_NE(se.str().find("is not empty; nothing was extracted"), std::string::npos) << se.str();
    EXPECT_EQ(Listing(dir / "full"), (std::vector<std::string>{"mine.txt"}));
    EXPECT_EQ(ExtractCommand((dir / "demo.exe").string(), (dir / "full").string(), true, so, se), 0) << se.str();
    // The expected result is what a clean extract gave plus the user's own file: forcing adds to
    // the folder and does not clear it. Sorted again, because Listing returns its names in order.
    std::vector<std::string> both = Listing(dir / "empty");
    both.push_back("mine.txt");
    std::sort(both.begin(), both.end());
    EXPECT_EQ(Listing(dir / "full"), both);
}

// inspect on a branded setup file and on signed copies of it: the brand read back from the
// program's resources, and whether a certificate table is there and lies behind the payload.
TEST_F(CommandsTest, InspectShowsTheBrandAndTheSignature) {
    const fs::path art = Demo.parent_path() / "art";
    fs::path manifest = dir / "branded.toml";
    std::ofstream(manifest) << "product = \"P\"\nwelcome = \"W\"\nfinish = \"Done\"\nversion = \"1.2\"\n"
                               "copyright = \"(c) Example \\\"Soft\\\"\"\n[destination]\npath = 'C:\\P'\n"
                               "[[files]]\nsource = '" << (Demo.parent_path() / "demo.exe").string() << "'\n"
                               "[brand]\nsplash = '" << (art / "splash.png").string() << "'\nicon = '" << (art / "demo.ico").string()
                            << "'\ntext = \"Example Soft\"\n";
    WriteBytes(dir / "program.exe", fake_program::FakeProgram());
    // Has to come before Build, which takes the setup program from this member.
    setup = dir / "program.exe";
    ASSERT_EQ(Build(manifest, dir / "branded.exe"), 0);
    const Bytes unsigned_ = ReadBytes(dir / "branded.exe");
    // A signing tool's work in small: the certificate table at the end, 8-byte aligned, named
    // by the security directory (data directory 4, a file offset and a size).
    auto sign = [&](uint32_t at, uint32_t size, uint16_t type) {
        Bytes f = unsigned_;
        // Rounds the length up to a multiple of 8 and fills with zeros: 1001 becomes 1008, while
        // 1000 stays as it is. The table then begins on such a boundary.
        f.resize((f.size() + 7) / 8 * 8, 0);
        // One certificate entry of 16 bytes: its length in four, the revision 0x0200 in two, the
        // type in two and eight bytes of contents. Type 2 stands for PKCS #7 signed data, so a
        // case that passes 1 gets the damage about the kind of certificate.
        Bytes certificate = Join({U32(16), {0, 2}, {uint8_t(type), 0}, Bytes(8, 0x30)});
        f.insert(f.end(), certificate.begin(), certificate.end());
        // In a 32-bit program the data directories begin 96 bytes into the optional header and
        // take 8 bytes each, so number 4 lies at 96 + 32 = 128, with the size four bytes further
        // on. Passing 0 for at means the true place, 16 bytes before the end; other values make a
        // wrong entry.
        fake_program::Set32(f, fake_program::Optional + 96 + 4 * 8, at ? at : uint32_t(f.size() - 16));
        fake_program::Set32(f, fake_program::Optional + 96 + 4 * 8 + 4, size);
        return f;
    };
    // The length before padding. A sound table begins at this number rounded up to a multiple of
    // 8, which is how the cases below work out the offset they expect.
    const size_t payloadEnd = unsigned_.size();
    struct Case {
        const char* name;
        Bytes file;
        std::string line;  // the Signature line's text
        nlohmann::json signature;
    };
    const Case cases[] = {
        {"unsigned", unsigned_, "none", nullptr},
        {"signed", sign(0, 16, 2),
         "Authenticode, 16 bytes at byte " + std::to_string((payloadEnd + 7) / 8 * 8) + "; it covers the payload",
         {{"kind", "authenticode"}, {"offset", (payloadEnd + 7) / 8 * 8}, {"size", 16}, {"sound", true}, {"covers_payload", true}}},
        {"a table inside the program", sign(0x200, 16, 2),
         "Authenticode, 16 bytes at byte 512; damaged: its certificate table lies inside the program",
         {{"kind", "authenticode"}, {"offset", 0x200}, {"size", 16}, {"sound", false}, {"covers_payload", false},
          {"problem", "its certificate table lies inside the program"}}},
        {"not a PKCS #7 signature", sign(0, 16, 1),
         "Authenticode, 16 bytes at byte " + std::to_string((payloadEnd + 7) / 8 * 8) + "; damaged: its certificate is not a PKCS #7 signature",
         {{"kind", "authenticode"}, {"offset", (payloadEnd + 7) / 8 * 8}, {"size", 16}, {"sound", false}, {"covers_payload", false},
          {"problem", "its certificate is not a PKCS #7 signature"}}},
        {"a table past the file's end", sign(uint32_t(payloadEnd + 8), 4096, 2),
         "Authenticode, 4096 bytes at byte " + std::to_string(payloadEnd + 8) + "; damaged: its certificate table lies outside the file",
         {{"kind", "authenticode"}, {"offset", payloadEnd + 8}, {"size", 4096}, {"sound", false}, {"covers_payload", false},
          {"problem", "its certificate table lies outside the file"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "case.exe", c.file);
        std::string text;
        nlohmann::json j;
        InspectBothWays(dir / "case.exe", &text, &j);
        // Compared to the end of the output. The brand lines are the same in every case: a damaged
        // signature must not keep inspect from reading the resources.
        EXPECT_EQ(text.substr(text.find("Signature:")), "Signature:       " + c.line + "\n"
                  "Splash:          243 x 106 pixels\n"
                  "Icon:            16x16 (32 bits), 32x32 (32 bits), 48x48 (32 bits), 256x256 (32 bits)\n"
                  "Brand text:      \"Example Soft\"\n"
                  "Copyright:       \"(c) Example \\\"Soft\\\"\"\n");
        EXPECT_EQ(j["signature"], c.signature);
        EXPECT_EQ(j["copyright"], "(c) Example \"Soft\"");
        EXPECT_EQ(j["brand"]["splash"], nlohmann::json({{"width", 243}, {"height", 106}}));
        EXPECT_EQ(j["brand"]["icons"].size(), 4u);
        EXPECT_EQ(j["brand"]["icons"][3], nlohmann::json({{"width", 256}, {"height", 256}, {"bits", 32}}));
        EXPECT_EQ(j["brand"]["text"], "Example Soft");
        EXPECT_EQ(j["brand"]["version_resource"]["ProductName"], "P");
        EXPECT_EQ(j["brand"]["version_resource"]["LegalCopyright"], "(c) Example \"Soft\"");
    }
}

// -o may not lead to the manifest, the licence or a product file, whatever name it uses for it.
TEST_F(CommandsTest, BuildNeverWritesOverItsOwnInputs) {
    fs::create_directories(dir / "p");
    WriteBytes(dir / "p" / "a.txt", Raw("file a"));
    WriteBytes(dir / "p" / "lic.txt", Raw("licence"));
    fs::path manifest = dir / "p" / "m.toml";
    std::ofstream(manifest) << "product = \"P\"\nwelcome = \"W\"\nfinish = \"Done\"\nlicence-file = \"lic.txt\"\n"
                               "[destination]\npath = 'C:\\P'\n[[files]]\nsource = 'a.txt'\n";
    // A second name for the same file, which comparing paths as text would not reveal. The
    // symbolic link does the same for the manifest, and the "." in a case below for the licence.
    fs::create_hard_link(dir / "p" / "a.txt", dir / "hard-a.exe");
    fs::create_symlink(manifest, dir / "link-m.exe");
    struct Case {
        fs::path output;
        std::string message;
    };
    const Case cases[] = {
        {dir / "p" / "a.txt", "is the product's own file"},
        {dir / "hard-a.exe", "is the product's own file"},
        {dir / "p" / "." / "lic.txt", "is the licence file itself"},
        {dir / "link-m.exe", "is the setup program or the manifest itself"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Build(manifest, c.output, &err), 1) << c.output;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(ReadBytes(dir / "p" / "a.txt"), Raw("file a"));
    EXPECT_EQ(ReadBytes(dir / "p" / "lic.txt"), Raw("licence"));
    // Still two names for one file. Had the build replaced either of them, the count would have
    // dropped to 1, even with equal contents.
    EXPECT_EQ(fs::hard_link_count(dir / "p" / "a.txt"), 2u);
    EXPECT_TRUE(fs::is_symlink(dir / "link-m.exe"));
    // The manifest itself is sound, so the refusals above came from the output path alone.
    EXPECT_EQ(Build(manifest, dir / "fine.exe"), 0);
}

bool HasControlBytes(const std::string& text) {
    // The line end is allowed, as output has lines; tabs and carriage returns are not. The cast
    // matters where char is signed: a UTF-8 byte such as C5 would be negative there and would
    // count as a control character.
    for (char ch : text)
        if ((uint8_t(ch) < 0x20 && ch != '\n') || ch == 0x7F) return true;
    return false;
}

// Names and texts that carry terminal escape sequences are printed escaped, by inspect and log
// and in error messages.
TEST_F(CommandsTest, TextOutputEscapesControlCharacters) {
    // One sequence that sets the terminal's title and one that clears the screen. Both begin with
    // the escape byte, so printing them raw would act on the terminal of whoever runs the tool.
    const std::string esc = "\x1b]0;owned\x07\x1b[2J";
    Bytes image = WriteDatabaseImage([&] {
        DatabaseContent c;
        c.osSupportFlags[0] = 1;
        c.windowTitle = "T" + esc;
        c.productName = "P" + esc;
        c.destinationSpec = "XC:\\P" + esc;
        c.files.push_back({"a" + esc + ".txt", Raw("abc")});
        c.shortcuts.push_back({ShortcutDesktop, "a" + esc + ".txt"});
        c.registry.push_back({0x80000001u, "Software\\P" + esc, ValueNamed, "n" + esc, "d" + esc});
        c.finishText = "Done" + esc;
        return c;
    }());
    fs::path setupFile = SetupWithImage(image, "esc.exe");
    std::ostringstream out, err;
    // inspect succeeds on these names because it only prints them. extract has to turn them into
    // files on disk and therefore fails further down.
    EXPECT_EQ(InspectCommand(setupFile.string(), false, out, err), 0) << err.str();
    EXPECT_FALSE(HasControlBytes(out.str())) << out.str();
    EXPECT_NE(out.str().find("a\\x1B]0;owned\\x07\\x1B[2J.txt"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"P\\x1B]0;owned"), std::string::npos) << out.str();

    // extract refuses the name; the message shows it escaped.
    std::ostringstream xo, xe;
    EXPECT_EQ(ExtractCommand(setupFile.string(), (dir / "x").string(), false, xo, xe), 1);
    EXPECT_NE(xe.str().find("control character"), std::string::npos) << xe.str();
    EXPECT_FALSE(HasControlBytes(xe.str())) << xe.str();

    // A file name in an error.
    std::ostringstream mo, me;
    EXPECT_EQ(InspectCommand((dir / ("missing" + esc + ".exe")).string(), false, mo, me), 1);
    EXPECT_NE(me.str().find("missing\\x1B]0;owned"), std::string::npos) << me.str();
    EXPECT_FALSE(HasControlBytes(me.str())) << me.str();

    // Laid out by hand so that each text in the log carries the sequence: product name, folder,
    // file, group, link, key and value name.
    Bytes log = Join({Str("P" + esc), Str("C:\\P" + esc), Str("a" + esc + ".txt"), {0}, Str("G" + esc), Str("l" + esc),
                      {0}, {'C'}, U32(0x80000001u), Str("Software\\P" + esc), Str("v" + esc), {0}});
    WriteBytes(dir / "Uninstall.exe", UninstallerFile(log, 0x5A));
    std::ostringstream lo, le;
    EXPECT_EQ(LogCommand((dir / "Uninstall.exe").string(), false, lo, le), 0) << le.str();
    EXPECT_FALSE(HasControlBytes(lo.str())) << lo.str();
    for (const char* shown : {"C:\\P\\x1B]0;owned", "a\\x1B]0;owned", "G\\x1B", "l\\x1B", "Software\\P\\x1B", "\"v\\x1B"})
        EXPECT_NE(lo.str().find(shown), std::string::npos) << shown << "\n" << lo.str();
}

// log on a file that is not an uninstaller with a log says what the file is and prints nothing
// of its bytes.
TEST_F(CommandsTest, LogSaysWhatAFileWithoutALogIs) {
    ASSERT_EQ(Build(Demo, dir / "demo.exe"), 0);
    Bytes program = UninstallerProgram();
    // 900 bytes of the escape byte behind the program. There is something where a log would begin,
    // but it is none, and copying it to the output would show at once.
    program.resize(program.size() + 900, 0x1B);
    WriteBytes(dir / "program.exe", program);
    // Patterned bytes with "MZ" put over the first two: it looks like a Windows program at the
    // start, but the headers that should tell where it ends are noise.
    Bytes damaged = FakeSetupProgram(UninstallerImageSize + 900);
    damaged[0] = 'M', damaged[1] = 'Z';
    WriteBytes(dir / "damaged.exe", damaged);
    Bytes data(UninstallerImageSize + 900, 0x1B);
    WriteBytes(dir / "data.bin", data);
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"demo.exe", "no uninstall log: it is a setup file (its database holds 2 files; 'tarvex inspect' shows it)"},
        {"program.exe", "no uninstall log: it is a Windows program of " + std::to_string(program.size()) +
                            " bytes with no log behind its " + std::to_string(UninstallerImageSize) +
                            " bytes of program"},
        {"damaged.exe", "no uninstall log: it is a Windows program of " + std::to_string(damaged.size()) +
                            " bytes whose headers are damaged"},
        {"data.bin", "no uninstall log: it is " + std::to_string(data.size()) +
                         " bytes that are neither an uninstaller's log nor a Windows program"},
    };
    for (const Case& c : cases)
        for (bool json : {false, true}) {
            std::ostringstream out, err;
            EXPECT_EQ(LogCommand((dir / c.file).string(), json, out, err), 1) << c.file;
            // The output stays empty in the JSON form too, so a script that reads it does not get
            // half an answer.
            EXPECT_EQ(out.str(), "") << c.file;
            EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        }
}

// A product larger than setup.exe can load is refused before anything is read or packed: a
// sparse file just over the limit builds nothing, at once.
TEST_F(CommandsTest, BuildRefusesAProductOverTheLoadLimit) {
    // One byte over the limit, and 64 MiB over it. The two sides of the limit itself are tried
    // directly at the end, without making a file.
    for (uint64_t extra : {uint64_t(1), uint64_t(64) << 20}) {
        fs::path big = dir / "big.bin";
        {
            std::ofstream(big).put(0);
        }
        // Growing the file this way writes no data, and the lengthened part reads as zeros. The
        // stream above has to be closed first, which the block makes certain.
        fs::resize_file(big, limits::ProductSize + extra);
        fs::path manifest = dir / "big.toml";
        std::ofstream(manifest) << "product = \"P\"\nwelcome = \"W\"\nfinish = \"Done\"\n"
                                   "[destination]\npath = 'C:\\P'\n[[files]]\nsource = 'big.bin'\n";
        std::string err;
        EXPECT_EQ(Build(manifest, dir / "out.exe", &err), 1);
        EXPECT_NE(err.find("the product is too large: its files alone are " +
                           std::to_string(limits::ProductSize + extra) +
                           " bytes, and setup.exe loads products of at most " + std::to_string(limits::ProductSize) +
                           " bytes"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("no setup file was written"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
    }
    // The limit itself is a size that builds: the check is "at most".
    EXPECT_TRUE(FitsTheSetupProgram(limits::ProductSize, "its files alone are"));
    EXPECT_FALSE(FitsTheSetupProgram(limits::ProductSize + 1, "its files alone are"));
}

// The tarvex program itself: exit codes and where usage goes.
TEST_F(CommandsTest, CommandLine) {
    // Finds the tool from the place of the running test program: from build/tests/unit two folders
    // up and into bin, so build/bin/tarvex. The test must therefore lie two levels below the
    // folder that holds bin. /proc/self/exe exists on Linux.
    fs::path tarvex = fs::read_symlink("/proc/self/exe").parent_path() / ".." / ".." / "bin" / "tarvex";
    ASSERT_TRUE(fs::exists(tarvex)) << tarvex;
    fs::path bad = dir / "bad.toml";
    // The expected position 7:10 is counted from this text: source is on the seventh line, and its
    // value begins with the quote in column 10. Another line or space in front moves it.
    std::ofstream(bad) << "product = \"P\"\nwelcome = \"W\"\nfinish = \"Done\"\n[destination]\npath = 'C:\\P'\n"
                          "[[files]]\nsource = 'nothing'\n";
    struct Case {
        std::string args;
        int code;
        std::string out, err;  // expected to appear in stdout / stderr
    };
    const std::string d = dir.string();
    // The rows run in order, and some depend on earlier ones: inspect, extract and test use the
    // demo.exe that the build row wrote. An empty text for stdout or stderr is found in whatever
    // was printed, so it checks nothing.
    const Case cases[] = {
        {"", 2, "", "Usage: tarvex COMMAND"},
        {"--help", 0, "Usage: tarvex COMMAND", ""},
        {"--version", 0, "tarvex ", ""},
        {"help build", 0, "Usage: tarvex build MANIFEST [-o OUT]", ""},
        {"inspect --help", 0, "Usage: tarvex inspect SETUP [--json]", ""},
        {"help frob", 2, "", "unknown command 'frob'"},
        {"frob", 2, "", "unknown command 'frob'"},
        {"build", 2, "", "missing arguments\nUsage: tarvex build"},
        {"unpack a b c", 2, "", "too many arguments"},
        {"inspect x --fast", 2, "", "unknown option '--fast' for inspect"},
        {"build x -o", 2, "", "option -o needs a value"},
        {"build " + bad.string() + " --setup " + setup.string() + " -o " + d + "/o.exe", 1, "",
         "bad.toml:7:10: error: source: '" + d + "/nothing' is not a readable file"},
        {"build " + Demo.string() + " --setup=" + setup.string() + " -o" + d + "/demo.exe", 0, "wrote " + d + "/demo.exe", ""},
        {"inspect " + d + "/demo.exe", 0, "Product name:    \"Demo\"", ""},
        {"inspect " + setup.string(), 1, "", "no setup database"},
        {"build x --jobs 0", 2, "", "--jobs takes a number of threads from 1 to 1024"},
        {"pack a b --jobs many", 2, "", "--jobs takes a number of threads from 1 to 1024"},
        {"build " + Demo.string() + " --setup " + setup.string() + " --jobs 3 -o " + d + "/jobs.exe", 0, "wrote", ""},
        {"build x --set version", 2, "", "--set takes KEY=VALUE"},
        {"build x --set", 2, "", "--set"},
        {"check " + Demo.string() + " --setup " + setup.string() + " --set url=https://example.com --set publisher=Me -o " + d + "/c.exe", 0,
         ": builds " + d + "/c.exe", ""},
        {"check " + Demo.string() + " --setup " + setup.string() + " --set colour=red", 1, "", "--set: error: 'colour' is not a top-level text key"},
        {"check " + Demo.string() + " --fast", 2, "", "unknown option '--fast' for check"},
        {"init " + d + "/nothing", 1, "", "is not a folder"},
        {"extract " + d + "/demo.exe " + d + " --force --json", 2, "", "unknown option '--json' for extract"},
        // test's options are checked before any file is read or Wine is looked for.
        {"test --help", 0, "Usage: tarvex test SETUP [--json] [--junit FILE]", ""},
        {"test", 2, "", "missing arguments\nUsage: tarvex test"},
        {"test x --arch arm", 2, "", "--arch takes x86 or x64"},
        {"test x --scope all", 2, "", "--scope takes machine or user"},
        {"test x --system win11", 2, "", "--system takes a Windows version Wine knows"},
        {"test x --timeout 0", 2, "", "--timeout takes a number of seconds from 1 to 86400"},
        {"test x --timeout 99999999999", 2, "", "--timeout takes a number of seconds"},
        {"test x --dest Demo", 2, "", "--dest takes a Windows path with a drive"},
        {"test x --junit", 2, "", "option --junit needs a value"},
        {"test x --hook " + d + "/no-hook", 2, "", "no such program"},
        {"test x --wizard", 2, "", "--wizard needs --shots DIR"},
        {"test x --shots " + d + "/shots", 2, "", "--shots is for --wizard"},
        {"test " + setup.string(), 1, "", "no setup database"},
        // A product without a scope of its own offers no choice (refused before Wine is looked for).
        {"test " + d + "/demo.exe --scope user", 2, "", "--scope user: the product names no install scope"},
    };
    for (const Case& c : cases) {
        // The command goes through the shell with its paths unquoted, so neither the build folder
        // nor the source folder may have a space in its name. Each row overwrites the two output
        // files.
        std::string cmd = tarvex.string() + " " + c.args + " >" + d + "/stdout 2>" + d + "/stderr";
        int status = std::system(cmd.c_str());
        // A crash does not pass for a refusal: the shell either ends by the same signal, which
        // fails here, or reports 128 plus its number, such as 139, which matches no code in the
        // table.
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.args;
        Bytes out = ReadBytes(dir / "stdout"), err = ReadBytes(dir / "stderr");
        std::string so(out.begin(), out.end()), se(err.begin(), err.end());
        EXPECT_NE(so.find(c.out), std::string::npos) << c.args << "\n" << so;
        EXPECT_NE(se.find(c.err), std::string::npos) << c.args << "\n" << se;
        // Code 2 marks a wrong command line, and 1 a command that ran and failed. After a usage
        // error stdout must be empty, so that a pipe or a redirected file receives no help text.
        if (c.code == 2) {
            EXPECT_EQ(so, "") << c.args;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "o.exe"));
    // TARVEX_SETUP names the setup program when --setup is not given.
    std::string cmd = "TARVEX_SETUP=" + setup.string() + " " + tarvex.string() + " build " + Demo.string() + " -o " + d +
                      "/env.exe >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Compared with the file from the table above, as is jobs.exe below: neither the way the setup
    // program is named nor the number of threads may change a byte.
    EXPECT_EQ(ReadBytes(dir / "env.exe"), ReadBytes(dir / "demo.exe"));
    EXPECT_EQ(ReadBytes(dir / "jobs.exe"), ReadBytes(dir / "demo.exe"));
    // TARVEX_JOBS gives the thread count when --jobs does not; a bad one is a usage error.
    cmd = "TARVEX_JOBS=2 " + tarvex.string() + " build " + Demo.string() + " --setup " + setup.string() + " -o " + d +
          "/two.exe >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "two.exe"), ReadBytes(dir / "demo.exe"));
    cmd = "TARVEX_JOBS=x " + tarvex.string() + " build " + Demo.string() + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    // Checks for code 2 in particular, as a build that failed for another reason would end with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace

namespace {

// An extension area of one block.
Bytes ExtensionBlock(uint8_t tag, const Bytes& bytes) {
    // The tag, then the length in four bytes, lowest first, then the contents. 300 bytes, or
    // 0x12C, give the length 2C 01 00 00. An empty block is five bytes long.
    Bytes out = {tag, uint8_t(bytes.size()), uint8_t(bytes.size() >> 8), uint8_t(bytes.size() >> 16),
                 uint8_t(bytes.size() >> 24)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A product named in Polish and Japanese: inspect shows its texts in UTF-8, extract writes its
// names in UTF-8, and a Unicode block that does not belong to its fields is damage.
TEST_F(CommandsTest, UnicodeTextsAreShownAndExtractedInUtf8) {
    // The literal is split before the d because that letter is a hexadecimal digit and would be
    // read as part of the escape in front of it. Neither the first letter of the Polish name nor
    // the Japanese characters exist in Windows-1252, so these texts need the Unicode block.
    const std::string Lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA", Nihon = "\xE6\x97\xA5\xE6\x9C\xAC",
                      Readme = "\xE8\xAA\xAC\xE6\x98\x8E.txt";
    fs::create_directories(dir / "src" / Nihon);
    std::ofstream(dir / "src" / Nihon / Readme) << "yomu";
    // The path is in single quotes, so TOML keeps its backslash. No window title is given; the one
    // expected below is the product name with " Setup" behind it.
    std::ofstream(dir / "u.toml") << "product = \"" + Lodz + "\"\nwelcome = \"Witaj\"\nfinish = \"Gotowe\"\n"
                                     "[destination]\npath = 'C:\\" + Lodz + "'\n[[files]]\ntree = \"src\"\n";
    ASSERT_EQ(Build(dir / "u.toml", dir / "u.exe"), 0);
    std::ostringstream out, json, err;
    ASSERT_EQ(InspectCommand((dir / "u.exe").string(), false, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("Product name:    \"" + Lodz + "\"\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Window title:    \"" + Lodz + " Setup\"\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Destination:     \"C:\\\\" + Lodz + "\"\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  \"" + Nihon + "\\\\" + Readme + "\"\n"), std::string::npos) << out.str();
    ASSERT_EQ(InspectCommand((dir / "u.exe").string(), true, json, err), 0) << err.str();
    nlohmann::json parsed = nlohmann::json::parse(json.str());
    EXPECT_EQ(parsed["product_name"], Lodz);
    EXPECT_EQ(parsed["files"][0]["path"], Nihon + "\\" + Readme);

    ASSERT_EQ(ExtractCommand((dir / "u.exe").string(), (dir / "out").string(), false, out, err), 0) << err.str();
    EXPECT_EQ(ReadBytes(dir / "out" / Nihon / Readme), Raw("yomu"));

    // Blocks that name no text, or give a text another name than its own, are refused.
    DatabaseContent content = SmallDemoContent();
    // The first entry names file number 9, which the small product does not have. The second
    // belongs to file 0, "demo.exe", but gives a text that does not come out as "demo.exe" when
    // reduced to Windows-1252. Accepting it would let the Unicode form carry another path than the
    // one stored in the list.
    const std::pair<std::vector<UnicodeEntry>, std::string> damaged[] = {
        {{{UnicodeFilePath, 9, "x"}}, "its Unicode texts name a text that is not there (item 6, number 9)"},
        {{{UnicodeFilePath, 0, "..\\" + Nihon}}, "its Unicode texts give \"demo.exe\" a form that is not its own"},
    };
    for (const auto& [entries, message] : damaged) {
        content.extensions[DatabaseUnicode] = WriteUnicodeBlock(entries);
        fs::path file = SetupWithImage(WriteDatabaseImage(content), "damaged.exe");
        std::ostringstream o, e;
        EXPECT_EQ(InspectCommand(file.string(), false, o, e), 1);
        EXPECT_NE(e.str().find(message), std::string::npos) << e.str();
        // extract has to refuse before it makes its folder, as with a bad path in the plain list.
        EXPECT_EQ(ExtractCommand(file.string(), (dir / "none").string(), false, o, e), 1);
        EXPECT_FALSE(fs::exists(dir / "none"));
    }
    // So is an extension area whose last block runs past the image's end.
    content.extensions[DatabaseUnicode] = WriteUnicodeBlock({{UnicodeFilePath, 0, "demo.exe"}});
    Bytes cut = WriteDatabaseImage(content);
    // The entry in the block is a proper one, so the missing last byte is all that is wrong with
    // this image.
    cut.pop_back();
    std::ostringstream o, e;
    EXPECT_EQ(InspectCommand(SetupWithImage(cut, "cut.exe").string(), false, o, e), 1);
    EXPECT_NE(e.str().find("its extension area is cut short"), std::string::npos) << e.str();
}

// The log's Unicode block: each item in its Unicode form; a block that does not belong is told
// after the Windows-1252 listing.
TEST_F(CommandsTest, LogShowsUnicodeItems) {
    const std::string Nihon = "\xE6\x97\xA5\xE6\x9C\xAC";
    // The underscores stand where the Windows-1252 form has no character: two of them for the two
    // Japanese ones. The Unicode entries below are matched against these texts.
    LogContent content = EmptyProductLog("__", "C:\\__");
    content.files = {"a.txt", "__.txt"};
    content.registry = {{KeyCreated, RootKeyOf(HKEY_CURRENT_USER), "Software\\__", ValueNamed, "__"}};
    Bytes log = WriteLog(content);
    // Entries are numbered within their kind, from 0, so file 1 is "__.txt". The file "a.txt" has
    // no entry and is listed as it stands.
    Bytes good = Join({log, ExtensionBlock(LogUnicode, WriteUnicodeBlock({
                                               {LogUnicodeProductName, 0, Nihon},
                                               {LogUnicodeInstallFolder, 0, "C:\\" + Nihon},
                                               {LogUnicodeFile, 1, Nihon + ".txt"},
                                               {LogUnicodeKeyPath, 0, "Software\\" + Nihon},
                                               {LogUnicodeValueName, 0, Nihon},
                                           }))});
    WriteBytes(dir / "Uninstall.exe", UninstallerFile(good));
    std::ostringstream out, err;
    ASSERT_EQ(LogCommand((dir / "Uninstall.exe").string(), false, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "Product name:   \"" + Nihon + "\"\nInstall folder: C:\\" + Nihon +
                             "\nFiles:          2\n  a.txt\n  " + Nihon + ".txt\nGroup folder:   none\n"
                             "Shortcuts:      0\nRegistry:       1\n  created  HKEY_CURRENT_USER\\Software\\" + Nihon +
                             "  value \"" + Nihon + "\"\n");

    // Gives the Japanese name to file 0. Its own text is "a.txt" and not "__.txt", so the entry
    // does not belong to it.
    Bytes bad = Join({log, ExtensionBlock(LogUnicode, WriteUnicodeBlock({{LogUnicodeFile, 0, Nihon + ".txt"}}))});
    WriteBytes(dir / "bad.exe", UninstallerFile(bad));
    std::ostringstream badOut, badErr;
    EXPECT_EQ(LogCommand((dir / "bad.exe").string(), false, badOut, badErr), 1);
    // The listing falls back to the Windows-1252 texts as a whole and is still printed, although
    // the command reports failure.
    EXPECT_NE(badOut.str().find("  __.txt\n"), std::string::npos) << badOut.str();
    EXPECT_NE(badErr.str().find("the uninstall log's Unicode texts give \"a.txt\" a form that is not its own"),
              std::string::npos)
        << badErr.str();
}

}  // namespace
