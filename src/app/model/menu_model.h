#pragma once

// The one table of the main window's menus. Both menu surfaces are drawn from
// it: the native menu model (ids, check items, enabled states, keyboard
// accelerators, a channel of click events) and the in-window menu bar. The
// two differ in a few labels and entries (the bar has no Edit menu but a Help
// menu; the native menu writes "…" after entries that open a dialog), which
// the table records per entry. The Pieces submenu's entries are the installed
// piece sets, added where the menus are built or drawn.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/menu_action.h"
#include "util/channel.h"

namespace morvex::app {

enum class MenuSurface : std::uint8_t { Native = 1, Bar = 2, Both = 3 };

// The id of the Options menu's Pieces submenu.
inline constexpr std::string_view kPiecesSubmenuId = "pieces_submenu";

inline bool shown_on(MenuSurface entry, MenuSurface surface) {
  return (static_cast<std::uint8_t>(entry) & static_cast<std::uint8_t>(surface)) != 0;
}

enum class MenuEntryKind : std::uint8_t {
  Item,       // a button
  Check,      // a check item (a check box in the bar)
  Radio,      // a check item natively, a radio button in the bar
  Separator,
  Submenu,    // opens a submenu; the entries up to the matching End belong to it
  End,
};

// Ctrl (and Shift) with a letter key 'A'..'Z'.
struct Accelerator {
  bool shift = false;
  char key = 'A';
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// "Ctrl+Shift+S"
std::string accelerator_text(Accelerator accelerator);

struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Item;
  MenuSurface surface = MenuSurface::Both;
  std::string_view label;         // the in-window bar's label
  std::string_view native_label;  // the native menu's label when it differs, else empty
  std::optional<MenuActionKind> action;
  std::string_view submenu_id;  // a submenu's own id ("pieces_submenu"), else empty
  std::optional<Accelerator> accelerator;
  bool initially_checked = false;  // native check items

  std::string_view label_on(MenuSurface where) const {
    return where == MenuSurface::Native && !native_label.empty() ? native_label : label;
  }
};

// Top-level menus are Submenu entries at depth 0, in their order on screen.
std::span<const MenuEntry> menu_table();

// What the menus' check marks and enabled states follow, filled from the
// application state at the end of each frame (and for the bar as it draws).
struct NativeMenuState {
  bool game_from_database = false;  // the board game has a stored game id
  std::string piece_set;
  bool show_legal_moves = true;
  bool board_flipped = false;
  bool light_mode = false;
  bool engine_preview_enabled = true;
  bool engine_tab_open = true;
  bool move_list_tab_open = true;
  bool database_tab_open = true;
  bool dialog_pending = false;
  bool tactics_running = false;
  bool puzzle_database_open = false;
  bool database_open = false;
  bool copy_enabled = false;
  bool paste_enabled = false;
  AppMode mode = AppMode::GameReview;
};

// The check mark of an entry with this action (false for plain items).
bool menu_checked(const MenuAction& action, const NativeMenuState& state);
// Whether the native menu offers the entry with this action. The in-window
// bar never greys an entry out.
bool menu_enabled(MenuActionKind action, const NativeMenuState& state);

// What the windowing layer says the window is. On this platform a native menu
// bar is attached as keyboard accelerators on the window; the visible menus
// are the in-window bar drawn from the same table.
struct NativeWindowHandle {
  enum class Kind : std::uint8_t { Absent, Glfw, Win32 };
  Kind kind = Kind::Absent;
  void* value = nullptr;
};

struct NativeMenuItem {
  std::string id;
  std::string label;
  MenuEntryKind kind = MenuEntryKind::Item;  // Item, Check or Radio
  std::optional<MenuActionKind> action;
  std::optional<Accelerator> accelerator;
  bool enabled = true;
  bool checked = false;
};

class NativeMenu {
 public:
  // Every native entry of the table, enabled, with its initial mark;
  // the Pieces submenu empty; not attached.
  static NativeMenu build();

  // Attaches the menu to the window once; a second call after success does
  // nothing. Error text when the window gives nothing to attach to.
  std::expected<void, std::string> attach(NativeWindowHandle window);
  bool attached() const { return attached_; }

  // Sets every check mark and enabled state from the frame's state.
  void sync_states(const NativeMenuState& state);

  const std::vector<NativeMenuItem>& items() const { return items_; }
  const NativeMenuItem* item(std::string_view id) const;
  // Piece-set check items (name, index into items()); built empty.
  const std::vector<std::pair<std::string, std::size_t>>& pieces() const { return pieces_; }
  // Adds a check item "piece_set:<name>" to the Pieces submenu.
  void add_piece_set(std::string name);

  // The id of the enabled item bound to this accelerator, if any.
  std::optional<std::string> accelerator_item(Accelerator pressed) const;

  // The click channel: the windowing layer posts item ids, the frame takes
  // them without waiting.
  void post_click(std::string id) { static_cast<void>(clicks_tx_.send(std::move(id))); }
  std::optional<std::string> try_take_click();

 private:
  NativeMenu();
  std::vector<NativeMenuItem> items_;
  std::vector<std::pair<std::string, std::size_t>> pieces_;
  bool attached_ = false;
  util::Sender<std::string> clicks_tx_;
  util::Receiver<std::string> clicks_rx_;
};

}  // namespace morvex::app
