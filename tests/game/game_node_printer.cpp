/*
 * Prints a game tree on one line for GoogleTest messages: PrintTo writes the node itself, then
 * print_line follows the first children and calls itself for the side lines.
 */
#include "game/game_node_printer.h"

#include <string>

namespace morvex::game {

namespace {

// Depth-limited so that a failure on a long game prints a readable line.
void print_line(const GameNode& node, std::ostream& out, int budget) {
  const GameNode* current = &node;
  while (!current->children.empty() && budget-- > 0) {
    const auto& children = current->children;
    out << ' ' << children[0].san.value_or("?");
    for (const auto& c : children[0].comments) out << " {" << c << '}';
    // Alternatives follow the move they replace and come before its continuation, as in PGN.
    for (std::size_t i = 1; i < children.size(); ++i) {
      out << " (" << children[i].san.value_or("?");
      // The budget has already been lowered for this step, so a side line at the first move gets
      // 39 / 2 = 19 further moves.
      print_line(children[i], out, budget / 2);
      out << ')';
    }
    current = &children[0];
  }
}

}  // namespace

void PrintTo(const GameNode& node, std::ostream* out) {
  *out << '[' << node.san.value_or("root");
  for (const auto& c : node.comments) *out << " {" << c << '}';
  print_line(node, *out, 40);
  *out << ']';
}

}  // namespace morvex::game
