// Whole files read into memory and written in one piece, as every command reads and writes them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"
#include "tools/tarvex/common/removal_on_signal.h"

// A whole file in memory, or an Unreadable error. onRead, when given, hears of every piece
// read (for a progress line).
Expected<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const std::function<void(size_t)>& onRead = {});

// Reads the file at path, which must still be size bytes long, into `into` (else an Unreadable
// error). onRead as for ReadWholeFile.
Status ReadFileInto(const std::string& path, uint8_t* into, uint64_t size, const std::function<void(size_t)>& onRead = {});

// Writes the bytes to a new file in the same folder and renames it over path, so that path is
// either the old file or the complete new one, never a part (else an Unwritable error).
// zeroTail more zero bytes follow the data, as a hole where the file system has them.
Status WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, uint64_t zeroTail = 0);

// Bytes appended in order: a file being made (NewFile) or memory (MemoryOutput).
class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Appends the bytes; after a failure, later appends do nothing and Written tells it.
    virtual void Append(const uint8_t* bytes, size_t count) = 0;
    // The first failure of an append, or success.
    virtual Status Written() const = 0;
};

class MemoryOutput : public ByteOutput {
public:
    void Append(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
    Status Written() const override { return {}; }

    std::vector<uint8_t> bytes;
};

// A new file made in pieces beside path and put in its place by Commit, so that path is either
// the old file or the complete new one, never a part. Until Commit the file has no name where the
// file system allows it (Linux's unnamed files), so that nothing of it stays behind however the
// tool ends; elsewhere it is a hidden file beside path, removed when the tool is stopped by
// SIGINT, SIGTERM or SIGHUP (see removal_on_signal.h). A NewFile dropped without a Commit that
// succeeded takes its file with it.
class NewFile : public ByteOutput {
public:
    // The file, empty (else an Unwritable error). unnamed false: a hidden named file even where
    // the file system has unnamed ones.
    static Expected<std::unique_ptr<NewFile>> Create(const std::string& path, bool unnamed = true);
    ~NewFile() override;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void Append(const uint8_t* bytes, size_t count) override;
    Status Written() const override;

    // zeroTail more zero bytes (a hole where the file system has them), then the file in
    // path's place (else an Unwritable error, and the file is gone).
    Status Commit(uint64_t zeroTail = 0);

private:
    NewFile(std::string path, std::string temp, int fd);
    ToolError Failure(int error) const;
    // Gives the unnamed file the hidden name temp_ beside path (errno when it cannot).
    bool NameUnnamed();

    std::string path_;
    std::string temp_;  // the hidden name; empty while the file has none
    int fd_;
    std::unique_ptr<RemovalOnSignal> removal_;  // temp_'s, while it names the file
    uint64_t size_ = 0;
    int error_ = 0;  // the first failure's errno
};
