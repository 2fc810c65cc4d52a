// Reads a PGN file, keeps each game's main line as a moves text (SAN joined
// by spaces, the stored row's form) and its result, then derives the
// position rows of every game on one thread.
//
// Usage: morvex_position_rows_bench FILE.pgn
// Last line: "games G positions P extract_ms E replay_ms R games_per_second S"
// (S counts extraction and replay together, one core).

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "database/types/position_row.h"

namespace {

struct Game {
  std::string moves;
  std::string result;
};

bool is_result(std::string_view token) {
  return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}

// Main-line SAN of every game: comments, variations, glyphs, move numbers
// and escape lines dropped. Deliberately small; real reading lives in pgn/.
std::vector<Game> extract_games(const std::string& text) {
  std::vector<Game> games;
  Game current;
  int variation_depth = 0;
  bool in_comment = false;
  bool in_movetext = false;
  std::size_t i = 0;
  auto finish = [&] {
    if (in_movetext || !current.moves.empty()) games.push_back(std::move(current));
    current = Game{};
    in_movetext = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (in_comment) {
      if (c == '}') in_comment = false;
      ++i;
      continue;
    }
    if (c == '{') {
      in_comment = true;
      ++i;
      continue;
    }
    if (c == ';' || (c == '%' && (i == 0 || text[i - 1] == '\n'))) {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '[' && variation_depth == 0 && (i == 0 || text[i - 1] == '\n')) {
      if (in_movetext) finish();
      const std::size_t end = text.find('\n', i);
      const std::string_view line(text.data() + i, (end == std::string::npos ? text.size() : end) - i);
      if (line.starts_with("[Result \"")) {
        const std::size_t close = line.find('"', 9);
        current.result = std::string(line.substr(9, close - 9));
      }
      i = end == std::string::npos ? text.size() : end + 1;
      continue;
    }
    if (c == '(') {
      ++variation_depth;
      ++i;
      continue;
    }
    if (c == ')') {
      if (variation_depth > 0) --variation_depth;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\r' && text[end] != '\t' &&
           text[end] != '{' && text[end] != '(' && text[end] != ')' && text[end] != ';') {
      ++end;
    }
    std::string_view token(text.data() + i, end - i);
    i = end;
    if (variation_depth > 0) continue;
    in_movetext = true;
    if (is_result(token)) {
      finish();
      continue;
    }
    if (token[0] == '$') continue;
    std::size_t digits = 0;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
    if (digits > 0) {
      std::size_t dots = digits;
      while (dots < token.size() && token[dots] == '.') ++dots;
      if (dots == digits) continue;  // not a move number: skip as noise
      token.remove_prefix(dots);
      if (token.empty()) continue;
    }
    if (!current.moves.empty()) current.moves.push_back(' ');
    current.moves.append(token);
  }
  finish();
  return games;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvex_position_rows_bench FILE.pgn\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  file.seekg(0, std::ios::end);
  std::string text(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const std::vector<Game> games = extract_games(text);
  const auto t1 = Clock::now();
  const auto& keys = morvex::chess::ZobristKeys::standard();
  std::size_t positions = 0;
  std::uint64_t checksum = 0;
  for (std::size_t g = 0; g < games.size(); ++g) {
    const auto rows = morvex::database::derive_position_rows(keys, g + 1, games[g].moves, games[g].result);
    positions += rows.size();
    for (const auto& row : rows) checksum ^= row.position_hash;
  }
  const auto t2 = Clock::now();
  const double extract_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const double replay_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  std::printf("checksum %016llx\n", static_cast<unsigned long long>(checksum));
  std::printf("games %zu positions %zu extract_ms %.0f replay_ms %.0f games_per_second %.0f\n", games.size(),
              positions, extract_ms, replay_ms, static_cast<double>(games.size()) / ((extract_ms + replay_ms) / 1000.0));
  return 0;
}
