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
