#pragma once
// What a fixed-depth run (the tactic scan) uses of an engine slot. The program
// passes SessionSearchSlot over engine slot A; tests pass a scripted slot.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_session.h"

namespace morvex::training {

class SearchSlot {
 public:
  virtual ~SearchSlot() = default;
  virtual engine::EngineState state() const = 0;
  // The Error state's text ("engine crashed", "handshake timeout", ...).
  virtual std::string error_text() const = 0;
  // SAN of the last "bestmove", when it could be converted.
  virtual std::optional<std::string> best_move() const = 0;
  // Grows with every "bestmove" the engine sends, converted or not: a search
  // has ended when this is larger than when it was requested.
  virtual std::uint64_t best_moves_received() const = 0;
  virtual const std::vector<engine::PvLine>& lines() const = 0;
  // Forgets the best move and the lines of the last search.
  virtual void clear_results() = 0;
  // Starts a search in Ready; ignored in every other state.
  virtual void analyze_depth(std::string fen, std::uint32_t depth) = 0;
  // Analyzing -> Ready after "stop"; nothing in other states.
  virtual void stop() = 0;
};

// The line a finished search is judged by: MultiPV 1 wherever it stands,
// else the first line; none without lines.
inline const engine::PvLine* principal_line(const std::vector<engine::PvLine>& lines) {
  for (const engine::PvLine& line : lines) {
    if (line.multipv == 1) return &line;
  }
  return lines.empty() ? nullptr : &lines.front();
}

class SessionSearchSlot final : public SearchSlot {
 public:
  explicit SessionSearchSlot(engine::EngineSession& session) : session_(session) {}
  engine::EngineState state() const override { return session_.state(); }
  std::string error_text() const override { return session_.state_error(); }
  std::optional<std::string> best_move() const override { return session_.best_move(); }
  std::uint64_t best_moves_received() const override { return session_.best_moves_received(); }
  const std::vector<engine::PvLine>& lines() const override { return session_.lines(); }
  void clear_results() override { session_.clear_results(); }
  void analyze_depth(std::string fen, std::uint32_t depth) override { session_.analyze_depth(std::move(fen), depth); }
  void stop() override { session_.stop(); }

 private:
  engine::EngineSession& session_;
};

}  // namespace morvex::training
