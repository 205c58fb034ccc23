// Global operator new and delete that count, per thread, while counting is on.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local long counted = 0;

    void* countedAllocate (std::size_t size)
    {
        if (counting)
            ++counted;
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
} // namespace

namespace allocations
{
void start() noexcept
{
    counted = 0;
    counting = true;
}

long stop() noexcept
{
    counting = false;
    return counted;
}
} // namespace allocations

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
