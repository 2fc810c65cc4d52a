#pragma once
// Comparison of move texts between a game and the repertoire.

#include <string>
#include <string_view>

namespace morvex::training {

// `text` with every "+" and "#" removed, wherever they stand, so that "Nf3+"
// and "Nf3" compare equal. Every comparison of move texts in the training
// features goes through it.
std::string strip_check_marks(std::string_view text);

}  // namespace morvex::training
