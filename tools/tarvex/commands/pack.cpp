// pack and unpack: any file to a payload and back.
#include "tools/tarvex/commands/commands.h"

#include "tools/tarvex/commands/report.h"
#include "tools/tarvex/common/file_io.h"
#include "tools/tarvex/setup_file/payload.h"

namespace {

// Holds the whole input and then the whole payload in memory, and writes only as the last step, so
// each earlier return leaves outFile untouched.
Status Pack(const std::string& in, const std::string& outFile, PackLevel level, unsigned jobs) {
    Expected<std::vector<uint8_t>> data = ReadWholeFile(in);
    if (!data) return data.Error();
    if (data->empty()) return ToolError{ErrorKind::BadPackInput, in + ": the file is empty; a packed stream holds one byte or more"};
    if (data->size() > MaxPackSize) return ToolError{ErrorKind::BadPackInput, in + ": the file is 4 GiB or larger"};
    std::vector<uint8_t> payload = PackPayload(data->data(), data->size(), level, jobs);
    return WriteFileAtomically(outFile, payload.data(), payload.size());
}

// Read and decode errors keep their kind and get the input's path put in front, so the message
// names the file it is about.
Status Unpack(const std::string& in, const std::string& outFile, std::ostream& err) {
    Expected<std::vector<uint8_t>> payload = ReadWholeFile(in);
    if (!payload) return ToolError{payload.Error().kind, in + ": " + payload.Error().text};
    Expected<DecodedImage> image = DecodePayload(payload->data(), payload->size());
    if (!image) return ToolError{image.Error().kind, in + ": " + image.Error().text};
    // A stream that ends early is a note and not a failure. With 900 bytes produced of a size of
    // 1000, the note goes to err, 900 bytes and then 100 zeros are written, and the status is that
    // of the write.
    if (image->produced != image->size)
        err << "tarvex: " << in << ": note: the stream ended after " << image->produced << " of " << image->size
            << " bytes; the rest of the image is zeros\n";
    // The tail the stream did not write is zeros, as in the setup program's own buffer.
    return WriteFileAtomically(outFile, image->data.get(), image->produced, image->size - image->produced);
}

}  // namespace

// Guarded turns running out of memory into a ToolError, and its closing words hold because Pack
// writes last.
int PackCommand(const std::string& in, const std::string& outFile, PackLevel level, std::ostream& err, unsigned jobs) {
    return ExitCode(Guarded([&] { return Pack(in, outFile, level, jobs); }, "nothing was written"), err);
}

int UnpackCommand(const std::string& in, const std::string& outFile, std::ostream& err) {
    return ExitCode(Guarded([&] { return Unpack(in, outFile, err); }, "nothing was written"), err);
}
