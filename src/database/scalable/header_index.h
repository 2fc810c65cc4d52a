#pragma once
// The header table held by the program as well: for every game, in game id
// order, its names, Elos, date, event, site, round, ECO and result. A search
// by these alone, on any page, in game id order or sorted by date, Elo, ECO
// or result, is one pass over plain arrays instead of a statement (which
// spends most of its time starting up and scanning the table), and the
// page's headers come from here too. It gives the same games, order, count
// and rows as the header table's SQL: the patterns it takes are those whose
// LIKE meaning is plain text matching (ASCII, "%" wildcards only) and player
// expressions that are plain ASCII words; any other search goes to SQL.
//
// Each text column is a dictionary: its distinct texts once each, and per
// game the code of its text (0 for NULL). Names, events and sites repeat
// across thousands of games, so this is smaller than the texts themselves,
// and a filter is tested once per distinct text, leaving one table lookup
// per game.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

struct SearchFilter;
struct SortSpec;
enum class SortColumn : std::uint8_t;

class HeaderIndex {
 public:
  // The rows of `header_table` (which has the header table's columns) that
  // `where` keeps ("" for all), in game id order.
  [[nodiscard]] static std::expected<HeaderIndex, StoreError> load(duckdb::Connection& connection, const std::string& header_table,
                                                     const std::string& where = "");

  // Adds the games of `more` (loaded like this one); false when one of them
  // does not come after every game held, which leaves this index unusable.
  bool append(HeaderIndex&& more);
  void remove(std::uint64_t game_id);
  // False after an append out of id order: the header table's SQL answers.
  bool usable() const { return usable_; }
  std::size_t size() const { return live_; }

  // Whether `filter` is one this index answers exactly.
  static bool answers(const SearchFilter& filter);
  // Whether this index answers `filter` in the order `sort` (none: game id
  // order) exactly. Names and events sort as written, which only their
  // order read by load_order() gives. A player expression is matched here only while no name
  // holds a letter whose case folding differs between DuckDB's lower() and
  // the regular expressions' case-insensitive match (dotted capital I, long
  // s, Kelvin sign).
  bool answers(const SearchFilter& filter, const std::optional<SortSpec>& sort) const;

  // Sort columns held as written only through their order (White, Black,
  // Event); the others are held as they sort.
  static bool needs_order(SortColumn column);
  bool has_order(SortColumn column) const;
  // Reads the order of `column` as the SQL's ORDER BY has it (bytes, equal
  // texts equal) from `header_table`, the table this index was loaded from.
  // False when it cannot be read; appending games forgets it.
  bool load_order(duckdb::Connection& connection, const std::string& header_table, SortColumn column);

  struct Page {
    std::vector<std::uint64_t> ids;  // the page, in the order asked
    std::uint64_t total_count = 0;   // every match
  };
  // The matches of `filter` (which answers() accepts) from `offset` on, at
  // most `limit`, in game id order or in the order of `sort` (game id
  // ascending among equal keys, games without the key last, as the SQL's
  // ORDER BY puts NULLs). With `within` (sorted, each id once) only those
  // games can match, as with the filter's own game ids.
  Page search(const SearchFilter& filter, std::uint64_t offset, std::uint64_t limit) const;
  Page search(const SearchFilter& filter, const std::optional<SortSpec>& sort, std::uint64_t offset,
              std::uint64_t limit, const std::vector<std::uint64_t>* within = nullptr) const;

  // The headers of game `game_id` as the header table's row gives them (the
  // moves empty, no opening tags); none for a game not held or deleted.
  std::optional<GameRow> headers(std::uint64_t game_id) const;

 private:
  // Texts end to end; text k runs from the end of text k - 1 to ends[k].
  struct TextList {
    std::string bytes;
    std::vector<std::uint32_t> ends;
    std::string_view at(std::size_t k) const {
      const std::uint32_t begin = k == 0 ? 0 : ends[k - 1];
      return std::string_view(bytes).substr(begin, ends[k] - begin);
    }
    bool push(std::string_view text);
  };
  // One text column: its distinct texts (code 0 stands for NULL and has the
  // empty text), per distinct text the texts SQL works out from it (the
  // lower-cased name, or a date's earliest and latest day), and per game
  // its code.
  struct Dictionary {
    TextList texts;
    std::vector<TextList> derived;
    std::vector<std::uint32_t> codes;
    // Open addressing over the codes of texts (0: free), for interning.
    std::vector<std::uint32_t> slots;
    // Each code's place in the byte order of the texts (equal texts are one
    // code); set by rank().
    std::vector<std::uint32_t> ranks;

    explicit Dictionary(std::size_t derived_count = 0);
    std::size_t size() const { return texts.ends.size(); }
    bool null(std::size_t row) const { return codes[row] == 0; }
    std::string_view at(std::size_t row) const { return texts.at(codes[row]); }
    // The code of `text` (with its derived texts, used when it is new);
    // none when the texts outgrow 32-bit offsets.
    std::optional<std::uint32_t> intern(std::string_view text, std::span<const std::string_view> derived_texts);
    // Appends `more`'s games, its codes turned into this one's.
    bool append(const Dictionary& more);
    void rank();
  };

  std::vector<std::uint64_t> ids_;
  std::vector<std::uint8_t> live_rows_;
  // White, Black and Event with their lower-cased forms; Date with its
  // earliest and latest day.
  Dictionary white_{1}, black_{1}, event_{1}, site_, round_, date_{2}, eco_, result_;
  std::vector<std::uint16_t> white_elo_, black_elo_;
  std::vector<std::uint8_t> white_elo_null_, black_elo_null_;
  // The place of each row's White, Black and Event as written in their
  // byte order (equal texts share it), read on demand.
  std::optional<std::vector<std::uint32_t>> white_order_, black_order_, event_order_;
  std::size_t live_ = 0;
  bool usable_ = true;
  bool players_exact_ = true;  // no name holds a letter folded apart (see answers)
};

}  // namespace morvex::database
