// The chunked driver (see chunked.h).
#include "tools/tarvex/compress/chunked.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tools/tarvex/compress/far_matcher.h"

namespace packer {
namespace {

// The input is parsed in chunks of ChunkLength bytes, each by a parser that starts afresh
// window bytes before its chunk (or at the input's start) with no LastOffset: a chunk's items
// depend on the input alone, never on which thread parsed it or when. Worker threads take the
// chunks in order, each with one parser whose tables it keeps from chunk to chunk; the calling
// thread writes their items in order and frees them. A worker takes a chunk only while fewer
// than threads + 1 chunks are taken and not yet written, so that at most that many chunks'
// items are held at once.
constexpr uint32_t ChunkLength = 2u << 20;
// What one worker holds: the tree (8 bytes for each of the window's positions), its hash table
// (4 MiB), the parse's nodes (4 MiB), its near tables (1.3 MiB) and a chunk's items.
constexpr uint64_t WorkerMemory = 19u << 20;
// Besides the workers, the input, the far matcher's table and the stream: threads, buffers.
constexpr uint64_t FixedMemory = 4u << 20;

ItemList ParseChunk(OptimalParser& parser, const uint8_t* data, uint32_t n, uint32_t chunk, uint32_t window,
                    const FarMatcher& farMatcher) {
    uint32_t start = chunk * ChunkLength;
    uint32_t end = n - start > ChunkLength ? start + ChunkLength : n;
    uint32_t history = std::min(start, window);
    uint32_t from = start == 0 ? 1 : history;  // the stream begins with the first byte as it is
    uint32_t base = start - history;
    std::vector<FarMatch> far = farMatcher.Find(start + (from - history), end, window);
    for (FarMatch& f : far) f.pos -= base;
    return parser.Parse(data + base, end - base, from, std::move(far));
}

void WriteChunk(StreamWriter& w, const ItemList& items, const uint8_t* data, uint32_t chunk) {
    uint32_t pos = chunk == 0 ? 1 : chunk * ChunkLength;
    items.ForEach([&](const Item& it) {
        w.Put(it, data, pos);
        pos += it.len;
    });
}

// How many workers' tables fit in the memory budget beside what the build holds: the input,
// the far matcher's table, FixedMemory and the stream. The stream's size is projected from
// what is written so far (a quarter of the input until a chunk is written): an input that
// does not compress makes a stream larger than itself, and fewer workers then hold tables.
class WorkerBudget {
public:
    WorkerBudget(uint64_t budget, uint64_t held, uint32_t n) : budget_(budget), held_(held), n_(n) {}

    // The workers that fit once `written` bytes of input made `streamBytes` of stream.
    unsigned Fit(uint64_t written, uint64_t streamBytes) const {
        uint64_t stream = written == 0 ? n_ / 4 : streamBytes + (n_ - written) * streamBytes / written;
        uint64_t held = held_ + stream;
        return unsigned(std::max<uint64_t>(1, budget_ > held ? (budget_ - held) / WorkerMemory : 0));
    }

private:
    uint64_t budget_, held_, n_;
};

}  // namespace

void ParseInChunks(const uint8_t* data, uint32_t n, const ParseParams& pp, unsigned jobs, uint64_t memoryLimit, StreamWriter& w) {
    const uint32_t chunks = uint32_t((uint64_t(n) + ChunkLength - 1) / ChunkLength);
    const FarMatcher farMatcher(data, n);
    w.Byte(data[0]);
    // As many workers hold tables at once as fit in three times the input (or memoryLimit),
    // at least one, so that the whole build stays within that. The output is the same for any
    // number.
    const WorkerBudget budget(memoryLimit ? memoryLimit : uint64_t(n) * 3, uint64_t(n) + farMatcher.Bytes() + FixedMemory, n);
    if (jobs > chunks) jobs = chunks;
    auto parseAlone = [&] {
        OptimalParser parser(pp);
        for (uint32_t k = 0; k < chunks; ++k) WriteChunk(w, ParseChunk(parser, data, n, k, pp.window, farMatcher), data, k);
    };
    if (jobs <= 1) return parseAlone();
    std::vector<ItemList> results(chunks);
    std::vector<uint8_t> ready(chunks, 0);
    std::mutex m;
    std::condition_variable changed;
    uint32_t next = 0, written = 0;
    unsigned holders = 0;               // workers that hold a parser's tables
    unsigned fit = budget.Fit(0, 0);    // how many may, as the budget stands
    bool stop = false;
    std::exception_ptr failure;
    unsigned ahead = jobs + 1;  // chunks taken and not yet written, at most
    auto worker = [&] {
        std::unique_ptr<OptimalParser> parser;
        for (;;) {
            uint32_t k;
            {
                std::unique_lock<std::mutex> lock(m);
                if (parser && holders > fit) {  // the stream grew: give the tables back
                    parser.reset();
                    --holders;
                    changed.notify_all();
                }
                changed.wait(lock, [&] {
                    return stop || next >= chunks || (next < written + ahead && (parser || holders < fit));
                });
                if (stop || next >= chunks) return;
                k = next++;
                if (!parser) ++holders;
            }
            try {
                if (!parser) parser = std::make_unique<OptimalParser>(pp);
                ItemList items = ParseChunk(*parser, data, n, k, pp.window, farMatcher);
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
    try {
        while (threads.size() < jobs) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for (the output is the same).
    }
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
    };
    if (threads.empty()) return parseAlone();
    const size_t streamStart = w.Size();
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
            uint64_t inputWritten = std::min<uint64_t>(uint64_t(k + 1) * ChunkLength, n);
            unsigned nowFit = budget.Fit(inputWritten, w.Size() - streamStart);
            {
                std::lock_guard<std::mutex> lock(m);
                written = k + 1;
                fit = nowFit;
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
