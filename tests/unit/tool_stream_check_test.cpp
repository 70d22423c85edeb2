// The check of a stream as it is written: the stream of its image passes in pieces of any size;
// one that is damaged, cut short, followed by more bytes, or made of other bytes, is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/setup_file/stream_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 3 MiB: words from a small vocabulary, a run of zeros, then random bytes, so that the check
// decodes matches, long runs and literals, and gives its view's pages back more than once.
Bytes MixedImage() {
    std::mt19937 rng(5);
    const char* words[] = {"setup ", "file ", "packed ", "stream ", "check ", "image ", "\r\n"};
    Bytes b;
    while (b.size() < (1u << 20)) {
        const char* w = words[rng() % 7];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(b.size() + (1u << 20), 0);
    while (b.size() < (3u << 20)) b.push_back(uint8_t(rng()));
    return b;
}

bool Checked(const Bytes& image, const Bytes& stream, size_t piece) {
    ImageMemory memory(image.size());
    std::memcpy(memory.Bytes(), image.data(), image.size());
    StreamCheck check(memory);
    for (size_t at = 0; at < stream.size(); at += piece) check.Take(stream.data() + at, std::min(piece, stream.size() - at));
    return check.Passed();
}

TEST(StreamCheck, PassesTheImagesStreamOnly) {
    const Bytes image = MixedImage();
    const Bytes stream = PackStream(image.data(), image.size(), PackLevel::Greedy, 1);
    Bytes otherImage = image;
    otherImage[otherImage.size() / 2] ^= 1;
    const struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const Bytes* against;
        bool passes;
    } cases[] = {
        {"the stream as packed", [](Bytes&) {}, &image, true},
        {"a byte of the stream changed", [](Bytes& s) { s[s.size() / 3] ^= 0x10; }, &image, false},
        {"the stream cut short", [](Bytes& s) { s.resize(s.size() - 1); }, &image, false},
        {"a byte behind the end marker", [](Bytes& s) { s.push_back(0); }, &image, false},
        {"no stream at all", [](Bytes& s) { s.clear(); }, &image, false},
        {"an image one byte apart", [](Bytes&) {}, &otherImage, false},
    };
    for (const Case& c : cases) {
        Bytes s = stream;
        c.change(s);
        for (size_t piece : {size_t(1000), size_t(300000), s.size() + 1}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(Checked(*c.against, s, piece), c.passes);
        }
    }
}

}  // namespace
