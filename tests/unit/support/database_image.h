// Setup databases for the tests, laid out by the program's own writer (format/layout_writer.h)
// and packed by the tool's compressor: the Demo product's content, the places in an image
// where its lists begin and end (found with the program's own readers, so that a test can cut
// an image or change one byte to make one the writer would refuse), and whole setup files.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <stdexcept>

#include "format/layout.h"
#include "format/layout_writer.h"
#include "format/sizes.h"
#include "platform/sim/sim.h"
#include "resources/resource_ids.h"
#include "tests/unit/support/bytes.h"
#include "tools/tarvex/compress/compress.h"

// The Demo product's demo.exe: 512 bytes that are not all alike.
inline Bytes DemoExe() {
    Bytes b(512);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

// A one-file Demo (demo.exe) for every system into C:\Demo, with no licence, links or registry.
inline DatabaseContent SmallDemoContent() {
    DatabaseContent c;
    c.osSupportFlags[0] = 1;
    c.windowTitle = "Demo Setup";
    c.productName = "Demo";
    c.welcomeText = "Welcome.";
    c.destinationSpec = "XC:\\Demo";
    c.files.push_back({"demo.exe", Raw("MZ")});
    c.finishText = "Done.";
    return c;
}

// The Demo product: the one-file Demo's header with its own welcome, two files, a group and two
// shortcuts, three registry records of the three forms. Installed with the Windows 95 shell
// folders it logs DemoProductLog() (support/demo_log.h).
inline DatabaseContent DemoProductContent() {
    DatabaseContent c = SmallDemoContent();
    c.welcomeText = "This will install Demo.";
    c.files = {{"demo.exe", DemoExe()}, {"doc\\readme.txt", Raw("Hello")}};
    c.shortcuts = {{ShortcutGroup, "Demo"}, {ShortcutPrograms, "demo.exe"}, {ShortcutDesktop, "demo.exe"}};
    c.registry = {{0x80000001u, "Software\\Demo", ValueNamed, "Path", "<SetupPath>"},
                  {0x80000002u, "Software\\Classes\\.dem", ValueDefault, "", "Demo.Document"},
                  {0x80000001u, "Software\\Demo\\Empty", ValueKeyOnly, "", ""}};
    c.finishText = "Demo is ready.";
    return c;
}

// Where an image's parts lie, as the program's readers walk it.
struct ImagePlaces {
    size_t fileList;         // the first FileRecord
    size_t fileListEnd;      // the file list's end byte
    size_t shortcutListEnd;  // the shortcut list's end byte
    size_t finishText;       // FinishText, just behind the registry list
};

inline ImagePlaces PlacesIn(const Bytes& image) {
    ImagePlaces at;
    ByteReader r(image.data(), image.size());
    DatabaseHeader header;
    FileRecord file;
    ShortcutRecord shortcut;
    RegistryRecord registry;
    if (!ReadDatabaseHeader(r, &header)) throw std::invalid_argument("no whole header");
    at.fileList = r.pos;
    if (!ReadFileRecord(r, &file)) throw std::invalid_argument("no whole first file");
    while (MoreFileRecords(r))
        if (!ReadFileRecord(r, &file)) throw std::invalid_argument("no whole file");
    at.fileListEnd = r.pos - 1;
    while (ReadShortcutRecord(r, &shortcut)) {}
    at.shortcutListEnd = r.pos - 1;
    while (ReadRegistryRecord(r, &registry)) {}
    at.finishText = r.pos;
    if (!r.Ok()) throw std::invalid_argument("the lists run past the image");
    return at;
}

// The image's first `length` bytes.
inline Bytes Cut(const Bytes& image, size_t length) { return Bytes(image.begin(), image.begin() + long(length)); }

// A packed payload: UnpackedSize, then the packed stream.
inline Bytes Packed(const Bytes& image) { return PackPayload(image.data(), image.size()); }

// The uninstaller image that the simulated setup program carries, as the build stores it: packed.
inline void SetUninstallerResource(const Bytes& image) { sim::SetResource(0, UninstallerFileId, Packed(image)); }

// Writes the payload-offset record (its mark, then `offset`) at byte 0x40 of a program that
// stands in for setup.exe, as the real one carries it in its data.
inline void StampPayloadOffsetRecord(Bytes& program, uint32_t offset = PayloadOffset) {
    constexpr size_t At = 0x40;
    std::copy(PayloadOffsetMark, PayloadOffsetMark + sizeof PayloadOffsetMark, program.begin() + At);
    for (int i = 0; i < 4; ++i) program.at(At + sizeof PayloadOffsetMark + size_t(i)) = uint8_t(offset >> (8 * i));
}

// setup.exe as the tests stand it in: PayloadOffset bytes of programByte with its record.
inline Bytes SetupProgram(uint8_t programByte = 0x90) {
    Bytes program(PayloadOffset, programByte);
    StampPayloadOffsetRecord(program);
    return program;
}

// A setup file: the program, then the payload.
inline Bytes SetupFileWithPayload(const Bytes& payload, uint8_t programByte = 0x90) {
    return Join({SetupProgram(programByte), payload});
}
inline Bytes SetupFile(const Bytes& image) { return SetupFileWithPayload(Packed(image)); }
inline Bytes SetupFile(const DatabaseContent& content) { return SetupFile(WriteDatabaseImage(content)); }
