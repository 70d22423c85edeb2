// The proof that a packed stream decodes to its database image, byte for byte, made on a thread
// of its own while the stream is being written.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The database image's memory. Where the system has memory files, the image is one, so that a
// check can decode over a copy-on-write view of it: the decode writes the bytes it makes into its
// view, where they are compared with the image's, and only the pages written since the last
// comparison cost memory of their own. Elsewhere the image is plain memory and the view is a
// buffer of its own.
class ImageMemory {
public:
    // size bytes (at least 1), none of them set yet; throws std::bad_alloc.
    explicit ImageMemory(size_t size);
    ~ImageMemory();
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;

    uint8_t* Bytes() const { return bytes_; }
    size_t Size() const { return size_; }
    // Whether views share the image's pages until they write them.
    bool Shared() const { return fd_ >= 0; }

private:
    friend class StreamCheck;
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1;  // the memory file, or -1 (bytes_ from new[])
};

// Decodes the stream as its bytes are handed on (Take, in order) with the setup program's
// decoder, and compares what it makes with the image. The image must not change while the check
// runs. Stream bytes waiting to be decoded are held up to QueueLimit (or one piece larger than
// that); the decode's own view of the image costs the pages it touched since it last compared.
class StreamCheck {
public:
    static constexpr size_t QueueLimit = 256u << 10;

    // Starts the check of the stream of image (throws std::bad_alloc or std::system_error).
    explicit StreamCheck(const ImageMemory& image);
    ~StreamCheck();
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // The stream's next bytes; waits while the bytes waiting would pass QueueLimit with them.
    void Take(const uint8_t* bytes, size_t count);
    // No more bytes come: waits for the decode and tells whether the stream decoded to exactly
    // the image and ended where its bytes end.
    bool Passed();

private:
    // The thread's work: whether the stream decodes to the image; then done_.
    void Decode();
    bool DecodesToTheImage();
    // The view's pages below end that the decode wrote go back to being the image's.
    void ReleaseView(size_t end);

    const ImageMemory& image_;
    uint8_t* view_ = nullptr;
    bool viewMapped_ = false;
    size_t page_;

    std::mutex m_;
    std::condition_variable changed_;
    std::vector<uint8_t> queue_;  // taken, not yet decoded
    bool last_ = false;           // no more bytes come
    bool done_ = false;           // the decode has ended (or failed)
    bool passed_ = false;
    std::thread thread_;
};
