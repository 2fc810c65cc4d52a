#pragma once
// Numbers as the program writes them for people.

#include <cstdint>
#include <string>

namespace morvex::util {

// Counts with "," between groups of three digits: 1234567 -> "1,234,567".
std::string format_thousands(std::uint64_t value);

}  // namespace morvex::util
