// The log digest: SHA-256 against the standard's own examples (one block, a padding that needs
// a second block, a message of many blocks).
#include <gtest/gtest.h>

#include <string>

#include "format/sha256.h"

namespace {

// Reads exactly Sha256Size bytes from the pointer; the digits are lower case because the expected
// digests are compared as text.
std::string Hex(const uint8_t* digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < Sha256Size; ++i) {
        // High four bits first: 0xe3 gives "e", then "3".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

struct DigestCase {
    std::string message;
    const char* digest;
};

TEST(Sha256, StandardVectors) {
    // Padding adds at least 9 bytes (0x80 and a 64-bit length), so 56 bytes need 65 and spill into
    // a second 64-byte block; the million fills 15625 blocks exactly, leaving the padding one of
    // its own.
    const DigestCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const DigestCase& c : cases) {
        uint8_t digest[Sha256Size];
        Sha256(c.message.data(), c.message.size(), digest);
        // Hex returns a std::string, so this compares contents, not pointers; the size identifies
        // the failing case.
        EXPECT_EQ(Hex(digest), c.digest) << "message of " << c.message.size() << " bytes";
    }
}

}  // namespace
