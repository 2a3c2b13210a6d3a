// Windows virtual-key codes from X11 key symbols (what FLTK reports as
// Fl::event_key()), so that the shortcuts keep their Windows meaning:
// keypad 4/6/8/2 are their own keys only with Num Lock on (X then reports
// the KP_ digits); with it off X reports the arrows, as Windows does.
#pragma once

namespace glimra {

// 0 for a key that has no virtual-key code the viewer uses.
int VirtualKeyOf(unsigned keySymbol);

}  // namespace glimra
