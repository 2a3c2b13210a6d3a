#include "platform/fltk/virtual_keys.h"

namespace glimra {

int VirtualKeyOf(unsigned key) {
    // Letters as FLTK reports them: lower case, with or without Shift.
    if (key >= 'a' && key <= 'z') return static_cast<int>(key - 'a' + 'A');
    if (key >= '0' && key <= '9') return static_cast<int>(key);
    switch (key) {
        case 0xff51: return 37;   // Left (also keypad 4 with Num Lock off)
        case 0xff52: return 38;   // Up
        case 0xff53: return 39;   // Right
        case 0xff54: return 40;   // Down
        case 0xff0d: return 13;   // Return
        case 0xff8d: return 13;   // keypad Enter
        case 0xff1b: return 27;   // Escape
        case 0xffab: return 107;  // keypad +
        case 0xffad: return 109;  // keypad -
        case 0xffaa: return 106;  // keypad *
        case 0xffaf: return 111;  // keypad /
        case 0xff08: return 8;    // BackSpace
        case 0xff09: return 9;    // Tab
        case ' ': return 32;
        default: break;
    }
    if (key >= 0xffb0 && key <= 0xffb9) return static_cast<int>(96 + (key - 0xffb0));  // keypad digits
    return 0;
}

}  // namespace glimra
