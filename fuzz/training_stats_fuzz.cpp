// The training and puzzle statistics files: training_stats.json,
// puzzle_stats.json and the puzzle attempt log. The first byte picks the
// file, the rest is its text. A file that reads is written and read again to
// the same record, so a save never loses what a load took in.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "json/record_reader.h"
#include "settings/puzzle_records.h"
#include "training/puzzle_files.h"
#include "training/training_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex;
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto stats = json::read_document<training::TrainingStats>(text);
      if (!stats) break;
      auto again = json::read_document<training::TrainingStats>(stats->serialize());
      FUZZ_CHECK(again.has_value() && *again == *stats);
      break;
    }
    case 1: {
      auto session = settings::PuzzleSessionData::deserialize(text);
      if (!session) break;
      auto again = settings::PuzzleSessionData::deserialize(session->serialize());
      FUZZ_CHECK(again.has_value() && *again == *session);
      break;
    }
    case 2: {
      auto puzzles = training::parse_attempt_log(text);
      if (!puzzles) break;
      training::PuzzleAttemptLog log;
      log.puzzles = *puzzles;
      auto again = training::parse_attempt_log(training::serialize_attempt_log(log));
      FUZZ_CHECK(again.has_value() && *again == *puzzles);
      break;
    }
  }
  return 0;
}
