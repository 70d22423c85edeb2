// Benchmark of the packed stream against general-purpose libraries on one corpus file:
// sizes, compression speed and decompression speed, printed as one Markdown table.
//
//   tarvex_bench CORPUS [-c ROUNDS] [-d ROUNDS]
//
// Each codec compresses the whole file ROUNDS times (-c, default 1); then -d rounds (default
// 11) follow, each running every decoder once in table order, so that all decoders see the
// same machine phases. Speeds are uncompressed bytes per second, MB = 10^6, median over the
// rounds. "vs zlib" is the median over rounds of (zlib -9 decode time / this decode time)
// within the same round. Buffers are touched before timing; checks run outside it.
#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/unpack.h"
#include "tools/tarvex/compress/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each codec the same pack and unpack shape, so that main can run them all from one table.
// main reads the corpus, packs it with each row and keeps the result, checks every decoder once
// untimed, then times the decoders round by round into one shared output buffer. A row's index in
// the table also selects its entry in packed, packSpeed, unpackSpeed and vsZlib. An empty vector
// from pack means failure, and unpack must fill the output exactly to succeed.
struct Codec {
    const char* name;
    std::function<Bytes(const Bytes&)> pack;
    // Decodes into out (its size is the original size); false on failure.
    std::function<bool(const Bytes&, Bytes&)> unpack;
};

Bytes ZlibPack(const Bytes& in, int level) {
    // len goes in as the buffer's capacity and comes back as the compressed size, so the buffer
    // starts at zlib's worst case and is cut down afterwards.
    uLongf len = compressBound(uLong(in.size()));
    Bytes out(len);
    if (compress2(out.data(), &len, in.data(), uLong(in.size()), level) != Z_OK) return {};
    out.resize(len);
    return out;
}

bool ZlibUnpack(const Bytes& in, Bytes& out) {
    uLongf len = uLongf(out.size());
    // The length test matters because uncompress also returns Z_OK for a valid stream that is
    // shorter than the buffer.
    return uncompress(out.data(), &len, in.data(), uLong(in.size())) == Z_OK && len == out.size();
}

Bytes XzPack(const Bytes& in) {
    Bytes out(lzma_stream_buffer_bound(in.size()));
    size_t pos = 0;
    // The CRC64 stored here is verified again while decoding, so its cost is part of the xz decode
    // time.
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &pos,
                                out.size()) != LZMA_OK)
        return {};
    out.resize(pos);
    return out;
}

bool XzUnpack(const Bytes& in, Bytes& out) {
    // UINT64_MAX switches off the decoder's memory limit.
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    return lzma_stream_buffer_decode(&memlimit, 0, nullptr, in.data(), &inPos, in.size(), out.data(), &outPos,
                                     out.size()) == LZMA_OK &&
           outPos == out.size();
}

Bytes Lz4Pack(const Bytes& in) {
    Bytes out(size_t(LZ4_compressBound(int(in.size()))));
    int len = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                   int(in.size()), int(out.size()));
    // LZ4 reports failure as 0, which becomes the empty vector that main tests for.
    out.resize(len > 0 ? size_t(len) : 0);
    return out;
}

bool Lz4Unpack(const Bytes& in, Bytes& out) {
    int len = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                  int(in.size()), int(out.size()));
    // An LZ4 block does not store its original size, so the caller must know it. Errors come back
    // negative, so this one comparison catches both damaged and short output.
    return len == int(out.size());
}

bool StreamUnpack(const Bytes& in, Bytes& out) {
    size_t produced = 0;
    return UnpackStream(in.data(), in.size(), out.data(), out.size(), &produced) && produced == out.size();
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Takes a copy, so sorting leaves the caller's round order alone. v must not be empty. With 11
// values the result is v[5]; for 10, 20, 40, 80 it is (20 + 40) / 2 = 30.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    int packRounds = 1, unpackRounds = 11;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-c" || a == "-d") && i + 1 < argc) {
            int v = std::atoi(argv[++i]);
            // atoi gives 0 for text that is not a number. Raising it to 1 ensures that Median gets
            // at least one value.
            if (v < 1) v = 1;
            (a == "-c" ? packRounds : unpackRounds) = v;
        } else if (!path && a[0] != '-') {
            path = argv[i];
        } else {
            // An unknown option, a second path, or -c or -d without a value ends here. Clearing
            // path sends them all to the usage message below.
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: tarvex_bench CORPUS [-c ROUNDS] [-d ROUNDS]\n");
        return 2;
    }
    Bytes input;
    // A failed open leaves input empty, so the test below covers unreadable and empty files alike.
    if (FILE* f = std::fopen(path, "rb")) {
        uint8_t buf[1 << 16];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) input.insert(input.end(), buf, buf + got);
        std::fclose(f);
    }
    if (input.empty()) {
        std::fprintf(stderr, "tarvex_bench: cannot read %s (or it is empty)\n", path);
        return 1;
    }

    // The inner lambda captures level by value because it outlives the call that makes it.
    auto ours = [](PackLevel level) { return [level](const Bytes& in) { return PackStream(in.data(), in.size(), level); }; };
    const std::vector<Codec> codecs = {
        {"tarvex greedy", ours(PackLevel::Greedy), StreamUnpack},
        {"tarvex fast", ours(PackLevel::Fast), StreamUnpack},
        {"tarvex default", ours(PackLevel::Default), StreamUnpack},
        {"tarvex smallest", ours(PackLevel::Smallest), StreamUnpack},
        {"zlib -6", [](const Bytes& in) { return ZlibPack(in, 6); }, ZlibUnpack},
        {"zlib -9", [](const Bytes& in) { return ZlibPack(in, 9); }, ZlibUnpack},
        {"xz -6", XzPack, XzUnpack},
        {"lz4 (block)", Lz4Pack, Lz4Unpack},
    };
    // Index of the "zlib -9" row, counted from 0. It must change when a row is added or removed
    // above that one.
    const size_t zlibRow = 5;
    const size_t n = codecs.size();

    std::vector<Bytes> packed(n);
    std::vector<std::vector<double>> packSpeed(n), unpackSpeed(n), vsZlib(n);
    for (size_t c = 0; c < n; ++c) {
        for (int r = 0; r < packRounds; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            Bytes out = codecs[c].pack(input);
            auto t1 = std::chrono::steady_clock::now();
            // From the second round on, packed[c] holds the previous round's result, so a codec
            // whose output differs between rounds is treated as failed.
            if (out.empty() || (r > 0 && out != packed[c])) {
                std::fprintf(stderr, "tarvex_bench: %s failed to compress\n", codecs[c].name);
                return 1;
            }
            // 50,000,000 bytes in 2 s give 25 MB/s.
            packSpeed[c].push_back(double(input.size()) / Seconds(t0, t1) / 1e6);
            packed[c] = std::move(out);
        }
        // Progress goes to stderr, so that stdout holds only the report.
        std::fprintf(stderr, "%s: %zu bytes\n", codecs[c].name, packed[c].size());
    }

    Bytes output(input.size(), 0);
    for (size_t c = 0; c < n; ++c) {  // untimed check round
        // Clearing the buffer before each decoder keeps the previous one's correct bytes from
        // hiding output that this one did not write.
        std::fill(output.begin(), output.end(), 0);
        if (!codecs[c].unpack(packed[c], output) || output != input) {
            std::fprintf(stderr, "tarvex_bench: %s does not decode back to the input\n", codecs[c].name);
            return 1;
        }
    }
    for (int r = 0; r < unpackRounds; ++r) {
        std::vector<double> t(n);
        for (size_t c = 0; c < n; ++c) {
            auto t0 = std::chrono::steady_clock::now();
            bool ok = codecs[c].unpack(packed[c], output);
            auto t1 = std::chrono::steady_clock::now();
            // Only the decoder's own result is tested here; the bytes were compared in the check
            // round.
            if (!ok) return 1;
            t[c] = Seconds(t0, t1);
            unpackSpeed[c].push_back(double(input.size()) / t[c] / 1e6);
        }
        // Needs its own loop, since the zlib -9 time is known only after the whole round. With
        // zlib at 0.30 s and a codec at 0.10 s the value is 3; the zlib -9 row gives 1.
        for (size_t c = 0; c < n; ++c) vsZlib[c].push_back(t[zlibRow] / t[c]);
    }

    std::printf("Corpus: %s, %zu bytes; %d compression round(s), %d decompression rounds, medians.\n\n", path,
                input.size(), packRounds, unpackRounds);
    std::printf("| codec | compressed bytes | ratio | size vs zlib -9 | compress MB/s | decompress MB/s | "
                "decode speed vs zlib -9 |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (size_t c = 0; c < n; ++c) {
        // The two size columns run in opposite directions. For 1,000,000 bytes packed to 250,000,
        // with zlib -9 at 200,000, the ratio is 4.000 (higher is better) and the size against zlib
        // is 1.250 (lower is better).
        std::printf("| %s | %zu | %.3f | %.3f | %.2f | %.1f | %.2f |\n", codecs[c].name, packed[c].size(),
                    double(input.size()) / double(packed[c].size()),
                    double(packed[c].size()) / double(packed[zlibRow].size()), Median(packSpeed[c]),
                    Median(unpackSpeed[c]), Median(vsZlib[c]));
    }
    return 0;
}
