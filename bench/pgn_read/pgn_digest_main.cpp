// Prints one digest of everything both PGN builders make of a file: every
// accepted record (with its position hashes), every refusal and warning,
// every parsed row with its hashes, warnings and line. Two builds of the
// reader must print the same line for the same file: a change meant only
// to make reading faster is checked with it over whole collections.
//   morvex_pgn_digest FILE.pgn
// prints "records <n> rejected <r> record_digest <hex> rows <m> row_digest <hex>".

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "chess/zobrist.h"
#include "game/record_codec.h"
#include "pgn/game_record_builder.h"
#include "pgn/game_row_builder.h"
#include "pgn/pgn_blocks.h"

namespace {

using namespace morvex;

// FNV-1a over every byte added, each field framed by its length.
class Digest {
 public:
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ULL;
  }
  void number(std::uint64_t n) { bytes(&n, sizeof n); }
  void text(std::string_view s) {
    number(s.size());
    bytes(s.data(), s.size());
  }
  template <class T>
  void optional(const std::optional<T>& o) {
    number(o.has_value());
    if (!o) return;
    if constexpr (std::is_integral_v<T>) {
      number(*o);
    } else {
      text(*o);
    }
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ULL;
};

void add_lines(Digest& d, const std::vector<std::string>& moves, const std::vector<game::Comment>& comments,
               const std::vector<game::Nag>& nags, const std::vector<game::Variation>& variations) {
  d.number(moves.size());
  for (const auto& m : moves) d.text(m);
  d.number(comments.size());
  for (const auto& c : comments) {
    d.number(c.move_number);
    d.text(c.text);
  }
  d.number(nags.size());
  for (const auto& n : nags) {
    d.number(n.move_index);
    d.number(n.value);
  }
  d.number(variations.size());
  for (const auto& v : variations) {
    d.number(v.start_move);
    add_lines(d, v.moves, v.comments, v.nags, v.sub_variations);
  }
}

void add_warning(Digest& d, const pgn::ImportWarning& w) {
  d.number(w.game_number);
  d.number(static_cast<std::uint64_t>(w.kind));
  d.text(w.text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.pgn\n", argv[0]);
    return 2;
  }
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  Digest records;
  std::uint64_t record_count = 0;
  pgn::GameRecordBuilder builder(1);
  builder.hash_positions(keys);
  builder.set_game_sink([&](game::GameRecord&& record) {
    ++record_count;
    if (auto bytes = game::encode_game_record(record)) {
      records.bytes(bytes->data(), bytes->size());
    } else {
      records.text(bytes.error().display());
    }
    add_lines(records, record.moves, record.comments, record.nags, record.variations);
    for (const auto& [position, pawns] : builder.position_hashes()) {
      records.number(position);
      records.number(pawns);
    }
  });
  {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in || !pgn::read_pgn_file(in, builder)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
  }
  for (const auto& r : builder.rejected()) {
    records.number(r.game_number);
    records.text(r.message);
  }
  for (const auto& w : builder.warnings()) add_warning(records, w);

  // The rows as an import reads them: block by block, each block's items
  // taken before the next.
  Digest rows;
  std::size_t row_count = 0;
  auto reader = pgn::PgnBlockReader::open(argv[1], std::size_t{1} << 20);
  if (!reader) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  for (;;) {
    auto block = reader->next_shared();
    if (!block) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    if (!*block) break;
    pgn::GameRowBuilder row_builder(std::nullopt, std::nullopt, pgn::GameRowBuilder::Clock::now());
    row_builder.hash_positions(keys);
    pgn::read_pgn((*block)->text, row_builder, (*block)->first_line);
    const auto items = row_builder.take_items();
    const auto lines = row_builder.take_item_lines();
    row_count += items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
      rows.number(i < lines.size() ? lines[i] : 0);
      const auto& item = items[i];
      if (!item) {
        rows.text(item.error());
        continue;
      }
      const pgn::ParsedPgnGame& g = *item;
      for (const std::string* t : {&g.white, &g.black, &g.result}) rows.text(*t);
      for (const auto* o : {&g.date, &g.event, &g.site, &g.round, &g.eco, &g.start_fen}) rows.optional(*o);
      rows.optional(g.white_elo);
      rows.optional(g.black_elo);
      add_lines(rows, g.moves, g.comments, g.nags, g.variations);
      for (const auto& [position, pawns] : g.position_hashes) {
        rows.number(position);
        rows.number(pawns);
      }
      for (const auto& w : g.warnings) add_warning(rows, w);
    }
  }
  std::printf("records %" PRIu64 " rejected %zu record_digest %016" PRIx64 " rows %zu row_digest %016" PRIx64 "\n",
              record_count, builder.rejected().size(), records.value(), row_count, rows.value());
  return 0;
}
