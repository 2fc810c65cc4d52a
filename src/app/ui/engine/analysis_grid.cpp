/*
 * Draws engine lines as a four-column table and, for a hovered move, a tooltip with the board
 * after it. The table function walks the lines and hands the last cell of each to the move cell
 * function, which lays out the labels and replays the line up to the hovered move. The resulting
 * position goes to the board painter, which writes straight to a draw list and takes no layout
 * space itself. Nothing is kept between frames; label rectangles leave through the optional sink.
 */
#include "app/ui/engine/analysis_grid.h"

#include <algorithm>
#include <string>

#include "app/ui/engine/engine_panel_logic.h"
#include "app/ui/widgets/tab_widgets.h"

namespace morvex::app {

namespace {

constexpr ImU32 kLightSquare = IM_COL32(240, 217, 181, 255);
constexpr ImU32 kDarkSquare = IM_COL32(181, 136, 99, 255);
constexpr ImU32 kFigureColour = IM_COL32(0, 0, 0, 255);
// An image takes 0.9 of the 28-point square, which leaves 1.4 points free on each side.
constexpr float kPieceImageSize = 25.2f;
constexpr float kFigureSize = 21.0f;
constexpr float kCellSpacing = 4.0f;

// Labels of one cell side by side, wrapping to a new line where the next
// one would cross the column's right edge.
void same_line_or_wrap(float next_width) {
  // SameLine comes first so that the remaining width is measured from the end of the previous
  // label; NewLine then drops to the next row when the label does not fit.
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x);
  if (ImGui::GetContentRegionAvail().x < next_width) ImGui::NewLine();
}

}  // namespace

void draw_preview_board(ImDrawList* draw, ImVec2 at, const chess::Position& position,
                        const PieceImageLookup& pieces) {
  ImFont* font = ImGui::GetFont();
  for (int rank = 0; rank < 8; ++rank) {
    for (int file = 0; file < 8; ++file) {
      // Screen y grows downwards, so rank index 0 lands in the lowest row, 7 * 28 = 196 points
      // below the top, and rank index 7 at the top.
      const ImVec2 min(at.x + kPreviewSquare * static_cast<float>(file),
                       at.y + kPreviewSquare * static_cast<float>(7 - rank));
      const ImVec2 max(min.x + kPreviewSquare, min.y + kPreviewSquare);
      // a1 has the sum 0 and is dark; h1 has 0 + 7 = 7 and is light.
      draw->AddRectFilled(min, max, (rank + file) % 2 == 1 ? kLightSquare : kDarkSquare);
      const auto piece = position.piece_at(static_cast<chess::Square>(rank * 8 + file));
      if (!piece) continue;
      const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
      // The lookup may be empty, and calling an empty std::function throws, so it is tested before
      // the call.
      const ImTextureID texture = pieces ? pieces(*piece) : ImTextureID{};
      if (texture) {
        const float half = kPieceImageSize * 0.5f;
        draw->AddImage(texture, ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half));
      } else {
        const char* figure = piece_figure(*piece);
        const ImVec2 size = font->CalcTextSizeA(kFigureSize, FLT_MAX, 0.0f, figure);
        draw->AddText(font, kFigureSize, ImVec2(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f), kFigureColour,
                      figure);
      }
    }
  }
}

void show_pv_moves(const engine::PvLine& line, std::size_t line_index, bool preview_enabled,
                   const chess::Position& position, const PieceImageLookup& pieces, MoveLabelSink sink) {
  const PvCell cell = pv_cell(line.moves.size());
  // The line index keeps the ids of equal move numbers in different lines apart.
  ImGui::PushID(static_cast<int>(line_index));
  for (std::size_t k = 0; k < cell.shown; ++k) {
    const std::string& san = line.moves[k];
    if (k > 0) same_line_or_wrap(ImGui::CalcTextSize(san.c_str()).x);
    ImGui::TextUnformatted(san.c_str());
    if (sink.drawn) {
      // These rectangles belong to the last submitted item, so they must be read before anything
      // else is drawn after the label.
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      sink.drawn->push_back(DrawnEngineItem{
          std::string(sink.prefix) + "pv " + std::to_string(line_index) + ":" + std::to_string(k),
          Rect::from_min_max(Pos2{min.x, min.y}, Pos2{max.x, max.y}), true});
    }
    if (!preview_enabled || !ImGui::IsItemHovered()) continue;
    // The replay runs only for the one hovered move, at most 8 moves deep.
    const auto after = position_after_moves(position, line.moves, k + 1);
    // Without a resulting position the label stays and just gets no tooltip.
    if (!after) continue;
    ImGui::PushID("pv_preview");
    ImGui::PushID(static_cast<int>(k));
    ImGui::BeginTooltip();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Drawing on the draw list does not move the layout, so this item reserves the 224 by 224
    // points that make the tooltip large enough. The corner is read before it, since the item
    // moves the cursor.
    ImGui::Dummy(ImVec2(kPreviewBoard, kPreviewBoard));
    draw_preview_board(ImGui::GetWindowDrawList(), at, *after, pieces);
    ImGui::EndTooltip();
    ImGui::PopID();
    ImGui::PopID();
  }
  if (cell.ellipsis) {
    same_line_or_wrap(ImGui::CalcTextSize("...").x);
    ImGui::TextUnformatted("...");
  }
  ImGui::PopID();
}

void show_analysis_grid(const std::vector<engine::PvLine>& lines, bool black_to_move, bool preview_enabled,
                        const chess::Position& position, const PieceImageLookup& pieces, MoveLabelSink sink) {
  // Half the spacing on each side of a cell gives 4 points between neighbours.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kCellSpacing * 0.5f, kCellSpacing * 0.5f));
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
  if (ImGui::BeginTable("analysis_grid", 4, kFlags)) {
    ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Eval", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("D", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("PV", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    for (const char* title : {"#", "Eval", "D", "PV"}) {
      ImGui::TableNextColumn();
      strong_text(title);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const engine::PvLine& line = lines[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%u", static_cast<unsigned>(line.multipv));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(shown_score_text(line.score, black_to_move).c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%u", static_cast<unsigned>(line.depth));
      ImGui::TableNextColumn();
      show_pv_moves(line, i, preview_enabled, position, pieces, sink);
    }
    ImGui::EndTable();
  }
  // The style was pushed before BeginTable, so it is popped even when the table was not begun;
  // EndTable is called only when it was.
  ImGui::PopStyleVar();
}

}  // namespace morvex::app
