#pragma once
// Real input events for the real window under a virtual X server: the XTest
// extension moves the pointer, presses buttons and keys as a user would, and
// the events reach the window through the X server like any other input.
// Coordinates are screen coordinates; callers add the window's position.
// Every call waits until the server has taken the event (XSync), so the next
// frame the window draws sees it however busy the machine is.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string_view>

namespace morvex::testing {

class XInput {
 public:
  // Keys do not repeat on the test's server: a loaded machine may draw the
  // frames between a key's press and its release more slowly than the
  // server's repeat delay, and the repeats would be taken as more presses
  // (an arrow key held "too long" stepped three moves further).
  explicit XInput(Display* display) : display_(display) {
    if (display_) {
      XAutoRepeatOff(display_);
      XSync(display_, False);
    }
  }

  bool available() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  // Buttons: 1 primary, 2 middle, 3 secondary.
  void press(unsigned button = 1) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
  }
  void release(unsigned button = 1) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }
  // A key by its X key symbol (XK_Return, XK_Escape, XK_Left, XK_a …).
  void key_down(KeySym symbol) { key(symbol, True); }
  void key_up(KeySym symbol) { key(symbol, False); }
  void tap(KeySym symbol) {
    key_down(symbol);
    key_up(symbol);
  }

  // Plain ASCII text, with Shift where the keyboard map needs it.
  void type(std::string_view text) {
    for (char c : text) {
      const KeySym symbol = c == ' ' ? XK_space : c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(display_, symbol);
      if (code == 0) continue;
      const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != symbol &&
                           XkbKeycodeToKeysym(display_, code, 0, 1) == symbol;
      if (shifted) key_down(XK_Shift_L);
      XTestFakeKeyEvent(display_, code, True, CurrentTime);
      XTestFakeKeyEvent(display_, code, False, CurrentTime);
      XSync(display_, False);
      if (shifted) key_up(XK_Shift_L);
    }
  }

 private:
  void key(KeySym symbol, Bool down) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0) return;
    XTestFakeKeyEvent(display_, code, down, CurrentTime);
    XSync(display_, False);
  }

  Display* display_;
};

}  // namespace morvex::testing
