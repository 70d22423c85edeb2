// The driver of the shortest-path levels: the input in chunks, parsed on several threads and
// written in order.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "tools/tarvex/compress/optimal_parser.h"
#include "tools/tarvex/compress/stream_writer.h"
#include "tools/tarvex/compress/tree_finder.h"

namespace packer {

// The chunks' length: each is parsed on its own, window bytes of history before it.
constexpr uint32_t ChunkLength = 2u << 20;
static_assert(TreeFinder::MaxWindow + ChunkLength <= MaxSpan, "a chunk's span is one that a parse takes");
// When the stream goes to a sink, it is handed on in pieces of about this many bytes (at most
// this and an item more are held).
constexpr uint32_t StreamPiece = 64u << 10;
// A chunk's items, as they are built and while they wait to be written (1 to 3 bytes an item
// mostly: 0.35 MiB for a chunk of the benchmark corpus, 0.45 at most), until a chunk parsed
// with tables has shown what its items take.
constexpr uint64_t ChunkItemsMemory = 512u << 10;
// One worker's parser's tables for the longest span of an input of n bytes (for the default
// level: the tree's ring, 38 bits a position of the window, 2.4 MiB; its hash table, 0.69 MiB;
// the steps back, 1 MiB; the near tables, 0.86 MiB).
inline uint64_t WorkerTables(const ParseParams& pp, uint32_t n) {
    const uint32_t span = uint32_t(std::min<uint64_t>(n, uint64_t(std::min(pp.window, TreeFinder::MaxWindow)) + ChunkLength));
    return OptimalParser::TableBytes(pp, span);
}
// What one thread of the survey holds while it checks whether its chunks compress at all: the
// check's table (2 MiB).
constexpr uint64_t CheckMemory = 2u << 20;

// The survey's threads: as many of `jobs` as the check's tables fit in budget beside held (the
// input, the far matcher's table, threads, buffers), at least one. Which thread surveys a chunk
// changes nothing of what the survey finds.
inline unsigned SurveyThreads(uint64_t budget, uint64_t held, unsigned jobs) {
    uint64_t fit = budget > held ? (budget - held) / CheckMemory : 0;
    return unsigned(std::max<uint64_t>(1, std::min<uint64_t>(jobs, fit)));
}

// How many chunks the workers may have taken and not yet written, when fit workers may hold
// tables: one more than the jobs, so that each can start its next chunk while the oldest is
// written; and, where the budget has room beyond the workers, up to jobs more (each costing
// what a shallow chunk's items take, the most a chunk's items take), so that one slow chunk
// does not stop every worker behind it.
constexpr uint64_t HeldChunkMemory = uint64_t(ChunkLength) * 9 / 8;
inline unsigned ChunksAhead(unsigned jobs, unsigned fit, uint64_t workerMemory) {
    uint64_t room = fit > jobs ? uint64_t(fit - jobs) * workerMemory / HeldChunkMemory : 0;
    return jobs + 1 + unsigned(std::min<uint64_t>(jobs, room));
}

// How many workers may hold a parser's tables within the memory budget, beside what the build
// holds (the input, the far matches, threads, buffers), the items of the one chunk more than the
// workers that may wait to be written, and the stream. Each worker takes its tables and a
// chunk's items: ChunkItemsMemory until chunks parsed with tables are written, then the most
// such a chunk's items took (the corpus's take 0.375 MiB). When the stream is held
// whole, its size is projected from what is written so far: a shallow chunk's items take 9/8
// of its bytes, the others as many as those written took (a quarter until one is written).
// Input that does not compress makes a stream larger than itself, and fewer workers then hold
// tables. When the stream goes on as it is written, what is held of it is a piece's at most.
class WorkerBudget {
public:
    // budget: the bytes the build may take; held: what it holds besides the workers, the items
    // and the stream; tables: what each worker's tables take; shallow: for each chunk of the n
    // bytes, whether it is parsed without tables; streamHeld: whether the whole stream stays in
    // memory.
    WorkerBudget(uint64_t budget, uint64_t held, uint64_t tables, uint32_t n, const std::vector<uint8_t>& shallow,
                 bool streamHeld = true)
        : budget_(budget), held_(held), tables_(tables), n_(n), shallow_(shallow), streamHeld_(streamHeld) {
        for (uint32_t k = 0; k < shallow.size(); ++k)
            if (shallow[k]) shallowLeft_ += Length(k);
    }

    // Chunk k was written in streamBytes; its items held itemBytes.
    void Written(uint32_t k, uint64_t streamBytes, uint64_t itemBytes = 0) {
        stream_ += streamBytes;
        if (shallow_[k]) {
            shallowLeft_ -= Length(k);
        } else {
            deepInput_ += Length(k);
            deepStream_ += streamBytes;
            itemsMost_ = std::max(itemsMost_, itemBytes);
        }
        written_ += Length(k);
    }

    // What the build holds besides the workers and the stream: the items of the chunk more too.
    uint64_t Held() const { return held_ + Items(); }
    // What each worker that holds tables takes, as the budget stands.
    uint64_t WorkerMemory() const { return tables_ + Items(); }

    // How many workers may hold tables now (at least one).
    unsigned Fit() const {
        uint64_t held = Held() + (streamHeld_ ? stream_ + ProjectedRest() : 2 * uint64_t(StreamPiece));
        return unsigned(std::max<uint64_t>(1, budget_ > held ? (budget_ - held) / WorkerMemory() : 0));
    }

private:
    // A chunk's items: the most that a written chunk parsed with tables took, ChunkItemsMemory
    // until there is one.
    uint64_t Items() const { return itemsMost_ ? itemsMost_ : ChunkItemsMemory; }

    uint64_t Length(uint32_t k) const { return std::min<uint64_t>(ChunkLength, n_ - uint64_t(k) * ChunkLength); }

    // The stream's bytes still to come, as projected.
    uint64_t ProjectedRest() const {
        uint64_t deepLeft = n_ - written_ - shallowLeft_;
        uint64_t deep = deepInput_ ? deepLeft * deepStream_ / deepInput_ : deepLeft / 4;
        return shallowLeft_ * 9 / 8 + deep;
    }

    uint64_t budget_, held_, tables_, n_;
    const std::vector<uint8_t>& shallow_;
    bool streamHeld_;
    uint64_t stream_ = 0, written_ = 0, shallowLeft_ = 0, deepInput_ = 0, deepStream_ = 0, itemsMost_ = 0;
};


// Writes the items of data[0, n) (n >= 1) to w: the first byte as it is, then the chunks' items
// in order. jobs: the most threads to parse on (at least 1); as many run at once as fit in
// memoryLimit bytes (0: twice the input). The bytes are the same for any number.
void ParseInChunks(const uint8_t* data, uint32_t n, const ParseParams& pp, unsigned jobs, uint64_t memoryLimit, StreamWriter& w);

}  // namespace packer
