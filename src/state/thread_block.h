// Blocks of a thread's own, made on the thread's first use. Thread-local storage proper is
// given, cleared, to every thread of a program that links the library, whether the thread
// reads or not; the large working structures live in these blocks instead.
#pragma once

#include <new>

// The block of T of the calling thread (one for each T and Tag), made and cleared on its first
// use and freed when the thread ends; null when it could not be had.
template <class T, class Tag = T>
T* ThreadBlock() noexcept {
    struct Holder {
        T* block = nullptr;
        ~Holder() { delete block; }
    };
    thread_local Holder holder;
    if (!holder.block) holder.block = new (std::nothrow) T();
    return holder.block;
}
