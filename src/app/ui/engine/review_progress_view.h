#pragma once

// What the Engine tab shows instead of everything else while a Game Review
// runs: a preparing line, or the position being evaluated with a progress
// bar and the search depth. Read-only: no buttons.

#include <cstddef>
#include <cstdint>

namespace morvex::app {

void show_review_preparing();
void show_review_progress(std::size_t ply, std::size_t total, std::uint32_t depth);

}  // namespace morvex::app
