// One reader for every walk over bytes that came from outside: the database image, the
// payload and the uninstall log. Running out is sticky: once a read does not fit, the reader
// is marked failed, every later read yields zero (or an empty string), and the caller checks
// Ok() where an item ends. Nothing is ever read past base + size.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ByteReader {
    const uint8_t* base = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;

    ByteReader() = default;
    ByteReader(const void* data, size_t length)
        : base(static_cast<const uint8_t*>(data)), size(length) {}

    bool Ok() const { return !failed; }
    size_t Left() const { return size - pos; }
    const uint8_t* Here() const { return base + pos; }

    void Fail() { failed = true; pos = size; }

    // Moves to offset `at` of the buffer; a place past its end fails the reader, and a failed
    // reader stays failed (and at its end).
    void Seek(size_t at) {
        if (failed || at > size) Fail();
        else pos = at;
    }

    // The next byte without taking it; 0 when there is none (and the reader fails).
    uint8_t Peek() {
        if (pos >= size) { Fail(); return 0; }
        return base[pos];
    }

    uint8_t Byte() {
        if (pos >= size) { Fail(); return 0; }
        return base[pos++];
    }

    // Little-endian, unaligned, read byte by byte.
    uint16_t U16() {
        if (Left() < 2) { Fail(); return 0; }
        const uint8_t* p = base + pos;
        pos += 2;
        return uint16_t(p[0] | p[1] << 8);
    }

    uint32_t U32() {
        if (Left() < 4) { Fail(); return 0; }
        const uint8_t* p = base + pos;
        pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

    // Looks at the next four bytes without taking them; false when fewer than four are left
    // (that is not a failure: the registry list's end test meets it for a short FinishText).
    bool PeekU32(uint32_t* value) const {
        if (Left() < 4) return false;
        const uint8_t* p = base + pos;
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }

    // A zero-terminated string in place. Its terminator must lie inside the buffer;
    // otherwise the reader fails and the result is an empty string.
    const char* String() {
        for (size_t i = pos; i < size; ++i) {
            if (base[i] == 0) {
                const char* s = reinterpret_cast<const char*>(base + pos);
                pos = i + 1;
                return s;
            }
        }
        Fail();
        return "";
    }

    // n bytes in place, or nullptr (and failed) when fewer are left.
    const uint8_t* Bytes(size_t n) {
        if (n > Left()) { Fail(); return nullptr; }
        const uint8_t* p = base + pos;
        pos += n;
        return p;
    }
};
