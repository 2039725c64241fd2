#include <cstring>

#include "machine/machine.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {
constexpr int LAYER2_ROWS = 192;
}  // namespace

void draw_colour_bytes(uint32_t* out, const uint8_t* source, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, source + i, sizeof eight);
    if (eight == EIGHT_TRANSPARENT) continue;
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

const uint8_t* layer2_source_row(int frame_line, int& source_row, int& scroll_x) {
  if (!(layer2_control & LAYER2_VISIBLE)) return nullptr;
  const int y = frame_line - 64;
  if (y < 0 || y >= LAYER2_ROWS) return nullptr;
  // Vertical scroll wraps at the 192 rows, so values 192-255 act as 0-63;
  // horizontal scroll wraps at the 256 pixels of a row.
  source_row = (y + layer2_scroll_y % LAYER2_ROWS) % LAYER2_ROWS;
  scroll_x = layer2_scroll_x & 255;
  return ram + layer2_offset + source_row * 256;
}

const uint8_t* layer2_in_screen_order(const uint8_t* row, int scroll_x, uint8_t* buffer) {
  if (scroll_x == 0) return row;
  std::memcpy(buffer, row + scroll_x, 256 - scroll_x);
  std::memcpy(buffer + 256 - scroll_x, row, scroll_x);
  return buffer;
}

const uint8_t* layer2_screen_row(int frame_line, uint8_t* buffer) {
  int source_row, sx;
  const uint8_t* row = layer2_source_row(frame_line, source_row, sx);
  return row ? layer2_in_screen_order(row, sx, buffer) : nullptr;
}

namespace {
// Each Layer 2 row's host pixels in the row's own order, and the bytes they
// were made from: a picture that only scrolls is looked up once.
struct Layer2Pixels {
  bool known;
  uint8_t bytes[256];
  uint32_t pixels[256];
};
Layer2Pixels layer2_pixels[LAYER2_ROWS];
}  // namespace

void forget_layer2_rows() {
  for (Layer2Pixels& row : layer2_pixels) row.known = false;
}

const uint32_t* layer2_row_pixels(int source_row, const uint8_t* bytes) {
  Layer2Pixels& row = layer2_pixels[source_row];
  if (!row.known || std::memcmp(row.bytes, bytes, sizeof row.bytes) != 0) {
    for (int x = 0; x < 256; ++x) row.pixels[x] = colour_palette[bytes[x]];
    std::memcpy(row.bytes, bytes, sizeof row.bytes);
    row.known = true;
  }
  return row.pixels;
}

void render_layer2_line(int frame_line) {
  uint8_t buffer[256];
  const uint8_t* row = layer2_screen_row(frame_line, buffer);
  if (row != nullptr) draw_colour_bytes(frame_buffer + (frame_line - 40) * FRAME_WIDTH + 32, row, 256);
}
