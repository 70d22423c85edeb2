// The check of a stream as it is written (see stream_check.h).
#include "tools/tarvex/setup_file/stream_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "format/unpack.h"

namespace {

// The decode's steps: the stream's bytes given to the decoder at once, from UnpackSomeMargin (an
// item or two) to MaxStep; a step whose output passes ReleaseStep (long runs) halves the next,
// one that makes little doubles it, so that the pages a step writes stay near ReleaseStep. The
// view's pages are given back each time ReleaseStep more bytes are compared: those it wrote, and
// those it read (the image's own pages, which count again as the process's while the view
// maps them; a read maps the pages around it too, some 64 KiB, so that a step whose matches
// come from a dozen places maps most of a MiB: a page's worth of output a step keeps that low).
constexpr size_t MaxStep = 64u << 10;
constexpr size_t MinStep = UnpackSomeMargin + 8;
constexpr size_t ReleaseStep = 4u << 10;

}  // namespace

ImageMemory::ImageMemory(size_t size) : size_(size) {
    fd_ = memfd_create("tarvex-image", MFD_CLOEXEC);
    if (fd_ >= 0) {
        void* p = MAP_FAILED;
        if (ftruncate(fd_, off_t(size)) == 0) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p != MAP_FAILED) {
            bytes_ = static_cast<uint8_t*>(p);
            return;
        }
        close(fd_);
        fd_ = -1;
    }
    bytes_ = new uint8_t[size];
}

ImageMemory::~ImageMemory() {
    if (fd_ >= 0) {
        munmap(bytes_, size_);
        close(fd_);
    } else {
        delete[] bytes_;
    }
}

StreamCheck::StreamCheck(const ImageMemory& image) : image_(image), page_(size_t(sysconf(_SC_PAGESIZE))) {
    if (image.Shared()) {
        void* p = mmap(nullptr, image.Size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, image.fd_, 0);
        if (p != MAP_FAILED) {
            view_ = static_cast<uint8_t*>(p);
            viewMapped_ = true;
        }
    }
    if (!view_) {
        view_ = static_cast<uint8_t*>(std::calloc(image.Size(), 1));
        if (!view_) throw std::bad_alloc();
    }
    try {
        thread_ = std::thread([this] { Decode(); });
    } catch (...) {
        if (viewMapped_)
            munmap(view_, image_.Size());
        else
            std::free(view_);
        throw;
    }
}

StreamCheck::~StreamCheck() {
    {
        std::lock_guard<std::mutex> lock(m_);
        last_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (viewMapped_)
        munmap(view_, image_.Size());
    else
        std::free(view_);
}

void StreamCheck::Take(const uint8_t* bytes, size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return done_ || queue_.empty() || queue_.size() + count <= QueueLimit; });
    if (done_) {
        passed_ = false;  // bytes behind the stream's end, or the check has failed already
        return;
    }
    queue_.insert(queue_.end(), bytes, bytes + count);
    changed_.notify_all();
}

bool StreamCheck::Passed() {
    std::unique_lock<std::mutex> lock(m_);
    last_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_; });
    return passed_;
}

void StreamCheck::ReleaseView(size_t end) {
    if (!viewMapped_) return;
    size_t pages = end / page_ * page_;
    if (pages != 0) madvise(view_, pages, MADV_DONTNEED);
}

void StreamCheck::Decode() {
    bool passed = false;
    try {
        passed = DecodesToTheImage();
    } catch (const std::bad_alloc&) {
        // No memory for the stream's bytes: the stream is not proved.
    }
    std::lock_guard<std::mutex> lock(m_);
    passed_ = passed;
    done_ = true;
    changed_.notify_all();
}

bool StreamCheck::DecodesToTheImage() {
    const uint8_t* const image = image_.Bytes();
    const size_t size = image_.Size();
    UnpackCursor cursor;
    // The bytes taken from the queue (the queue's buffer and this one change places), after
    // those that the last step left for the bytes that follow them.
    std::vector<uint8_t> input, carried;
    size_t compared = 0;  // the output up to here equals the image
    size_t released = 0;  // the view's pages below here were given back last
    size_t step = MinStep;
    UnpackProgress progress = UnpackProgress::NeedsInput;
    bool last = false;
    while (progress == UnpackProgress::NeedsInput) {
        {
            std::unique_lock<std::mutex> lock(m_);
            changed_.wait(lock, [&] { return !queue_.empty() || last_; });
            input.swap(queue_);
            queue_.clear();
            last = last_;
        }
        changed_.notify_all();
        input.insert(input.begin(), carried.begin(), carried.end());
        size_t at = 0;  // input's bytes up to here are consumed
        for (;;) {
            const size_t rest = input.size() - at;
            const size_t given = std::min(rest, step);
            const size_t before = cursor.produced;
            size_t consumed = 0;
            progress = UnpackSome(&cursor, input.data() + at, given, last && given == rest, view_, size, &consumed);
            at += consumed;
            const size_t made = cursor.produced - before;
            if (made != 0) {
                if (std::memcmp(view_ + compared, image + compared, made) != 0) {
                    progress = UnpackProgress::Damaged;
                    break;
                }
                compared = cursor.produced;
            }
            if (compared - released >= ReleaseStep) {
                ReleaseView(compared);
                released = compared;
            }
            if (made > ReleaseStep)
                step = std::max(MinStep, step / 2);
            else if (made < ReleaseStep / 4)
                step = std::min(MaxStep, step * 2);
            // The rest waits for the bytes that follow it.
            if (progress != UnpackProgress::NeedsInput || given == rest) break;
        }
        carried.assign(input.begin() + ptrdiff_t(at), input.end());
        input.clear();
        if (progress == UnpackProgress::NeedsInput && last) progress = UnpackProgress::Damaged;  // never so
    }
    if (progress != UnpackProgress::Ended) return false;
    // Every byte given is the stream's, and none comes after its end.
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return last_ || !queue_.empty(); });
    return compared == size && carried.empty() && queue_.empty();
}
