// What glimra-view --help prints, on both systems.
#pragma once

namespace glimra {

constexpr const char* VIEWER_HELP =
    "usage: glimra-view [PICTURE]\n"
    "Opens PICTURE and lets you step through the pictures and movies of its folder.\n"
    "Keys: Left/Right previous/next, Return full screen, R/L turn, H/V mirror,\n"
    "keypad +/- zoom and 4/6/8/2 pan in full screen, Escape quit.\n";

}  // namespace glimra
