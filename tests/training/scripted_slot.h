#pragma once
// An engine slot for the tactic scan's tests: it records every request, and
// the test answers each search with the lines and best move it chooses, as
// the engine's "info" and "bestmove" would.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "training/search_slot.h"

namespace morvex::training::testing {

class ScriptedSlot final : public SearchSlot {
 public:
  struct Request {
    std::string fen;
    std::uint32_t depth = 0;
  };

  engine::EngineState state_value = engine::EngineState::Ready;
  std::string error_value;
  std::vector<engine::PvLine> lines_value;
  std::optional<std::string> best_value;
  std::uint64_t best_moves = 0;
  std::vector<Request> requests;
  int stops = 0;
  int clears = 0;

  engine::EngineState state() const override { return state_value; }
  std::string error_text() const override { return error_value; }
  std::optional<std::string> best_move() const override { return best_value; }
  std::uint64_t best_moves_received() const override { return best_moves; }
  const std::vector<engine::PvLine>& lines() const override { return lines_value; }
  void clear_results() override {
    ++clears;
    lines_value.clear();
    best_value.reset();
  }
  void analyze_depth(std::string fen, std::uint32_t depth) override {
    if (state_value != engine::EngineState::Ready) return;  // as the session: only in Ready
    requests.push_back({std::move(fen), depth});
    state_value = engine::EngineState::Analyzing;
  }
  void stop() override {
    ++stops;
    if (state_value == engine::EngineState::Analyzing) state_value = engine::EngineState::Ready;
  }

  // The engine's answer to the search in flight: its principal line and
  // "bestmove" (none: a move that could not be converted). The slot stays
  // Analyzing, as a session does after "bestmove".
  void answer(engine::Score score, std::vector<std::string> pv, std::optional<std::string> best) {
    lines_value = {engine::PvLine{std::move(pv), score, 10, 1}};
    best_value = std::move(best);
    ++best_moves;
  }
};

}  // namespace morvex::training::testing
