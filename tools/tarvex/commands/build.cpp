// build: a manifest and its files made into a setup file.
#include "tools/tarvex/commands/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "format/image_check.h"
#include "format/unpack.h"
#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/compress/threads.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/common/le_bytes.h"
#include "tools/tarvex/common/progress.h"
#include "tools/tarvex/common/text1252.h"
#include "tools/tarvex/common/tool_files.h"
#include "tools/tarvex/limits.h"
#include "tools/tarvex/pe/brand.h"
#include "tools/tarvex/setup_file/database.h"
#include "tools/tarvex/setup_file/payload.h"
#include "tools/tarvex/setup_file/stream_check.h"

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

// The image's CRC-32 is made block by block, on several threads.
constexpr size_t CrcBlock = 4u << 20;

// The product of two polynomials over GF(2) modulo the CRC-32 polynomial, in its reflected form
// (bit 31 is x^0).
uint32_t MultiplyModCrc(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// The CRC-32 of A then B from A's and B's: A's shifted past B's bytes (times x^(8 |B|)).
uint32_t CombineCrc(uint32_t crcA, uint32_t crcB, size_t lengthB) {
    uint32_t power = 1u << 30;   // x^1, squared to x^(2^k) at step k
    uint32_t shift = 1u << 31;   // x^0
    for (uint64_t bits = uint64_t(lengthB) * 8; bits != 0; bits >>= 1) {
        if (bits & 1) shift = MultiplyModCrc(shift, power);
        power = MultiplyModCrc(power, power);
    }
    return MultiplyModCrc(shift, crcA) ^ crcB;
}

// The CRC-32 of p[0, n), block by block on up to `threads` threads, the blocks' CRCs combined
// in order.
uint32_t CrcOnThreads(const uint8_t* p, size_t n, unsigned threads) {
    size_t blocks = (n + CrcBlock - 1) / CrcBlock;
    std::vector<uint32_t> crcs(blocks);
    std::atomic<size_t> next{0};
    packer::RunOnThreads(uint32_t(std::max<size_t>(1, std::min<size_t>(threads, blocks))), [&](uint32_t) {
        for (size_t b; (b = next++) < blocks;) crcs[b] = Crc32(p + b * CrcBlock, std::min(CrcBlock, n - b * CrcBlock));
    });
    uint32_t crc = 0;
    for (size_t b = 0; b < blocks; ++b) crc = CombineCrc(crc, crcs[b], std::min(CrcBlock, n - b * CrcBlock));
    return crc;
}

// The database image of content, made without holding the product twice: WriteDatabaseImage
// lays out the content with every file empty, the one walk finds where each file's size and
// bytes go, and the files go into an image of the final size: with `files`, read from disk
// straight into their place on up to `threads` threads; else copied from the content one by
// one, each released as soon as it is in.
// The database image; its pages are touched first where its bytes are written, by the threads
// that read the files into it.
struct Image {
    std::unique_ptr<ImageMemory> bytes;
    size_t size = 0;
};

// An image of size bytes, none of them set yet.
Image UnsetImage(size_t size) { return Image{std::make_unique<ImageMemory>(size), size}; }

Image ImageOf(const std::vector<uint8_t>& made) {
    Image image = UnsetImage(made.size());
    std::memcpy(image.bytes->Bytes(), made.data(), made.size());
    return image;
}

Expected<Image> ImageOfFiles(DatabaseContent& content, const ProductFiles* files, unsigned threads, Progress& progress) {
    std::vector<std::vector<uint8_t>> data(content.files.size());
    std::vector<uint64_t> sizes(content.files.size());
    uint64_t total = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i].swap(content.files[i].data);
        sizes[i] = files ? files->sizes[i] : data[i].size();
        total += sizes[i];
    }
    std::vector<uint8_t> skeleton = WriteDatabaseImage(content);
    Expected<DatabaseView> view = ReadDatabase(skeleton.data(), skeleton.size());
    if (!view || view->files.size() != data.size()) {  // never so for a layout of our own writer
        if (files) return ToolError{ErrorKind::Internal, "internal error: the database's layout does not read back"};
        for (size_t i = 0; i < data.size(); ++i) content.files[i].data.swap(data[i]);
        return ImageOf(WriteDatabaseImage(content));
    }
    Image image = UnsetImage(size_t(skeleton.size() + total));
    uint8_t* const base = image.bytes->Bytes();
    std::vector<size_t> placed(data.size());  // where each file's bytes begin in the image
    size_t at = 0;    // the image's bytes up to here are made (or, for a file to read, placed)
    size_t from = 0;  // the skeleton's bytes up to here are in the image
    auto copy = [&](const uint8_t* p, size_t n) {
        std::memcpy(base + at, p, n);
        at += n;
    };
    for (size_t i = 0; i < data.size(); ++i) {
        size_t sizeAt = size_t(reinterpret_cast<const uint8_t*>(view->files[i].data) - skeleton.data()) - 4;
        copy(skeleton.data() + from, sizeAt - from);
        uint8_t size[4];
        Set32(size, uint32_t(sizes[i]));
        copy(size, 4);
        placed[i] = at;
        if (files) {
            at += size_t(sizes[i]);
        } else {
            copy(data[i].data(), data[i].size());
            std::vector<uint8_t>().swap(data[i]);
        }
        from = sizeAt + 4;
    }
    copy(skeleton.data() + from, skeleton.size() - from);
    if (files) {
        if (total >= ProgressThreshold) progress.Start("reading", total);
        std::mutex m;
        Status failed;
        std::atomic<size_t> next{0};
        auto onRead = [&](size_t n) {
            std::lock_guard<std::mutex> lock(m);
            progress.Advance(n);
        };
        packer::RunOnThreads(uint32_t(std::max<size_t>(1, std::min<size_t>(threads, data.size()))), [&](uint32_t) {
            for (size_t i; (i = next++) < data.size();) {
                Status read = ReadFileInto(files->paths[i], base + placed[i], sizes[i], onRead);
                std::lock_guard<std::mutex> lock(m);
                if (!read && failed) failed = read;  // the first failure is told
            }
        });
        progress.Finish();
        if (!failed) return failed.Error();
    }
    return image;
}

// The output's folder exists and takes a new file, so that a long pack never ends in a write
// that cannot happen.
Status OutputIsWritable(const std::string& output) {
    fs::path target = fs::u8path(output);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return ToolError{ErrorKind::Unwritable, "the output folder '" + folder.string() + "' does not exist"};
    if (fs::is_directory(target, ec))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is a folder"};
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return ToolError{ErrorKind::Unwritable, "cannot write into the output folder '" + folder.string() + "': " +
                                                    std::strerror(errno)};
    return {};
}

// Everything a build does before it reads the product's files: the manifest read and checked,
// the output's place checked, the setup program read and, for a brand, branded.
struct PreparedBuild {
    Manifest manifest;
    std::vector<uint8_t> setupProgram;
    std::string output, setupPath;
};

Expected<PreparedBuild> PrepareBuild(const BuildOptions& o, std::ostream& err) {
    std::vector<Diagnostic> diagnostics;
    Expected<Manifest> manifest = LoadManifest(o.manifest, &diagnostics, o.overrides);
    for (const Diagnostic& d : diagnostics) err << EscapeControls(d.Text(), false) << "\n";
    if (!manifest) return ToolError{ErrorKind::BadManifest, o.manifest + ": " + manifest.Error().text};
    PreparedBuild b{std::move(*manifest), {}, o.output.empty() ? "setup.exe" : o.output,
                    o.setupProgram.empty() ? DefaultSetupProgram() : o.setupProgram};
    const std::string& output = b.output;
    fs::path target = fs::u8path(output);
    if (SameFile(target, fs::u8path(b.setupPath)) || SameFile(target, fs::u8path(o.manifest)))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the setup program or the manifest itself"};
    if (!b.manifest.licenceSource.empty() && SameFile(target, b.manifest.licenceSource))
        return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the licence file itself"};
    for (const ManifestFile& f : b.manifest.files)
        if (SameFile(target, f.source))
            return ToolError{ErrorKind::Unwritable, "the output '" + output + "' is the product's own file '" +
                                                        f.source.string() + "'"};
    if (Status writable = OutputIsWritable(output); !writable) return writable.Error();
    Expected<std::vector<uint8_t>> setupProgram = ReadWholeFile(b.setupPath);
    if (!setupProgram)
        return ToolError{ErrorKind::Unreadable, "no setup program: " + setupProgram.Error().text +
                                                    " (give --setup PATH or set TARVEX_SETUP; the Windows build makes "
                                                    "build/bin/setup.exe, and an install puts it in share/tarvex/)"};
    // Refused before a byte is read: the files alone are more than setup.exe can load.
    if (Status fits = FitsTheSetupProgram(ProductFilesSize(b.manifest), "its files alone are"); !fits) return fits.Error();
    b.setupProgram = std::move(*setupProgram);
    if (b.manifest.brand.Changes()) {
        std::string name = fs::u8path(output).filename().u8string();
        TextProblem problem;
        std::string name1252;
        bool standIns;
        if (!Utf8ToStandIn(name, &name1252, &standIns, &problem)) name = "setup.exe";
        Expected<std::vector<uint8_t>> branded =
            BrandSetupProgram(b.setupProgram, b.manifest.brand, b.manifest.productUtf8, b.manifest.titleUtf8, name);
        if (!branded) {
            const ToolError& e = branded.Error();
            return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, b.setupPath + ": " + e.text} : e;
        }
        b.setupProgram = std::move(*branded);
    }
    if (Status program = SetupProgramTakesPayload(b.setupProgram); !program)
        return ToolError{ErrorKind::BadSetupProgram, b.setupPath + ": " + program.Error().text};
    return b;
}

// A manifest's errors end with what they mean for the command; every other error says it itself.
ToolError NotBuilt(const ToolError& e, const char* consequence) {
    return e.kind == ErrorKind::BadManifest ? ToolError{e.kind, e.text + consequence} : e;
}

Status Build(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    Expected<PreparedBuild> prepared = PrepareBuild(o, err);
    if (!prepared) return NotBuilt(prepared.Error(), "; no setup file written");
    PreparedBuild& b = *prepared;
    Progress progress(o.progress);
    Expected<ProductFiles> files = ListProductFiles(b.manifest);
    if (!files) return files.Error();
    size_t fileCount = b.manifest.content.files.size();
    Expected<std::unique_ptr<NewFile>> file = NewFile::Create(b.output);
    if (!file) return file.Error();
    Expected<SetupFileSizes> sizes = WriteSetupFile(b.manifest.content, b.setupProgram, o.level, progress, o.jobs, **file, &*files);
    if (!sizes) {
        const ToolError& e = sizes.Error();
        return e.kind == ErrorKind::BadSetupProgram ? ToolError{e.kind, b.setupPath + ": " + e.text} : e;
    }
    if (Status written = (*file)->Commit(); !written) return written;
    out << "wrote " << b.output << ": " << sizes->file << " bytes (" << fileCount << " files; database " << sizes->image
        << " bytes packed to " << sizes->packed << ")\n";
    return {};
}

// Everything build checks, without reading the files whole or packing: each file opens for
// reading, and the database they make is one that setup.exe loads.
Status Check(const BuildOptions& o, std::ostream& out, std::ostream& err) {
    Expected<PreparedBuild> prepared = PrepareBuild(o, err);
    if (!prepared) return NotBuilt(prepared.Error(), "; it does not build");
    PreparedBuild& b = *prepared;
    uint64_t filesSize = 0;
    for (const ManifestFile& f : b.manifest.files) {
        std::ifstream in(f.source, std::ios::binary);
        if (!in) return ToolError{ErrorKind::Unreadable, "cannot read '" + f.source.string() + "'"};
        std::error_code ec;
        filesSize += fs::file_size(f.source, ec);
    }
    std::string problem = DatabaseContentProblem(b.manifest.content);
    if (!problem.empty()) return ToolError{ErrorKind::BadContent, problem};
    // The files are empty in the content, so the image without them plus their sizes is the
    // database's size.
    uint64_t databaseSize = WriteDatabaseImage(b.manifest.content).size() + filesSize;
    if (Status fits = FitsTheSetupProgram(databaseSize, "its database is"); !fits) return fits;
    out << o.manifest << ": builds " << b.output << " (" << b.manifest.files.size() << " files, " << filesSize
        << " bytes; database " << databaseSize << " bytes before packing"
        << (b.manifest.brand.Changes() ? "; setup program branded" : "") << ")\n";
    return {};
}

}  // namespace

std::string DefaultSetupProgram() {
    if (const char* env = std::getenv("TARVEX_SETUP"); env && *env) return env;
    return FindToolFile("setup.exe");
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

Expected<ProductFiles> ListProductFiles(const Manifest& m) {
    ProductFiles files;
    for (const ManifestFile& f : m.files) {
        std::error_code ec;
        uint64_t size = fs::file_size(f.source, ec);
        if (ec) return ToolError{ErrorKind::Unreadable, "cannot read '" + f.source.string() + "': " + ec.message()};
        if (size > 0xFFFFFFFFu) return ToolError{ErrorKind::BadContent, "'" + f.source.string() + "' is 4 GiB or larger"};
        files.paths.push_back(f.source.string());
        files.sizes.push_back(size);
    }
    return files;
}

Status SetupProgramTakesPayload(const std::vector<uint8_t>& setupProgram) {
    uint32_t payloadOffset = ProgramPayloadOffset(setupProgram);
    if (setupProgram.size() == payloadOffset) return {};
    return ToolError{ErrorKind::BadSetupProgram,
                     "the setup program is " + std::to_string(setupProgram.size()) + " bytes long; it must be exactly " +
                         std::to_string(payloadOffset) + " bytes (the payload is placed at that offset)" +
                         (setupProgram.size() > payloadOffset ? "; is it a setup file that carries a payload already?" : "")};
}

uint64_t ProductFilesSize(const Manifest& manifest) {
    uint64_t size = 0;
    for (const ManifestFile& f : manifest.files) {
        std::error_code ec;
        uint64_t one = fs::file_size(f.source, ec);
        if (!ec) size += one;
    }
    return size;
}

Status FitsTheSetupProgram(uint64_t size, const char* what) {
    if (size <= limits::ProductSize || SizeLimitLifted()) return {};
    return ToolError{ErrorKind::TooLarge, "the product is too large: " + std::string(what) + " " + std::to_string(size) +
                                              " bytes, and setup.exe loads products of at most " +
                                              std::to_string(limits::ProductSize) + " bytes (" +
                                              std::to_string(limits::ProductSize >> 20) +
                                              " MiB) on every supported system; no setup file was written"};
}

Expected<SetupFileSizes> WriteSetupFile(DatabaseContent& content, const std::vector<uint8_t>& setupProgram, PackLevel level,
                                        Progress& progress, unsigned jobs, ByteOutput& out, const ProductFiles* files) {
    if (Status program = SetupProgramTakesPayload(setupProgram); !program) return program.Error();
    std::string problem = DatabaseContentProblem(content);
    if (!problem.empty()) return ToolError{ErrorKind::BadContent, problem};
    const unsigned threads = jobs ? jobs : AvailableCores();
    Expected<Image> made = ImageOfFiles(content, files, threads, progress);
    if (!made) return made.Error();
    Image image = std::move(*made);
    if (Status fits = FitsTheSetupProgram(image.size, "its database is"); !fits) return fits.Error();
    if (image.size > MaxPackSize)
        return ToolError{ErrorKind::BadContent,
                         "the database is " + std::to_string(image.size) + " bytes long; at most 4 GiB fit"};
    // The setup program has no way to report a bad stream but "damaged": the stream is decoded
    // with its decoder as it is written, on a thread of its own, and compared with the image
    // byte for byte (StreamCheck), over a view of the image that costs the pages written since
    // the last comparison. The check that setup.exe compares the unpacked image with (behind the
    // stream's end marker) is made on another thread while the image is packed; the payload
    // goes to out as it is made.
    const size_t imageSize = image.size;
    const uint8_t* const imageBytes = image.bytes->Bytes();
    uint32_t crc = 0;
    StreamCheck streamCheck(*image.bytes);
    std::thread crcThread([&] { crc = CrcOnThreads(imageBytes, imageSize, threads); });
    out.Append(setupProgram.data(), setupProgram.size());
    uint64_t payloadSize = 0;
    size_t sizeFieldLeft = 4;  // the payload's UnpackedSize, which is no part of the stream
    auto sink = [&](const uint8_t* p, size_t n) {
        out.Append(p, n);
        size_t skip = std::min(n, sizeFieldLeft);
        sizeFieldLeft -= skip;
        if (n > skip) streamCheck.Take(p + skip, n - skip);
    };
    auto pack = [&] { payloadSize = PackPayloadTo(imageBytes, imageSize, sink, level, jobs); };
    try {
        if (imageSize >= ProgressThreshold)
            progress.RunTimed("packing", pack);
        else
            pack();
    } catch (...) {
        crcThread.join();
        throw;
    }
    crcThread.join();
    const bool decodes = streamCheck.Passed();
    uint8_t check[ImageCheckSize];
    WriteImageCheck(crc, check);
    out.Append(check, ImageCheckSize);
    if (Status written = out.Written(); !written) return written.Error();
    if (!decodes) return ToolError{ErrorKind::Internal, "internal error: the packed database does not decode to the database"};
    const size_t streamSize = size_t(payloadSize - 4);
    return SetupFileSizes{setupProgram.size() + payloadSize + ImageCheckSize, imageSize, streamSize + ImageCheckSize};
}

Expected<std::vector<uint8_t>> MakeSetupFile(DatabaseContent& content, const std::vector<uint8_t>& setupProgram,
                                             PackLevel level, Progress& progress, unsigned jobs) {
    MemoryOutput out;
    Expected<SetupFileSizes> written = WriteSetupFile(content, setupProgram, level, progress, jobs, out);
    if (!written) return written.Error();
    return std::move(out.bytes);
}

int BuildCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Build(options, out, err); }, "no setup file was written"), err);
}

int CheckCommand(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    return ExitCode(Guarded([&] { return Check(options, out, err); }, "the check stopped there"), err);
}
