#pragma once
// Conversions between the game record the program passes around
// (game::GameRecord: the board's game, training records) and the row the
// columnar store keeps (GameRow), and the position rows that go to
// the store with every added or updated row. Pure functions; any thread.
//
// A game that starts from a set-up position keeps that position through the
// store: the record's "FEN" tag travels as the "FEN" and "SetUp" members of
// the row's `opening_tags` (database/columns/opening_fields.h), the row's
// position rows are replayed from it, and reading the row back restores the
// tag. Code that rewrites a row's `opening_tags` (the opening fields of a
// repertoire game) must keep OpeningFields::start_fen, or the game loses its
// start.

#include <vector>

#include "database/types/position_row.h"
#include "database/types/store_row.h"
#include "game/game_record.h"

namespace morvex::database {

// The row of a record: players, ratings, texts copied; the date as
// "YYYY.MM.DD" ("??" for an unknown month or day), or a date text kept as
// written (extra tag "Date"); the result as "1-0", "0-1", "1/2-1/2" or "*"; the moves joined
// by single spaces; the annotation columns as JSON (absent when empty); a
// "FEN" tag other than the standard start as the row's set-up start. The
// record's id becomes the row's id (0 for the board's game: the store gives
// the next free id). `ply_count` and the other extra tags are not kept.
GameRow game_to_store_record(const game::GameRecord& record);

// The record of a stored row. The date: "Y.MM.DD" with "??" for an unknown
// month or day (kept partial); none for "????.??.??"; any other text that
// does not read kept as written in the extra tag "Date" (which
// game_to_store_record writes back when the header has no date); the result
// trimmed ("1-0", "0-1", "1/2-1/2", else Unknown); the moves split at runs of white space; an
// annotation column that does not read gives an empty list (with the
// reader's warning). The row's set-up start, kept in `opening_tags` or, for
// the second part of a split game, in `event`, becomes the "FEN" tag; there
// are no other extra tags. `ply_count` is absent.
game::GameRecord store_record_to_game(const GameRow& row);

// The position rows of a row: its start (the standard position, or its
// set-up start) and the position after every move that resolves, each with
// the SAN played from it and the game's result, so the games the user saves
// count in the move statistics like imported ones. Rows carry the row's id;
// for a row with id 0 the store gives them the game's new id. A move that
// does not resolve ends the list (the row keeps its whole move text).
std::vector<PositionRow> position_rows_for_moves(const GameRow& row);

}  // namespace morvex::database
