// The packed stream's bits and bytes, written in the decoder's reading order.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <utility>
#include <vector>

#include "format/unpack.h"
#include "tools/tarvex/compress/costs.h"
#include "tools/tarvex/compress/items.h"

namespace packer {

// Where a stream's bytes go as they are made, in order.
using StreamSink = std::function<void(const uint8_t* bytes, size_t count)>;

// Writes control bits into tag bytes placed where the decoder will load them, and data bytes
// in between, in the decoder's reading order. The stream is held whole (Take), or handed to a
// sink: then Flush gives it every byte before the tag byte that is still being filled.
class StreamWriter {
public:
    // The stream follows the bytes of head. reserve: room for the longest stream (every byte a
    // literal) when it is held, or for what is held between flushes; the pages that are never
    // written cost no memory.
    StreamWriter(std::vector<uint8_t> head, size_t reserve, StreamSink sink = {})
        : out_(std::move(head)), sink_(std::move(sink)) {
        out_.reserve(out_.size() + reserve);
    }

    // Whether the whole stream stays in memory (no sink).
    bool HoldsStream() const { return !sink_; }

    // Hands the sink the bytes that no later bit can change (with no sink: nothing).
    void Flush() {
        if (!sink_) return;
        const bool tagOpen = bitsLeft_ > 0;  // its bits to come are set in place
        size_t ready = tagOpen ? tagAt_ : out_.size();
        if (ready == 0) return;
        sink_(out_.data(), ready);
        out_.erase(out_.begin(), out_.begin() + ptrdiff_t(ready));
        if (tagOpen) tagAt_ = 0;
        flushed_ += ready;
    }

    // The bytes held: not yet handed to the sink (with no sink: the whole stream).
    size_t Held() const { return out_.size(); }

    void Byte(uint8_t b) { out_.push_back(b); }

    void Bit(uint32_t b) {
        if (bitsLeft_ == 0) {
            tagAt_ = out_.size();
            out_.push_back(0);
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        if (b) out_[tagAt_] = uint8_t(out_[tagAt_] | (1u << bitsLeft_));
    }

    void Gamma(uint32_t v) {
        for (int i = int(Log2(v)) - 1; i >= 0; --i) {
            Bit((v >> i) & 1u);
            Bit(i > 0);
        }
    }

    void Put(const Item& it, const uint8_t* data, size_t pos) {
        switch (it.kind) {
        case LiteralItem:  // len literals in a row
            for (uint32_t i = 0; i < it.len; ++i) {
                Bit(0);
                Byte(data[pos + i]);
            }
            break;
        case NearItem:
            Bit(1);
            Bit(1);
            Bit(1);
            for (int i = 3; i >= 0; --i) Bit((it.off >> i) & 1u);
            break;
        case ShortItem:
            Bit(1);
            Bit(1);
            Bit(0);
            Byte(uint8_t(it.off << 1 | (it.len - 2)));
            break;
        case RepeatItem:
            Bit(1);
            Bit(0);
            Gamma(2);
            Gamma(it.len);
            break;
        case LongItem:
            Bit(1);
            Bit(0);
            Gamma((it.off >> 8) + 3);
            Byte(uint8_t(it.off & 0xFF));
            Gamma(it.len - LongMatchLengthAddition(it.off));
            break;
        }
    }

    // The end marker; with a sink, every byte is handed to it.
    void End() {
        Bit(1);
        Bit(1);
        Bit(0);
        Byte(0);
        bitsLeft_ = 0;  // the tag byte's unused bits stay 0
        Flush();
    }

    // The bytes written, the head's too.
    size_t Size() const { return flushed_ + out_.size(); }

    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
    StreamSink sink_;
    size_t flushed_ = 0;  // handed to the sink
    size_t tagAt_ = 0;
    int bitsLeft_ = 0;
};

}  // namespace packer
