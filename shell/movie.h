// Movie and GIF playback in the picture area, as the layout, the resize
// handling and the shutdown call it.
#pragma once

#include <cstdint>

namespace glimra {

// Plays the current FileList entry in GADGET_IMAGE (the layout's movie part).
void PlayMovieFile();
bool MovieLoaded();
void FreeMovie();
// The video area inside GADGET_IMAGE, relative to its top-left corner.
void SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
// Releases any loaded movie, then the player's own services (first step of
// the shutdown's release).
void ReleaseMoviePlayer();

}  // namespace glimra
