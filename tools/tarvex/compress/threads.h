// Work spread over threads that the compressor's stages share.
#pragma once
#include <stdint.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace packer {

// Runs f(0) to f(count - 1), each on a thread of its own (f(0) on the calling one; where no
// thread can be had, on the calling one too), waits for all, and then throws the first
// exception that any of them threw.
template <class F>
void RunOnThreads(uint32_t count, F&& f) {
    std::mutex m;
    std::exception_ptr failure;
    auto run = [&](uint32_t i) {
        try {
            f(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (uint32_t i = 1; i < count; ++i) {
        try {
            helpers.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i);
        }
    }
    run(0);
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace packer
