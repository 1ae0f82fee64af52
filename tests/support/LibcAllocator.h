#pragma once

// For the test hooks that replace the allocation functions: whether a
// sanitizer's run-time owns the allocator (ZARN_SANITIZER_RUNTIME, and
// ZARN_THREAD_SANITIZER for ThreadSanitizer), and otherwise the C library's own
// entry points, reached by name, that the replacements forward to.

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
 #define ZARN_SANITIZER_RUNTIME 1
 #define ZARN_THREAD_SANITIZER 1
#elif defined(__SANITIZE_ADDRESS__)
 #define ZARN_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define ZARN_SANITIZER_RUNTIME 1
  #define ZARN_THREAD_SANITIZER 1
 #elif __has_feature(address_sanitizer)
  #define ZARN_SANITIZER_RUNTIME 1
 #endif
#endif

#ifndef ZARN_SANITIZER_RUNTIME
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}
#endif
