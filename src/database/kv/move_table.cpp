#include "database/kv/move_table.h"

#include <cstring>
#include <utility>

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

namespace {

// A text of one to eight bytes as a nonzero integer, its bytes in order.
std::uint64_t short_key(const std::string& text) {
  std::uint64_t key = 0;
  std::memcpy(&key, text.data(), text.size());
  return key;
}

std::size_t slot_of(std::uint64_t key, std::size_t mask) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

std::optional<std::uint16_t> SanNumbering::number(const std::string& san) {
  // A zero byte would make two texts one key: such texts take the map too.
  if (san.empty() || san.size() > sizeof(std::uint64_t) || std::memchr(san.data(), 0, san.size()) != nullptr) {
    if (auto it = long_texts_.find(san); it != long_texts_.end()) return it->second;
    auto n = add(san);
    if (n) long_texts_.emplace(san, *n);
    return n;
  }
  const std::uint64_t key = short_key(san);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.key == key) return slot.number;
    if (slot.key != 0) continue;
    auto n = add(san);
    if (!n) return n;
    slot = {key, *n};
    if (++used_ * 2 > slots_.size()) grow();
    return n;
  }
}

std::optional<std::uint16_t> SanNumbering::add(const std::string& san) {
  if (texts_.size() > 0xFFFF) return std::nullopt;
  texts_.push_back(san);
  return static_cast<std::uint16_t>(texts_.size() - 1);
}

void SanNumbering::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.key == 0) continue;
    std::size_t i = slot_of(slot.key, mask);
    while (slots_[i].key != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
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
