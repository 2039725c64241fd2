// Pictures of the display surface as PNG files (link velkor_surface_png).
#pragma once
#include <string>

// Writes the whole surface, width x height, as an 8-bit RGB PNG: each pixel is
// read back through the surface's channel masks, so the file shows what the
// window shows. It reads the pixels through lock_surface, so it needs a surface
// that keeps them between locks (the in-memory one does) and is not locked by
// the caller; a surface that refuses the lock counts as a failure. On failure
// returns false and puts a one-line message (no newline) in `error`.
bool write_surface_png(const char* path, std::string& error);
