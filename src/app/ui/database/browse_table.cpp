/*
 * Draws the panel's page of games as an ImGui table, built anew each frame. show_results_table()
 * picks the column layout by the link's designation, settles height and width before the table
 * opens, then draws titles and lines and reads the widths back. The texts of a line come from
 * standard_cells() or opening_cells(), whose order has to match the column arrays, and game_line()
 * hands clicks, hovers and drags to the panel. This code keeps no state of its own: page, sort,
 * selection and widths live in the panel, and menu choices are left there as requests.
 */
#include "app/ui/database/browse_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/browser/browse_texts.h"
#include "app/ui/database/browse_widgets.h"
#include "app/ui/widgets/text_faces.h"
#include "database/columns/opening_fields.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace morvex::app {

namespace {

using database::SortColumn;

constexpr float kTitleHeight = kTableTitleHeight;
constexpr float kLineHeight = 18.0f;
// Floor of the body's upper bound, stronger than the room and the limit: 11 lines (198 points)
// show without a vertical bar even in a low panel, while 12 lines (216) may need one.
constexpr float kMinScrolledBody = 200.0f;
constexpr float kEloWidth = 45.0f;

// One column of a layout: its title, its sort column (none: a plain title)
// and where its starting width comes from (an entry of the saved widths, a
// fixed width, or the remaining width when both are absent).
struct ColumnSpec {
  // May end in "##" and an id, which is cut off before drawing. The whole string still names the
  // column for ImGui and in the "sort:" notes, so the two Elo columns stay distinct.
  const char* title;
  std::optional<SortColumn> sort;
  // Index into the saved widths of the same layout, not the column's position: in the standard
  // table Black is column 2 but entry 1.
  std::optional<std::size_t> saved_width;
  float fixed_width = 0.0f;
};

// The Elo columns are narrow and fixed: their width is not part of the saved
// widths, whose file keeps five entries for this table.
const std::array<ColumnSpec, 8> kStandardColumns{{
    {"White", SortColumn::White, 0, 0.0f},
    {"Elo##white_elo", SortColumn::WhiteElo, std::nullopt, kEloWidth},
    {"Black", SortColumn::Black, 1, 0.0f},
    {"Elo##black_elo", SortColumn::BlackElo, std::nullopt, kEloWidth},
    {"Result", SortColumn::Result, 2, 0.0f},
    {"Date", SortColumn::Date, 3, 0.0f},
    {"ECO", SortColumn::Eco, 4, 0.0f},
    {"Event", SortColumn::Event, std::nullopt, 0.0f},
}};

// The order is that of opening_cells(). Only Moves can be sorted, and as the one column without a
// width it takes the remainder.
const std::array<ColumnSpec, 5> kOpeningColumns{{
    {"Side", std::nullopt, 0, 0.0f},
    {"Opening", std::nullopt, 1, 0.0f},
    {"Variation", std::nullopt, 2, 0.0f},
    {"Sub-Variation", std::nullopt, 3, 0.0f},
    {"Moves", SortColumn::Moves, std::nullopt, 0.0f},
}};

// The title text with its sort arrow: " ▲" ascending, " ▼" descending.
std::string sort_title(const ColumnSpec& column, const std::optional<database::SortSpec>& sort) {
  std::string title = column.title;
  if (!column.sort || !sort || sort->column != *column.sort) return title;
  // The arrow goes in front of the id part, or the caller would cut it off with the id:
  // "Elo##white_elo" becomes "Elo ▲##white_elo" and is shown as "Elo ▲".
  const std::size_t id_start = title.find("##");
  const std::string arrow =
      sort->direction == database::SortDirection::Ascending ? " \xE2\x96\xB2" : " \xE2\x96\xBC";
  if (id_start == std::string::npos) return title + arrow;
  return title.insert(id_start, arrow);
}

// A cell text on one line, cut with "…" at the column's edge; the full text
// shows as a tooltip while the pointer rests on a cut text.
void cell(const std::string& text, std::optional<Rgb> colour = std::nullopt) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const float y = at.y + (kLineHeight - size.y) * 0.5f;
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(colour->r, colour->g, colour->b, 255));
  // This only paints and neither moves the cursor nor makes an item. The Dummy below claims the
  // space and gives the hover test something to ask about; it is no wider than the visible text,
  // so the empty rest of a cell has no tooltip.
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(at.x, y), ImVec2(at.x + width, y + size.y),
                            at.x + width, at.x + width, text.c_str(), nullptr, &size);
  if (colour) ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(std::min(width, size.x), kLineHeight));
  if (size.x > width && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped)) ImGui::SetTooltip("%s", text.c_str());
}

std::string or_empty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// The texts of one line, column by column.
std::vector<std::string> standard_cells(const database::GameRow& row) {
  const auto elo = [](const std::optional<std::uint16_t>& v) { return v ? std::to_string(*v) : std::string(); };
  // One text per entry of kStandardColumns, in the same order. A missing date shows as "?", other
  // missing values leave the cell empty.
  return {row.white,        elo(row.white_elo), row.black,           elo(row.black_elo),
          row.result,       row.date.value_or("?"), or_empty(row.eco), or_empty(row.event)};
}

std::vector<std::string> opening_cells(const database::GameRow& row) {
  // The tags are parsed again for each line in each frame. Without tags the parser gets nullopt.
  // The side shown in the first column is taken from the row's round field.
  const database::OpeningFields fields = database::OpeningFields::from_json(
      row.opening_tags ? std::optional<std::string_view>(*row.opening_tags) : std::nullopt);
  return {std::string(side_abbreviation(row.round)), or_empty(fields.opening), or_empty(fields.variation),
          or_empty(fields.sub_variation), format_numbered_moves(row)};
}

// A sortable title: a flat button with strong text, never cut.
bool title_button(const std::string& text) {
  ImFont* strong = text_face(TextFace::Strong);
  // Measured with the strong face itself, since ImGui::CalcTextSize() would use the current font
  // and give a button that doesn't fit its text.
  const ImVec2 size = strong->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, text.c_str());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The id is the same for each title, so the caller has to push one of its own around the call.
  // The button paints nothing: the hover fill and then the text are drawn over its place, in that
  // order, to keep the text on top.
  const bool clicked = ImGui::InvisibleButton("##sort", ImVec2(size.x + 2.0f, kTitleHeight));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered())
    painter->AddRectFilled(at, ImVec2(at.x + size.x + 2.0f, at.y + kTitleHeight),
                           ImGui::GetColorU32(ImGuiCol_ButtonHovered), 2.0f);
  const float y = at.y + (kTitleHeight - size.y) * 0.5f;
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  painter->AddText(strong, ImGui::GetFontSize(), ImVec2(at.x, y), colour, text.c_str());
  return clicked;
}

void row_menu(BrowsePanel& panel, std::size_t row, std::uint64_t game_id, bool clipboard_has_games) {
  // Belongs to the item drawn just before, so the call has to follow the line's Selectable
  // directly. The pushed row number keeps the popups of different lines apart.
  if (!ImGui::BeginPopupContextItem("browse_row_ctx")) return;
  // Runs in each frame in which the menu is open, not only when it opens.
  panel.select_for_row_menu(row, game_id);
  const auto entry = [&](const char* label, const char* key) {
    const bool chosen = ImGui::MenuItem(label);
    browse_ui::note(panel, std::string("menu:") + key);
    return chosen;
  };
  if (entry("\xE2\x9C\x82 Cut", "Cut")) panel.row_action = BrowseRowAction::Cut;
  if (entry("\xF0\x9F\x93\x8B Copy", "Copy")) panel.row_action = BrowseRowAction::Copy;
  // The clipboard is tested first, so without games in it the entry is neither drawn nor noted.
  if (clipboard_has_games && entry("\xF0\x9F\x93\x8C Paste", "Paste")) panel.row_action = BrowseRowAction::Paste;
  if (entry("\xF0\x9F\x97\x91 Delete", "Delete")) panel.row_action = BrowseRowAction::Delete;
  // Edit leaves the game's id instead of a row action.
  if (entry("\xE2\x9C\x8F Edit", "Edit")) panel.edit_request = game_id;
  ImGui::EndPopup();
}

void game_line(BrowsePanel& panel, std::size_t row, const database::GameRow& game, std::span<const std::string> cells,
               std::span<const std::size_t> result_column, BrowseTabLink& link, std::uint64_t& next_request_id,
               const BrowseTableInput& input) {
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kLineHeight);
  ImGui::TableSetColumnIndex(0);
  ImGui::PushID(static_cast<int>(row));
  const bool selected = panel.is_selected(game.game_id);
  // A selected line under the pointer keeps the selection colour.
  if (selected) ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImGui::GetStyleColorVec4(ImGuiCol_Header));
  // The Selectable spans all columns and is drawn first. The cursor then returns here so that the
  // first cell's text lands on top of it, and AllowItemOverlap lets the cells share its area.
  const ImVec2 start = ImGui::GetCursorPos();
  RowResponse response;
  response.clicked = ImGui::Selectable("##line", selected,
                                       ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                                       ImVec2(0.0f, kLineHeight));
  if (selected) ImGui::PopStyleColor();
  // While the button is held, the line pressed first is the active item and would block hovering
  // on the others. The flag lets those lines report the pointer during a drag selection.
  response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // Stays true through the drag until the panel sets drag_selecting, which stops further reports.
  response.drag_started = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
                          !panel.drag_selecting;
  row_menu(panel, row, game.game_id, input.clipboard_has_games);
  browse_ui::note(panel, "row:" + std::to_string(row));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::SetCursorPos(start);
  for (std::size_t column = 0; column < cells.size(); ++column) {
    ImGui::TableSetColumnIndex(static_cast<int>(column));
    const bool is_result = std::find(result_column.begin(), result_column.end(), column) != result_column.end();
    cell(cells[column], is_result ? result_colour(cells[column]) : std::nullopt);
  }
  ImGui::PopID();
  // Comes last, after the line is fully drawn, because the panel may change its selection or start
  // a request through the link here.
  panel.handle_row_response(response, row, game.game_id, input.modifiers, link, next_request_id);
}

float column_start_width(const ColumnSpec& column, std::span<const float> saved) {
  // A saved width below the minimum is raised to it, so a column can't start too narrow to grab.
  if (column.saved_width) return std::max(saved[*column.saved_width], settings::kMinColumnWidth);
  if (column.fixed_width > 0.0f) return column.fixed_width;
  return kMinRemainderWidth;
}

}  // namespace

float body_height_limit(float free_height, bool has_detail_game) {
  // 600 free points with a detail game give 600 - 160 - 40 = 400; 200 free points would give 0 and
  // are raised to 80.
  return std::max(free_height - (has_detail_game ? 160.0f : 0.0f) - 40.0f, 80.0f);
}

TableWidth table_width(std::span<const float> column_widths, float visible_width, float cell_padding_x) {
  float needed = 0.0f;
  // Widths of 100 and 120 with a padding of 4 need 109 + 129 = 238 points. In 200 visible points
  // the table is laid out at 238 and scrolls; in 300 it gets 300 and doesn't. An exact fit doesn't
  // scroll either.
  for (const float width : column_widths) needed += width + 2.0f * cell_padding_x + 1.0f;  // 1: the border
  TableWidth result;
  result.inner = std::max(visible_width, needed);
  result.scrolls = needed > visible_width;
  return result;
}

void show_results_table(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id,
                        const BrowseTableInput& input) {
  const bool openings = link.designation == kDesignationOpenings;
  const std::span<const ColumnSpec> columns =
      openings ? std::span<const ColumnSpec>(kOpeningColumns) : std::span<const ColumnSpec>(kStandardColumns);
  std::span<float> saved = openings ? std::span<float>(panel.column_widths.openings)
                                    : std::span<float>(panel.column_widths.standard);

  std::size_t lines = 1;  // a placeholder line, or none while a first search runs
  if (!panel.page && panel.searching) lines = 0;
  if (panel.page && !panel.page->rows.empty()) lines = panel.page->rows.size();
  const float limit = body_height_limit(input.free_height, panel.detail_game.has_value());
  const float room = ImGui::GetContentRegionAvail().y - kTitleHeight;
  // With 50 games (900 points), a room of 500 and a limit of 400 the body is 400 high. With a
  // limit of 80 the floor makes it 200. Five games take just their 90 points.
  const float body_max = std::max(std::min(room, limit), kMinScrolledBody);
  const float body = std::min(static_cast<float>(lines) * kLineHeight, body_max);

  // Columns keep their widths in a narrow panel: the table scrolls sideways
  // instead of crushing them to a letter or two.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Sized for the longer layout; the openings table fills the first five entries, and only those
  // are passed on.
  std::array<float, kStandardColumns.size()> starts{};
  for (std::size_t i = 0; i < columns.size(); ++i) starts[i] = column_start_width(columns[i], saved);
  const bool vertical_bar = static_cast<float>(lines) * kLineHeight > body;
  // A vertical bar takes its width from the columns, so it has to be known before deciding on
  // sideways scrolling.
  const float visible = ImGui::GetContentRegionAvail().x - (vertical_bar ? style.ScrollbarSize : 0.0f);
  const TableWidth layout =
      table_width(std::span<const float>(starts.data(), columns.size()), visible, style.CellPadding.x);
  // The horizontal bar gets height of its own, or it would cover part of the last line.
  const float height = kTitleHeight + body + 2.0f + (layout.scrolls ? style.ScrollbarSize : 0.0f);

  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_NoSavedSettings;
  // Separate ids keep ImGui's own column state of the two layouts apart.
  const char* table_id = openings ? "browse_table_openings" : "browse_table_standard";
  // No vertical cell padding: lines are exactly their 18 points.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(style.CellPadding.x, 0.0f));
  // With ScrollX a stretched column has no width to fill unless the inner width is given. The
  // style is popped before the early return so that it can't leak, and EndTable() is called only
  // for a table that opened.
  const bool open = ImGui::BeginTable(table_id, static_cast<int>(columns.size()), flags, ImVec2(0.0f, height),
                                      layout.inner);
  ImGui::PopStyleVar();
  if (!open) return;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnSpec& column = columns[i];
    if (column.saved_width) {
      // ImGui takes this width when it first sets the table up and afterwards keeps what the user
      // dragged, so passing it each frame doesn't undo a resize. Clipping per column isn't needed,
      // as cell() cuts its text itself.
      ImGui::TableSetupColumn(column.title, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoClip,
                              starts[i]);
    } else if (column.fixed_width > 0.0f) {
      ImGui::TableSetupColumn(column.title, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize | ImGuiTableColumnFlags_NoClip,
                              starts[i]);
    } else {
      ImGui::TableSetupColumn(column.title, ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize |
                                                   ImGuiTableColumnFlags_NoClip);
    }
  }
  // Keeps the title row in place while the lines scroll; has to be set before the first row.
  ImGui::TableSetupScrollFreeze(0, 1);

  // Titles: sort buttons and plain titles, all in strong text.
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kTitleHeight);
  std::optional<SortColumn> clicked_sort;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ImGui::TableSetColumnIndex(static_cast<int>(i));
    const std::string title = sort_title(columns[i], panel.sort);
    const std::string shown = title.substr(0, title.find("##"));
    if (columns[i].sort) {
      ImGui::PushID(static_cast<int>(i));
      if (title_button(shown)) clicked_sort = columns[i].sort;
      browse_ui::note(panel, std::string("sort:") + columns[i].title);
      ImGui::PopID();
    } else {
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kTitleHeight - ImGui::GetTextLineHeight()) * 0.5f);
      strong_text(shown);
    }
  }
  // Handled after the loop so that all titles of this frame show the same sort, and before the
  // page is read, so that the lines below follow whatever the click did to it.
  if (clicked_sort) panel.click_sort_title(*clicked_sort, link, next_request_id);

  if (!panel.page) {
    if (!panel.searching) {
      ImGui::TableNextRow(ImGuiTableRowFlags_None, kLineHeight);
      ImGui::TableSetColumnIndex(0);
      ImGui::TextDisabled("Press \"Search\" to browse games.");
    }
  } else if (panel.page->rows.empty()) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kLineHeight);
    ImGui::TableSetColumnIndex(0);
    ImGui::TextDisabled("No games found.");
  } else {
    // The position of Result in kStandardColumns, to be changed with it. The openings layout
    // passes an empty span, otherwise its Moves column, also at position 4, would be coloured.
    const std::size_t result_columns[] = {4};
    const std::span<const std::size_t> result_column =
        openings ? std::span<const std::size_t>() : std::span<const std::size_t>(result_columns);
    const std::vector<database::GameRow>& rows = panel.page->rows;
    for (std::size_t row = 0; row < rows.size() && panel.page; ++row) {
      // Lines scrolled out of sight are built and drawn too, so the cost of a frame grows with the
      // size of the page.
      const std::vector<std::string> cells = openings ? opening_cells(rows[row]) : standard_cells(rows[row]);
      game_line(panel, row, rows[row], cells, result_column, link, next_request_id, input);
    }
  }

  // Widths the user dragged become the panel's (saved at exit).
  if (ImGuiTable* table = ImGui::GetCurrentTable()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].saved_width) continue;
      // Has to be read before EndTable(), while this table is still the current one. A width not
      // yet set isn't positive and leaves the saved one alone.
      const float width = table->Columns[static_cast<int>(i)].WidthRequest;
      if (width > 0.0f) saved[*columns[i].saved_width] = std::max(width, settings::kMinColumnWidth);
    }
  }
  ImGui::EndTable();
}

}  // namespace morvex::app
