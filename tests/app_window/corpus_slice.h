#pragma once
// The first games of the players corpus as PGN text, for window tests that
// need a store of real master games.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::app::testing {

// The first `games` games of the players corpus: from the unpacked copy in
// the source tree's data folder when there is one, else unpacked with
// `xz -dc` from the shared corpus; none when neither can be read.
inline std::optional<std::string> corpus_slice(int games) {
  const std::filesystem::path unpacked = std::filesystem::path(MORVEX_SOURCE_DIR) / "data" / "players.pgn";
  const std::filesystem::path packed = std::filesystem::path(MORVEX_SHARED_DIR) / "corpus" / "players.pgn.xz";
  std::string command;
  if (std::filesystem::exists(unpacked))
    command = "cat '" + unpacked.string() + "'";
  else if (std::filesystem::exists(packed))
    command = "xz -dc '" + packed.string() + "'";
  else
    return std::nullopt;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char line[4096];
  int seen = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    if (std::string_view(line).starts_with("[Event ") && ++seen > games) break;
    text += line;
  }
  pclose(pipe);  // the reader ends on the closed pipe
  if (seen < games) return std::nullopt;
  return text;
}

}  // namespace morvex::app::testing
