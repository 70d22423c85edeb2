// The chunked driver (see chunked.h).
#include "tools/tarvex/compress/chunked.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tools/tarvex/compress/far_matcher.h"
#include "tools/tarvex/compress/resident.h"
#include "tools/tarvex/compress/shallow_parser.h"
#include "tools/tarvex/compress/threads.h"

namespace packer {
namespace {

// The input is parsed in chunks of ChunkLength bytes, each by a parser that starts afresh
// window bytes before its chunk (or at the input's start) with no LastOffset: a chunk's items
// depend on the input alone, never on which thread parsed it or when. Worker threads take the
// chunks in order, each with one parser whose tables it keeps from chunk to chunk; the calling
// thread writes their items in order and frees them. A worker takes a chunk only while fewer
// than ChunksAhead chunks are taken and not yet written, so that at most that many chunks'
// items are held at once.
// Besides the workers, the input, the far matches and the stream: the program and its
// libraries, threads, the heaps' own keep, buffers (about 8 MiB measured for the corpus), where
// what the process has resident cannot be told.
constexpr uint64_t FixedMemory = 8u << 20;
// What a sink holds of the stream it was handed, at most: a check's queue and the pages of its
// view (setup_file/stream_check.*).
constexpr uint64_t SinkMemory = 1u << 20;

// What the build holds besides the workers and the stream when they start: what the process has
// resident once the freed memory is given back (the input, the far matches, the program and its
// libraries, what the caller holds), at least the input and the far matches; and the sink's
// share of the stream, which passes through. (The items waiting to be written are the budget's
// to count.)
uint64_t HeldBesidesWorkers(uint32_t n, uint64_t farBytes) {
    const uint64_t own = uint64_t(n) + farBytes;
    ReturnFreedMemory();
    const uint64_t resident = ResidentBytes();
    const uint64_t held = resident ? std::max(resident, own) : own + FixedMemory;
    return held + SinkMemory;
}

// Where chunk k's parse looks: data[base, end), its items from base + from on.
struct ChunkSpan {
    uint32_t base, from, end;
};

ChunkSpan SpanOf(uint32_t n, uint32_t chunk, uint32_t window) {
    uint32_t start = chunk * ChunkLength;
    uint32_t end = n - start > ChunkLength ? start + ChunkLength : n;
    uint32_t history = std::min(start, window);
    uint32_t from = start == 0 ? 1 : history;  // the stream begins with the first byte as it is
    return {start - history, from, end};
}

// One worker's tools: the parser's tables while the budget lets it hold them.
struct Worker {
    std::unique_ptr<OptimalParser> parser;
};

ItemList ParseChunk(Worker& worker, const uint8_t* data, uint32_t n, uint32_t chunk, bool shallow, const ParseParams& pp,
                    std::vector<FarMatch> far) {
    ChunkSpan s = SpanOf(n, chunk, pp.window);
    if (shallow) return ParseShallow(data + s.base, s.end - s.base, s.from, far, pp.itemWeight);
    if (!worker.parser) worker.parser = std::make_unique<OptimalParser>(pp);
    return worker.parser->Parse(data + s.base, s.end - s.base, s.from, std::move(far));
}

// Writes the chunk's items and, when the stream goes to a sink, hands it on in pieces of about
// StreamPiece bytes (a long run of literals in pieces too), so that little of it is held.
void WriteChunk(StreamWriter& w, const ItemList& items, const uint8_t* data, uint32_t chunk) {
    uint32_t pos = chunk == 0 ? 1 : chunk * ChunkLength;
    const bool pieces = !w.HoldsStream();
    items.ForEach([&](const Item& it) {
        const uint32_t step = it.kind == LiteralItem && pieces ? StreamPiece : it.len;
        for (uint32_t done = 0; done < it.len;) {
            const uint32_t run = std::min(it.len - done, step);
            w.Put(Item{it.kind, run, it.off}, data, pos + done);
            done += run;
            if (pieces && w.Held() >= StreamPiece) w.Flush();
        }
        pos += it.len;
    });
    w.Flush();
}

// What each chunk's parse needs before it starts: whether the chunk compresses at all
// (IncompressibleCheck; never, unless pp asks for the check) and its far matches, with their
// positions from the start of its span. The far matcher's table is needed for nothing else: it
// is gone before any parser's tables are made, and the far matches of every chunk take a small
// part of what it took.
struct ChunkSurvey {
    std::vector<uint8_t> shallow;
    std::vector<std::vector<FarMatch>> far;
    uint64_t farBytes = 0;
};

// The survey of the chunks of data[0, n), on up to `threads` threads; when the chunks are
// checked, on as many as the check's tables fit in budget.
ChunkSurvey SurveyChunks(const uint8_t* data, uint32_t n, uint32_t chunks, const ParseParams& pp, unsigned threads,
                         uint64_t budget) {
    ChunkSurvey survey;
    survey.shallow.assign(chunks, 0);
    survey.far.resize(chunks);
    const FarMatcher farMatcher(data, n, threads);
    if (pp.shallowWhereIncompressible)
        threads = SurveyThreads(budget, uint64_t(n) + farMatcher.TableBytes() + FixedMemory, threads);
    const uint32_t window = pp.window;
    std::atomic<uint32_t> next{0};
    RunOnThreads(threads, [&](uint32_t) {
        IncompressibleCheck check;
        for (uint32_t k; (k = next++) < chunks;) {
            ChunkSpan s = SpanOf(n, k, window);
            if (pp.shallowWhereIncompressible) survey.shallow[k] = check.Incompressible(data + s.base, s.end - s.base, s.from);
            std::vector<FarMatch> far = farMatcher.Find(s.base + s.from, s.end, window);
            for (FarMatch& f : far) f.pos -= s.base;
            far.shrink_to_fit();  // held until the chunk is parsed
            survey.far[k] = std::move(far);
        }
    });
    for (const std::vector<FarMatch>& far : survey.far) survey.farBytes += far.capacity() * sizeof(FarMatch);
    return survey;
}

// With TARVEX_PACK_REPORT set (the benchmarks set it), how many workers held tables at once,
// on stderr.
void ReportWorkers(unsigned most, unsigned jobs, uint64_t workerMemory, uint64_t held) {
    if (!std::getenv("TARVEX_PACK_REPORT")) return;
    std::fprintf(stderr, "packing: %u of %u workers held a parser's tables at once (%.1f MiB each; %.1f MiB held besides)\n",
                 most, jobs, double(workerMemory) / (1u << 20), double(held) / (1u << 20));
}

}  // namespace

void ParseInChunks(const uint8_t* data, uint32_t n, const ParseParams& pp, unsigned jobs, uint64_t memoryLimit, StreamWriter& w) {
    const uint32_t chunks = uint32_t((uint64_t(n) + ChunkLength - 1) / ChunkLength);
    if (jobs > chunks) jobs = chunks;
    // As many survey threads check chunks, and as many workers hold tables at once, as fit in
    // twice the input (or memoryLimit), at least one, so that the whole build stays within
    // that. The output is the same for any number.
    const uint64_t spend = memoryLimit ? memoryLimit : uint64_t(n) * 2;
    ChunkSurvey survey = SurveyChunks(data, n, chunks, pp, jobs, spend);
    const std::vector<uint8_t>& shallow = survey.shallow;
    w.Byte(data[0]);
    WorkerBudget budget(spend, HeldBesidesWorkers(n, survey.farBytes), WorkerTables(pp, n), n, shallow, w.HoldsStream());
    auto parseAlone = [&] {
        Worker alone;
        for (uint32_t k = 0; k < chunks; ++k) WriteChunk(w, ParseChunk(alone, data, n, k, shallow[k], pp, std::move(survey.far[k])), data, k);
    };
    if (jobs <= 1) return parseAlone();
    std::vector<ItemList> results(chunks);
    std::vector<uint8_t> ready(chunks, 0);
    std::mutex m;
    std::condition_variable changed;
    uint32_t next = 0, written = 0;
    unsigned holders = 0;         // workers that hold a parser's tables
    unsigned mostHolders = 0;     // the most that held them at once
    unsigned fit = budget.Fit();  // how many may, as the budget stands
    bool stop = false;
    std::exception_ptr failure;
    unsigned ahead = ChunksAhead(jobs, fit, budget.WorkerMemory());  // chunks taken and not yet written, at most
    unsigned deepAhead = 0;     // such chunks that are not shallow: at most fit + 1, so that the
                                // items waiting to be written take one chunk's more than the workers
    auto worker = [&] {
        Worker own;
        for (;;) {
            uint32_t k;
            {
                std::unique_lock<std::mutex> lock(m);
                if (own.parser && holders > fit) {  // the stream grew: give the tables back
                    own.parser.reset();
                    --holders;
                    changed.notify_all();
                }
                // A shallow chunk needs no tables; another one, tables held or room for them.
                changed.wait(lock, [&] {
                    return stop || next >= chunks ||
                           (next < written + ahead && (shallow[next] || ((own.parser || holders < fit) && deepAhead <= fit)));
                });
                if (stop || next >= chunks) return;
                k = next++;
                if (!shallow[k]) ++deepAhead;
                if (!shallow[k] && !own.parser) mostHolders = std::max(mostHolders, ++holders);
            }
            try {
                ItemList items = ParseChunk(own, data, n, k, shallow[k], pp, std::move(survey.far[k]));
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
    try {
        for (uint32_t k = 0; k < chunks; ++k) {
            ItemList items;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return stop || ready[k]; });
                if (!ready[k]) break;
                items = std::move(results[k]);
            }
            size_t before = w.Size();
            WriteChunk(w, items, data, k);
            budget.Written(k, w.Size() - before, items.HeldBytes());
            unsigned nowFit = budget.Fit();
            uint64_t nowWorker = budget.WorkerMemory();
            {
                std::lock_guard<std::mutex> lock(m);
                written = k + 1;
                if (!shallow[k]) --deepAhead;
                fit = nowFit;
                ahead = ChunksAhead(jobs, fit, nowWorker);
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
    ReportWorkers(mostHolders, jobs, budget.WorkerMemory(), budget.Held());
}

}  // namespace packer
