// Counts heap allocations made through operator new on the calling thread, between
// start() and stop(). Link AllocationCounter.cpp into the test program: it replaces the
// global operator new and delete.
#pragma once

namespace allocations
{
    void start() noexcept;
    long stop() noexcept; // the number counted since start()
} // namespace allocations
