// Whole files in and out (see file_io.h).
#include "tools/tarvex/common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

ToolError Unreadable(const std::string& path, const std::string& why) {
    return {ErrorKind::Unreadable, "cannot read '" + path + "': " + why};
}

// Reads size bytes from fd into `into`; the count read (short at the file's end or a failure,
// errno telling which).
size_t ReadAll(int fd, uint8_t* into, size_t size, const std::function<void(size_t)>& onRead) {
    size_t done = 0;
    errno = 0;
    while (done < size) {
        ssize_t n = read(fd, into + done, std::min<size_t>(size - done, 1u << 20));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
        if (onRead) onRead(size_t(n));
    }
    return done;
}

// The file at path opened for reading, a regular file, with its size.
Expected<int> OpenRegularFile(const std::string& path, uint64_t* size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Unreadable(path, std::strerror(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Unreadable(path, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    }
    *size = uint64_t(st.st_size);
    return fd;
}

}  // namespace

Expected<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const std::function<void(size_t)>& onRead) {
    uint64_t size = 0;
    Expected<int> fd = OpenRegularFile(path, &size);
    if (!fd) return fd.Error();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = ReadAll(*fd, bytes.data(), bytes.size(), onRead);
    int e = errno;
    close(*fd);
    if (done != bytes.size()) return Unreadable(path, std::strerror(e));
    return bytes;
}

Status ReadFileInto(const std::string& path, uint8_t* into, uint64_t size, const std::function<void(size_t)>& onRead) {
    uint64_t now = 0;
    Expected<int> fd = OpenRegularFile(path, &now);
    if (!fd) return fd.Error();
    if (now != size) {
        close(*fd);
        return Unreadable(path, "it changed while the product was read (" + std::to_string(size) + " bytes, now " +
                                    std::to_string(now) + ")");
    }
    size_t done = ReadAll(*fd, into, size_t(size), onRead);
    int e = errno;
    close(*fd);
    if (done != size) return Unreadable(path, e ? std::strerror(e) : "it became shorter while it was read");
    return {};
}

Status WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, uint64_t zeroTail) {
    Expected<std::unique_ptr<NewFile>> file = NewFile::Create(path);
    if (!file) return file.Error();
    (*file)->Append(data, size);
    if (Status written = (*file)->Written(); !written) return written;
    return (*file)->Commit(zeroTail);
}

namespace {

// The folder of path, and the hidden name beside path that a new file takes until its commit.
fs::path FolderOf(const fs::path& target) { return target.parent_path().empty() ? fs::path(".") : target.parent_path(); }

std::string HiddenName(const fs::path& target, const std::string& suffix) {
    return (FolderOf(target) / ("." + target.filename().string() + "." + suffix)).string();
}

// Whether open refused O_TMPFILE itself (an old kernel, a file system without unnamed files)
// rather than the folder.
bool UnnamedRefused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

Expected<std::unique_ptr<NewFile>> NewFile::Create(const std::string& path, bool unnamed) {
    fs::path target = fs::u8path(path);
    if (unnamed) {
        int fd = open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) return std::unique_ptr<NewFile>(new NewFile(path, "", fd));
        if (!UnnamedRefused(errno))
            return ToolError{ErrorKind::Unwritable, "cannot write '" + path + "': " + std::strerror(errno)};
    }
    std::string temp = HiddenName(target, "XXXXXX");
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ToolError{ErrorKind::Unwritable, "cannot write '" + path + "': " + std::strerror(errno)};
    // mkstemp makes the file private; give it the mode any new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return std::unique_ptr<NewFile>(new NewFile(path, name.data(), fd));
}

NewFile::NewFile(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {
    if (!temp_.empty()) removal_ = std::make_unique<RemovalOnSignal>(temp_.c_str());
}

NewFile::~NewFile() {
    if (fd_ < 0) return;
    close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

bool NewFile::NameUnnamed() {
    const fs::path target = fs::u8path(path_);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    static std::atomic<uint32_t> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = HiddenName(target, std::to_string(getpid()) + "-" + std::to_string(made++));
        removal_ = std::make_unique<RemovalOnSignal>(temp.c_str());
        // Through /proc for anyone who may write the folder; AT_EMPTY_PATH where /proc is not
        // mounted (it needs more rights).
        int done = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        if (done != 0 && errno == ENOENT) done = linkat(fd_, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH);
        if (done == 0) {
            temp_ = temp;
            return true;
        }
        int error = errno;
        removal_.reset();
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

ToolError NewFile::Failure(int error) const {
    return {ErrorKind::Unwritable, "cannot write '" + path_ + "': " + std::strerror(error)};
}

void NewFile::Append(const uint8_t* bytes, size_t count) {
    for (size_t done = 0; error_ == 0 && done < count;) {
        ssize_t n = write(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return;
        }
        done += size_t(n);
        size_ += uint64_t(n);
    }
}

Status NewFile::Written() const {
    if (error_) return Failure(error_);
    return {};
}

Status NewFile::Commit(uint64_t zeroTail) {
    int error = error_;
    if (error == 0 && zeroTail && ftruncate(fd_, off_t(size_ + zeroTail)) != 0) error = errno;
    if (error == 0 && temp_.empty() && !NameUnnamed()) error = errno;
    if (close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && rename(temp_.c_str(), fs::u8path(path_).c_str()) != 0) error = errno;
    // Released only once renamed: a stop in between removes a name that is no longer there.
    removal_.reset();
    if (error == 0) return {};
    if (!temp_.empty()) unlink(temp_.c_str());
    return Failure(error);
}
