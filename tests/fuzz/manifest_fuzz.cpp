// The manifest reader on arbitrary text: it always ends with diagnostics for what is wrong, and a
// manifest it accepts always writes a database image that reads back the same.
//
// Relative paths are taken from a small folder of our own (a licence, one program, a tree of
// two files), made once, so the licence, source and tree readers all run without touching
// anything else. Inputs that could name a place outside it (a '/', "..", or a \u escape
// that could spell either) are skipped: they would only walk or read the machine's own files.
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "format/layout_writer.h"
#include "tools/tarvex/manifest/manifest.h"

namespace fs = std::filesystem;

namespace {

// Plain characters, so the name is still there when the folder is removed at exit.
char folderName[] = "/tmp/tarvex-manifest-fuzz-XXXXXX";

fs::path ProductFolder() {
    static fs::path folder = [] {
        if (!mkdtemp(folderName)) abort();
        fs::path f = folderName;
        auto put = [&](const char* rel, const char* text) {
            fs::create_directories((f / rel).parent_path());
            std::ofstream(f / rel, std::ios::binary) << text;
        };
        put("licence.txt", "Terms:\nuse it.\n");
        put("demo.exe", "MZ");
        put("doc/readme.txt", "read me\n");
        put("doc/more/notes.txt", "notes\n");
        put("empty.txt", "");
        fs::create_directories(f / "nothing");
        atexit([] {
            std::error_code ec;
            fs::remove_all(folderName, ec);
        });
        return f;
    }();
    return folder;
}

bool MayLeaveFolder(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/') return true;
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') return true;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'u' || text[i + 1] == 'U')) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (MayLeaveFolder(text)) return 0;
    const fs::path base = ProductFolder();

    std::vector<Diagnostic> diags;
    Expected<Manifest> parsed = ParseManifest(text, "fuzz.toml", base, &diags);
    bool ok = bool(parsed);
    if (!ok && parsed.Error().kind != ErrorKind::BadManifest) abort();

    size_t lines = 1;
    for (char ch : text) lines += ch == '\n';
    bool anyError = false;
    for (const Diagnostic& d : diags) {
        if (d.file != "fuzz.toml" || d.message.empty() || d.line > lines + 1) abort();
        anyError = anyError || !d.warning;
        (void)d.Text();
    }
    if (ok == anyError) abort();  // a failure always says why, and success has no error
    if (!ok) return 0;

    const Manifest& m = *parsed;
    if (m.files.size() != m.content.files.size() || m.files.empty()) abort();
    for (size_t i = 0; i < m.files.size(); ++i) {
        if (m.files[i].path != m.content.files[i].path) abort();
        // Every source lies in the product folder.
        std::string rel = m.files[i].source.lexically_relative(base).generic_string();
        if (rel.empty() || rel.compare(0, 2, "..") == 0) abort();
    }
    if (!DatabaseContentProblem(m.content).empty()) abort();
    std::vector<uint8_t> image = WriteDatabaseImage(m.content);
    DatabaseContent again;
    std::string problem;
    size_t end = 0;
    if (!ReadDatabaseContent(image.data(), image.size(), &again, &problem, &end) || again != m.content)
        abort();
    // The image ends at RebootFlag unless a run target, the identity or an extension block
    // (the Unicode forms of a name without a Windows-1252 one, say) is written behind it.
    bool tail = !m.content.runTarget.empty() || !m.content.version.empty() || m.content.refuseDowngrade ||
                !m.content.extensions.empty();
    if (tail ? end >= image.size() : end != image.size()) abort();
    return 0;
}
