// Uninstall logs for the tests, written by the program's own UninstallLogWriter into a growing
// vector. LogStorage is that vector behind a writer, with the one grow hook of the tests;
// LogBuilder adds one item at a time and tells where each ends, so that a test can tell
// whether an item lies wholly inside a cut log; LogContent and WriteLog give a whole log from a
// plain description, as the install run writes it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "format/sizes.h"
#include "format/uninstall_log.h"
#include "platform/platform.h"
#include "tests/unit/support/bytes.h"

// The block behind a test's log writer. Its grow hook makes the block exactly as large as the
// item in hand needs, so that every item that does not fit takes the writer through the hook;
// a request beyond `limit` fails, as a full heap does.
struct LogStorage {
    std::vector<uint8_t> bytes;
    size_t limit = size_t(1) << 30;
    int grows = 0;  // the hook's calls

    static bool Grow(UninstallLogWriter& log, size_t needed) {
        auto* storage = static_cast<LogStorage*>(log.growContext);
        ++storage->grows;
        if (needed > storage->limit) return false;
        storage->bytes.resize(needed, 0);
        log.start = storage->bytes.data();
        log.capacity = storage->bytes.size();
        return true;
    }

    // A writer over this storage, whose block it first makes `capacity` zero bytes.
    UninstallLogWriter Writer(size_t capacity) {
        bytes.assign(capacity, 0);
        UninstallLogWriter writer;
        writer.start = bytes.data();
        writer.capacity = capacity;
        writer.grow = Grow;
        writer.growContext = this;
        return writer;
    }
};

// What a writer has written so far.
inline Bytes Written(const UninstallLogWriter& writer) { return Bytes(writer.start, writer.start + writer.length); }

// The registry root as the log stores it.
inline uint32_t RootKeyOf(HKEY root) { return uint32_t(reinterpret_cast<uintptr_t>(root)); }

class LogBuilder {
public:
    LogBuilder() : writer(storage.Writer(64)) {}
    LogBuilder(const LogBuilder&) = delete;
    LogBuilder& operator=(const LogBuilder&) = delete;

    // Each returns the offset just past what it added.
    size_t String(const std::string& text) {
        writer.AppendString(text.c_str());
        return Checked();
    }
    size_t End() {
        writer.EndSection();
        return Checked();
    }
    size_t Registry(uint8_t disposition, uint32_t rootKey, const std::string& keyPath, ValueForm form,
                    const std::string& valueName = "") {
        writer.AppendRegistryEntry(disposition, rootKey, keyPath.c_str(), form, valueName.c_str());
        return Checked();
    }
    size_t Registry(uint8_t disposition, HKEY root, const std::string& keyPath, ValueForm form,
                    const std::string& valueName = "") {
        return Registry(disposition, RootKeyOf(root), keyPath, form, valueName);
    }

    Bytes Written() const { return ::Written(writer); }

private:
    size_t Checked() const {
        if (writer.failed) throw std::logic_error("the log writer refused an item");
        return writer.length;
    }

    LogStorage storage;
    UninstallLogWriter writer;
};

// What one install run logs, section by section.
struct LogContent {
    struct Entry {
        uint8_t disposition;  // KeyOpened or KeyCreated
        uint32_t rootKey;
        std::string keyPath;
        ValueForm form;
        std::string valueName;  // ValueNamed only
    };
    std::string productName;
    std::string installFolder;
    std::vector<std::string> files;
    std::string groupFolder;  // empty: none
    std::vector<std::string> links;
    std::vector<Entry> registry;
};

// A product's log that names nothing but the product and its install folder: no files, no
// group folder, no links, no registry entries. A test adds the items it is about.
inline LogContent EmptyProductLog(const std::string& productName = "Demo",
                                  const std::string& installFolder = "C:\\Demo") {
    LogContent content;
    content.productName = productName;
    content.installFolder = installFolder;
    return content;
}

inline Bytes WriteLog(const LogContent& content) {
    LogBuilder log;
    log.String(content.productName);
    log.String(content.installFolder);
    for (const std::string& file : content.files) log.String(file);
    log.End();
    log.String(content.groupFolder);
    for (const std::string& link : content.links) log.String(link);
    log.End();
    for (const LogContent::Entry& e : content.registry)
        log.Registry(e.disposition, e.rootKey, e.keyPath, e.form, e.valueName);
    log.End();
    return log.Written();
}

// Writes over the first bytes of `program` the PE headers that the readers find a program's end
// by: "MZ", the PE signature at 0x40, one section whose raw data runs from byte 512 to the end
// of `program`. Every other byte stays as it was.
inline void StampProgramHeaders(Bytes& program) {
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) program.at(at + size_t(i)) = uint8_t(value >> (8 * i));
    };
    put(0, 0x5A4D, 2);                       // "MZ"
    put(0x3C, 0x40, 4);                      // e_lfanew
    put(0x40, 0x00004550, 4);                // "PE\0\0"
    put(0x40 + 6, 1, 2);                     // NumberOfSections
    put(0x40 + 20, 0xE0, 2);                 // SizeOfOptionalHeader (PE32)
    size_t section = 0x40 + 24 + 0xE0;
    put(section + 16, uint32_t(program.size() - 512), 4);  // SizeOfRawData
    put(section + 20, 512, 4);                              // PointerToRawData
}

// Uninstall.exe's program part as the tests stand it in: UninstallerImageSize bytes of
// `programByte` under headers that end the program there.
inline Bytes UninstallerProgram(uint8_t programByte = 0x90) {
    Bytes program(UninstallerImageSize, programByte);
    StampProgramHeaders(program);
    return program;
}

// Uninstall.exe as the install run writes it: the program part, then the log.
inline Bytes UninstallerFile(const Bytes& log, uint8_t programByte = 0x90) {
    return Join({UninstallerProgram(programByte), log});
}
