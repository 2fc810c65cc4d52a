/*
 * Draws the chess board with the controls around it and turns the frame's mouse and keys into
 * changes to the game. show_board_panel drives a frame: it decides which engine results may show,
 * splits the space, then calls draw_board and, when there is a score to show, draw_eval_bar.
 * Inside draw_board the input is applied first, the scene is built from the changed game, and the
 * scene is painted last, so a move appears in the frame that made it. Two file-level optionals
 * remember what was last drawn; drawing writes them but does not read them.
 */
#include "app/ui/board/board_panel.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "app/board/board_input.h"
#include "app/board/board_scene.h"
#include "app/board/board_tab.h"
#include "app/board/eval_bar.h"
#include "app/board/game_windows.h"
#include "app/ui/app.h"
#include "app/ui/widgets/figure_font.h"

namespace morvex::app {

namespace {

constexpr const char* kFlipGlyph = "\xE2\x87\x85";  // ⇅
constexpr float kBannerTextSize = 36.0f;
constexpr float kPromotionButtonTextSize = 40.0f;
constexpr float kPanelMargin = 8.0f;

// Replaced by each draw_board call and not cleared, so it keeps its last value while the board is
// not being drawn.
std::optional<BoardGeometry> g_drawn_board;
// Cleared by show_board_panel before the board is drawn and filled again by promotion_chooser, so
// it is empty after a frame that showed no promotion buttons.
std::optional<std::array<PointRect, 5>> g_drawn_promotion_buttons;

ImU32 to_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 to_im(Point p) { return ImVec2(p.x, p.y); }
Point to_point(ImVec2 v) { return Point{v.x, v.y}; }

// The draw list keeps only this handle until the frame is rendered, so the texture has to live at
// least that long.
ImTextureID texture_id(const Texture& texture) { return reinterpret_cast<ImTextureID>(texture.id()); }

// Paints in list order, so a later primitive covers an earlier one. A kind without a branch here
// is passed over silently; a new one needs its own branch.
void draw_primitives(ImDrawList* dl, const Primitives& primitives) {
  for (const Primitive& primitive : primitives) {
    if (const auto* line = std::get_if<LinePrim>(&primitive)) {
      dl->AddLine(to_im(line->a), to_im(line->b), to_u32(line->color), line->width);
    } else if (const auto* tri = std::get_if<TrianglePrim>(&primitive)) {
      dl->AddTriangleFilled(to_im(tri->a), to_im(tri->b), to_im(tri->c), to_u32(tri->color));
    } else if (const auto* rect = std::get_if<RectPrim>(&primitive)) {
      dl->AddRectFilled(to_im(rect->rect.min), to_im(rect->rect.max), to_u32(rect->color));
    }
  }
}

// Text centred on a point in the given font and size.
void centered_text(ImDrawList* dl, ImFont* font, float size, ImVec2 center, ImU32 color, const char* text) {
  // The wrap width of 0 keeps the text on one line. A text 20 wide and 36 high centred on (100,
  // 100) starts at (90, 82).
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  dl->AddText(font, size, ImVec2(center.x - extent.x * 0.5f, center.y - extent.y * 0.5f), color, text);
}

// The selected piece's outline: its picture shifted around it, white outside
// and black inside.
void draw_outline(ImDrawList* dl, const Texture& texture, ImVec2 center, float square) {
  // The diagonal shifts are shorter per axis so that all eight reach about equally far: 2.5 both
  // ways is about 3.54, next to 3.5 straight. The shifts do not grow with the square.
  static const std::array<ImVec2, 8> kOuter = {ImVec2(-3.5f, 0), ImVec2(3.5f, 0), ImVec2(0, -3.5f),
                                                   ImVec2(0, 3.5f), ImVec2(-2.5f, -2.5f), ImVec2(2.5f, -2.5f),
                                                   ImVec2(-2.5f, 2.5f), ImVec2(2.5f, 2.5f)};
  // These reach about 3.35, a little less than the outer set, which leaves a thin edge of the
  // outer copies in view.
  static const std::array<ImVec2, 8> kInner = {ImVec2(-3, -1.5f), ImVec2(-1.5f, -3), ImVec2(3, -1.5f),
                                                   ImVec2(1.5f, -3), ImVec2(-3, 1.5f), ImVec2(-1.5f, 3),
                                                   ImVec2(3, 1.5f), ImVec2(1.5f, 3)};
  // The same factor as in draw_piece; if the two differ, the outline no longer lies evenly around
  // the piece.
  const float half = 0.46f * square;
  auto paint = [&](ImVec2 shift, ImU32 tint) {
    dl->AddImage(texture_id(texture), ImVec2(center.x + shift.x - half, center.y + shift.y - half),
                 ImVec2(center.x + shift.x + half, center.y + shift.y + half), ImVec2(0, 0), ImVec2(1, 1), tint);
  };
  // The outer copies go down first and the inner ones over them; the caller then draws the piece
  // itself on top.
  for (ImVec2 shift : kOuter) paint(shift, IM_COL32(255, 255, 255, 240));
  for (ImVec2 shift : kInner) paint(shift, IM_COL32(0, 0, 0, 240));
}

// The toolkit's view of the board area this frame.
BoardInput read_board_input(const game::GameState& game) {
  // The IsItem calls ask about the item submitted last, so this has to run right after the board's
  // InvisibleButton, before any other item.
  const ImGuiIO& io = ImGui::GetIO();
  const bool active = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  const bool deactivated = ImGui::IsItemDeactivated();
  // Squared because ImGui keeps the drag distance squared. With a threshold of 6 the limit is 36:
  // a press that strays 5 (25) is a click, one that strays 7 (49) is not.
  const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
  BoardInput input;
  // The release frame counts too, so a piece let go outside the board still has a pointer
  // position. Otherwise the pointer stays unset while the mouse has no business with the board.
  if (active || hovered || deactivated) input.pointer = to_point(io.MousePos);
  // The item is active only when the press began on it, so a drag that started elsewhere and
  // crosses the board moves nothing.
  input.primary_dragging = active && io.MouseDown[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  if (input.primary_dragging) input.press_point = to_point(io.MouseClickedPos[0]);
  // A drag whose release the board did not see (the item lost the press)
  // ends as well, so no piece stays stuck to the pointer.
  input.drag_ended = deactivated || (game.drag_from && !io.MouseDown[0]);
  input.secondary_down = active && io.MouseDown[1];
  // A click is reported on release. The greatest distance of the whole press is compared, so
  // dragging away and back to the start is no click. The released button is checked because the
  // board item takes both buttons.
  input.primary_clicked = deactivated && io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < threshold;
  input.secondary_clicked = deactivated && io.MouseReleased[1] && io.MouseDragMaxDistanceSqr[1] < threshold;
  // In the 1.86 GLFW back end KeysDown is indexed by GLFW key codes, which are
  // the ASCII capitals for letter keys.
  input.held_color = arrow_color_from_keys(io.KeysDown['Q'], io.KeysDown['W'], io.KeysDown['E'], io.KeysDown['R']);
  // A steady clock, so time differences stay right when the system time is changed.
  input.now = std::chrono::steady_clock::now();
  return input;
}

// Paints from back to front: squares with their pieces, the dragged piece, the arrows, then the
// banner. Changing this order changes what hides what.
void paint_scene(ImDrawList* dl, const BoardScene& scene, const PieceTextures& textures) {
  const float s = scene.geometry.square;
  for (const SquarePaint& square : scene.squares) {
    dl->AddRectFilled(to_im(square.rect.min), to_im(square.rect.max), to_u32(square.fill));
    if (square.highlight) dl->AddRectFilled(to_im(square.rect.min), to_im(square.rect.max), to_u32(*square.highlight));
    if (!square.piece) continue;
    const ImVec2 center = to_im(scene.geometry.square_center(square.square));
    // The outline is made from the piece's picture, so a piece drawn as a glyph gets none.
    if (square.outlined)
      if (const Texture* texture = piece_texture(textures, square.piece->color, square.piece->kind))
        draw_outline(dl, *texture, center, s);
    draw_piece(dl, *square.piece, center, textures, s);
  }
  // Drawn after the whole square loop, or the fill of a later square would cover part of it.
  if (scene.dragged) draw_piece(dl, scene.dragged->piece, to_im(scene.dragged->center), textures, s);
  draw_primitives(dl, scene.arrows);
  if (scene.banner) {
    const PointRect area = scene.geometry.board_rect();
    // A half-transparent black over the whole board (160 of 255, about 63 %) keeps the white text
    // readable while the position still shows through.
    dl->AddRectFilled(to_im(area.min), to_im(area.max), IM_COL32(0, 0, 0, 160));
    const ImVec2 center((area.min.x + area.max.x) * 0.5f, (area.min.y + area.max.y) * 0.5f);
    centered_text(dl, figure_font(), kBannerTextSize, center, IM_COL32(255, 255, 255, 255), scene.banner->c_str());
  }
}

}  // namespace

void draw_piece(ImDrawList* dl, chess::Piece piece, ImVec2 center, const PieceTextures& textures, float square) {
  if (const Texture* texture = piece_texture(textures, piece.color, piece.kind)) {
    const float half = 0.46f * square;
    dl->AddImage(texture_id(*texture), ImVec2(center.x - half, center.y - half), ImVec2(center.x + half, center.y + half));
    return;
  }
  // The shadow is drawn first, 1.5 right and down, and the solid glyph over it. On a square of 80
  // the text size is 60.
  const char* glyph = piece_figure(piece);
  ImFont* font = figure_font();
  const float size = 0.75f * square;
  centered_text(dl, font, size, ImVec2(center.x + 1.5f, center.y + 1.5f), IM_COL32(0, 0, 0, 120), glyph);
  centered_text(dl, font, size, center, IM_COL32(0, 0, 0, 255), glyph);
}

void draw_board(game::GameState& game, bool show_legal_moves, const PieceTextures& textures,
                std::span<const std::string> engine_moves, bool& flipped, float available_width,
                float available_height) {
  const float s = board_square_size(available_width, available_height);
  const float side = 8.0f * s;
  // The board stands centred across the space it was given.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Never below zero, so a board wider than its space starts at the left edge. With 500 available
  // and squares of 50 the side is 400 and the indent 50.
  const float indent = std::max((available_width - side) * 0.5f, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(start.x + indent, start.y));
  // Both button flags are needed: by default the item reacts to the left button alone and the
  // right one would never make it active. ImGui asserts on a zero size, so the square size must
  // not be zero.
  ImGui::InvisibleButton("##board", ImVec2(side, side), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImVec2 area_min = ImGui::GetItemRectMin();
  const ImVec2 area_size = ImGui::GetItemRectSize();
  const BoardGeometry geometry = place_board(to_point(area_min), to_point(area_size), s, flipped);
  g_drawn_board = geometry;

  // Comes before the scene is built, so the scene shows the result of this input, and before
  // another item is submitted, since the input is read from the last one.
  apply_board_input(game, geometry, read_board_input(game));

  static thread_local BoardScene scene;  // reused: a frame allocates nothing for it
  build_board_scene(scene, game, geometry, show_legal_moves, engine_moves);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps arrows and a dragged piece from being painted outside the board; true also keeps the
  // window's own clipping in force.
  dl->PushClipRect(area_min, ImVec2(area_min.x + area_size.x, area_min.y + area_size.y), true);
  paint_scene(dl, scene, textures);
  dl->PopClipRect();

  // The flip button under the board; the cursor then goes back beside the
  // board for whatever the caller puts there.
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetCursorScreenPos(ImVec2(area_min.x, area_min.y + area_size.y + style.ItemSpacing.y));
  // The board is already painted with the old direction here, so the flip shows from the next
  // frame.
  if (ImGui::Button(kFlipGlyph)) flipped = !flipped;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Flip Board");
  ImGui::SetCursorScreenPos(ImVec2(area_min.x + area_size.x + style.ItemSpacing.x, area_min.y));

  if (game.pending_promotion) {
    // The pivot of 0.5 puts the window's middle on the board's middle. The position is set only
    // when the window appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(area_min.x + area_size.x * 0.5f, area_min.y + area_size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Promote pawn", nullptr,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
      promotion_chooser(game);
    // ImGui wants End after each Begin, even when Begin gives false.
    ImGui::End();
  }
}

void promotion_chooser(game::GameState& game) {
  ImGui::TextUnformatted("Choose promotion piece:");
  // The part of a label after ## is not shown; it only gives the button its id.
  struct Choice {
    const char* label;
    chess::PieceKind kind;
  };
  // White figures for both colours.
  static constexpr std::array<Choice, 4> kChoices = {Choice{"\u2655##queen", chess::PieceKind::Queen},
                                                     Choice{"\u2656##rook", chess::PieceKind::Rook},
                                                     Choice{"\u2657##bishop", chess::PieceKind::Bishop},
                                                     Choice{"\u2658##knight", chess::PieceKind::Knight}};
  ImFont* font = figure_font();
  ImGui::PushFont(font);
  // The scale multiplies the font's own size: a font of 20 gets a scale of 2 to reach 40.
  ImGui::SetWindowFontScale(kPromotionButtonTextSize / font->FontSize);
  // The choice is only noted while the buttons are drawn and applied at the end, once all
  // rectangles are recorded.
  std::optional<chess::PieceKind> chosen;
  std::array<PointRect, 5> rects;
  auto item_rect = [] { return PointRect{to_point(ImGui::GetItemRectMin()), to_point(ImGui::GetItemRectMax())}; };
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (ImGui::Button(kChoices[i].label)) chosen = kChoices[i].kind;
    rects[i] = item_rect();
  }
  // The scale belongs to the window and stays until set again; without this Cancel would be
  // enlarged as well.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  if (ImGui::Button("Cancel")) cancel_promotion(game);
  rects[4] = item_rect();
  g_drawn_promotion_buttons = rects;
  if (chosen) choose_promotion(game, *chosen);
}

void draw_eval_bar(const engine::Score& white_view, float height) {
  // Reserves the bar's space in the layout; everything after it is painted over that rectangle
  // through the draw list.
  ImGui::Dummy(ImVec2(kEvalBarWidth, height));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const EvalBarPaint paint = eval_bar_paint(white_view, PointRect{to_point(min), to_point(max)});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Only the fills and lines are clipped to the bar. The clip ends before the label, which may be
  // wider.
  dl->PushClipRect(min, max, true);
  draw_primitives(dl, paint.fills_and_lines);
  dl->PopClipRect();
  // The label over the bar, with room around its text; it may stand a little
  // out of the bar, into the spacing beside it, rather than touch its edges.
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(kEvalLabelSize, FLT_MAX, 0.0f, paint.label.c_str());
  // The text is measured at kEvalLabelSize, but the layout gives back the size to draw with, so
  // centered_text measures again at that size.
  const EvalLabelLayout label = eval_label_layout(PointRect{to_point(min), to_point(max)}, extent.x, extent.y);
  const ImVec2 box_min(label.box.min.x, label.box.min.y);
  const ImVec2 box_max(label.box.max.x, label.box.max.y);
  dl->AddRectFilled(box_min, box_max, to_u32(paint.label_background), 2.0f);
  centered_text(dl, font, label.text_size, ImVec2((box_min.x + box_max.x) * 0.5f, (box_min.y + box_max.y) * 0.5f),
                to_u32(paint.label_text), paint.label.c_str());
}

bool board_tab_context_menu(game::GameState& game, bool& flipped, ToolbarState& toolbar) {
  bool started = false;
  // With moves on the board this asks first, like the menu's New Game.
  if (ImGui::Button("Reset Board")) {
    started = request_new_game(game, toolbar);
    // A plain Button does not close the popup it stands in, so each entry has to do it.
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::Button("New Position (FEN Editor)")) {
    toolbar.open_position_editor();
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::Button("Flip Board")) {
    flipped = !flipped;
    ImGui::CloseCurrentPopup();
  }
  return started;
}

void show_board_panel(App& app) {
  AppState& state = app.state;
  // While a Game Review run uses the engine the bar gives way to the board;
  // while a puzzle is unsolved no engine arrow or score gives it away.
  const chess::Position board = state.game.current_position();
  // Empty analyses stand in for both slots while help is hidden, so the rest of the function needs
  // no special case.
  const bool hidden = engine_help_hidden(state);
  const BoardTabValues values =
      board_tab_values(hidden ? SlotAnalysis{} : slot_analysis(state.engine_a, board),
                       hidden ? SlotAnalysis{} : slot_analysis(state.engine_b, board),
                       training::review_in_progress(state.review.status));

  const ImVec2 origin = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(origin.x + kPanelMargin, origin.y + kPanelMargin));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The flip button's row stays in view under the board.
  const float width = avail.x - kPanelMargin;
  // The space is measured after the cursor moved in by the margin, so only the far margin is taken
  // off here. With 600 left and a button row of 27 the board gets 565.
  const float height = avail.y - kPanelMargin - ImGui::GetFrameHeightWithSpacing();
  const BoardTabLayout layout = board_tab_layout(width, height, values.show_eval_bar);

  // Has to come before draw_board, which may fill it again in this frame.
  g_drawn_promotion_buttons.reset();
  draw_board(state.game, app.toolbar.show_legal_moves, app.piece_textures, values.engine_arrow_moves,
             state.board_flipped, layout.board_width, height);
  // The board position was copied before draw_board applied input, so score and side to move still
  // belong together when a move was just played.
  if (values.show_eval_bar && values.eval_score)
    draw_eval_bar(white_point_of_view(*values.eval_score, board.side_to_move()),
                  layout.bar_height);
}

std::optional<BoardGeometry> drawn_board_geometry() { return g_drawn_board; }
std::optional<std::array<PointRect, 5>> drawn_promotion_buttons() { return g_drawn_promotion_buttons; }

}  // namespace morvex::app
