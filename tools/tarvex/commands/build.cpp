// build: a manifest and its files made into a setup file.
#include "tools/tarvex/commands/commands.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "format/image_check.h"
#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/common/progress.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/limits.h"
#include "tools/tarvex/pe/brand.h"
#include "tools/tarvex/setup_file/database.h"
#include "tools/tarvex/setup_file/payload.h"

namespace fs = std::filesystem;

namespace {

// A product this large gets a progress line on a terminal.
constexpr uint64_t ProgressThreshold = 4u << 20;

// Whether two names lead to the same file (device and inode, through links), not whether
// they are spelt alike.
bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The measuring of setup.exe's own limit (tools/tarvex/bench/wine-load-limit) builds larger
// products when TARVEX_MEASURE_LOAD_LIMIT=1.
bool SizeLimitLifted() {
    const char* env = std::getenv("TARVEX_MEASURE_LOAD_LIMIT");
    return env && std::strcmp(env, "1") == 0;
}

// A 64-bit digest of the bytes (FNV-1a over 8-byte words, then mixed): any slip of the packer
// that the setup program would meet changes it.
uint64_t Digest(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

// The database image of content, made without holding the product twice: WriteDatabaseImage
// lays out the content with every file empty, the one walk finds where each file's size and
// bytes go, and the files are copied into an image of the final size one by one, each released
// as soon as it is in.
std::vector<uint8_t> ImageReleasingFiles(DatabaseContent& content) {
    std::vector<std::vector<uint8_t>> data(content.files.size());
    uint64_t total = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i].swap(content.files[i].data);
        total += data[i].size();
    }
    std::vector<uint8_t> skeleton = WriteDatabaseImage(content);
    Expected<DatabaseView> view = ReadDatabase(skeleton.data(), skeleton.size());
    if (!view || view->files.size() != data.size()) {  // never so for a layout of our own writer
        for (size_t i = 0; i < data.size(); ++i) content.files[i].data.swap(data[i]);
        return WriteDatabaseImage(content);
    }
    std::vector<uint8_t> image;
    image.reserve(skeleton.size() + total);
    size_t from = 0;  // the skeleton's bytes up to here are in the image
    for (size_t i = 0; i < data.size(); ++i) {
        size_t sizeAt = size_t(reinterpret_cast<const uint8_t*>(view->files[i].data) - skeleton.data()) - 4;
        image.insert(image.end(), skeleton.begin() + ptrdiff_t(from), skeleton.begin() + ptrdiff_t(sizeAt));
        uint32_t size = uint32_t(data[i].size());
        Put32(image, size);
        image.insert(image.end(), data[i].begin(), data[i].end());
        std::vector<uint8_t>().swap(data[i]);
        from = sizeAt + 4;
    }
    image.insert(image.end(), skeleton.begin() + ptrdiff_t(from), skeleton.end());
    return image;
}

Status Build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<Diagnostic> diagnostics;
    Expected<Manifest> manifest = LoadManifest(o.manifest, &diagnostics);
    for (const Diagnostic& d : diagnostics) err << EscapeControls(d.Text(), false) << "\n";
    if (!manifest) return ToolError{ErrorKind::BadManifest, o.manifest + ": " + manifest.Error().text + "; no setup file written"};
    std::string output = o.output.empty() ? "setup.exe" : o.output;
    std::string setupPath = o.setupProgram.empty() ? DefaultSetupProgram() : o.setupProgram;
    fs::path target = fs::u8path(output);
    if (SameFile(target, fs::u8path(setupPath)) || SameFile(target, fs::u8path(o.manifest)))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the setup program or the manifest itself"};
    if (!manifest->licenceSource.empty() && SameFile(target, manifest->licenceSource))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the licence file itself"};
    for (const ManifestFile& f : manifest->files)
        if (SameFile(target, f.source))
            return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the product's own file '" +
                                                        f.source.string() + "'"};
    Expected<std::vector<uint8_t>> setupProgram = ReadWholeFile(setupPath);
    if (!setupProgram)
        return ToolError{ErrorKind::Unreadable, "no setup program: " + setupProgram.Error().text +
                                                    " (give --setup PATH or set TARVEX_SETUP; the Windows build makes "
                                                    "build/bin/setup.exe)"};
    // Refused before a byte is read: the files alone are more than setup.exe can load.
    uint64_t filesSize = 0;
    for (const ManifestFile& f : manifest->files) {
        std::error_code ec;
        uint64_t size = fs::file_size(f.source, ec);
        if (!ec) filesSize += size;
    }
    if (Status fits = FitsTheSetupProgram(filesSize, "its files alone are"); !fits) return fits;
    Progress progress(o.progress);
    if (Status read = ReadProductFiles(&*manifest, progress); !read) return read;
    if (manifest->brand.Changes()) {
        std::string name1252;
        TextProblem problem;
        if (!Utf8To1252(fs::u8path(output).filename().string(), &name1252, &problem)) name1252 = "setup.exe";
        Expected<std::vector<uint8_t>> branded = BrandSetupProgram(*setupProgram, manifest->brand, manifest->content.productName,
                                                                   manifest->content.windowTitle, name1252);
        if (!branded) {
            const ToolError& e = branded.Error();
            return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, setupPath + ": " + e.text} : e;
        }
        setupProgram = std::move(*branded);
    }
    size_t fileCount = manifest->content.files.size();
    Expected<std::vector<uint8_t>> file = MakeSetupFile(manifest->content, *setupProgram, o.level, progress, o.jobs);
    if (!file) {
        const ToolError& e = file.Error();
        return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, setupPath + ": " + e.text} : e;
    }
    if (Status written = WriteFileAtomically(output, file->data(), file->size()); !written) return written;
    uint32_t payloadOffset = ProgramPayloadOffset(*file);
    const uint8_t* payload = file->data() + payloadOffset;
    uint32_t unpacked = Get32(payload);
    out << "wrote " << output << ": " << file->size() << " bytes (" << fileCount
        << " files; database " << unpacked << " bytes packed to " << file->size() - payloadOffset - 4 << ")\n";
    return {};
}

}  // namespace

std::string DefaultSetupProgram() {
    if (const char* env = std::getenv("TARVEX_SETUP"); env && *env) return env;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "setup.exe";
    return (self.parent_path() / "setup.exe").string();
}

Status ReadProductFiles(Manifest* m, Progress& progress) {
    uint64_t total = 0;
    std::error_code ec;
    for (const ManifestFile& f : m->files) total += fs::file_size(f.source, ec);
    if (total >= ProgressThreshold) progress.Start("reading", total);
    for (size_t i = 0; i < m->files.size(); ++i) {
        Expected<std::vector<uint8_t>> data =
            ReadWholeFile(m->files[i].source.string(), [&](size_t n) { progress.Advance(n); });
        if (!data) return data.Error();
        if (uint64_t(data->size()) > 0xFFFFFFFFu)
            return ToolError{ErrorKind::BadContent, "'" + m->files[i].source.string() + "' is 4 GiB or larger"};
        m->content.files[i].data = std::move(*data);
    }
    progress.Finish();
    return {};
}

Status FitsTheSetupProgram(uint64_t size, const char* what) {
    if (size <= limits::ProductSize || SizeLimitLifted()) return {};
    return ToolError{ErrorKind::TooLarge, "the product is too large: " + std::string(what) + " " + std::to_string(size) +
                                              " bytes, and setup.exe loads products of at most " +
                                              std::to_string(limits::ProductSize) + " bytes (" +
                                              std::to_string(limits::ProductSize >> 20) +
                                              " MiB) on every supported system; no setup file was written"};
}

Expected<std::vector<uint8_t>> MakeSetupFile(DatabaseContent& content, const std::vector<uint8_t>& setupProgram,
                                             PackLevel level, Progress& progress, unsigned jobs) {
    uint32_t payloadOffset = ProgramPayloadOffset(setupProgram);
    if (setupProgram.size() != payloadOffset)
        return ToolError{ErrorKind::BadSetupProgram,
                         "the setup program is " + std::to_string(setupProgram.size()) + " bytes long; it must be exactly " +
                             std::to_string(payloadOffset) + " bytes (the payload is placed at that offset)" +
                             (setupProgram.size() > payloadOffset ? "; is it a setup file that carries a payload already?" : "")};
    std::string problem = DatabaseContentProblem(content);
    if (!problem.empty()) return ToolError{ErrorKind::BadContent, problem};
    std::vector<uint8_t> image = ImageReleasingFiles(content);
    if (Status fits = FitsTheSetupProgram(image.size(), "its database is"); !fits) return fits.Error();
    if (image.size() > MaxPackSize)
        return ToolError{ErrorKind::BadContent,
                         "the database is " + std::to_string(image.size()) + " bytes long; at most 4 GiB fit"};
    std::vector<uint8_t> payload;
    if (image.size() >= ProgressThreshold)
        progress.RunTimed("packing", [&] { payload = PackPayload(image.data(), image.size(), level, jobs); });
    else
        payload = PackPayload(image.data(), image.size(), level, jobs);

    // The setup program has no way to report a bad stream but "damaged": check it here.
    // The image gives way to its decoded copy: they are compared by size and digest, so that
    // the two are never in memory at once.
    size_t imageSize = image.size();
    uint64_t digest = Digest(image.data(), image.size());
    // Behind the stream's end marker, the check that setup.exe compares the unpacked image with.
    uint8_t imageCheck[ImageCheckSize];
    WriteImageCheck(image.data(), image.size(), imageCheck);
    payload.insert(payload.end(), imageCheck, imageCheck + ImageCheckSize);
    std::vector<uint8_t>().swap(image);
    {
        Expected<DecodedImage> check = DecodePayload(payload.data(), payload.size());
        if (!check || check->size != imageSize || check->produced != imageSize ||
            check->check != ImageCheck::Matches || Digest(check->data.get(), imageSize) != digest)
            return ToolError{ErrorKind::Internal, "internal error: the packed database does not decode to the database"};
    }
    std::vector<uint8_t> file;
    file.reserve(setupProgram.size() + payload.size());
    file = setupProgram;
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Build(options, out, err); }, "no setup file was written"), err);
}
