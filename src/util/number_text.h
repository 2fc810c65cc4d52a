#pragma once
// Numbers as the program writes them for people.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::util {

// Counts with "," between groups of three digits: 1234567 -> "1,234,567".
std::string format_thousands(std::uint64_t value);

// A grouped count and the noun that fits it: (1, "game", "games") ->
// "1 game", (1500, ...) -> "1,500 games".
std::string count_text(std::uint64_t count, std::string_view one, std::string_view many);

}  // namespace morvex::util
