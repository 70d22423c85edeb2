// The packaging tool's compressor for the setup program's packed stream.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

enum class PackLevel {
    Greedy,   // lazy matching over hash chains: the quickest, a little larger
    Fast,     // shortest-path parse over a shallow match search
    Default,  // shortest-path parse over a deep match search, weighted for fast decoding
    Smallest, // shortest-path parse for the fewest bits alone; decodes more slowly
};

// The most bytes one stream can hold: the range of UnpackedSize.
constexpr size_t MaxPackSize = 0xFFFFFFFFu;

// The PackedStream (without the four-byte UnpackedSize) of `size` bytes, 1 to MaxPackSize; the
// caller checks the size (any other size stops the program). Any such stream decodes back to
// exactly the input with UnpackStream. Throws std::bad_alloc when memory runs out.
//
// Every level but Greedy parses the input in 2 MiB chunks on up to `jobs` threads (0: one for
// each core this process may run on); the bytes are the same for every number of threads. The
// match finder's window is 512 KiB; matches from further back come from a table of anchors
// over the whole input (see far_matcher.h), made and used before the chunks are parsed. Fast
// and Default find the chunks that do not compress and parse them without a match search. The
// threads that hold a parser's tables at once (about 10 MiB each) are as many as fit in
// memoryLimit bytes (0: twice the input) besides the input, the far matches and the stream as
// its size is projected (PackPayloadTo: what it holds between chunks), and at least one.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackLevel level = PackLevel::Default,
                                unsigned jobs = 0, uint64_t memoryLimit = 0);

// The whole PackedPayload: u32 UnpackedSize, then the stream.
std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackLevel level = PackLevel::Default,
                                 unsigned jobs = 0, uint64_t memoryLimit = 0);

// The PackedPayload as PackPayload makes it, its bytes handed to sink in order as they are made
// rather than held: the threads that hold a parser's tables may then take what the stream
// would have. Returns the payload's size. An exception that sink throws ends the packing and
// comes out of here.
uint64_t PackPayloadTo(const uint8_t* data, size_t size, const std::function<void(const uint8_t*, size_t)>& sink,
                       PackLevel level = PackLevel::Default, unsigned jobs = 0, uint64_t memoryLimit = 0);

// The cores this process may run on (at least 1).
unsigned AvailableCores();
