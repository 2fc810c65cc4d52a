// UCI line parser: any line of engine output (made text as the engine
// reader makes it) parses, twice to the same message, and the move tokens it
// keeps are single tokens.

#include <cstddef>
#include <cstdint>

#include "engine/uci_parser.h"
#include "fuzz_check.h"
#include "util/utf8.h"

namespace {

bool single_token(const std::string& text) {
  return !text.empty() && text.find_first_of(" \t") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using morvex::engine::EngineMessage;
  const std::string line = morvex::util::utf8_lossy(morvex::fuzz::as_text(data, size));
  const EngineMessage message = morvex::engine::parse_uci_line(line);
  FUZZ_CHECK(morvex::engine::parse_uci_line(line) == message);
  FUZZ_CHECK(!message.is<EngineMessage::Terminated>());
  if (const auto* best = message.get_if<EngineMessage::BestMove>()) FUZZ_CHECK(single_token(best->move));
  if (const auto* info = message.get_if<EngineMessage::Info>(); info && info->pv) {
    for (const std::string& move : *info->pv) FUZZ_CHECK(single_token(move));
  }
  return 0;
}
