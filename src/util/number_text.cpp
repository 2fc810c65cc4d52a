/*
 * Turns counts into text for people: the decimal digits grouped by threes, then the noun form that
 * fits the count.
 */
#include "util/number_text.h"

namespace morvex::util {

std::string format_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The digits still to come decide: 1234567 gets its commas at indexes 1 and 4, with 6 and 3
    // left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string text = format_thousands(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

}  // namespace morvex::util
