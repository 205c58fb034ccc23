// Global operator new and delete that count, per thread, while counting is on.
#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
    // One pair per thread, so work on other threads does not disturb a count and no locking is
    // needed.
    thread_local bool counting = false;
    thread_local long counted = 0;

    // Returns null on failure, as the nothrow forms require. A request is counted before it is
    // tried, so failed ones count too. An alignment of 0 means the ordinary one.
    void* countedAllocate (std::size_t size, std::size_t alignment = 0) noexcept
    {
        if (counting)
            ++counted;
        // operator new must return a real pointer even for size 0, whereas malloc (0) may return
        // null, which would look like a failure.
        size = size == 0 ? 1 : size;
        if (alignment <= alignof (std::max_align_t))
            return std::malloc (size);
        // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100
        // bytes at 64 become 128.
        return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    }

    void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
    {
        if (void* p = countedAllocate (size, alignment))
            return p;
        throw std::bad_alloc();
    }
} // namespace

namespace allocations
{
    // Begins again from zero, so counts can't be nested: a second start() discards the first.
    void start() noexcept
    {
        counted = 0;
        counting = true;
    }

    // Must run on the thread that called start(). The count stays until the next start().
    long stop() noexcept
    {
        counting = false;
        return counted;
    }
} // namespace allocations

// Every form of the global operators, so that none of them pairs with another allocator.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAllocate (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return countedAllocate (size, (std::size_t) a);
}
// Both malloc and aligned_alloc give memory that free takes back, so every form of delete can be
// the same call. Null is allowed, and releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
