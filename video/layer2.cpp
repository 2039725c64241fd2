#include <cstring>

#include "machine/machine.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {
constexpr int LAYER2_ROWS = 192;

// Bytes equal to the transparent colour are skipped. Pictures come in runs of
// opaque or transparent pixels, so eight bytes at a time are checked for being
// all opaque (drawn without a test per pixel) or all transparent (skipped).
constexpr uint64_t ONES = 0x0101010101010101u;
constexpr bool has_transparent(uint64_t eight) {
  const uint64_t x = eight ^ (ONES * TRANSPARENT_COLOUR);
  return ((x - ONES) & ~x & (ONES << 7)) != 0;
}

void draw_run(uint32_t* out, const uint8_t* source, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, source + i, sizeof eight);
    if (eight == ONES * TRANSPARENT_COLOUR) continue;
    if (!has_transparent(eight)) {
      for (int k = 0; k < 8; ++k) out[i + k] = colour_palette[source[i + k]];
      continue;
    }
    for (int k = 0; k < 8; ++k)
      if (source[i + k] != TRANSPARENT_COLOUR) out[i + k] = colour_palette[source[i + k]];
  }
  for (; i < count; ++i)
    if (source[i] != TRANSPARENT_COLOUR) out[i] = colour_palette[source[i]];
}
}  // namespace

void render_layer2_line(int frame_line) {
  if (!(layer2_control & LAYER2_VISIBLE)) return;
  const int y = frame_line - 64;
  if (y < 0 || y >= LAYER2_ROWS) return;
  // Vertical scroll wraps at the 192 rows, so values 192-255 act as 0-63;
  // horizontal scroll wraps at the 256 pixels of a row.
  const int source_row = (y + layer2_scroll_y % LAYER2_ROWS) % LAYER2_ROWS;
  const uint8_t* row = ram + layer2_offset + source_row * 256;
  uint32_t* out = frame_buffer + (frame_line - 40) * FRAME_WIDTH + 32;
  const int sx = layer2_scroll_x & 255;
  draw_run(out, row + sx, 256 - sx);
  draw_run(out + 256 - sx, row, sx);
}
