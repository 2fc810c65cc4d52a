// The selection of game lines: clicks with and without Shift and Ctrl,
// drags, Shift+arrows, the row menu's rule, and the detail request of a
// plain click; the sort titles and the pager's searches.

#include <gtest/gtest.h>

#include "app_browser/browse_fixture.h"

namespace morvex::app {
namespace {

using namespace testing;

// One step of a selection sequence.
struct Step {
  // Release, ShiftUp and ShiftDown act on the panel's own state, so their row keeps its default
  // and is not read.
  enum Kind { Click, ShiftClick, CtrlClick, ShiftCtrlClick, DragStart, DragStartCtrl, DragOver, Release,
              ShiftUp, ShiftDown, RowMenu };
  Kind kind;
  std::size_t row = 0;
};

// Everything here is a row index, not a game id. The anchor is the fixed end of a range and the
// cursor its moving end, so the anchor can be the larger of the two, as in an upward drag from 6
// to 2.
struct Expect {
  std::set<std::size_t> rows;
  std::optional<std::size_t> anchor;
  std::optional<std::size_t> cursor;
  bool dragging = false;
};

struct Sequence {
  const char* name;
  std::size_t page_rows;
  std::vector<Step> steps;
  Expect expect;
};

// Turns a step into the call the screen would make. Mouse steps fill a row response and share the
// call at the end; keys, release and the row menu call the panel directly and return. The panel
// needs a page, and the row must lie on it, because the id is read from there.
void run(const Step& step, BrowsePanel& panel, FakeTab& tab, std::uint64_t& counter) {
  const auto id = [&](std::size_t row) { return panel.page->rows[row].game_id; };
  BrowseTabLink link = tab.link();
  RowResponse response;
  ModifierKeys keys;
  switch (step.kind) {
    case Step::Click: response.clicked = true; break;
    case Step::ShiftClick: response.clicked = keys.shift = true; break;
    case Step::CtrlClick: response.clicked = keys.ctrl = true; break;
    case Step::ShiftCtrlClick: response.clicked = keys.shift = keys.ctrl = true; break;
    // The row where a drag starts is also hovered in the same frame, and the response reports
    // both.
    case Step::DragStart: response.drag_started = response.hovered = true; break;
    case Step::DragStartCtrl: response.drag_started = response.hovered = keys.ctrl = true; break;
    case Step::DragOver: response.hovered = true; break;
    // The three flags stand for Shift+Up, Shift+Down and the release of the mouse button, in this
    // order.
    case Step::Release: panel.apply_selection_keys({false, false, true}); return;
    case Step::ShiftUp: panel.apply_selection_keys({true, false, false}); return;
    case Step::ShiftDown: panel.apply_selection_keys({false, true, false}); return;
    case Step::RowMenu: panel.select_for_row_menu(step.row, id(step.row)); return;
  }
  panel.handle_row_response(response, step.row, id(step.row), keys, link, counter);
}

TEST(BrowseSelection, SequencesOfClicksDragsAndKeys) {
  using S = Step;
  // Each line gives the name, the number of rows, the steps and the final state. A Shift range
  // replaces the one before: from anchor 2, Shift on 5 and then on 0 leaves 0 to 2. A Ctrl click
  // moves the anchor even when it deselects. Without a cursor, Shift+Down counts from row 0, so
  // the first press selects row 1 alone.
  const Sequence sequences[] = {
      {"plain click", 8, {{S::Click, 3}}, {{3}, 3, 3}},
      {"shift click with nothing selected", 8, {{S::ShiftClick, 4}}, {{4}, 4, 4}},
      {"plain 2 then shift 5", 8, {{S::Click, 2}, {S::ShiftClick, 5}}, {{2, 3, 4, 5}, 2, 5}},
      {"then shift 0", 8, {{S::Click, 2}, {S::ShiftClick, 5}, {S::ShiftClick, 0}}, {{0, 1, 2}, 2, 0}},
      {"ctrl 4 after plain 1, shift 6", 8, {{S::Click, 1}, {S::CtrlClick, 4}, {S::ShiftClick, 6}}, {{4, 5, 6}, 4, 6}},
      {"ctrl 4 after plain 1", 8, {{S::Click, 1}, {S::CtrlClick, 4}}, {{1, 4}, 4, 4}},
      {"ctrl on the only selected", 8, {{S::Click, 1}, {S::CtrlClick, 1}}, {{}, 1, 1}},
      {"shift and ctrl act as shift", 8, {{S::Click, 1}, {S::ShiftCtrlClick, 3}}, {{1, 2, 3}, 1, 3}},
      {"shift range past the page stops at the end", 4, {{S::Click, 1}, {S::ShiftClick, 3}}, {{1, 2, 3}, 1, 3}},
      {"drag 3 to 7", 8, {{S::DragStart, 3}, {S::DragOver, 5}, {S::DragOver, 7}}, {{3, 4, 5, 6, 7}, 3, 7, true}},
      {"drag back to 5 and release", 8,
       {{S::DragStart, 3}, {S::DragOver, 7}, {S::DragOver, 5}, {S::Release}}, {{3, 4, 5}, 3, 5, false}},
      {"drag upwards", 8, {{S::DragStart, 6}, {S::DragOver, 2}}, {{2, 3, 4, 5, 6}, 6, 2, true}},
      {"ctrl drag changes nothing", 8, {{S::Click, 1}, {S::DragStartCtrl, 4}, {S::DragOver, 6}}, {{1}, 1, 1}},
      {"shift down without cursor, 3 rows", 3, {{S::ShiftDown}}, {{1}, std::nullopt, 1}},
      {"shift down twice, then again", 3, {{S::ShiftDown}, {S::ShiftDown}, {S::ShiftDown}}, {{1, 2}, std::nullopt, 2}},
      {"shift down on one row", 1, {{S::ShiftDown}}, {{}, std::nullopt, std::nullopt}},
      {"shift up at row 0", 8, {{S::Click, 0}, {S::ShiftUp}}, {{0}, 0, 0}},
      {"shift up adds above", 8, {{S::Click, 4}, {S::ShiftUp}, {S::ShiftUp}}, {{2, 3, 4}, 4, 2}},
      {"row menu inside the selection keeps it", 8,
       {{S::Click, 2}, {S::ShiftClick, 4}, {S::RowMenu, 3}}, {{2, 3, 4}, 2, 4}},
      {"row menu outside selects the line", 8,
       {{S::Click, 2}, {S::ShiftClick, 4}, {S::RowMenu, 7}}, {{7}, 7, 7}},
  };
  for (const Sequence& sequence : sequences) {
    FakeTab tab;
    BrowsePanel panel;
    std::vector<std::uint64_t> ids;
    // Ids start at 100, so a panel that confused a row with an id would fail at once: row 3 is
    // game 103.
    for (std::size_t i = 0; i < sequence.page_rows; ++i) ids.push_back(100 + i);
    panel.page = page_of(ids);
    std::uint64_t counter = 1;
    for (const Step& step : sequence.steps) run(step, panel, tab, counter);
    std::set<std::uint64_t> expected;
    for (std::size_t row : sequence.expect.rows) expected.insert(100 + row);
    EXPECT_EQ(panel.selected_ids, expected) << sequence.name;
    // Anchor and cursor are compared as rows without the 100, since the panel keeps them as
    // positions on the page and only the selection as ids.
    EXPECT_EQ(panel.selection_anchor, sequence.expect.anchor) << sequence.name;
    EXPECT_EQ(panel.selection_cursor, sequence.expect.cursor) << sequence.name;
    EXPECT_EQ(panel.drag_selecting, sequence.expect.dragging) << sequence.name;
  }
}

// A second click does not withdraw the first request: both go to the store, with ids 50 and 51.
// The panel remembers just the newer id, and that alone decides which reply is shown, whatever the
// order of arrival.
TEST(BrowseSelection, PlainClickAsksForTheGameAndOnlyTheLastClickCounts) {
  FakeTab tab;
  BrowsePanel panel;
  panel.page = page_of({10, 11, 12});
  panel.detail_game = game_row(10);
  std::uint64_t counter = 50;
  BrowseTabLink link = tab.link();
  panel.handle_row_response({true, true, false, false}, 1, 11, {}, link, counter);
  EXPECT_FALSE(panel.detail_game.has_value());  // the old detail goes at once
  EXPECT_EQ(panel.selected_game_id, 11u);
  EXPECT_EQ(panel.pending_detail_request, 50u);
  EXPECT_EQ(counter, 51u);
  panel.handle_row_response({true, true, false, false}, 2, 12, {}, link, counter);
  const auto gets = tab.sent_of<Cmd::GetGame>();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].request_id, 50u);
  EXPECT_EQ(gets[0].game_id, 11u);
  EXPECT_EQ(gets[1].request_id, 51u);
  EXPECT_EQ(gets[1].game_id, 12u);

  // Both replies arrive: only the second click's game is shown.
  tab.events.push_back(Ev{Ev::GameLoaded{std::optional<database::GameRow>(game_row(11, "first")), 50}});
  tab.events.push_back(Ev{Ev::GameLoaded{std::optional<database::GameRow>(game_row(12, "second")), 51}});
  // The panel counts as having already seen this designation, so the frame deals with the replies
  // and not with a change of table.
  panel.cached_designation = kDesignationGeneral;
  tab.frame(panel, counter);
  ASSERT_TRUE(panel.detail_game.has_value());
  EXPECT_EQ(panel.detail_game->white, "second");
  EXPECT_EQ(tab.events.size(), 1u);  // the first reply is left for the manager to drop

  // Shift and Ctrl clicks change the selection only.
  tab.sent.clear();
  panel.handle_row_response({true, true, false, false}, 0, 10, {true, false}, link, counter);
  // The anchor is still row 2 from the last plain click. Shift on row 0 therefore covers games 10
  // to 12, and Ctrl on row 1 takes 11 out again.
  panel.handle_row_response({true, true, false, false}, 1, 11, {false, true}, link, counter);
  EXPECT_TRUE(tab.sent.empty());
  EXPECT_TRUE(panel.is_selected(12));  // still the detail's game
}

// The cycle belongs to one column. White is left at descending, and the click on Event starts at
// ascending instead of going on to no sort. The third click on Event sends a search with no sort
// at all, not the default by date.
TEST(BrowseSort, TitleClicksCycleAscendingDescendingNoneAndStartAtPageOne) {
  using database::SortColumn;
  using database::SortDirection;
  FakeTab tab;
  BrowsePanel panel;
  panel.page = page_of({1});
  panel.page_index = 2;
  panel.selected_ids = {1};
  std::uint64_t counter = 1;
  struct Click {
    SortColumn column;
    std::optional<database::SortSpec> expected;
  };
  const Click clicks[] = {
      {SortColumn::White, database::SortSpec{SortColumn::White, SortDirection::Ascending}},
      {SortColumn::White, database::SortSpec{SortColumn::White, SortDirection::Descending}},
      {SortColumn::Event, database::SortSpec{SortColumn::Event, SortDirection::Ascending}},
      {SortColumn::Event, database::SortSpec{SortColumn::Event, SortDirection::Descending}},
      {SortColumn::Event, std::nullopt},
      {SortColumn::WhiteElo, database::SortSpec{SortColumn::WhiteElo, SortDirection::Ascending}},
  };
  for (const Click& click : clicks) {
    BrowseTabLink link = tab.link();
    panel.click_sort_title(click.column, link, counter);
    ASSERT_EQ(panel.sort.has_value(), click.expected.has_value());
    if (click.expected) {
      EXPECT_EQ(panel.sort->column, click.expected->column);
      EXPECT_EQ(panel.sort->direction, click.expected->direction);
    }
    const Cmd::Search sent = tab.sent_of<Cmd::Search>().back();
    EXPECT_EQ(sent.offset, 0u);
    EXPECT_EQ(sent.sort.has_value(), click.expected.has_value());
    EXPECT_TRUE(panel.selected_ids.empty());
    panel.searching = false;
    // Puts the panel on a later page again, so that offset 0 has to be earned by every click; a
    // page index left alone would give 150.
    panel.page_index = 3;
  }
  EXPECT_EQ(tab.sent.size(), std::size(clicks));
}

// With 120 games there are three pages, so the second click on next is ignored because of the
// running search and not because the end is reached.
TEST(BrowsePager, PreviousAndNextMoveOnePageWhileNoSearchRuns) {
  FakeTab tab;
  BrowsePanel panel;
  panel.page = page_of({1}, 120);
  std::uint64_t counter = 1;
  BrowseTabLink link = tab.link();
  panel.previous_page(link, counter);
  EXPECT_TRUE(tab.sent.empty());  // already on the first page
  panel.next_page(link, counter);
  EXPECT_EQ(panel.page_index, 1u);
  EXPECT_EQ(tab.sent_of<Cmd::Search>().back().offset, 50u);
  panel.next_page(link, counter);  // a search is in flight
  EXPECT_EQ(tab.sent.size(), 1u);
  // Takes the place of the reply, which this test does not send through the queue.
  panel.searching = false;
  panel.previous_page(link, counter);
  EXPECT_EQ(panel.page_index, 0u);
  EXPECT_EQ(tab.sent_of<Cmd::Search>().back().offset, 0u);
}

// Both ways out of the dialog close it, but only confirm_delete sends a command, with its id taken
// from the counter. Cancelling leaves the detail open.
TEST(BrowseDetail, DeleteConfirmationSendsOnlyOnDelete) {
  FakeTab tab;
  BrowsePanel panel;
  panel.selected_game_id = 8;
  panel.detail_game = game_row(8);
  std::uint64_t counter = 70;
  panel.delete_candidate = 8;
  panel.confirm_delete_open = true;
  panel.cancel_delete();
  EXPECT_FALSE(panel.confirm_delete_open || panel.delete_candidate);
  EXPECT_TRUE(panel.detail_game.has_value());
  EXPECT_TRUE(tab.sent.empty());
  panel.delete_candidate = 8;
  panel.confirm_delete_open = true;
  BrowseTabLink link = tab.link();
  panel.confirm_delete(link, counter);
  const auto deletes = tab.sent_of<Cmd::DeleteGame>();
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].request_id, 70u);
  EXPECT_EQ(deletes[0].game_id, 8u);
  // No reply has been queued yet: the detail and the selected game are dropped as soon as the
  // command is sent, so a game about to vanish is not left on screen.
  EXPECT_FALSE(panel.detail_game || panel.selected_game_id || panel.confirm_delete_open);
}

}  // namespace
}  // namespace morvex::app
