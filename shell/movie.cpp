// MOVIE HOOK: the movie player is not wired in yet. Until it is, a movie file
// leaves the picture area as the picture part of the layout left it, and no
// movie is ever loaded. The movie playback replaces these bodies.
#include "shell/movie.h"

namespace glimra {

void PlayMovieFile() {}
bool MovieLoaded() { return false; }
void FreeMovie() {}
void SetMovieArea(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
void ReleaseMoviePlayer() {}

}  // namespace glimra
