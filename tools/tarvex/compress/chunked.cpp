// The chunked driver (see chunked.h).
#include "tools/tarvex/compress/chunked.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tools/tarvex/compress/far_matcher.h"

namespace packer {
namespace {

// The input is parsed in chunks of ChunkLength bytes, each by a parser of its own that starts
// afresh window bytes before its chunk (or at the input's start) with no LastOffset: a chunk's
// items depend on the input alone, never on which thread parsed it or when. Worker threads
// take the chunks in order; the calling thread writes their items in order and frees them.
// A worker takes a chunk only while fewer than threads + 1 chunks are taken and not yet
// written, so that at most that many chunks' items are held at once.
constexpr uint32_t ChunkLength = 2u << 20;
// What one worker holds: the tree (8 bytes for each of the window's positions), its hash table
// (4 MiB), the parse's nodes (5 MiB), its near tables (1.3 MiB) and a chunk's items.
constexpr uint64_t WorkerMemory = 20u << 20;

ItemList ParseChunk(const uint8_t* data, uint32_t n, uint32_t chunk, const ParseParams& pp, const FarMatcher& farMatcher) {
    uint32_t start = chunk * ChunkLength;
    uint32_t end = n - start > ChunkLength ? start + ChunkLength : n;
    uint32_t history = std::min(start, pp.window);
    uint32_t from = start == 0 ? 1 : history;  // the stream begins with the first byte as it is
    uint32_t base = start - history;
    std::vector<FarMatch> far = farMatcher.Find(start + (from - history), end, pp.window);
    for (FarMatch& f : far) f.pos -= base;
    return ParseOptimally(data + base, end - base, from, pp, std::move(far));
}

void WriteChunk(StreamWriter& w, const ItemList& items, const uint8_t* data, uint32_t chunk) {
    uint32_t pos = chunk == 0 ? 1 : chunk * ChunkLength;
    items.ForEach([&](const Item& it) {
        w.Put(it, data, pos);
        pos += it.len;
    });
}

}  // namespace

void ParseInChunks(const uint8_t* data, uint32_t n, const ParseParams& pp, unsigned jobs, uint64_t memoryLimit, StreamWriter& w) {
    const uint32_t chunks = uint32_t((uint64_t(n) + ChunkLength - 1) / ChunkLength);
    const FarMatcher farMatcher(data, n);
    w.Byte(data[0]);
    // Each worker's tables take about WorkerMemory bytes. A build holds the input, the far
    // matcher's table, the stream (about a quarter of the input) and some fixed 4 MiB besides:
    // as many workers run at once as fit in the rest of three times the input (at least one),
    // so that the whole build stays within three times the product's size. The output is the
    // same for any number.
    uint64_t budget = memoryLimit ? memoryLimit : uint64_t(n) * 3, held = uint64_t(n) + n / 4 + farMatcher.Bytes() + (4u << 20);
    uint64_t fit = std::max<uint64_t>(1, budget > held ? (budget - held) / WorkerMemory : 0);
    if (jobs > fit) jobs = unsigned(fit);
    if (jobs > chunks) jobs = chunks;
    std::vector<ItemList> results(chunks);
    std::vector<uint8_t> ready(chunks, 0);
    std::mutex m;
    std::condition_variable changed;
    uint32_t next = 0, written = 0;
    bool stop = false;
    std::exception_ptr failure;
    unsigned ahead = jobs + 1;  // chunks taken and not yet written, at most
    auto worker = [&] {
        for (;;) {
            uint32_t k;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return stop || next >= chunks || next < written + ahead; });
                if (stop || next >= chunks) return;
                k = next++;
            }
            try {
                ItemList items = ParseChunk(data, n, k, pp, farMatcher);
                std::lock_guard<std::mutex> lock(m);
                results[k] = std::move(items);
                ready[k] = 1;
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    if (jobs > 1) {
        try {
            while (threads.size() < jobs) threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads than asked for (the output is the same).
        }
    }
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
    };
    if (threads.empty()) {
        for (uint32_t k = 0; k < chunks; ++k) WriteChunk(w, ParseChunk(data, n, k, pp, farMatcher), data, k);
        return;
    }
    try {
        for (uint32_t k = 0; k < chunks; ++k) {
            ItemList items;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return stop || ready[k]; });
                if (!ready[k]) break;
                items = std::move(results[k]);
            }
            WriteChunk(w, items, data, k);
            {
                std::lock_guard<std::mutex> lock(m);
                written = k + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace packer
