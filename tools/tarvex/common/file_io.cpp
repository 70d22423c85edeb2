// Whole files in and out (see file_io.h).
#include "tools/tarvex/common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

ToolError Unreadable(const std::string& path, const std::string& why) {
    return {ErrorKind::Unreadable, "cannot read '" + path + "': " + why};
}

}  // namespace

Expected<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const std::function<void(size_t)>& onRead) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Unreadable(path, std::strerror(errno));
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Unreadable(path, S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1u << 20));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
        if (onRead) onRead(size_t(n));
    }
    int e = errno;
    close(fd);
    if (done != bytes.size()) return Unreadable(path, std::strerror(e));
    return bytes;
}

Status WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, uint64_t zeroTail) {
    fs::path target = fs::u8path(path);
    fs::path folder = target.parent_path();
    std::string temp = ((folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return ToolError{ErrorKind::Unwritable, "cannot write '" + path + "': " + std::strerror(errno)};
    // mkstemp makes the file private; give it the mode any new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    if (ok && zeroTail && ftruncate(fd, off_t(size + zeroTail)) != 0) ok = false;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) ok = false, savedErrno = errno;
    if (ok && rename(name.data(), target.c_str()) != 0) ok = false, savedErrno = errno;
    if (!ok) {
        unlink(name.data());
        return ToolError{ErrorKind::Unwritable, "cannot write '" + path + "': " + std::strerror(savedErrno)};
    }
    return {};
}
