#pragma once

// An aligned work buffer owned by one scope: vec::allocate on construction,
// vec::free on destruction. For set-up code (filter design, measurements),
// never for the audio thread once prepared.

#include "Vector.h"

namespace zarn::audio::vec
{
template <typename T>
struct ScratchBuffer
{
    explicit ScratchBuffer (int n) : data (allocate<T> (n)) {}
    ~ScratchBuffer() { free (data); }
    ScratchBuffer (const ScratchBuffer&) = delete;
    ScratchBuffer& operator= (const ScratchBuffer&) = delete;

    T* data;
};
} // namespace zarn::audio::vec
