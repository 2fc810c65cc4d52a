/*
 * Filters a move text byte by byte into a new string, keeping the order.
 */
#include "training/move_text.h"

namespace morvex::training {

std::string strip_check_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '+' && c != '#') out.push_back(c);
  }
  return out;
}

}  // namespace morvex::training
