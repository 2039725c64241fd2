// Shared by the renderers and the compositor of video/.
#pragma once
#include <cstdint>

#include "video/video.h"


// Each renderer draws one line over what the frame-buffer row already holds and
// leaves its transparent pixels alone. The ULA takes current_line, the other two
// the frame line; each draws nothing for lines outside the 192 screen lines.
void render_ula_line(int line);
void render_layer2_line(int frame_line);
void render_sprites_line(int frame_line);

// Short cuts of the compositor, each giving what the renderers above give over
// a row cleared to black:
// - the ULA as the bottom layer of a row not yet cleared, transparent paper
//   drawn as black;
void render_ula_bottom_line(int line);
// - the same where no other layer draws on the line: the cells of a row already
//   drawn from the same screen bytes with the same colours are left as they are;
void render_ula_alone_line(int line);
// - the ULA at the bottom with Layer 2 straight above it, in one pass that
//   leaves out the ULA's cells where Layer 2 covers all eight pixels.
void render_ula_under_layer2_line(int line);

// The compositor also leaves each row's border alone when it already has the
// colour. What it, the ULA and Layer 2 keep about rows (and the ULA's colours
// per attribute byte) is forgotten by forget_drawn_rows: after the palettes change,
// or after anything but render_scanline wrote frame_buffer.
void forget_drawn_rows();
void forget_ula_rows();
void forget_ula_row(int line);  // line = current_line

// The 256 Layer 2 bytes of a frame line in screen order, scrolls applied
// (in `buffer` when the scroll splits the row); null when Layer 2 draws nothing
// on the line.
const uint8_t* layer2_screen_row(int frame_line, uint8_t buffer[256]);
// The same row in its own order: screen pixel x shows byte (x + scroll_x) & 255
// of Layer 2 row source_row (0-191).
const uint8_t* layer2_source_row(int frame_line, int& source_row, int& scroll_x);
// Such a row's bytes in screen order: the row itself, or rotated into `buffer`.
const uint8_t* layer2_in_screen_order(const uint8_t* row, int scroll_x, uint8_t buffer[256]);
// Those bytes' pixels through colour_palette, kept per row until the bytes
// change or forget_layer2_rows.
const uint32_t* layer2_row_pixels(int source_row, const uint8_t* bytes);
void forget_layer2_rows();

// Draws RRRGGGBB bytes through colour_palette, skipping the transparent ones.
// Pictures come in runs of opaque or transparent pixels, so eight bytes at a
// time are checked for being all opaque (drawn without a test per pixel) or all
// transparent (skipped).
void draw_colour_bytes(uint32_t* out, const uint8_t* source, int count);

inline constexpr uint64_t EIGHT_ONES = 0x0101010101010101u;
inline constexpr uint64_t EIGHT_TRANSPARENT = EIGHT_ONES * TRANSPARENT_COLOUR;
// Whether any of eight colour bytes is the transparent one.
constexpr bool has_transparent(uint64_t eight) {
  const uint64_t x = eight ^ EIGHT_TRANSPARENT;
  return ((x - EIGHT_ONES) & ~x & (EIGHT_ONES << 7)) != 0;
}

// The later core's picture (machine/next_video.h): one whole frame-buffer row
// for frame line 40-279, every layer drawn into 9-bit colours and stacked.
// next_colours holds the host pixel of each 9-bit RRRGGGBBB colour.
void render_next_line(int frame_line);
extern uint32_t next_colours[512];
// Frame-buffer row r was drawn by something the short cuts do not know about.
void forget_frame_row(int r);
