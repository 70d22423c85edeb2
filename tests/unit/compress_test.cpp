#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format/unpack.h"
#include "tools/tarvex/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

const PackLevel kLevels[] = {PackLevel::Greedy, PackLevel::Fast, PackLevel::Default, PackLevel::Smallest};

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// A random block of `offset` bytes and then the same block again (partly changed), so that the
// parse meets matches at exactly that offset.
Bytes Repeated(size_t offset, size_t copies) {
    Bytes b = Random(offset, uint32_t(offset));
    for (size_t i = 0; i < copies * offset; ++i) b.push_back(i % 97 == 5 ? uint8_t(b[i] ^ 0x55) : b[i]);
    return b;
}

Bytes ReadFile(const std::string& path, size_t limit) {
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        b.resize(limit);
        b.resize(std::fread(b.data(), 1, limit, f));
        std::fclose(f);
    }
    return b;
}

// A few real program files: Windows DLLs if wine is installed, else host programs.
std::vector<std::pair<std::string, Bytes>> Binaries() {
    std::vector<std::pair<std::string, Bytes>> out;
    for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/bin"}) {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir)) {
            while (dirent* e = readdir(d)) names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            Bytes b = ReadFile(std::string(dir) + "/" + name, 300000);
            if (b.size() >= 60000) out.emplace_back(name, std::move(b));
            if (out.size() == 3) return out;
        }
    }
    return out;
}

struct Input {
    std::string name;
    Bytes data;
};

std::vector<Input> Inputs() {
    std::vector<Input> in = {
        {"one byte", {0x41}},
        {"one zero byte", {0x00}},
        {"two bytes", {0x00, 0x00}},
        {"zeros", Bytes(100000, 0)},
        {"one value", Bytes(5000, 0xAB)},
        {"random", Random(70000, 1)},
        {"text", {}},
        {"short period", {}},
    };
    std::string text;
    for (int i = 0; i < 800; ++i) text += "line " + std::to_string(i % 37) + ": the quick brown fox\n";
    in[6].data.assign(text.begin(), text.end());
    for (int i = 0; i < 3000; ++i) in[7].data.push_back(uint8_t("ab\0cab"[i % 6]));
    for (size_t off : {15, 16, 127, 128, 255, 256, 1279, 1280, 31999, 32000})
        in.push_back({"block repeated at offset " + std::to_string(off), Repeated(off, off < 1000 ? 20 : 2)});
    for (auto& b : Binaries()) in.push_back({b.first, std::move(b.second)});
    return in;
}

TEST(PackStream, RoundTripsAtEveryLevel) {
    for (const auto& input : Inputs()) {
        SCOPED_TRACE(input.name);
        size_t greedy = 0;
        for (PackLevel level : kLevels) {
            SCOPED_TRACE(int(level));
            Bytes packed = PackStream(input.data.data(), input.data.size(), level);
            Bytes out(input.data.size(), 0);
            size_t produced = 0;
            ASSERT_TRUE(UnpackStream(packed.data(), packed.size(), out.data(), out.size(), &produced));
            ASSERT_EQ(produced, input.data.size());
            ASSERT_EQ(out, input.data);
            if (level == PackLevel::Greedy) {
                greedy = packed.size();
            } else if (level == PackLevel::Smallest) {
                EXPECT_LE(packed.size(), greedy);
            }
        }
    }
}

TEST(PackStream, ZerosShrinkToAFewBytes) {
    Bytes zeros(1 << 18, 0);
    for (PackLevel level : kLevels) EXPECT_LT(PackStream(zeros.data(), zeros.size(), level).size(), 64u);
}

TEST(PackPayload, PutsTheSizeFirst) {
    Bytes data = Random(300, 2);
    Bytes payload = PackPayload(data.data(), data.size());
    ASSERT_GT(payload.size(), 4u);
    EXPECT_EQ(payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24, 300);
    EXPECT_EQ(Bytes(payload.begin() + 4, payload.end()), PackStream(data.data(), data.size()));
}

TEST(PackStream, RefusesAnEmptyInput) {
    uint8_t none = 0;
    EXPECT_THROW(PackStream(&none, 0), std::invalid_argument);
}

}  // namespace
