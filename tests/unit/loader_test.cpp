#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/image_check.h"
#include "format/layout_writer.h"
#include "format/unicode_texts_writer.h"
#include "setup/database/loader.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/database_image.h"
#include "tests/unit/support/sim_machine.h"
#include "tools/tarvex/compress/compress.h"

namespace {

const char* const CurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// The one-file Demo, whose default folder lies in the program-files folder: loading it reads
// the registry.
DatabaseContent Product() {
    DatabaseContent c = SmallDemoContent();
    c.destinationSpec = "PDemo";
    return c;
}

Bytes Payload(const DatabaseContent& c) { return Packed(WriteDatabaseImage(c)); }

// The check that the tool writes behind the stream, of c's image.
Bytes Check(const DatabaseContent& c) {
    Bytes image = WriteDatabaseImage(c), check(ImageCheckSize);
    WriteImageCheck(Crc32(image.data(), image.size()), check.data());
    return check;
}
// The payload with the stream's first byte (a literal: the image's first byte) turned from 1
// to 0: it still decodes, into another image.
Bytes Flipped(Bytes payload) {
    payload[4] ^= 1;
    return payload;
}
// Another product than Product().
DatabaseContent Small() {
    DatabaseContent c = Product();
    c.productName = "Other";
    return c;
}

class Loader : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        Reset();
        sim::RegSet(HKEY_LOCAL_MACHINE, CurrentVersion, "ProgramFilesDir", "C:\\Program Files");
        sim::RegSet(HKEY_LOCAL_MACHINE, CurrentVersion, "CommonFilesDir", "C:\\Program Files\\Common Files");
    }

    void WriteSetup(const Bytes& payload) { sim::WriteFile("C:\\setup.exe", SetupFileWithPayload(payload)); }

    // A fresh program: LoadPending and an empty database.
    void Reset() {
        ResetSetupRun();
        db = SetupDatabase();
    }
    LoadStatus Load(const Bytes& payload) {
        WriteSetup(payload);
        return Load();
    }
    LoadStatus Load() {
        LoadDatabase(&db);
        EXPECT_EQ(sim::OpenFiles(), 0);
        return ReadLoadStatus();
    }

    SetupDatabase db;
};

TEST_F(Loader, LoadsTheHeaderAndLeavesTheCursorAtTheFirstFile) {
    DatabaseContent c = Product();
    c.shortcuts = {{'D', "demo.exe"}};
    Bytes image = WriteDatabaseImage(c);
    ASSERT_EQ(Load(PackPayload(image.data(), image.size())), LoadOk);

    ASSERT_NE(db.image, nullptr);
    EXPECT_EQ(db.size, image.size());
    EXPECT_EQ(Bytes(db.image, db.image + db.size), image);
    EXPECT_EQ(db.windowTitle, reinterpret_cast<const char*>(db.image) + 10);  // in place
    EXPECT_STREQ(db.windowTitle, "Demo Setup");
    EXPECT_STREQ(db.productName, "Demo");
    EXPECT_STREQ(db.welcomeText, "Welcome.");
    EXPECT_STREQ(db.licenceText, "");
    EXPECT_FALSE(db.licencePresent);

    EXPECT_EQ(db.records.base, db.image);
    EXPECT_EQ(db.records.size, db.size);
    FileRecord f;
    ASSERT_TRUE(ReadFileRecord(db.records, &f));
    EXPECT_STREQ(f.path, "demo.exe");

    EXPECT_EQ(db.osVersion.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(db.osVersion.dwMajorVersion, 4u);
    EXPECT_EQ(db.osVersion.dwPlatformId, unsigned(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_STREQ(ThisRun.scratchText, "C:\\setup.exe");
    EXPECT_EQ(sim::LiveHeaps(), 3);  // the image's, the log's, the texts'; the packed copy's is gone
    EXPECT_EQ(sim::OpenKeyHandles(), 0);
}

// Behind the header the loader walks the image once: the file list's total and longest path,
// then the tail. An image cut inside a list still loads, with an empty tail (the install run
// meets the same end and tells it); one cut inside the tail keeps what it holds whole.
TEST_F(Loader, WalksTheImageOnceForTheFileListAndTheTail) {
    DatabaseContent c = Product();
    c.files = {{"a.txt", Raw("abc")}, {"doc\\readme.txt", Raw("hello")}};
    c.rebootFlag = 1;
    c.runTarget = "a.txt";
    c.version = "1.2";
    c.refuseDowngrade = true;
    const Bytes whole = WriteDatabaseImage(c);  // ... "Done.\0" 01 "a.txt\0" "1.2\0" 01
    ByteReader header(whole.data(), whole.size());
    DatabaseHeader h;
    ASSERT_TRUE(ReadDatabaseHeader(header, &h));
    struct Case {
        const char* name;
        size_t cut;  // bytes cut from the image's end
        uint32_t bytes;
        size_t longest;
        const char *finish, *run, *version;
        uint8_t reboot;
    } cases[] = {
        {"whole", 0, 8, 14, "Done.", "a.txt", "1.2", 1},
        {"cut inside the run target", 8, 8, 14, "Done.", "", "", 1},
        {"cut inside FinishText", 15, 8, 14, "", "", "", 0},
        {"cut inside the second file", 30, 3, 5, "", "", "", 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Reset();
        Bytes image = Cut(whole, whole.size() - t.cut);
        ASSERT_EQ(Load(Packed(image)), LoadOk);
        EXPECT_EQ(db.fileList.bytes, t.bytes);
        EXPECT_EQ(db.fileList.longestPath, t.longest);
        EXPECT_STREQ(db.tail.finishText, t.finish);
        EXPECT_EQ(db.tail.rebootFlag, t.reboot);
        EXPECT_STREQ(db.tail.runTarget, t.run);
        EXPECT_STREQ(db.tail.productVersion, t.version);
        EXPECT_EQ(db.tail.refuseDowngrade, t.cut == 0);
        EXPECT_EQ(db.records.pos, header.pos);  // still at the first FileRecord, for the install run
    }
}

TEST_F(Loader, CallsTheSystemInOrderAndPublishesTheStatusLast) {
    std::vector<std::string> calls;
    bool statusSeenEarly = false;
    sim::SetCallHook([&](const char* op) {
        calls.push_back(op);
        statusSeenEarly |= ReadLoadStatus() != LoadPending;
    });
    ASSERT_EQ(Load(Payload(Product())), LoadOk);
    const std::vector<std::string> expected = {
        "GetModuleFileNameA", "_lopen", "GetFileSize", "HeapCreate", "HeapAlloc", "_llseek",
        "_hread", "_lclose", "HeapCreate", "HeapAlloc", "HeapDestroy", "HeapCreate", "HeapAlloc",
        "GetVersionExA",
        // The texts' heap; the product name's Windows-1252 field for the log, in a heap of its own.
        "HeapCreate", "HeapCreate", "HeapAlloc", "HeapDestroy",
        "RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(statusSeenEarly);
}

TEST_F(Loader, LogHoldsExactlyTheProductNameAndGrowsWhenFull) {
    ASSERT_EQ(Load(Payload(Product())), LoadOk);
    const Bytes name = Str("Demo");
    ASSERT_NE(db.log.start, nullptr);
    EXPECT_EQ(db.log.capacity, LogCapacity);
    ASSERT_EQ(db.log.length, name.size());
    EXPECT_EQ(Bytes(db.log.start, db.log.start + name.size()), name);
    EXPECT_EQ(Bytes(db.log.start + name.size(), db.log.start + LogCapacity), Bytes(LogCapacity - name.size(), 0));

    // Its grow hook keeps what is there and hands out zeros behind it.
    std::string big(LogCapacity, 'x');
    ASSERT_TRUE(db.log.AppendString(big.c_str()));
    EXPECT_GT(db.log.capacity, LogCapacity);
    EXPECT_EQ(db.log.length, name.size() + LogCapacity + 1);
    EXPECT_EQ(Bytes(db.log.start, db.log.start + name.size()), name);
    EXPECT_EQ(db.log.start[db.log.capacity - 1], 0);
}

TEST_F(Loader, LicenceTextDecidesLicencePresent) {
    for (const char* licence : {"", "L", "Terms."}) {
        SCOPED_TRACE(licence);
        Reset();
        DatabaseContent c = Product();
        c.licenceText = licence;
        ASSERT_EQ(Load(Payload(c)), LoadOk);
        EXPECT_STREQ(db.licenceText, licence);
        EXPECT_EQ(db.licencePresent, licence[0] != 0);
    }
}

// A file no longer than PayloadOffset, or with a payload too short for UnpackedSize, is
// damaged before anything is allocated.
TEST_F(Loader, ShortFilesAreDamaged) {
    for (size_t extra : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(extra);
        Reset();
        EXPECT_EQ(Load(Bytes(extra, 0x05)), LoadDatabaseDamaged);
        EXPECT_EQ(sim::LiveHeaps(), 0);
    }
    sim::WriteFile("C:\\setup.exe", Bytes(100, 0));
    Reset();
    EXPECT_EQ(Load(), LoadDatabaseDamaged);
}

// The header's texts come in UTF-8: a Windows-1252 field converted, or its Unicode form where
// the block has one that belongs to the field. A block that is not whole is damage; a block
// this program does not read loads as before.
TEST_F(Loader, HeaderTextsComeInUtf8) {
    const std::string japanese = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";  // テスト
    struct Case {
        const char* what;
        std::string field;
        std::vector<UnicodeEntry> entries;
        LoadStatus status;
        std::string productName;
    } cases[] = {
        {"Windows-1252 field", "Caf\xE9", {}, LoadOk, "Caf\xC3\xA9"},
        {"Unicode form", "___", {{UnicodeProductName, 0, japanese}}, LoadOk, japanese},
        {"a form that does not belong", "Demo", {{UnicodeProductName, 0, japanese}}, LoadOk, "Demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        DatabaseContent content = Product();
        content.productName = c.field;
        if (!c.entries.empty()) content.extensions[DatabaseUnicode] = WriteUnicodeBlock(c.entries);
        ASSERT_EQ(Load(Payload(content)), c.status);
        EXPECT_EQ(std::string(db.productName), c.productName);
    }
    Reset();
    DatabaseContent other = Product();
    other.extensions[200] = {1, 2, 3};  // a tag this program does not read
    EXPECT_EQ(Load(Payload(other)), LoadOk);
    Reset();
    DatabaseContent cut = Product();
    cut.extensions[DatabaseUnicode] = {UnicodeProductName, 0, 0};  // an entry cut short
    EXPECT_EQ(Load(Payload(cut)), LoadDatabaseDamaged);
}

TEST_F(Loader, MissingOwnFileIsDamaged) {
    sim::SetModuleFile("C:\\elsewhere\\setup.exe");
    EXPECT_EQ(Load(Payload(Product())), LoadDatabaseDamaged);
    EXPECT_EQ(sim::LiveHeaps(), 0);
}

Bytes WithSize(Bytes payload, uint32_t size) {
    Bytes s = U32(size);
    std::copy(s.begin(), s.end(), payload.begin());
    return payload;
}

TEST_F(Loader, DamagedPayloads) {
    const Bytes good = Payload(Product());
    const uint32_t size = uint32_t(WriteDatabaseImage(Product()).size());
    const struct {
        const char* name;
        Bytes payload;
        LoadStatus status;
    } cases[] = {
        {"UnpackedSize alone, no stream", U32(size), LoadDatabaseDamaged},
        {"stream without its last byte", Bytes(good.begin(), good.end() - 1), LoadDatabaseDamaged},
        {"image larger than UnpackedSize", WithSize(good, size - 1), LoadDatabaseDamaged},
        {"UnpackedSize 0", WithSize(good, 0), LoadDatabaseDamaged},
        {"copy from before the output", Join({U32(16), {0x41, 0xFF, 0xFF}}), LoadDatabaseDamaged},
        {"image too short for the flags", PackPayload(Bytes{1, 0, 0}.data(), 3), LoadDatabaseDamaged},
        {"header running past the image",
         [] {
             Bytes img = Join({{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Raw("Title")});
             return PackPayload(img.data(), img.size());
         }(),
         LoadDatabaseDamaged},
        {"UnpackedSize no block can hold", WithSize(good, 0xFFFFFFFFu), LoadOutOfMemory},
        // a stream that ends early leaves zeros, which nothing reads as damage
        {"image shorter than UnpackedSize", WithSize(good, size + 100), LoadOk},
        {"bytes behind the end marker", Join({good, {0xAA, 0xBB}}), LoadOk},
        // The image check behind the stream: a payload that decodes into another image (its
        // first literal, OsSupportFlags[0], flipped from 1 to 0) is damaged when it carries
        // the check, and loads as before without one.
        {"check of the image", Join({good, Check(Product())}), LoadOk},
        {"check, then a signature's bytes", Join({good, Check(Product()), Bytes(64, 0x30)}), LoadOk},
        {"flipped literal with its check", Join({Flipped(good), Check(Product())}), LoadDatabaseDamaged},
        {"flipped literal without a check", Flipped(good), LoadUnsupportedOs},
        {"check of another image", Join({good, Check(Small())}), LoadDatabaseDamaged},
        {"marker cut short", Join({good, Bytes(ImageCheckMarker, ImageCheckMarker + 4), {1, 2}}), LoadOk},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Reset();
        EXPECT_EQ(Load(t.payload), t.status);
    }
}

// Decoding comes before the version test, and the header is looked at only after it.
TEST_F(Loader, OrderOfTheTestsOnAnUnsupportedSystem) {
    DatabaseContent c = Product();
    c.osSupportFlags[0] = 0;
    Bytes good = Payload(c);
    EXPECT_EQ(Load(Bytes(good.begin(), good.end() - 1)), LoadDatabaseDamaged);

    Reset();
    Bytes img = Join({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Raw("Title")});
    EXPECT_EQ(Load(PackPayload(img.data(), img.size())), LoadUnsupportedOs);
    EXPECT_EQ(db.productName, nullptr);
    EXPECT_EQ(db.log.length, 0u);
}

TEST_F(Loader, EachFailedAllocationIsOutOfMemory) {
    const Bytes payload = Payload(Product());
    const struct {
        const char* name;
        int failAt;
        size_t limit;
        LoadStatus status;
    } cases[] = {
        {"packed copy", 1, 0, LoadOutOfMemory},
        {"image", 2, 0, LoadOutOfMemory},
        {"log buffer", 3, 0, LoadOutOfMemory},
        {"the product name's Windows-1252 field", 4, 0, LoadOutOfMemory},
        {"nothing else is allocated", 5, 0, LoadOk},
        {"log buffer over the limit", 0, LogCapacity - 1, LoadOutOfMemory},
        {"every block too large", 0, 1, LoadOutOfMemory},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Reset();
        sim::FailAllocation(t.failAt);
        sim::LimitAllocation(t.limit);
        EXPECT_EQ(Load(payload), t.status);
    }
}

// Byte 0 allows all; otherwise exactly one byte stands for the reported version, and only
// the value 1 allows it.
TEST_F(Loader, OsSupportMatrix) {
    const unsigned W = VER_PLATFORM_WIN32_WINDOWS, NT = VER_PLATFORM_WIN32_NT, S = VER_PLATFORM_WIN32s;
    const struct {
        const char* flags;  // ten digits, byte 0 first
        unsigned major, minor, platform;
        LoadStatus status;
    } cases[] = {
        {"1000000000", 4, 0, W, LoadOk},
        {"1000000000", 7, 0, NT, LoadOk},
        {"1000000000", 2, 0, S, LoadOk},
        {"2111111111", 7, 0, NT, LoadUnsupportedOs},  // byte 0 of 2 does not allow all
        {"0100000000", 6, 0, NT, LoadOk},
        {"0100000000", 6, 3, NT, LoadOk},
        {"0200000000", 6, 0, NT, LoadUnsupportedOs},
        {"0010000000", 5, 2, NT, LoadOk},
        {"0001000000", 5, 1, NT, LoadOk},
        {"0001000000", 5, 1, W, LoadOk},   // major 5 ignores the platform
        {"0001000000", 3, 51, NT, LoadOk},
        {"0001000000", 3, 51, W, LoadUnsupportedOs},
        {"0000100000", 3, 51, NT, LoadUnsupportedOs},  // byte 4 stands for nothing
        {"0000100000", 4, 0, W, LoadUnsupportedOs},
        {"0000100000", 4, 0, NT, LoadUnsupportedOs},
        {"0000100000", 5, 0, NT, LoadUnsupportedOs},
        {"0000100000", 6, 0, NT, LoadUnsupportedOs},
        {"0000100000", 8, 0, NT, LoadUnsupportedOs},
        {"0000010000", 4, 0, NT, LoadOk},
        {"0000010000", 4, 10, NT, LoadOk},  // major 4 on NT: any minor
        {"0000010000", 4, 0, W, LoadUnsupportedOs},
        {"0000001000", 5, 0, NT, LoadOk},
        {"0000000100", 4, 90, W, LoadOk},
        {"0000000100", 4, 90, NT, LoadUnsupportedOs},
        {"0000000010", 4, 10, W, LoadOk},
        {"0000000020", 4, 10, W, LoadUnsupportedOs},
        {"0000000001", 4, 0, W, LoadOk},
        {"0000000001", 4, 3, W, LoadOk},
        {"0111111111", 4, 1, W, LoadUnsupportedOs},  // unlisted minors
        {"0111111111", 5, 3, NT, LoadUnsupportedOs},
        {"0111111111", 3, 50, NT, LoadUnsupportedOs},
        {"0111111111", 3, 10, S, LoadUnsupportedOs},
        {"0111111111", 2, 0, W, LoadUnsupportedOs},
        {"0111111111", 7, 0, NT, LoadUnsupportedOs},
        {"0000000000", 4, 0, W, LoadUnsupportedOs},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.flags << " on " << t.major << "." << t.minor << " platform " << t.platform);
        Reset();
        DatabaseContent c = Product();
        for (size_t i = 0; i < OsSupportFlagCount; ++i) c.osSupportFlags[i] = uint8_t(t.flags[i] - '0');
        sim::SetVersion(t.major, t.minor, t.platform);
        EXPECT_EQ(Load(Payload(c)), t.status);
        EXPECT_EQ(db.osVersion.dwMajorVersion, t.major);
    }
}

TEST_F(Loader, DefaultDestination) {
    const std::string longName(300, 'n');
    const std::string longFolder = "C:\\" + std::string(256, 'f');  // 259 characters
    const std::string pf = "C:\\Program Files", win = "C:\\WINDOWS", none = "(none)";
    const struct {
        const char* name;
        std::string destination;  // DestinationSpec
        std::string programFiles;  // the value, or none
        std::string windows;
        std::string expected;
    } cases[] = {
        {"program files", "PMyApp", pf, win, "C:\\Program Files\\MyApp"},
        {"common files", "CShared", pf, win, "C:\\Program Files\\Common Files\\Shared"},
        {"windows folder", "WMyApp", pf, win, "C:\\WINDOWS\\MyApp"},
        {"full path", "XC:\\Demo", pf, win, "C:\\Demo"},
        {"lower-case code is a full path", "pMyApp", pf, win, "MyApp"},
        {"P alone", "P", pf, win, "C:\\Program Files\\"},
        {"code byte alone", "X", pf, win, ""},
        {"empty DestinationSpec", "", pf, win, ""},
        {"no program-files value", "PMyApp", none, win, "\\MyApp"},
        {"program-files value too long for the buffer", "PMyApp", "C:\\" + longName, win, "\\MyApp"},
        {"windows folder too long for the buffer", "WMyApp", pf, "C:\\" + longName, "\\MyApp"},
        {"full path cut at 259", "X" + longName, pf, win, longName.substr(0, 259)},
        {"folder and rest cut at 259", "P" + longName, pf, win, ("C:\\Program Files\\" + longName).substr(0, 259)},
        {"a 259-character folder leaves no room", "PMyApp", longFolder, win, longFolder},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        SimMachineTest::SetUp();
        Reset();
        sim::RegSet(HKEY_LOCAL_MACHINE, CurrentVersion, "CommonFilesDir", "C:\\Program Files\\Common Files");
        if (t.programFiles != none) sim::RegSet(HKEY_LOCAL_MACHINE, CurrentVersion, "ProgramFilesDir", t.programFiles);
        sim::SetWindowsFolder(t.windows);
        DatabaseContent c = Product();
        c.destinationSpec = t.destination;
        ASSERT_EQ(Load(Payload(c)), LoadOk);
        EXPECT_EQ(std::string(db.destination), t.expected);
        EXPECT_EQ(sim::OpenKeyHandles(), 0);
    }
}

TEST_F(Loader, KeyThatCannotBeOpenedGivesABackslashAndTheRest) {
    sim::RegDenyKey(HKEY_LOCAL_MACHINE, CurrentVersion);
    ASSERT_EQ(Load(Payload(Product())), LoadOk);
    EXPECT_STREQ(db.destination, "\\Demo");
    EXPECT_EQ(sim::OpenKeyHandles(), 0);
}

// A user who is not an administrator may read HKLM's CurrentVersion key but not write it: the
// default folder still comes from it.
TEST_F(Loader, DefaultFolderForAUserWhoMayOnlyRead) {
    sim::RegReadOnlyKey(HKEY_LOCAL_MACHINE, CurrentVersion);
    ASSERT_EQ(Load(Payload(Product())), LoadOk);
    EXPECT_STREQ(db.destination, "C:\\Program Files\\Demo");
    EXPECT_EQ(sim::OpenKeyHandles(), 0);
}

}  // namespace
