/*
 * Turns a setup file into its database, and writes files so that a failed write leaves the old one
 * in place. ReadSetupDatabase runs the reading steps in order: load the bytes, find the payload
 * behind the program, unpack it into an image, then parse the image's records. The first step that
 * fails ends the run with a ToolError. The payload part only points into the loaded bytes, so
 * these must stay alive while it is used.
 */
#include "tools/tarvex/setup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "format/sizes.h"
#include "format/unpack.h"
#include "tools/tarvex/text1252.h"

namespace fs = std::filesystem;

namespace {

ToolError Unreadable(const std::string& path, const std::string& why) {
    return {ErrorKind::Unreadable, "cannot read '" + path + "': " + why};
}

}  // namespace

// Sizes the buffer from fstat and reads until it is full; a file that ends earlier is an error,
// not a short result. onRead, when given, gets the bytes of each read, not the running total.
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
        // At most 1 MiB a read, so that onRead is called along the way on a large file.
        ssize_t n = read(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1u << 20));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
        if (onRead) onRead(size_t(n));
    }
    // Kept before close, which may change errno.
    int e = errno;
    close(fd);
    if (done != bytes.size()) return Unreadable(path, std::strerror(e));
    return bytes;
}

// Writes a temporary file and renames it over the target, so that the path holds either the old
// content or the whole new one. On failure the temporary file is removed. zeroTail adds that many
// zero bytes after the data.
Status WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, uint64_t zeroTail) {
    fs::path target = fs::u8path(path);
    fs::path folder = target.parent_path();
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string temp = ((folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return ToolError{ErrorKind::Unwritable, "cannot write '" + path + "': " + std::strerror(errno)};
    // mkstemp makes the file private; give it the mode any new file would get.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; with a mask of 022 the
    // file gets mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    // Growing the file gives zeros without writing them: size 1000 and zeroTail 24 make 1024
    // bytes.
    if (ok && zeroTail && ftruncate(fd, off_t(size + zeroTail)) != 0) ok = false;
    int savedErrno = errno;
    // close can report a write error that write did not. It sets the reason only when nothing
    // failed earlier, so the first error is the one told.
    if (close(fd) != 0 && ok) ok = false, savedErrno = errno;
    if (ok && rename(name.data(), target.c_str()) != 0) ok = false, savedErrno = errno;
    if (!ok) {
        unlink(name.data());
        return ToolError{ErrorKind::Unwritable, "cannot write '" + path + "': " + std::strerror(savedErrno)};
    }
    return {};
}

// The payload is a 4-byte unpacked size, the packed stream, then the check on the decoded image.
// The size is tested before memory is asked for, and 0 is refused.
Expected<DecodedImage> DecodePayload(const uint8_t* payload, size_t size) {
    if (size < 4)
        return ToolError{ErrorKind::BadPayload, "the payload is " + std::to_string(size) +
                                                    " bytes long, too short to hold the database's size"};
    ByteReader r(payload, size);
    uint32_t unpacked = r.U32();
    if (unpacked == 0) return ToolError{ErrorKind::BadPayload, "the payload gives the database's size as 0"};
    DecodedImage image;
    image.data.reset(static_cast<uint8_t*>(std::calloc(unpacked, 1)));
    if (!image.data)
        return ToolError{ErrorKind::BadPayload, "the payload gives the database's size as " + std::to_string(unpacked) +
                                                    " bytes, more than can be had in memory"};
    image.size = unpacked;
    size_t streamLength = 0;
    // streamLength receives how much of the input the stream took up; the check is looked for
    // right behind it.
    if (!UnpackStream(r.Here(), r.Left(), image.data.get(), unpacked, &image.produced, &streamLength))
        return ToolError{ErrorKind::DamagedStream, "the packed stream is damaged: decoding stopped after " +
                                                       std::to_string(image.produced) + " of " +
                                                       std::to_string(unpacked) + " bytes"};
    image.check = CheckImage(r.Here() + streamLength, r.Left() - streamLength, image.data.get(), unpacked);
    // Only a check that differs is an error here; the other outcomes stay in image.check for the
    // caller.
    if (image.check == ImageCheck::Differs)
        return ToolError{ErrorKind::DamagedStream,
                         "the packed stream is damaged: it decodes, but not into the database whose check "
                         "(CRC-32) is stored behind it"};
    return image;
}

// Gives the index just behind the mark, where the offset is stored, or 0 when the mark is missing
// or found more than once. 0 cannot be a real result, since the mark itself comes before the
// field.
size_t FindPayloadOffsetField(const std::vector<uint8_t>& program) {
    size_t end = std::min<size_t>(program.size(), PayloadOffset);
    const uint8_t* mark = reinterpret_cast<const uint8_t*>(PayloadOffsetMark);
    size_t found = 0, hits = 0;
    for (const uint8_t* p = program.data(); end >= sizeof(PayloadOffsetRecord);) {
        const uint8_t* last = program.data() + end - sizeof(PayloadOffsetRecord);
        p = std::search(p, last + 1, mark, mark + sizeof(PayloadOffsetMark));
        if (p > last) break;
        found = size_t(p - program.data()) + sizeof(PayloadOffsetMark);
        ++hits;
        // The search goes on after a hit, one byte further, because a second mark must be noticed.
        ++p;
    }
    return hits == 1 ? found : 0;
}

// Reads the field as little-endian: bytes 00 20 01 00 give 0x12000, which is 73728. Without a
// single clear mark the fixed offset is used.
uint32_t ProgramPayloadOffset(const std::vector<uint8_t>& program) {
    size_t field = FindPayloadOffsetField(program);
    if (!field) return PayloadOffsetWithoutRecord;
    const uint8_t* p = &program[field];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Expected<PayloadPart> SplitSetupFile(const std::vector<uint8_t>& file) {
    uint32_t offset = ProgramPayloadOffset(file);
    // A file that ends exactly at the offset is refused too, so the part returned holds at least
    // one byte.
    if (file.size() <= offset)
        return ToolError{ErrorKind::NotSetupFile, "no setup database: the file is " + std::to_string(file.size()) +
                                                      " bytes long, and a setup file's payload begins at byte " +
                                                      std::to_string(offset)};
    return PayloadPart{file.data() + offset, file.size() - offset};
}

namespace {

// A database text in quotes, as UTF-8 and safe for a terminal.
std::string Quoted1252(const char* text) { return "\"" + EscapeControls(Cp1252ToUtf8(text), true) + "\""; }

}  // namespace

// Reads the lists in their stored order. A list's loop can stop at its end or because the image
// ran out, so r.Ok() is asked after each one before going on.
Expected<DatabaseView> ReadDatabase(const uint8_t* image, size_t size) {
    ByteReader r(image, size);
    DatabaseView v;
    const char* part = "the header";
    // Captures part by reference, so the message names the part being read at the time of failure;
    // part must be set before each new list.
    auto fail = [&]() {
        return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: " + std::string(part) +
                                                         " runs past the image's end (" + std::to_string(size) +
                                                         " bytes)"};
    };
    if (!ReadDatabaseHeader(r, &v.header)) return fail();
    part = "the file list";
    // The setup program reads the first record without an end test; an empty first path is
    // the list's end byte, so such an image has no files at all.
    if (r.Peek() == 0) {
        // Asked first, so that an image ending here is reported as cut short and not as an empty
        // list.
        if (!r.Ok()) return fail();
        return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: its file list is empty"};
    }
    do {
        FileRecord f;
        if (!ReadFileRecord(r, &f)) return fail();
        // Paths come from the file being read, so one that would lead out of the install folder
        // stops the reading.
        if (!PathStaysInside(f.path))
            return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: the file path " + Quoted1252(f.path) +
                                                             " leaves the install folder"};
        v.files.push_back(f);
    } while (MoreFileRecords(r));
    if (!r.Ok()) return fail();
    part = "the shortcut list";
    for (ShortcutRecord s; ReadShortcutRecord(r, &s);) {
        // Only group records are held to the single-folder rule; other kinds are kept without this
        // test.
        if (s.kind == ShortcutGroup && !IsSingleFolderName(s.text))
            return ToolError{ErrorKind::DamagedDatabase, "the database is damaged: the group name " + Quoted1252(s.text) +
                                                             " is not one folder name"};
        v.shortcuts.push_back(s);
    }
    if (!r.Ok()) return fail();
    part = "the registry list";
    for (RegistryRecord g; ReadRegistryRecord(r, &g);) v.registry.push_back(g);
    if (!r.Ok()) return fail();
    part = "the finish text";
    if (!ReadDatabaseTail(r, &v.tail)) return fail();
    return v;
}

Expected<SetupDatabase> ReadSetupDatabase(const std::string& path) {
    // Puts the file's path before the message and keeps the error's kind, so callers can still
    // tell failures apart.
    auto named = [&](const ToolError& e) { return ToolError{e.kind, path + ": " + e.text}; };
    Expected<std::vector<uint8_t>> file = ReadWholeFile(path);
    if (!file) return named(file.Error());
    Expected<PayloadPart> payload = SplitSetupFile(*file);
    if (!payload) return named(payload.Error());
    Expected<DecodedImage> image = DecodePayload(payload->data, payload->size);
    if (!image) return named(image.Error());
    Expected<DatabaseView> view = ReadDatabase(image->data.get(), image->size);
    if (!view) return named(view.Error());
    // Moving hands over the file's and image's buffers without copying them, so addresses into
    // them stay the same.
    return SetupDatabase{std::move(*file), std::move(*image), std::move(*view)};
}
