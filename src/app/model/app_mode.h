#pragma once

#include <cstdint>

namespace morvex::app {

// The application's three modes; GameReview is the ordinary one.
enum class AppMode : std::uint8_t { GameReview = 0, OpeningReview = 1, Puzzles = 2 };

}  // namespace morvex::app
