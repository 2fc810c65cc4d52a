#pragma once
// "analysis/game_reviews.parquet" of a columnar store directory: one row per
// reviewed game, in the order of the last saves.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "database/analysis/game_review_record.h"
#include "database/types/db_error.h"

namespace morvex::database {

inline constexpr const char* kReviewFolder = "analysis";
inline constexpr const char* kReviewFile = "game_reviews.parquet";

// All records in file order; a missing file gives an empty list. Columns are
// found by name: the first seven are required, the preparedness columns are
// defaulted when missing or of another type.
[[nodiscard]] std::expected<std::vector<GameReviewRecord>, DbError> read_game_reviews(const std::filesystem::path& file);
// Writes a complete review file (uncompressed, 14 columns) at `file`.
[[nodiscard]] std::expected<void, DbError> write_game_reviews(const std::filesystem::path& file,
                                                    const std::vector<GameReviewRecord>& records);
// The first row of the game, or none.
[[nodiscard]] std::expected<std::optional<GameReviewRecord>, DbError> load_game_review(
    const std::filesystem::path& store_dir, std::uint64_t game_id);
// Replaces the game's row (moving it to the end) or appends one. The file is
// written under a temporary name and renamed; a file that cannot be read is
// never overwritten.
[[nodiscard]] std::expected<void, DbError> save_game_review(const std::filesystem::path& store_dir,
                                                  const GameReviewRecord& record);

}  // namespace morvex::database
