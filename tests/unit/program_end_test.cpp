// Where a program ends in its file, by its PE headers: what lies behind it (the uninstall log)
// begins there, and headers that are damaged or odd are told as damage.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "format/program_end.h"
#include "tests/unit/support/bytes.h"

namespace {

constexpr size_t Pe = 0x80;                    // e_lfanew: behind a DOS stub of its own
constexpr size_t Table = Pe + 24 + 0xE0;       // the section table behind a PE32 optional header
constexpr size_t Section1 = Table, Section2 = Table + 40;

void Put(Bytes& b, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}
void SetSection(Bytes& b, size_t header, uint32_t rawSize, uint32_t rawPointer) {
    Put(b, header + 16, rawSize, 4);
    Put(b, header + 20, rawPointer, 4);
}

// A program of two sections, [512, 1024) and [1024, 1536) in the file, and 100 bytes of
// something else behind it.
Bytes TwoSectionProgram() {
    Bytes b(1636, 0xCC);
    Put(b, 0, 0x5A4D, 2);
    Put(b, 0x3C, Pe, 4);
    Put(b, Pe, 0x00004550, 4);
    Put(b, Pe + 6, 2, 2);
    Put(b, Pe + 20, 0xE0, 2);
    SetSection(b, Section1, 512, 512);
    SetSection(b, Section2, 512, 1024);
    return b;
}

TEST(ProgramEnd, FoundBehindTheLastSectionsRawDataOrToldAsDamage) {
    constexpr size_t Damaged = 0;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        size_t end;  // Damaged: no end found
    } cases[] = {
        {"two sections, something behind them", [](Bytes&) {}, 1536},
        {"sections out of order in the file",
         [](Bytes& b) {
             SetSection(b, Section1, 512, 1024);
             SetSection(b, Section2, 512, 512);
         },
         1536},
        {"a section of zero-filled memory only", [](Bytes& b) { SetSection(b, Section2, 0, 0); }, 1024},
        {"a program and nothing behind it", [](Bytes& b) { b.resize(1536); }, 1536},
        {"shorter than the DOS header", [](Bytes& b) { b.resize(0x3F); }, Damaged},
        {"no MZ", [](Bytes& b) { b[1] = 'X'; }, Damaged},
        {"e_lfanew past the file", [](Bytes& b) { Put(b, 0x3C, 5000, 4); }, Damaged},
        {"no PE signature", [](Bytes& b) { b[Pe + 1] = 'X'; }, Damaged},
        {"file header cut by the file's end", [](Bytes& b) { b.resize(Pe + 10); }, Damaged},
        {"no section", [](Bytes& b) { Put(b, Pe + 6, 0, 2); }, Damaged},
        {"section table cut by the file's end", [](Bytes& b) { Put(b, Pe + 6, 60, 2); }, Damaged},
        {"optional header past the file", [](Bytes& b) { Put(b, Pe + 20, 0xFFFF, 2); }, Damaged},
        {"a section past the file's end", [](Bytes& b) { SetSection(b, Section2, 1024, 1024); }, Damaged},
        {"a section whose end wraps", [](Bytes& b) { SetSection(b, Section2, 0x200, 0xFFFFFF00u); }, Damaged},
        {"a section among the headers", [](Bytes& b) { SetSection(b, Section1, 512, 0); }, Damaged},
        {"no section with raw data",
         [](Bytes& b) {
             SetSection(b, Section1, 0, 512);
             SetSection(b, Section2, 0, 1024);
         },
         Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = TwoSectionProgram();
        c.change(file);
        // A copy of exactly the file's length, so that the sanitizers see any read behind it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        std::copy(file.begin(), file.end(), exact.get());
        size_t end = 7;
        EXPECT_EQ(FindProgramEnd(exact.get(), file.size(), &end), c.end != Damaged);
        EXPECT_EQ(end, c.end != Damaged ? c.end : 7u);
    }
}

}  // namespace
