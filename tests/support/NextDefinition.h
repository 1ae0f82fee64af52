#pragma once

// For test programs that replace C library functions and forward to the
// definitions they replace (support/RealtimeHooks.cpp,
// support/AllocationFailure.cpp): the next definition of a function after
// this program's, such as a sanitizer run-time's interceptor.

#include <dlfcn.h>

#include <atomic>

namespace zarn::test
{
/** The next definition of `name` after this program's, looked up once into `slot`. */
template <typename Function>
Function nextDefinition (std::atomic<void*>& slot, const char* name) noexcept
{
    void* f = slot.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        f = ::dlsym (RTLD_NEXT, name);
        slot.store (f, std::memory_order_release);
    }

    return reinterpret_cast<Function> (f);
}
} // namespace zarn::test
