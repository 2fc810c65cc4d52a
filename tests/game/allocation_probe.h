#pragma once
// Records the largest single heap allocation made while a probe is active, so
// tests can show that a damaged length never turns into a huge buffer.

#include <cstddef>

namespace morvex::game::testing {

void start_allocation_probe();
// Largest request seen since start_allocation_probe; stops recording.
std::size_t stop_allocation_probe();

}  // namespace morvex::game::testing
