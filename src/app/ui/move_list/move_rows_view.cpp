// The rows of the move list: display lines that wrap at the region's width,
// cells that report clicks, collapse markers, and the collapse buttons.

#include <algorithm>
#include <string>

#include "app/move_list/navigation.h"
#include "app/ui/move_list/move_list_parts.h"
#include "app/ui/widgets/text_faces.h"
#include "imgui_internal.h"
#include "imgui_item_log.h"

namespace morvex::app {

namespace {

using move_list::MoveListRow;
using move_list::MoveLook;

// The right edge lies at least this far from the left one: in a region 100 wide the rows still run
// to 160 and pass its edge, instead of wrapping after nearly every cell.
constexpr float kMinRowsWidth = 160.0f;
constexpr float kMarkerTextSize = 9.0f;

// Looked up on every call rather than kept as a constant, because the style's colours can change
// while the program runs.
ImU32 weak_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }
// Text on the current move's light yellow background stays dark in both
// visuals: light text on it would be unreadable.
constexpr ImU32 kOnHighlightText = IM_COL32(20, 20, 20, 255);
constexpr ImU32 kCurrentBackground = IM_COL32(255, 220, 100, 255);
constexpr ImU32 kDeviationBackground = IM_COL32(255, 165, 0, 255);

// Places cells left to right and starts a new row when the next cell would
// pass the right edge.
class FlowLayout {
 public:
  // Takes the left edge from the cursor at this moment, so build it only where the rows are to
  // start. It also moves the cursor to the indent, since the first place() call does not move it.
  explicit FlowLayout(float indent) {
    const ImVec2 region = ImGui::GetContentRegionAvail();
    left_ = ImGui::GetCursorScreenPos().x;
    right_ = left_ + std::max(region.x, kMinRowsWidth);
    indent_ = indent;
    spacing_ = ImGui::GetStyle().ItemSpacing.x * 0.5f;
    x_ = left_ + indent_;
    ImGui::SetCursorScreenPos(ImVec2(x_, ImGui::GetCursorScreenPos().y));
  }
  // Moves the cursor to where a cell of `width` goes; `keep_with` is the
  // width of a following cell that must not be wrapped away from it.
  void place(float width, float keep_with = 0.0f) {
    // The following cell only takes part in the wrap test; x_ grows by `width` alone, as that cell
    // makes its own place() call.
    const float needed = keep_with > 0.0f ? width + spacing_ + keep_with : width;
    if (!first_) {
      // With right_ at 300, x_ at 250 and a spacing of 4, a number 20 wide would fit alone (274),
      // but with a move 40 wide it needs 64 and would reach 318, so the row ends before the
      // number.
      if (x_ + spacing_ + needed > right_ && x_ > left_ + indent_) {
        // New row: the cursor is already below the last cell.
        ImGui::SetCursorScreenPos(ImVec2(left_ + indent_, ImGui::GetCursorScreenPos().y));
        x_ = left_ + indent_;
      } else {
        // ImGui puts the cursor beside the last item with the same spacing that x_ adds, which
        // keeps x_ equal to the real position.
        ImGui::SameLine(0.0f, spacing_);
        x_ += spacing_;
      }
    }
    first_ = false;
    // x_ is now the right edge of this cell. The caller must submit an item of exactly `width`, or
    // later wraps are decided from a wrong position.
    x_ += width;
  }

 private:
  float left_ = 0.0f;
  float right_ = 0.0f;
  float indent_ = 0.0f;
  float spacing_ = 0.0f;
  float x_ = 0.0f;
  bool first_ = true;
};

// What the mouse did to a cell in this frame; everything stays false for a cell that is scrolled
// out of view.
struct CellClicks {
  bool left = false;
  bool right = false;
  bool double_left = false;
  bool hovered = false;
};

// The look of a cell's text: its colour, face and size (0: the font's).
struct CellText {
  ImU32 colour = 0;
  TextFace face = TextFace::Regular;
  float size = 0.0f;
};

// One text cell; `background` 0 draws none.
CellClicks text_cell(FlowLayout& flow, const char* id, const std::string& text, CellText look, ImU32 background = 0,
                     float keep_with = 0.0f) {
  // Measured in the face and size it is drawn with, not the current font, so that strong, italic
  // and small cells get their true width.
  ImFont* font = text_face(look.face);
  const float size = look.size > 0.0f ? look.size : ImGui::GetFontSize();
  const ImVec2 text_size = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
  // The 4 is 2 on each side of the text, matched by the offset where the text is drawn. It also
  // keeps the width above zero for empty text, as ImGui does not accept an invisible button
  // without a size.
  const ImVec2 cell(text_size.x + 4.0f, ImGui::GetTextLineHeight());
  // Has to run before the cursor is read below, because it may move the cell to a new row.
  flow.place(cell.x, keep_with);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  CellClicks clicks;
  // The button reserves the space and takes the mouse; the text is painted over it by hand. The id
  // need only be unique within the caller's pushed row id.
  ImGui::InvisibleButton(id, cell, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // A clipped cell has already taken its space, so wrapping and scroll height do not depend on
  // what is in view; only input and painting are skipped.
  if (!ImGui::IsItemVisible()) return clicks;
  imgui_hooks::name_last_item(text);
  clicks.hovered = ImGui::IsItemHovered();
  // Clicks count on release, as the menus' items do, so the click that
  // opens the context menu is the one its close rule recognises.
  clicks.left = clicks.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  clicks.right = clicks.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  // Unlike the two above, this is true on the second press, not on its release.
  clicks.double_left = clicks.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The draw list paints in call order, so the background must come before the text.
  if (background != 0) draw->AddRectFilled(pos, ImVec2(pos.x + cell.x, pos.y + cell.y), background, 2.0f);
  // Centres smaller text in the line: text 9 high in a cell 13 high starts 2 below the top.
  const float y = pos.y + (cell.y - text_size.y) * 0.5f;
  draw->AddText(font, size, ImVec2(pos.x + 2.0f, y), look.colour, text.c_str(), text.c_str() + text.size());
  return clicks;
}

// Glyphs follow the move without a space: "e4" with "!" gives "e4!".
std::string move_text(const MoveListRow::Move& move, bool with_glyphs) {
  std::string text = move.san;
  if (with_glyphs)
    for (const std::string& glyph : move.nag_texts) text += glyph;
  return text;
}

// The width of the move after a number, so the two wrap together (in the
// strong face, the widest a move is drawn in).
float next_move_width(const std::vector<MoveListRow>& rows, std::size_t index, std::size_t last, bool with_glyphs) {
  // `last` is one past the end of the line. A result of 0 tells place() that there is nothing to
  // keep together.
  if (index + 1 >= last) return 0.0f;
  const auto* move = rows[index + 1].get_if<MoveListRow::Move>();
  if (!move) return 0.0f;
  const std::string text = move_text(*move, with_glyphs);
  // Must add the same 4 as text_cell(), or the number and its move could still be split at the
  // edge.
  return text_face(TextFace::Strong)->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, text.c_str()).x + 4.0f;
}

// Text and background of a move look: the current and the deviation move
// are strong.
std::pair<CellText, ImU32> look_colours(MoveLook look) {
  switch (look) {
    case MoveLook::Current: return {{kOnHighlightText, TextFace::Strong}, kCurrentBackground};
    case MoveLook::CurrentDimmed: return {{premultiplied(102, 102, 102, 102), TextFace::Strong}, kCurrentBackground};
    case MoveLook::Deviation: return {{kOnHighlightText, TextFace::Strong}, kDeviationBackground};
    case MoveLook::Dimmed: return {{premultiplied(128, 128, 128, 102)}, 0};
    // Leaves the switch for the plain text colour below. Without a default label the compiler can
    // warn when a new look is not handled.
    case MoveLook::Plain: break;
  }
  return {{ImGui::GetColorU32(ImGuiCol_Text)}, 0};
}

void show_move_line(const move_list::DisplayLine& line, const std::vector<MoveListRow>& rows,
                    const game::GameNode& root, const move_list::CollapseMap& nodes,
                    std::optional<std::size_t> deviation, std::optional<std::uint32_t> line_end,
                    bool scroll_to_current, move_list::MoveRowActions& actions) {
  // Each display line gets its own layout, so its wrapped rows return to that line's indent.
  FlowLayout flow(move_list::line_indent(line.depth));
  for (std::size_t i = line.first; i < line.last; ++i) {
    const MoveListRow& row = rows[i];
    // The cells below use fixed ids such as "v" and "m"; the row index keeps them apart between
    // rows.
    ImGui::PushID(static_cast<int>(i));
    if (row.is<MoveListRow::VariationStart>()) {
      text_cell(flow, "s", "(", {IM_COL32(150, 150, 150, 255)});
    } else if (row.is<MoveListRow::VariationEnd>()) {
      text_cell(flow, "e", ")", {IM_COL32(150, 150, 150, 255)});
    } else if (const auto* number = row.get_if<MoveListRow::MoveNumber>()) {
      text_cell(flow, "n", move_list::move_number_text(*number), {weak_colour()}, 0,
                next_move_width(rows, i, line.last, true));
    } else if (const auto* comment = row.get_if<MoveListRow::Comment>()) {
      const CellClicks clicks = text_cell(flow, "c", comment->text, {IM_COL32(160, 160, 160, 255), TextFace::Italic});
      if (clicks.hovered) ImGui::SetTooltip("Double-click to edit");
      if (clicks.double_left) {
        // Path and leading flag are set together, so the flag always belongs to the comment that
        // was double-clicked last.
        actions.edit_comment = comment->path;
        actions.edit_leading_comment = comment->leading;
      }
    } else if (const auto* collapsed = row.get_if<MoveListRow::Collapsed>()) {
      const CellClicks clicks = text_cell(flow, "x", "\u2026", {premultiplied(150, 150, 150, 180), TextFace::Italic});
      if (clicks.hovered) ImGui::SetTooltip("Click to expand");
      if (clicks.left) actions.toggle_collapse = collapsed->path;
    } else if (const auto* move = row.get_if<MoveListRow::Move>()) {
      // The condition tests whether there is a marker at all; its value then says which one. True
      // means collapsed and shows the right-pointing triangle, false means expanded, and an empty
      // result draws nothing.
      if (const auto marker = move_list::collapse_marker(rows, line.first, i, root, nodes)) {
        const CellClicks clicks =
            text_cell(flow, "m", *marker ? "\u25B6" : "\u25BC", {IM_COL32(130, 130, 130, 255), TextFace::Regular, kMarkerTextSize});
        if (clicks.hovered) ImGui::SetTooltip(*marker ? "Expand variation" : "Collapse variation");
        if (clicks.left) actions.toggle_collapse = move->path;
      }
      const move_list::MoveCellLook look = move_list::move_cell_look(*move, deviation, line_end);
      const auto [text, background] = look_colours(look.look);
      const CellClicks clicks = text_cell(flow, "v", move_text(*move, true), text, background);
      if (clicks.hovered && look.deviation_hover)
        ImGui::SetTooltip("\u26A0 Deviation from opening repertoire \u2014 right-click to add to Opening Tree");
      // The actions are written only on a click, so whatever the caller put there stays otherwise.
      if (clicks.left) actions.select = move->path;
      if (clicks.right) actions.context_menu = move->path;
      // Works on the item just submitted, so it has to follow the move's cell; 0.5 brings that
      // cell to the middle of the view. It also works for a cell that is out of view.
      if (move->is_current && scroll_to_current) ImGui::SetScrollHereY(0.5f);
    }
    ImGui::PopID();
  }
}

}  // namespace

// Turns a colour whose channels were already multiplied by alpha into the straight form ImGui
// blends with. For 150 at alpha 180 this gives 150 * 255 / 180 = 212.
ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // Alpha 0 would divide by zero below.
  if (a == 0) return IM_COL32(0, 0, 0, 0);
  // A channel larger than its alpha would pass 255 and spill into its neighbours when packed: 128
  // at alpha 102 gives 320, cut to 255.
  auto straight = [a](std::uint8_t c) { return static_cast<unsigned>(std::min(255, c * 255 / a)); };
  return IM_COL32(straight(r), straight(g), straight(b), a);
}

void show_move_rows(const std::vector<MoveListRow>& rows, const game::GameNode& root,
                    const move_list::CollapseMap& nodes, std::optional<std::size_t> deviation,
                    std::optional<std::uint32_t> line_end, bool scroll_to_current, move_list::MoveRowActions& actions) {
  // The lines hold index ranges into `rows`, so both must be used together.
  const std::vector<move_list::DisplayLine> lines = move_list::group_display_lines(rows);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    ImGui::PushID(static_cast<int>(l));
    show_move_line(lines[l], rows, root, nodes, deviation, line_end, scroll_to_current, actions);
    ImGui::PopID();
  }
}

// Puts all cells into one flow without indents. Only numbers and moves are drawn; other kinds of
// row are passed over, and only a left click is acted on.
void show_compact_move_rows(const std::vector<MoveListRow>& rows, std::optional<std::uint32_t> line_end,
                            move_list::MoveRowActions& actions) {
  FlowLayout flow(0.0f);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MoveListRow& row = rows[i];
    ImGui::PushID(static_cast<int>(i));
    if (const auto* number = row.get_if<MoveListRow::MoveNumber>()) {
      text_cell(flow, "n", move_list::move_number_text(*number), {weak_colour()}, 0,
                next_move_width(rows, i, rows.size(), false));
    } else if (const auto* move = row.get_if<MoveListRow::Move>()) {
      const auto [text, background] = look_colours(move_list::compact_move_look(*move, line_end));
      // Drawn without glyphs, which is why the width above is asked for without them too.
      if (text_cell(flow, "v", move->san, text, background).left) actions.select = move->path;
    }
    ImGui::PopID();
  }
}

void show_collapse_buttons_row(MoveListView& view) {
  const bool enabled = move_list::has_variations(view.game.root);
  // Disabled buttons are still drawn and recorded, so the row keeps its layout when the game has
  // no variations.
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button("\u229F Collapse All")) move_list::collapse_all(view.nodes, view.game);
  // Reads the last item, so it must directly follow its button.
  if (view.drawn) record_last_item(*view.drawn, "Collapse All", enabled);
  ImGui::SameLine();
  // An empty map means that nothing is collapsed.
  if (ImGui::Button("\u229E Expand All")) view.nodes.clear();
  if (view.drawn) record_last_item(*view.drawn, "Expand All", enabled);
  ImGui::EndDisabled();
}

}  // namespace morvex::app
