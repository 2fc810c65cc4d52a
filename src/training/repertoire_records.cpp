/*
 * Builds game records from plain move lists and picks the label a record goes by. Each builder
 * starts from bare_record and then fills in only the metadata that sets its kind apart: players,
 * event and side tag. The batch builder first filters its lines through side_admits. The moves are
 * stored as given, without being played out.
 */
#include "training/repertoire_records.h"

namespace morvex::training {

namespace {

// The fields every repertoire line record shares: no site, round, ECO,
// date, ratings or ply count; result "*"; no annotations.
game::GameRecord bare_record(const std::vector<std::string>& moves, std::uint64_t id) {
  game::GameRecord record;
  record.id = id;
  record.moves = moves;
  record.metadata.result = game::GameResult::Unknown;
  return record;
}

}  // namespace

std::string line_label(const game::GameRecord& record) {
  const game::GameMetadata& m = record.metadata;
  // An event can be present yet empty, because study_record keeps an empty name. With no ECO set
  // either, such a record with id 7 is labelled "line_7".
  if (m.event && !m.event->empty()) return *m.event;
  if (m.eco && !m.eco->empty()) return *m.eco;
  return "line_" + std::to_string(record.id);
}

game::GameRecord study_record(const std::vector<std::string>& moves, const std::optional<std::string>& name,
                              std::uint64_t id, game::LineSide side) {
  game::GameRecord record = bare_record(moves, id);
  record.metadata.white = "Repertoire";
  record.metadata.black = "Repertoire";
  record.metadata.event = name ? *name : std::string(kRepertoireEvent);
  record.metadata.extra_tags.emplace(kLineDesignationTag, game::line_side_text(side));
  return record;
}

game::GameRecord preparedness_record(const std::vector<std::string>& moves, const std::optional<std::string>& name,
                                     std::uint64_t id) {
  game::GameRecord record = bare_record(moves, id);
  record.metadata.white.clear();
  record.metadata.black.clear();
  record.metadata.event = name;
  return record;
}

// The test is one-way: choosing Both admits only lines marked Both, not those of a single side.
bool side_admits(game::LineSide line_side, game::LineSide chosen) {
  return line_side == chosen || line_side == game::LineSide::Both;
}

std::vector<game::GameRecord> active_lines_to_study_records(const std::vector<std::vector<std::string>>& line_moves,
                                                            const std::vector<game::LineSide>& line_sides,
                                                            game::LineSide chosen) {
  std::vector<game::GameRecord> out;
  for (std::size_t i = 0; i < line_moves.size(); ++i) {
    const game::LineSide side = i < line_sides.size() ? line_sides[i] : game::LineSide::Both;
    if (!side_admits(side, chosen)) continue;
    // The id counts skipped lines too, so ids may have gaps: sides White, Black, White with White
    // chosen give ids 0 and 2.
    game::GameRecord record = bare_record(line_moves[i], i);
    record.metadata.white = "White";
    record.metadata.black = "Black";
    record.metadata.event = std::string(kRepertoireEvent);
    record.metadata.extra_tags.emplace(kLineDesignationTag, game::line_side_text(side));
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace morvex::training
