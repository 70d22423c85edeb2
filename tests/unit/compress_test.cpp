#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "format/image_check.h"
#include "format/unpack.h"
#include "tools/tarvex/compress/chunked.h"
#include "tools/tarvex/compress/compress.h"
#include "tools/tarvex/compress/optimal_parser.h"
#include "tools/tarvex/compress/resident.h"
#include "tools/tarvex/compress/shallow_parser.h"
#include "tools/tarvex/compress/steps_back.h"

namespace {

using Bytes = std::vector<uint8_t>;

const PackLevel Levels[] = {PackLevel::Greedy, PackLevel::Fast, PackLevel::Default, PackLevel::Smallest};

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

// A program-like file made by a seeded generator: a header with a stub, a code section of
// x86-like instructions (a few opcodes, immediates and call targets that recur at many
// distances), tables of names, text in UTF-16 and zero padding to 512-byte boundaries. Matches
// come at every range of offsets, as in a real program.
Bytes ProgramLike(size_t codeSize, uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    auto pad = [](Bytes& b) { b.resize((b.size() + 511) / 512 * 512, 0); };
    Bytes b = {'M', 'Z', 0x90, 0};
    b.resize(64, 0);
    const char stub[] = "This program cannot be run in DOS mode.\r\r\n$";
    b.insert(b.end(), stub, stub + sizeof stub - 1);
    b.resize(128, 0);
    b.insert(b.end(), {'P', 'E', 0, 0, 0x4C, 0x01, 4, 0});
    for (int i = 0; i < 240; ++i) b.push_back(i % 9 == 0 ? uint8_t(rng()) : 0);
    for (const char* name : {".text", ".rdata", ".data", ".rsrc"}) {
        Bytes section(40, 0);
        std::copy(name, name + std::char_traits<char>::length(name), section.begin());
        for (size_t i = 8; i < 24; i += 4) section[i + 1] = uint8_t(rng() & 0x3F);
        b.insert(b.end(), section.begin(), section.end());
    }
    pad(b);

    // Code: prologues, moves with small displacements, calls to a set of functions, returns.
    std::vector<uint32_t> functions(300);
    for (auto& f : functions) f = uint32_t(rng() % (codeSize + 1));
    const Bytes prologue = {0x55, 0x8B, 0xEC, 0x83, 0xEC};
    size_t codeStart = b.size();
    while (b.size() - codeStart < codeSize) {
        switch (pick(6)) {
        case 0:
            b.insert(b.end(), prologue.begin(), prologue.end());
            b.push_back(uint8_t(4 * (1 + pick(8))));
            break;
        case 1: {
            uint32_t target = functions[pick(functions.size() / (1 + pick(4)))] - uint32_t(b.size());
            b.push_back(0xE8);
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(target >> (8 * i)));
            break;
        }
        case 2:
            b.insert(b.end(), {0x8B, uint8_t(0x45 + 8 * pick(4)), uint8_t(0x100 - 4 * (1 + pick(6)))});
            break;
        case 3:
            b.insert(b.end(), {0x89, uint8_t(0x44 + 8 * pick(3)), 0x24, uint8_t(4 * pick(8))});
            break;
        case 4:
            b.insert(b.end(), {0x68, uint8_t(rng()), uint8_t(rng()), 0x40, 0x00});
            break;
        default:
            b.insert(b.end(), {0x8B, 0xE5, 0x5D, 0xC3});
            b.resize(b.size() + pick(3), 0xCC);
            break;
        }
    }
    pad(b);

    // Imported names, and texts as UTF-16.
    const char* words[] = {"Create", "Window", "File", "Get", "Set", "Message", "Registry", "Key",
                           "Value", "Close", "Handle", "Open", "Read", "Write", "Module", "Proc"};
    for (int i = 0; i < 400; ++i) {
        b.push_back(uint8_t(rng()));
        b.push_back(0);
        for (int w = 0; w < 2 + int(pick(2)); ++w) {
            const char* word = words[pick(16)];
            b.insert(b.end(), word, word + std::char_traits<char>::length(word));
        }
        b.push_back(pick(2) ? 'A' : 'W');
        b.push_back(0);
    }
    pad(b);
    for (int i = 0; i < 200; ++i) {
        std::string text = std::string("The ") + words[pick(16)] + " " + words[pick(16)] + " failed (" +
                           std::to_string(pick(1000)) + ").";
        for (char ch : text) b.insert(b.end(), {uint8_t(ch), 0});
        b.insert(b.end(), {0, 0});
    }
    pad(b);
    return b;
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
    in.push_back({"program-like, small", ProgramLike(20000, 3)});
    in.push_back({"program-like, 200 KB", ProgramLike(200000, 4)});
    return in;
}

TEST(PackStream, RoundTripsAtEveryLevel) {
    for (const auto& input : Inputs()) {
        SCOPED_TRACE(input.name);
        size_t greedy = 0;
        for (PackLevel level : Levels) {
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
    for (PackLevel level : Levels) EXPECT_LT(PackStream(zeros.data(), zeros.size(), level).size(), 64u);
}

// The program-like input has the structure of a real program: the parse finds it, and the
// levels keep their order.
TEST(PackStream, ProgramLikeInputShrinks) {
    Bytes program = ProgramLike(200000, 4);
    size_t greedy = PackStream(program.data(), program.size(), PackLevel::Greedy).size();
    size_t def = PackStream(program.data(), program.size(), PackLevel::Default).size();
    size_t smallest = PackStream(program.data(), program.size(), PackLevel::Smallest).size();
    EXPECT_LT(greedy, program.size() * 3 / 5) << program.size();
    EXPECT_LE(def, greedy);
    EXPECT_LE(smallest, def);
}

// Several chunks' worth: program-like and random stretches, and a random block that comes
// again from further back than the match finder's window, so that the far matches are needed.
Bytes ManyChunks() {
    Bytes block = Random(200000, 7);
    Bytes b = block;
    for (uint32_t part = 0; part < 3; ++part) {
        Bytes program = ProgramLike(400000, 10 + part), noise = Random(1000000, 20 + part);
        b.insert(b.end(), program.begin(), program.end());
        b.insert(b.end(), noise.begin(), noise.end());
    }
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// The threads parse chunks of the input in parallel; the stream is the same whatever their
// number, and it decodes back to the input.
TEST(PackStream, TheSameBytesForEveryNumberOfThreads) {
    Bytes input = ManyChunks();
    ASSERT_GT(input.size(), size_t(4) << 20);
    // Memory enough for every thread asked for.
    const uint64_t plenty = uint64_t(1) << 30;
    Bytes one = PackStream(input.data(), input.size(), PackLevel::Default, 1, plenty);
    for (unsigned jobs : {2u, 8u})
        EXPECT_EQ(PackStream(input.data(), input.size(), PackLevel::Default, jobs, plenty), one) << jobs;
    // With the memory of twice the input, fewer threads run; the bytes stay the same.
    EXPECT_EQ(PackStream(input.data(), input.size(), PackLevel::Default, 8), one);
    Bytes out(input.size(), 0);
    size_t produced = 0;
    ASSERT_TRUE(UnpackStream(one.data(), one.size(), out.data(), out.size(), &produced));
    ASSERT_EQ(produced, input.size());
    EXPECT_EQ(out, input);
    // The random block's second copy, more than 3 MB after the first, costs next to nothing.
    Bytes withoutRepeat(input.begin(), input.end() - 200000);
    size_t shorter = PackStream(withoutRepeat.data(), withoutRepeat.size(), PackLevel::Default, 8, plenty).size();
    EXPECT_LT(one.size(), shorter + 2000) << shorter;
}

// Runs of one value of many lengths (about the longest match the parse looks at, 128, and far
// longer; one across the first chunk's end, in the next one's history) between program-like
// stretches, and runs that end alike, so that later ones match into earlier ones' ends.
Bytes RunsAmongPrograms() {
    Bytes b;
    const uint8_t values[] = {0x00, 0xFF, 0x20, 0x90};
    uint32_t seed = 30;
    for (size_t len : {100, 127, 128, 129, 130, 131, 132, 250, 4096, 70000, 300000}) {
        Bytes program = ProgramLike(60000, seed++);
        b.insert(b.end(), program.begin(), program.end());
        b.insert(b.end(), len, values[len % 4]);
    }
    const char ending[] = "run ends";
    for (size_t len = 120; len < 400; len += 7) {
        b.insert(b.end(), 500 - len, 0x11);
        b.insert(b.end(), len, 0x00);
        b.insert(b.end(), ending, ending + 8);
    }
    b.insert(b.end(), (size_t(2) << 20) + 50000 - b.size(), 0x00);
    Bytes program = ProgramLike(150000, seed);
    b.insert(b.end(), program.begin(), program.end());
    return b;
}

// The packed stream of the runs input, as the compressor made it before it skipped within runs:
// the skipping leaves every table as it was and so the same bytes.
TEST(PackStream, RunsGiveTheBytesOfAFullParse) {
    Bytes input = RunsAmongPrograms();
    ASSERT_GT(input.size(), size_t(2) << 20);
    struct Case {
        PackLevel level;
        size_t size;
        uint32_t crc;
    } cases[] = {
        {PackLevel::Fast, 440788, 0xB1E3587B},
        {PackLevel::Default, 424825, 0x1CFE7B3E},
    };
    for (const Case& c : cases) {
        Bytes packed = PackStream(input.data(), input.size(), c.level);
        EXPECT_EQ(packed.size(), c.size) << int(c.level);
        EXPECT_EQ(Crc32(packed.data(), packed.size()), c.crc) << int(c.level);
    }
}

std::vector<std::tuple<int, uint32_t, uint32_t>> ItemsOf(const packer::ItemList& list) {
    std::vector<std::tuple<int, uint32_t, uint32_t>> items;
    list.ForEach([&](const packer::Item& it) { items.emplace_back(it.kind, it.len, it.off); });
    return items;
}

// A worker keeps its parser's tables from chunk to chunk: what a parser makes of an input is
// what a fresh one makes of it, after a larger input (tables larger than needed, stale links in
// the tree's ring), after a smaller one, and with history before the parsed part.
TEST(OptimalParser, ReusedTablesGiveTheItemsOfFreshOnes) {
    const packer::ParseParams pp = {.window = 1u << 20, .depth = 48, .nice = 128, .itemWeight = 5, .farWeight = 32,
                                    .farOffset = 1u << 20, .shallowWhereIncompressible = true};
    const Bytes large = ProgramLike(1100000, 40), small = ProgramLike(150000, 41), withHistory = ProgramLike(1100000, 42);
    const struct Case {
        const char* name;
        const Bytes& data;
        uint32_t from;
    } sequence[] = {
        {"large", large, 1},
        {"small after large", small, 1},
        {"the same again", small, 1},
        {"large with history after small", withHistory, 700000},
    };
    packer::OptimalParser reused(pp);
    for (const Case& c : sequence) {
        SCOPED_TRACE(c.name);
        auto items = ItemsOf(reused.Parse(c.data.data(), uint32_t(c.data.size()), c.from, {}));
        EXPECT_EQ(items, ItemsOf(packer::OptimalParser(pp).Parse(c.data.data(), uint32_t(c.data.size()), c.from, {})));
    }
}

// What the budget counts for a worker is what its parser holds once it has parsed an input of
// that size: the small input's chained near tables, a chunk's span, with the window of each
// level.
TEST(OptimalParser, HoldsTheTablesItsFigureCounts) {
    const packer::ParseParams deep = {.window = 1u << 19, .depth = 48, .nice = 128, .itemWeight = 5, .farWeight = 32,
                                      .farOffset = 1u << 20, .shallowWhereIncompressible = true};
    const packer::ParseParams fast = {.window = 1u << 19, .depth = 8, .nice = 32, .itemWeight = 8, .farWeight = 32,
                                      .farOffset = 1u << 20, .shallowWhereIncompressible = true};
    const Bytes small = ProgramLike(300000, 43), span = ProgramLike((1u << 19) + (2u << 20), 44);
    const struct Case {
        const char* name;
        const packer::ParseParams& pp;
        const Bytes& data;
    } cases[] = {
        {"default, small input", deep, small},
        {"default, a chunk's span", deep, span},
        {"fast, a chunk's span", fast, span},
    };
    for (const Case& c : cases) {
        packer::OptimalParser parser(c.pp);
        parser.Parse(c.data.data(), uint32_t(c.data.size()), 1, {});
        EXPECT_EQ(parser.HeldBytes(), packer::OptimalParser::TableBytes(c.pp, uint32_t(c.data.size()))) << c.name;
    }
    // The default level's worker: its tables and a chunk's items, under 6 MiB.
    EXPECT_LT(packer::WorkerTables(deep, 64u << 20) + packer::ChunkItemsMemory, uint64_t(6) << 20);
}

// A position table keeps 22 bits an entry: each entry reads back what was stored, at the
// bounds of what it holds, without touching its neighbours.
TEST(PositionTable, ReadsBackWhatItStored) {
    const uint32_t values[] = {0, 1, 0xFF, 0x100, 0xFFFF, 0x10000, packer::PositionTable::Limit - 1, packer::NoPosition};
    const size_t count = sizeof values / sizeof values[0];
    packer::PositionTable table;
    table.Assign(count + 2);
    for (size_t i = 0; i < count + 2; ++i) EXPECT_EQ(table.Get(i), packer::NoPosition) << i;
    for (size_t i = 0; i < count; ++i) table.Set(i + 1, values[i]);
    EXPECT_EQ(table.Get(0), packer::NoPosition);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(table.Get(i + 1), values[i]) << values[i];
    EXPECT_EQ(table.Get(count + 1), packer::NoPosition);
    table.Assign(4);  // smaller again: every entry empty
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(table.Get(i), packer::NoPosition) << i;
}

// A node's steps back keep each kind's length, offset and arrival at their bounds, each of the
// two apart; a LongMatch from FarOffset or further back reads back as FarOffset.
TEST(StepsBack, ReadBackWhatWasSet) {
    using packer::StepsBack;
    const struct Case {
        const char* name;
        packer::Step set;
        uint32_t off;  // read back
    } cases[] = {
        {"a literal", {0, 1, packer::LiteralItem, 0}, 0},
        {"a NearByte", {uint32_t(NearByteMaxOffset), 1, packer::NearItem, 1}, uint32_t(NearByteMaxOffset)},
        {"a ShortMatch", {uint32_t(ShortMatchMaxOffset), 3, packer::ShortItem, 1}, uint32_t(ShortMatchMaxOffset)},
        {"a RepeatMatch of the longest length", {0, StepsBack::MaxLen, packer::RepeatItem, 0}, 0},
        {"a LongMatch from 1 back", {1, 2, packer::LongItem, 1}, 1},
        {"a LongMatch from the furthest offset kept", {StepsBack::FarOffset - 1, StepsBack::MaxLen, packer::LongItem, 0},
         StepsBack::FarOffset - 1},
        {"a LongMatch from FarOffset", {StepsBack::FarOffset, 16, packer::LongItem, 1}, StepsBack::FarOffset},
        {"a LongMatch from 4 GiB back", {0xFFFFFFF0u, 100, packer::LongItem, 0}, StepsBack::FarOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int t = 0; t < 2; ++t) {
            StepsBack b;
            const packer::Step other = {uint32_t(ShortMatchMaxOffset), 2, packer::ShortItem, 1};
            b.Set(1 - t, other);
            b.Set(t, c.set);
            const packer::Step got = b.Get(t), kept = b.Get(1 - t);
            EXPECT_EQ(got.kind, c.set.kind);
            EXPECT_EQ(got.len, c.set.len);
            EXPECT_EQ(got.off, c.off);
            EXPECT_EQ(got.from, c.set.from);
            EXPECT_EQ(std::make_tuple(kept.kind, kept.len, kept.off, kept.from),
                      std::make_tuple(other.kind, other.len, other.off, other.from));
            if (t == 0) {
                b.KeepSecond();
                EXPECT_EQ(b.Get(1).off, c.off);
                EXPECT_EQ(b.Get(1).len, c.set.len);
            }
        }
    }
}

// Pieces shorter than the longest match the parse takes whole, copied from more than
// StepsBack::FarOffset back into a stretch that compresses: the parse prices them as far
// matches, and the offsets that its steps back do not keep are found again for the stream.
TEST(PackStream, ShortFarMatchesFromFurthestBackDecode) {
    const Bytes far = Random(9u << 19, 60);  // 4.5 MiB
    auto withPieces = [&](bool copies) {
        Bytes b = far;
        const Bytes program = ProgramLike(1u << 20, 61), fresh = Random(program.size(), 62);
        for (size_t at = 0; at + 2000 <= program.size(); at += 2000) {
            b.insert(b.end(), program.begin() + ptrdiff_t(at), program.begin() + ptrdiff_t(at + 1940));
            const uint8_t* piece = copies ? far.data() + at : fresh.data() + at;
            b.insert(b.end(), piece, piece + 60);
        }
        return b;
    };
    const Bytes input = withPieces(true);
    const Bytes packed = PackStream(input.data(), input.size(), PackLevel::Default, 2);
    Bytes out(input.size(), 0);
    size_t produced = 0;
    ASSERT_TRUE(UnpackStream(packed.data(), packed.size(), out.data(), out.size(), &produced));
    ASSERT_EQ(produced, input.size());
    EXPECT_EQ(out, input);
    const Bytes fresh = withPieces(false);
    const size_t freshSize = PackStream(fresh.data(), fresh.size(), PackLevel::Default, 2).size();
    EXPECT_LT(packed.size() + 20000, freshSize) << packed.size();
}

// The check finds chunks that no match search would shrink, and only those; one checker serves
// every case in turn, as a worker's does.
TEST(IncompressibleCheck, FindsOnlyWhatDoesNotCompress) {
    const Bytes random = Random(1u << 20, 50);
    Bytes nibbles = Random(1u << 20, 51);
    for (uint8_t& b : nibbles) b &= 0x0F;
    Bytes repeatedInside = Random(600000, 52);
    repeatedInside.insert(repeatedInside.end(), repeatedInside.begin(), repeatedInside.begin() + 300000);
    Bytes fromHistory = random;  // the parsed part is the history once more
    fromHistory.insert(fromHistory.end(), random.begin(), random.end());
    const struct Case {
        const char* name;
        Bytes data;
        uint32_t from;
        bool incompressible;
    } cases[] = {
        {"random bytes", random, 1, true},
        {"random bytes after random history", Random(1u << 20, 53), 1u << 19, true},
        {"random values below 16", nibbles, 1, false},
        {"program-like", ProgramLike(300000, 54), 1, false},
        {"random with a third again", repeatedInside, 1, false},
        {"random bytes that come again from the history", fromHistory, 1u << 20, false},
        {"too short to look at", Random(2000, 55), 1, false},
    };
    packer::IncompressibleCheck check;
    for (const Case& c : cases)
        EXPECT_EQ(check.Incompressible(c.data.data(), uint32_t(c.data.size()), c.from), c.incompressible) << c.name;
}

// The workers that may hold tables, as the stream's projected size leaves room for them: 64 MiB
// of input, 19.5 MiB held besides, 6 MiB of tables a worker and a chunk's items (0.5 MiB until
// written chunks show theirs), three times the input to spend unless said otherwise. A stream
// that goes on as it is written holds a piece's bytes at most.
TEST(WorkerBudget, CountsTheStreamsAndTheItemsRealSize) {
    constexpr uint32_t n = 64u << 20;
    constexpr uint64_t MiB = 1u << 20;
    const struct Case {
        const char* name;
        uint32_t shallowChunks;  // the first ones
        uint32_t writtenChunks;  // the first ones, each in streamPerChunk bytes, its items in itemBytes
        uint64_t streamPerChunk;
        uint64_t budget;
        bool streamHeld;
        unsigned fit;
        uint64_t itemBytes;
    } cases[] = {
        {"nothing written: a quarter of the input projected", 0, 0, 0, 3 * uint64_t(n), true, 14, 0},
        {"every chunk shallow: 9/8 of the input", 32, 0, 0, 3 * uint64_t(n), true, 5, 0},
        {"half of them shallow", 16, 0, 0, 3 * uint64_t(n), true, 9, 0},
        {"chunks written larger than they were", 0, 8, 2 * MiB + MiB / 4, 3 * uint64_t(n), true, 5, 0},
        {"chunks written at an eighth", 0, 8, MiB / 4, 3 * uint64_t(n), true, 15, 0},
        {"a budget below what is held", 0, 0, 0, 50 * MiB, true, 1, 0},
        {"the stream not held", 0, 0, 0, 3 * uint64_t(n), false, 16, 0},
        {"the stream not held, every chunk shallow", 32, 8, 2 * MiB + MiB / 4, 3 * uint64_t(n), false, 16, 0},
        // 64 + 19.5 + 16 of stream + 8 workers and one chunk more at 6.375 MiB and 0.375 MiB:
        {"items written in 384 KiB: room for exactly one worker more", 0, 8, MiB / 2, 150 * MiB + 7 * MiB / 8, true, 8, 384 << 10},
        {"the same budget with the items' first figure", 0, 8, MiB / 2, 150 * MiB + 7 * MiB / 8, true, 7, 0},
        {"the same, the items shown by shallow chunks only", 8, 8, MiB / 2, 150 * MiB + 7 * MiB / 8, true, 7, 384 << 10},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> shallow(n / packer::ChunkLength, 0);
        std::fill(shallow.begin(), shallow.begin() + c.shallowChunks, 1);
        packer::WorkerBudget budget(c.budget, uint64_t(n) + 19 * MiB + MiB / 2, 6 * MiB, n, shallow, c.streamHeld);
        for (uint32_t k = 0; k < c.writtenChunks; ++k) budget.Written(k, c.streamPerChunk, c.itemBytes);
        EXPECT_EQ(budget.Fit(), c.fit) << c.name;
    }
}

// The survey's checks take 2 MiB a thread: as many threads as asked for while they fit beside
// what is held, fewer on a machine with many cores, at least one.
TEST(SurveyThreads, FitTheChecksInTheBudget) {
    constexpr uint64_t MiB = 1u << 20;
    const struct Case {
        const char* name;
        uint64_t budget, held;
        unsigned jobs, threads;
    } cases[] = {
        {"room for all", 200 * MiB, 100 * MiB, 8, 8},
        {"many cores, twice the input", 200 * MiB, 100 * MiB + 10 * MiB, 128, 45},
        {"room for exactly the jobs", 116 * MiB, 100 * MiB, 8, 8},
        {"one check short", 115 * MiB, 100 * MiB, 8, 7},
        {"a budget below what is held", 50 * MiB, 100 * MiB, 8, 1},
        {"a budget equal to what is held", 100 * MiB, 100 * MiB, 4, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(packer::SurveyThreads(c.budget, c.held, c.jobs), c.threads) << c.name;
}

// The chunks taken ahead of the one written: one more than the jobs, and up to as many again
// where the budget has room for their items beyond the workers' tables.
TEST(ChunksAhead, TakeTheBudgetsRoomBeyondTheWorkers) {
    const struct Case {
        const char* name;
        unsigned jobs, fit, ahead;
    } cases[] = {
        {"fewer workers fit than the jobs", 8, 5, 9},
        {"exactly the jobs fit", 8, 8, 9},
        {"one worker's room spare: two chunks' items", 8, 9, 11},
        {"room for many more: the jobs again at most", 8, 43, 17},
        {"one job", 1, 40, 3},
    };
    const uint64_t workerMemory = (6u << 20) + (1u << 19);
    for (const Case& c : cases) EXPECT_EQ(packer::ChunksAhead(c.jobs, c.fit, workerMemory), c.ahead) << c.name;
}

// The resident memory the budget counts grows by the pages that are written.
TEST(ResidentBytes, CountsThePagesWritten) {
    const uint64_t before = packer::ResidentBytes();
    ASSERT_GT(before, 0u);
    constexpr size_t size = 32u << 20;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    volatile uint8_t* pages = block.get();
    for (size_t i = 0; i < size; i += 4096) pages[i] = 1;
    EXPECT_GE(packer::ResidentBytes(), before + size * 7 / 8) << before;
}

TEST(PackPayload, PutsTheSizeFirst) {
    Bytes data = Random(300, 2);
    Bytes payload = PackPayload(data.data(), data.size());
    ASSERT_GT(payload.size(), 4u);
    EXPECT_EQ(payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24, 300);
    EXPECT_EQ(Bytes(payload.begin() + 4, payload.end()), PackStream(data.data(), data.size()));
}

// Handed on as it is made, piece by piece, the payload is the one PackPayload holds whole, at
// every level, over one chunk and over several (with as many threads as fit and with one).
TEST(PackPayloadTo, HandsOnTheBytesOfPackPayload) {
    const Bytes small = ProgramLike(20000, 60), several = ManyChunks();
    const struct Case {
        const char* name;
        const Bytes& data;
        PackLevel level;
        unsigned jobs;
    } cases[] = {
        {"small, greedy", small, PackLevel::Greedy, 0},
        {"small, fast", small, PackLevel::Fast, 0},
        {"small, smallest", small, PackLevel::Smallest, 0},
        {"several chunks, default", several, PackLevel::Default, 0},
        {"several chunks, default, one thread", several, PackLevel::Default, 1},
    };
    for (const Case& c : cases) {
        Bytes handed;
        size_t pieces = 0;
        uint64_t size = PackPayloadTo(c.data.data(), c.data.size(), [&](const uint8_t* p, size_t n) {
            ASSERT_GT(n, 0u);
            handed.insert(handed.end(), p, p + n);
            ++pieces;
        }, c.level, c.jobs);
        EXPECT_EQ(handed, PackPayload(c.data.data(), c.data.size(), c.level, c.jobs)) << c.name;
        EXPECT_EQ(size, handed.size()) << c.name;
        if (&c.data == &several) {
            EXPECT_GT(pieces, 1u) << c.name;
        }
    }
}

// The items of a chunk are kept as bytes: every kind, lengths and offsets at the edges of their
// fields, literals in a row counted as one and literals at the end, read back as added.
TEST(ItemList, GivesBackWhatWasAdded) {
    using packer::Item;
    const std::vector<Item> added = {
        {packer::LiteralItem, 1, 0},  {packer::LiteralItem, 1, 0},        {packer::NearItem, 1, 15},
        {packer::ShortItem, 3, 127},  {packer::LongItem, 30, 127},        {packer::LongItem, 31, 128},
        {packer::LongItem, 32, 16383}, {packer::LongItem, 1u << 20, 16384}, {packer::RepeatItem, 4095, 0},
        {packer::LongItem, 0xFFFFFFFFu, 0xFFFFFFFFu}, {packer::LiteralItem, 1, 0},
        {packer::LiteralItem, 70000, 0},
    };
    const std::vector<std::tuple<int, uint32_t, uint32_t>> expected = {
        {packer::LiteralItem, 2, 0},  {packer::NearItem, 1, 15},          {packer::ShortItem, 3, 127},
        {packer::LongItem, 30, 127},  {packer::LongItem, 31, 128},        {packer::LongItem, 32, 16383},
        {packer::LongItem, 1u << 20, 16384}, {packer::RepeatItem, 4095, 0}, {packer::LongItem, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {packer::LiteralItem, 70001, 0},
    };
    packer::ItemList list;
    for (const Item& it : added) list.Add(it);
    EXPECT_EQ(ItemsOf(list), expected);
    // Many items: they go on across the list's blocks.
    packer::ItemList many;
    for (uint32_t i = 0; i < 100000; ++i) many.Add({packer::LongItem, 2 + i % 300, i * 41});
    uint32_t i = 0;
    bool same = true;
    many.ForEach([&](const Item& it) {
        same = same && it.kind == packer::LongItem && it.len == 2 + i % 300 && it.off == i * 41;
        ++i;
    });
    EXPECT_TRUE(same);
    EXPECT_EQ(i, 100000u);
}

// Every caller checks the size first; an empty input is a caller's bug and stops the program.
TEST(PackStreamDeathTest, StopsOnAnEmptyInput) {
    uint8_t none = 0;
    EXPECT_DEATH((void)PackStream(&none, 0), "0 bytes cannot make a stream");
}

}  // namespace
