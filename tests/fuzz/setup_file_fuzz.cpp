// What inspect and extract do with a foreign or damaged setup file, on arbitrary payload bytes
// (u32 UnpackedSize, then the packed stream) behind the setup program: split, decode, walk the
// database. Every step either fails with a message or gives items that lie inside the image,
// and no installed path that extract accepts leaves its folder.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "format/sizes.h"
#include "format/layout_writer.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/setup_file/database.h"

namespace {

// Larger sizes only spend the fuzzer's time on allocation; the decoder checks every write
// against the size whatever it is.
constexpr uint32_t SizeCap = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4) {
        uint32_t unpacked = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                            uint32_t(data[3]) << 24;
        if (unpacked > SizeCap) return 0;
    }
    // The setup program's part is zeros, a program without the payload-offset record; the file
    // ends exactly where the input does.
    std::vector<uint8_t> file(PayloadOffsetWithoutRecord + size);
    if (size) memcpy(file.data() + PayloadOffsetWithoutRecord, data, size);
    Expected<PayloadPart> payload = SplitSetupFile(file);
    if (!payload) {
        if (size != 0 || payload.Error().kind != ErrorKind::NotSetupFile || payload.Error().text.empty()) abort();
        return 0;
    }
    if (payload->data != file.data() + PayloadOffsetWithoutRecord || payload->size != size) abort();

    Expected<DecodedImage> decoded = DecodePayload(payload->data, payload->size);
    if (!decoded) {
        const ToolError& e = decoded.Error();
        if (e.text.empty() || (e.kind != ErrorKind::BadPayload && e.kind != ErrorKind::DamagedStream)) abort();
        return 0;
    }
    const DecodedImage& image = *decoded;
    if (image.produced > image.size) abort();

    const uint8_t* begin = image.data.get();
    const uint8_t* end = begin + image.size;
    auto inside = [&](const void* p) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        if (b < begin || b >= end) abort();
    };
    // A string is inside when its terminator is.
    auto text = [&](const char* s) {
        inside(s);
        inside(s + strlen(s));
    };
    Expected<DatabaseView> walked = ReadDatabase(begin, image.size);
    if (!walked) {
        if (walked.Error().kind != ErrorKind::DamagedDatabase || walked.Error().text.empty()) abort();
        return 0;
    }
    const DatabaseView& view = *walked;
    const DatabaseHeader& h = view.header;
    inside(h.osSupportFlags);
    inside(h.osSupportFlags + OsSupportFlagCount - 1);
    for (const char* s : {h.windowTitle, h.productName, h.welcomeText, h.licenceText, h.destinationSpec}) text(s);
    if (view.files.empty()) abort();
    for (const FileRecord& f : view.files) {
        text(f.path);
        if (f.size) inside(f.data), inside(f.data + f.size - 1);
        Expected<std::string> extracted = ExtractPath(f.path);
        if (extracted) {
            const std::string& hostPath = *extracted;
            // Relative, and no part of it climbs out.
            if (hostPath.empty() || hostPath[0] == '/') abort();
            for (size_t at = 0; at <= hostPath.size();) {
                size_t slash = hostPath.find('/', at);
                if (slash == std::string::npos) slash = hostPath.size();
                std::string part = hostPath.substr(at, slash - at);
                if (part.empty() || part == "." || part == "..") abort();
                at = slash + 1;
            }
        } else if (extracted.Error().kind != ErrorKind::UnsafePath || extracted.Error().text.empty()) {
            abort();
        }
    }
    for (const ShortcutRecord& s : view.shortcuts) text(s.text);
    for (const RegistryRecord& g : view.registry) {
        if (!IsRootKeyValue(g.rootKey)) abort();
        text(g.keyPath);
        // The forms without a name or data give "" of their own for them.
        if (g.form == ValueNamed) text(g.valueName);
        if (g.form != ValueKeyOnly) text(g.valueData);
    }
    text(view.tail.finishText);
    // Absent, they are the reader's own "".
    if (*view.tail.runTarget) text(view.tail.runTarget);
    if (*view.tail.productVersion) text(view.tail.productVersion);

    // The writer's reader walks the same way and reads the same tail.
    DatabaseContent content;
    std::string problem;
    if (!ReadDatabaseContent(begin, image.size, &content, &problem) || content.finishText != view.tail.finishText ||
        content.runTarget != view.tail.runTarget || content.version != view.tail.productVersion)
        abort();
    return 0;
}
