#include "database/kv/move_table.h"

namespace morvex::database::kv {

void MoveTable::disable() {
  usable_ = false;
  games_ = {};
  moves_ = {};
  numbers_ = {};
  sans_ = {};
}

std::optional<std::uint16_t> MoveTable::san_number(std::string_view san) {
  if (auto it = numbers_.find(san); it != numbers_.end()) return it->second;
  if (sans_.size() > 0xFFFF) return std::nullopt;
  const auto number = static_cast<std::uint16_t>(sans_.size());
  sans_.emplace_back(san);
  numbers_.emplace(sans_.back(), number);
  return number;
}

void MoveTable::set_game(std::uint64_t id, std::size_t begin, game::GameResult result) {
  if (games_.size() <= id) games_.resize(static_cast<std::size_t>(id) + 1);
  games_[static_cast<std::size_t>(id)] =
      Game{begin, static_cast<std::uint32_t>(moves_.size() - begin), static_cast<std::uint8_t>(result), true};
}

std::optional<std::vector<std::uint16_t>> MoveTable::numbers_of(std::span<const std::string> texts) {
  if (!usable_) return std::nullopt;
  std::vector<std::uint16_t> numbers;
  numbers.reserve(texts.size());
  for (const std::string& san : texts) {
    const auto number = san_number(san);
    if (!number) {
      disable();
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  return numbers;
}

void MoveTable::add_numbered(std::uint64_t id, game::GameResult result, std::span<const std::uint16_t> moves,
                             std::span<const std::uint16_t> numbers) {
  if (!usable_) return;
  if (id >= kMaxId) return disable();
  const std::size_t begin = moves_.size();
  for (const std::uint16_t move : moves) {
    if (move >= numbers.size()) return disable();
    moves_.push_back(numbers[move]);
  }
  set_game(id, begin, result);
}

std::optional<std::uint16_t> SanNumbering::number(const std::string& san) {
  if (auto it = numbers_.find(san); it != numbers_.end()) return it->second;
  if (texts_.size() > 0xFFFF) return std::nullopt;
  const auto n = static_cast<std::uint16_t>(texts_.size());
  texts_.push_back(san);
  numbers_.emplace(san, n);
  return n;
}

void MoveTable::remove(std::uint64_t id) {
  if (id < games_.size()) games_[static_cast<std::size_t>(id)].present = false;
}

std::optional<MoveTable::NextMove> MoveTable::next_move(std::uint64_t id, std::uint16_t ply) const {
  if (id >= games_.size()) return std::nullopt;
  const Game& g = games_[static_cast<std::size_t>(id)];
  if (!g.present || ply >= g.length) return std::nullopt;
  return NextMove{sans_[moves_[g.begin + ply]], static_cast<game::GameResult>(g.result)};
}

}  // namespace morvex::database::kv
