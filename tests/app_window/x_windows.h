#pragma once
// The other programs' windows on the virtual X server, as a user sees them:
// a native file dialog (zenity) found by its title, answered by typing into
// it, and screenshots of the whole screen with those dialogs on it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_window/window_driver.h"
#include "support/png_file.h"

// X11 last: its macros (None, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace morvex::app::testing {

// The whole X screen, dialogs of other programs included.
inline bool screenshot_screen(Display* display, const std::string& name) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(attributes.width) * attributes.height * 4);
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = &rgba[(static_cast<std::size_t>(y) * attributes.width + x) * 4];
      out[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
      out[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
      out[2] = static_cast<unsigned char>(p & 0xFF);
      out[3] = 255;
    }
  XDestroyImage(image);
  return morvex::testing::write_png(WindowDriver::screenshot_path(name), rgba, attributes.width, attributes.height);
}

// A top-level window whose name is `title`.
inline std::optional<Window> find_window(Display* display, Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return under;
  }
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root_return, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
  if (children) XFree(children);
  return found;
}

// Answers the real zenity file dialog titled `title` as a user does: the
// path typed into it (GTK's file chooser opens its location field at the
// first "/"), Return pressed, and frames until the program has taken the
// answer. The screen is photographed (`screenshot`) with the path typed.
// The main window keeps drawing all the while.
inline bool type_into_file_dialog(WindowDriver& driver, const std::string& title, const std::string& path,
                                  const std::string& screenshot) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  std::optional<Window> dialog;
  // A first GTK start on a fresh, loaded machine builds its caches.
  const bool shown = driver.frames_until(
      [&] {
        dialog = find_window(display, DefaultRootWindow(display), title);
        return dialog.has_value();
      },
      std::chrono::seconds(90));
  bool answered = false;
  if (shown) {
    // Let the dialog draw itself and take the keyboard.
    driver.frames_until([] { return false; }, std::chrono::milliseconds(1500));
    XSetInputFocus(display, *dialog, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    // The first "/" opens the location field; keys typed before it has
    // the focus would go to the list of files instead.
    const std::size_t slash = path.find('/');
    driver.type(path.substr(0, slash + 1));
    driver.frames_until([] { return false; }, std::chrono::milliseconds(1500));
    if (slash + 1 < path.size()) driver.type(path.substr(slash + 1));
    driver.frames_until([] { return false; }, std::chrono::milliseconds(1000));
    screenshot_screen(display, screenshot);
    driver.tap(XK_Return);
    answered = driver.frames_until([&] { return !driver.app().file_dialogs.pending(); }, std::chrono::seconds(30));
  }
  XCloseDisplay(display);
  return answered;
}

}  // namespace morvex::app::testing
