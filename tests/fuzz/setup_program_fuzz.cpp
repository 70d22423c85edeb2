// inspect and extract over setup files whose program part varies: the code section of a setup
// program in small (where the payload offset record is, whether it is there once, what offset
// it names), the payload behind it, and the database's tail behind RebootFlag (the run target
// and the product's identity, as older and newer setup files end). Each command either
// fails with a message or succeeds, and the payload is found exactly where the one record
// names it.
//
// Input: the code section's first 128 bytes, a byte saying where the payload goes (0: at
// PayloadOffset, else at the offset the record names, when it is one that lies close behind),
// then the image's tail behind RebootFlag.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/layout_writer.h"
#include "tests/unit/support/fake_setup_program.h"
#include "tools/tarvex/commands/commands.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/setup_file/payload.h"

namespace {

constexpr size_t CodeBytes = 128;
constexpr uint32_t CodeAt = 0x200;  // the fake program's code section in the file
constexpr uint32_t SizeCap = 1u << 20;

// A product of one file whose image ends at RebootFlag: no run target, no version.
std::vector<uint8_t> ImageToRebootFlag() {
    DatabaseContent c;
    c.windowTitle = "P Setup";
    c.productName = "P";
    c.welcomeText = "Hello.";
    c.finishText = "Done.";
    c.destinationSpec = "C:\\P";
    c.files.push_back({"a.txt", {'a'}});
    return WriteDatabaseImage(c);
}

std::string TempPath() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("setup_program_fuzz." + std::to_string(getpid()) + ".exe")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < CodeBytes + 1) return 0;
    static const std::vector<uint8_t> program = fake_program::FakeProgram();
    static const std::vector<uint8_t> head = ImageToRebootFlag();
    std::vector<uint8_t> file = program;
    std::copy(data, data + CodeBytes, file.begin() + CodeAt);
    size_t field = FindPayloadOffsetField(file);
    uint32_t named = field ? uint32_t(file[field] | file[field + 1] << 8 | file[field + 2] << 16 |
                                      uint32_t(file[field + 3]) << 24)
                           : PayloadOffsetWithoutRecord;
    // The record is looked for in the code section only, as the program's one mark.
    if (field && (field < CodeAt || field + 4 > CodeAt + 0x200)) abort();

    std::vector<uint8_t> image = head;
    image.insert(image.end(), data + CodeBytes + 1, data + size);
    std::vector<uint8_t> payload = PackPayload(image.data(), image.size(), PackLevel::Greedy, 1);
    uint32_t at = PayloadOffset;
    if (data[CodeBytes] && named >= PayloadOffset && named - PayloadOffset <= 4096) at = named;
    file.resize(at, 0);
    file.insert(file.end(), payload.begin(), payload.end());
    if (ProgramPayloadOffset(file) != named) abort();

    Expected<PayloadPart> part = SplitSetupFile(file);
    if (bool(part) != (named < file.size())) abort();
    if (part && part->data != file.data() + named) abort();
    // Where the record names a place the payload is not, its first four bytes give the size;
    // larger sizes than SizeCap only spend the fuzzer's time on allocation.
    if (part && part->size >= 4 && uint32_t(part->data[0] | part->data[1] << 8 | part->data[2] << 16 |
                                            uint32_t(part->data[3]) << 24) > SizeCap)
        return 0;

    {
        std::ofstream out(TempPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    for (bool json : {false, true}) {
        std::ostringstream out, err;
        int code = InspectCommand(TempPath(), json, out, err);
        if (code != 0 && code != 1) abort();
        if (code == 1 && err.str().rfind("tarvex: ", 0) != 0) abort();
        // The payload where the program put it is found and decodes; only a tail that the
        // input made unreadable (an extension area cut short, say) may fail the database.
        if (at == named && code != 0 && err.str().find(": the database is damaged: ") == std::string::npos) abort();
        if (code == 0 && out.str().empty()) abort();
    }
    std::filesystem::remove(TempPath());
    return 0;
}
