/*
 * Checks the arithmetic for resizing a window by its edges, with plain values and no real window.
 * One part turns a pointer position into an edge or corner and that into a cursor shape; the other
 * turns a drag distance into a new position and size.
 */
#include "app/model/window_edges.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::app {
namespace {

TEST(ResizeZone, EdgesAndCorners) {
  const Rect screen{{0, 0}, {1400, 900}};
  using D = ResizeDirection;
  struct Row {
    std::string name;
    std::optional<Pos2> pointer;
    std::optional<D> zone;
  };
  // The bounds themselves belong to the zone, but a distance of exactly 5 points does not. A
  // corner needs two edges close at once: (1, 899) is 1 point from the left and 1 from the bottom
  // at 900, which gives SouthWest.
  const Row rows[] = {
      {"no pointer", std::nullopt, std::nullopt},
      {"outside", Pos2{-1, 400}, std::nullopt},
      {"on the left bound", Pos2{0, 450}, D::West},
      {"5 points inside the left bound", Pos2{5, 450}, std::nullopt},
      {"4.9 points inside", Pos2{4.9f, 450}, D::West},
      {"right edge", Pos2{1399, 450}, D::East},
      {"right bound exactly", Pos2{1400, 450}, D::East},
      {"top", Pos2{700, 2}, D::North},
      {"bottom", Pos2{700, 898}, D::South},
      {"top-left corner", Pos2{1, 1}, D::NorthWest},
      {"bottom-left corner", Pos2{1, 899}, D::SouthWest},
      {"top-right corner", Pos2{1399, 1}, D::NorthEast},
      {"bottom-right corner", Pos2{1399, 899}, D::SouthEast},
      {"middle", Pos2{700, 450}, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(resize_zone(screen, r.pointer), r.zone);
  }
}

// Opposite directions share a shape, since each cursor shows an axis and not a way along it.
TEST(ResizeZone, CursorShapes) {
  EXPECT_EQ(resize_cursor(ResizeDirection::NorthWest), ResizeCursor::DiagonalNwSe);
  EXPECT_EQ(resize_cursor(ResizeDirection::SouthEast), ResizeCursor::DiagonalNwSe);
  EXPECT_EQ(resize_cursor(ResizeDirection::NorthEast), ResizeCursor::DiagonalNeSw);
  EXPECT_EQ(resize_cursor(ResizeDirection::SouthWest), ResizeCursor::DiagonalNeSw);
  EXPECT_EQ(resize_cursor(ResizeDirection::West), ResizeCursor::Horizontal);
  EXPECT_EQ(resize_cursor(ResizeDirection::East), ResizeCursor::Horizontal);
  EXPECT_EQ(resize_cursor(ResizeDirection::North), ResizeCursor::Vertical);
  EXPECT_EQ(resize_cursor(ResizeDirection::South), ResizeCursor::Vertical);
}

TEST(ResizedGeometry, NeverBelowTheMinimumAndTheOppositeEdgeStays) {
  const WindowGeometry start{100, 50, 1400, 900};
  using D = ResizeDirection;
  struct Row {
    D dir;
    int dx, dy;
    WindowGeometry expected;
  };
  // Dragging the top down by 500 would leave a height of 400, so it is held at 700. The bottom
  // edge stays at 50 + 900 = 950, which puts the top at 250 and not at 550. West by 900 works
  // alike: the right edge stays at 1500 and the left stops at 500.
  const Row rows[] = {
      {D::East, 100, 0, {100, 50, 1500, 900}},
      {D::East, -800, 0, {100, 50, 1000, 900}},
      {D::West, -50, 0, {50, 50, 1450, 900}},
      {D::West, 900, 0, {500, 50, 1000, 900}},
      {D::North, 0, 500, {100, 250, 1400, 700}},
      {D::South, 0, -500, {100, 50, 1400, 700}},
      {D::SouthEast, -2000, -2000, {100, 50, 1000, 700}},
      {D::NorthWest, 10, 20, {110, 70, 1390, 880}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.dir));
    EXPECT_EQ(resized_geometry(start, r.dir, r.dx, r.dy, 1000, 700), r.expected);
  }
}

}  // namespace
}  // namespace morvex::app
