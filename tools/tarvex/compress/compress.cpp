// The compressor's levels and its entry points (see compress.h and README.md).
//
// Greedy: lazy matching over hash chains (chain_parser). Fast, Default and Smallest: a
// shortest-path parse (optimal_parser) over candidates from a binary-tree match finder
// (tree_finder) and far matches over the whole input (far_matcher), in chunks on several
// threads (chunked). Smallest counts bits alone; Fast and Default add weights for decoding
// time (see ParseParams).
#include "tools/tarvex/compress/compress.h"

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/tarvex/compress/chain_parser.h"
#include "tools/tarvex/compress/chunked.h"
#include "tools/tarvex/compress/stream_writer.h"
#include "tools/tarvex/compress/tree_finder.h"

namespace {

using packer::ChainParams;
using packer::ParseParams;
using packer::StreamWriter;

// How far back a match may reach, at every level.
constexpr uint32_t Window = 1u << 19;

constexpr ChainParams GreedySettings = {.window = Window, .depth = 4, .nice = 64};
constexpr ParseParams FastSettings = {
    .window = Window, .depth = 8, .nice = 32, .itemWeight = 8, .farWeight = 32, .farOffset = 1u << 20,
    .shallowWhereIncompressible = true};
constexpr ParseParams DefaultSettings = {
    .window = Window, .depth = 48, .nice = 128, .itemWeight = 5, .farWeight = 32, .farOffset = 1u << 20,
    .shallowWhereIncompressible = true};
constexpr ParseParams SmallestSettings = {
    .window = Window, .depth = 48, .nice = 128, .itemWeight = 0, .farWeight = 0, .farOffset = 0,
    .shallowWhereIncompressible = false};
static_assert(Window <= packer::TreeFinder::MaxWindow, "the tree's links reach back across the window");
static_assert(FastSettings.nice <= packer::MaxNice && DefaultSettings.nice <= packer::MaxNice &&
                  SmallestSettings.nice <= packer::MaxNice,
              "a parse's steps back hold items shorter than nice");

// The compressor's large tables (a worker's, a chunk's items, the far matcher's parts) come
// and go while others are held. glibc raises its threshold for serving a block from fresh
// pages each time such a block is freed, after which blocks of that size come from its heap,
// which keeps what is freed: the build's peak memory would grow by a worker's tables or more.
// The threshold is fixed at its first value, once.
void KeepFreedMemoryReturned() {
#if defined(__GLIBC__)
    static const bool once = [] { return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1; }();
    (void)once;
#endif
}

void Pack(const uint8_t* data, uint32_t n, PackLevel level, unsigned jobs, uint64_t memoryLimit, StreamWriter& w) {
    KeepFreedMemoryReturned();
    if (jobs == 0) jobs = AvailableCores();
    switch (level) {
    case PackLevel::Greedy:
        packer::ParseWithChains(data, n, GreedySettings, w);
        break;
    case PackLevel::Fast:
        packer::ParseInChunks(data, n, FastSettings, jobs, memoryLimit, w);
        break;
    case PackLevel::Smallest:
        packer::ParseInChunks(data, n, SmallestSettings, jobs, memoryLimit, w);
        break;
    case PackLevel::Default:
    default:
        packer::ParseInChunks(data, n, DefaultSettings, jobs, memoryLimit, w);
        break;
    }
    w.End();
}

void CheckSize(size_t size) {
    if (size == 0 || size > MaxPackSize) {
        // A caller's bug: every caller checks the size first.
        std::fprintf(stderr, "PackStream: %zu bytes cannot make a stream (1 to %zu can)\n", size, MaxPackSize);
        std::abort();
    }
}

// The PackedPayload's first field.
std::vector<uint8_t> UnpackedSizeField(size_t size) {
    return {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
}

}  // namespace

unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw ? hw : 1;
}

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel level, unsigned jobs, uint64_t memoryLimit) {
    CheckSize(size);
    StreamWriter w({}, size + size / 8 + 64);
    Pack(data, uint32_t(size), level, jobs, memoryLimit, w);
    return w.Take();
}

std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level, unsigned jobs, uint64_t memoryLimit) {
    CheckSize(size);
    StreamWriter w(UnpackedSizeField(size), size + size / 8 + 64);
    Pack(data, uint32_t(size), level, jobs, memoryLimit, w);
    return w.Take();
}

uint64_t PackPayloadTo(const uint8_t* data, size_t size, const std::function<void(const uint8_t*, size_t)>& sink,
                       PackLevel level, unsigned jobs, uint64_t memoryLimit) {
    CheckSize(size);
    StreamWriter w(UnpackedSizeField(size), 2 * packer::StreamPiece, sink);
    Pack(data, uint32_t(size), level, jobs, memoryLimit, w);
    return w.Size();
}
