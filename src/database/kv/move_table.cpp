#include "database/kv/move_table.h"

#include <bit>
#include <cstring>
#include <utility>

namespace morvex::database::kv {

void MoveTable::disable() {
  usable_ = false;
  games_ = {};
  moves_ = {};
  numbering_ = {};
  sans_ = {};
}

std::optional<std::uint16_t> MoveTable::san_number(std::string_view san) {
  // Called for every move of every game at each open: a move's few bytes
  // are looked up as one integer (SanNumbering), not hashed as a text.
  const auto number = numbering_.number(san);
  if (number && *number == sans_.size()) sans_.emplace_back(san);  // first seen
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

// The `n` bytes at `p` (one to two words of `Word`) as an integer, the first
// byte lowest: two loads of one word that may overlap.
template <class Word>
std::uint64_t two_loads(const char* p, std::size_t n) {
  Word low = 0;
  Word high = 0;
  std::memcpy(&low, p, sizeof(Word));
  std::memcpy(&high, p + n - sizeof(Word), sizeof(Word));
  return low | (std::uint64_t{high} << (8 * (n - sizeof(Word))));
}

// A text of one to eight bytes as an integer, its bytes in order (the
// first byte lowest), higher bytes zero, read without a call for a move's
// few bytes.
std::uint64_t short_key(const char* p, std::size_t n) {
  if (n >= 4) return two_loads<std::uint32_t>(p, n);
  if (n >= 2) return two_loads<std::uint16_t>(p, n);
  return static_cast<unsigned char>(p[0]);
}

// Whether one of the key's first `n` bytes is zero: the lowest byte the
// classic test flags is always a zero byte (higher flags may be false).
bool has_zero_byte(std::uint64_t key, std::size_t n) {
  const std::uint64_t flags = (key - 0x0101010101010101ull) & ~key & 0x8080808080808080ull;
  return flags != 0 && static_cast<std::size_t>(std::countr_zero(flags)) / 8 < n;
}

std::size_t slot_of(std::uint64_t key, std::size_t mask) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

std::optional<std::uint16_t> SanNumbering::number(std::string_view san) {
  // A zero byte would make two texts one key: such texts take the map too.
  const std::size_t size = san.size();
  const std::uint64_t key = size == 0 || size > sizeof(std::uint64_t) ? 0 : short_key(san.data(), size);
  if (key == 0 || has_zero_byte(key, size)) {
    std::string text(san);
    if (auto it = long_texts_.find(text); it != long_texts_.end()) return it->second;
    auto n = add(san);
    if (n) long_texts_.emplace(std::move(text), *n);
    return n;
  }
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

std::optional<std::uint16_t> SanNumbering::add(std::string_view san) {
  if (texts_.size() > 0xFFFF) return std::nullopt;
  texts_.emplace_back(san);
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
  const auto next = next_number(id, ply);
  if (!next) return std::nullopt;
  return NextMove{san(next->number), next->result};
}

}  // namespace morvex::database::kv
