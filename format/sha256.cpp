// SHA-256 (see sha256.h): the message in 64-byte blocks, then the padding (0x80, zeros, the
// message's length in bits, big-endian) in one or two blocks of its own.
#include "format/sha256.h"

namespace {

// One constant for each round, taken in order by Compress. A changed value would change the
// digests, and logs could no longer be matched with digests stored earlier.
constexpr uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t InitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie between 1 and 31: a shift by 32 bits is undefined for a 32-bit value.
uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into hash in place. Each call starts from the previous call's result, so
// blocks must come in message order.
void Compress(uint32_t hash[8], const uint8_t* block) {
    uint32_t w[64];
    // Words are built byte by byte as big-endian, so neither the machine's byte order nor the
    // block's alignment matters.
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
               uint32_t(block[4 * t + 2]) << 8 | block[4 * t + 3];
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // v holds a..h.
    uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = hash[i];
    for (int t = 0; t < 64; ++t) {
        uint32_t e = v[4];
        // The last bracket picks bits: where e has a 1 the bit comes from v[5], elsewhere from
        // v[6]. Sums wrap at 32 bits, as the algorithm requires.
        uint32_t t1 = v[7] + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & v[5]) ^ (~e & v[6])) +
                      RoundConstants[t] + w[t];
        uint32_t a = v[0];
        uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
        // Runs downwards so that each value is copied before it is overwritten. Both sums must be
        // ready by now, and v[4] then holds the old d, to which t1 is added.
        for (int i = 7; i > 0; --i) v[i] = v[i - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) hash[i] += v[i];
}

}  // namespace

void Sha256(const void* data, size_t length, uint8_t digest[Sha256Size]) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t hash[8];
    for (int i = 0; i < 8; ++i) hash[i] = InitialHash[i];
    // Rounds down to a multiple of 64: a length of 150 gives 128 and leaves 22 bytes for the tail.
    size_t whole = length & ~size_t(63);
    for (size_t at = 0; at < whole; at += 64) Compress(hash, bytes + at);

    // The rest of the message, the 0x80 byte and the bit length: one block when the rest
    // leaves 9 bytes for them, else two.
    uint8_t tail[128] = {};
    size_t rest = length - whole;
    for (size_t i = 0; i < rest; ++i) tail[i] = bytes[whole + i];
    tail[rest] = 0x80;
    // With 55 bytes left, the 0x80 and the 8 length bytes end exactly at 64; with 56 they need a
    // second block.
    size_t tailLength = rest < 56 ? 64 : 128;
    // Widened before the shift, so a 32-bit size_t does not lose its top three bits.
    uint64_t bits = uint64_t(length) << 3;
    for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = uint8_t(bits >> (8 * i));
    Compress(hash, tail);
    if (tailLength == 128) Compress(hash, tail + 64);

    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) digest[4 * i + b] = uint8_t(hash[i] >> (24 - 8 * b));
}
