/*
 * Replaces the program's global operator new and delete so that the largest size requested while
 * recording is on ends up in g_largest; the memory itself comes from malloc and free.
 */
#include "game/allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_recording{false};
std::atomic<std::size_t> g_largest{0};

}  // namespace

namespace morvex::game::testing {

void start_allocation_probe() {
  // Cleared before recording starts, so the peak of an earlier run cannot carry over.
  g_largest = 0;
  g_recording = true;
}

std::size_t stop_allocation_probe() {
  g_recording = false;
  return g_largest;
}

}  // namespace morvex::game::testing

void* operator new(std::size_t size) {
  if (g_recording.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends as soon as the stored maximum is at least
    // size, whichever thread put it there.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would be mistaken for running out of memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
