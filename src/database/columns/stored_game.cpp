/*
 * Copies games between the in-memory record and the flat store row, and derives a row's position
 * rows. Two header values take a detour through the extra tags: a date text that does not read,
 * and a set-up start, which is written into the opening tags and comes back through row_start_fen.
 * Moves are joined into one text on the way in and split on the way out, while annotations pass
 * through the JSON column functions.
 */
#include "database/columns/stored_game.h"

#include <string>
#include <string_view>

#include "chess/zobrist.h"
#include "database/columns/annotation_json.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "game/game_state.h"
#include "util/unicode.h"

namespace morvex::database {

namespace {

constexpr std::string_view kFenTag = "FEN";

constexpr std::string_view kDateTag = "Date";

// The stored date text into the header: "Y.MM.DD" with "??" for an unknown
// month or day stays partial; "????.??.??" is no date; any other text that
// does not read (a day that does not exist) is kept as written, as the
// extra tag "Date".
void read_stored_date(std::string_view stored, game::GameMetadata& meta) {
  // Tested first, so that this placeholder is not kept as a "Date" tag if it fails to parse.
  if (stored == "????.??.??") return;
  if (auto date = game::parse_calendar_date(stored, '.')) {
    meta.date = *date;
  } else {
    meta.extra_tags.insert_or_assign(std::string(kDateTag), std::string(stored));
  }
}

}  // namespace

GameRow game_to_store_record(const game::GameRecord& record) {
  const game::GameMetadata& meta = record.metadata;
  GameRow row;
  row.game_id = record.id;
  row.white = meta.white;
  row.black = meta.black;
  row.white_elo = meta.white_elo;
  row.black_elo = meta.black_elo;
  // A date that was read wins over a kept text; the tag is looked up only when the header has no
  // date.
  if (meta.date) {
    row.date = game::format_calendar_date(*meta.date, '.');
  } else if (auto kept = meta.extra_tags.find(std::string(kDateTag)); kept != meta.extra_tags.end()) {
    row.date = kept->second;
  }
  row.event = meta.event;
  row.site = meta.site;
  row.round = meta.round;
  row.eco = meta.eco;
  row.result = std::string(game::game_result_text(meta.result));
  for (const std::string& move : record.moves) {
    if (!row.moves.empty()) row.moves.push_back(' ');
    row.moves += move;
  }
  row.comments = serialize_comments_json(record.comments);
  row.nags = serialize_nags_json(record.nags);
  row.variations = serialize_variations_json(record.variations);
  // The comparison is by exact text, so a standard start written with other counters is stored as
  // a set-up start. Ordinary games leave `opening_tags` without a value.
  if (auto fen = meta.extra_tags.find(std::string(kFenTag));
      fen != meta.extra_tags.end() && !fen->second.empty() && fen->second != game::kStandardStartFen) {
    OpeningFields fields;
    fields.start_fen = fen->second;
    row.opening_tags = fields.to_json();
  }
  return row;
}

game::GameRecord store_record_to_game(const GameRow& row) {
  game::GameRecord record;
  record.id = row.game_id;
  game::GameMetadata& meta = record.metadata;
  meta.white = row.white;
  meta.black = row.black;
  meta.white_elo = row.white_elo;
  meta.black_elo = row.black_elo;
  meta.event = row.event;
  meta.site = row.site;
  meta.round = row.round;
  meta.eco = row.eco;
  if (row.date) read_stored_date(*row.date, meta);
  meta.result = game::game_result_from_pgn(row.result);
  // For the second part of a split game the FEN text also stays in the event field, which was
  // copied above.
  if (std::optional<std::string> fen = row_start_fen(row)) meta.extra_tags.emplace(kFenTag, std::move(*fen));
  for (const std::string_view move : util::split_white_space(row.moves)) record.moves.emplace_back(move);
  record.comments = deserialize_comments_json(row.comments);
  record.variations = deserialize_variations_json(row.variations);
  record.nags = deserialize_nags_json(row.nags);
  return record;
}

std::vector<PositionRow> position_rows_for_moves(const GameRow& row) {
  // Hashes can be compared only when they come from the same keys, so the rows are derived with
  // the shared standard set.
  return derive_row_positions(chess::ZobristKeys::standard(), row);
}

}  // namespace morvex::database
