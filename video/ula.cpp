#include <array>
#include <cstring>
#include <utility>

#include "machine/machine.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {
// The ULA always shows bank 5; port 0x7FFD bit 3 (the 128K shadow screen) is not
// wired to it.
constexpr int SCREEN_BANK = 5;
constexpr int ATTRIBUTES = 0x1800;

// Screen line y's bitmap: the thirds of the screen are 2 KB apart, pixel rows of a
// character 256 bytes, character rows 32 bytes.
constexpr int bitmap_offset(int y) { return (y >> 6) * 2048 + (y & 7) * 256 + ((y >> 3) & 7) * 32; }

// Four pixels at a time; a cell is two of these.
typedef uint32_t Pixels4 __attribute__((vector_size(16)));

// For each bitmap byte, all ones for its ink pixels (bit 7 leftmost), so a cell is
// drawn by selecting between pixels without a branch per pixel.
using CellMask = std::array<uint32_t, 8>;
constexpr std::array<CellMask, 256> make_ink_masks() {
  std::array<CellMask, 256> masks{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k) masks[b][k] = b & (0x80 >> k) ? 0xFFFFFFFFu : 0u;
  return masks;
}
alignas(64) constexpr std::array<CellMask, 256> ink_masks = make_ink_masks();

// What an attribute byte means under the current FLASH phase and transparent
// index, ready to draw four pixels at a time: a pixel is paper ^ (difference &
// ink mask). A transparent paper has paper 0 and keep all ones.
struct CellColours {
  Pixels4 paper, difference, keep;
};
CellColours cell_colours[256];

// The screen bytes each frame-buffer row was last drawn from, for rows drawn by
// the ULA alone, and the colours they were drawn with: a static screen (the
// usual case) then costs one compare of 64 bytes per line instead of 256 pixel
// stores. Colours are told apart by stamps, one for the rows that have a FLASH
// attribute and one for the rows that have none: a new FLASH phase changes only
// the first, so the rows without FLASH stay kept.
struct DrawnRow {
  uint8_t bitmap[32], attributes[32];
  uint64_t stamp;    // NO_STAMP: not known
  unsigned flashes;  // index into colour_stamps: 1 where an attribute has FLASH
};
constexpr uint64_t NO_STAMP = 0;
alignas(64) DrawnRow drawn_rows[192];
uint64_t colour_stamps[2] = {NO_STAMP, NO_STAMP}, last_stamp = NO_STAMP;

// The FLASH phase (bit 0) and transparent index (bits 1-4) cell_colours was made
// for; -1: stale.
int colours_made_for = -1;

[[gnu::noinline]] void make_cell_colours(int made_for) {
  const int flash_inverted = made_for & 1, transparent = made_for >> 1;
  for (int a = 0; a < 256; ++a) {
    int ink = a & 7, paper = (a >> 3) & 7;
    if ((a & 0x80) && flash_inverted) std::swap(ink, paper);
    if (a & 0x40) ink += 8, paper += 8;
    // Only paper can be transparent, judged after FLASH and BRIGHT.
    const bool see_through = paper == transparent;
    const uint32_t paper_pixel = see_through ? 0u : ula_palette[paper];
    cell_colours[a].paper = Pixels4{} + paper_pixel;
    cell_colours[a].difference = Pixels4{} + (ula_palette[ink] ^ paper_pixel);
    cell_colours[a].keep = Pixels4{} + (see_through ? 0xFFFFFFFFu : 0u);
  }
  // The FLASH phase alone changes only the colours of FLASH attributes.
  if ((made_for ^ colours_made_for) != 1) colour_stamps[0] = ++last_stamp;
  colour_stamps[1] = ++last_stamp;
  colours_made_for = made_for;
}

inline void update_colours_for_frame_state() {
  const int made_for = (flash_counter > 15) | ula_transparent_index << 1;
  if (made_for != colours_made_for) make_cell_colours(made_for);
}

// `bottom`: nothing lies below the ULA, so a transparent paper shows as black
// and the row needs no clearing first.
template <bool bottom>
void draw_cell(int attribute, int bitmap, uint32_t* out) {
  const CellColours& colours = cell_colours[attribute];
  const CellMask& mask = ink_masks[bitmap];
  for (int h = 0; h < 2; ++h) {
    Pixels4 ink;
    std::memcpy(&ink, mask.data() + 4 * h, sizeof ink);
    Pixels4 pixels = colours.paper ^ (colours.difference & ink);
    if constexpr (!bottom) {
      Pixels4 below;
      std::memcpy(&below, out + 4 * h, sizeof below);
      pixels |= below & colours.keep & ~ink;
    }
    std::memcpy(out + 4 * h, &pixels, sizeof pixels);
  }
}

template <bool bottom>
void draw_cells(const uint8_t* bitmap, const uint8_t* attributes, uint32_t* out, int count = 32) {
  for (int c = 0; c < count; ++c, out += 8) draw_cell<bottom>(attributes[c], bitmap[c], out);
}

constexpr std::array<uint16_t, 192> make_bitmap_offsets() {
  std::array<uint16_t, 192> offsets{};
  for (int y = 0; y < 192; ++y) offsets[y] = static_cast<uint16_t>(bitmap_offset(y));
  return offsets;
}
constexpr std::array<uint16_t, 192> bitmap_offsets = make_bitmap_offsets();

struct ScreenLine {
  const uint8_t* bitmap;
  const uint8_t* attributes;
  uint32_t* out;
};
ScreenLine screen_line(int y) {
  const uint8_t* screen = ram + SCREEN_BANK * BANK_SIZE;
  return {screen + bitmap_offsets[y], screen + ATTRIBUTES + (y >> 3) * 32, frame_buffer + (y + 24) * FRAME_WIDTH + 32};
}

typedef uint64_t Bytes16 __attribute__((vector_size(16)));
Bytes16 bytes16(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool has_flash(const uint8_t* attributes) {
  const Bytes16 all = bytes16(attributes) | bytes16(attributes + 16);
  return ((all[0] | all[1]) & (EIGHT_ONES << 7)) != 0;
}

// Draws screen line y for drawn_rows[y]: only the groups of eight cells whose
// bytes changed where the rest is known to be drawn with the current colours,
// else the whole row.
[[gnu::noinline]] void draw_kept_row(int y) {
  const ScreenLine s = screen_line(y);
  DrawnRow& row = drawn_rows[y];
  if (row.stamp == colour_stamps[row.flashes]) {
    for (int g = 0; g < 32; g += 8) {
      uint64_t kept_bitmap, kept_attributes, bitmap, attributes;
      std::memcpy(&kept_bitmap, row.bitmap + g, 8);
      std::memcpy(&kept_attributes, row.attributes + g, 8);
      std::memcpy(&bitmap, s.bitmap + g, 8);
      std::memcpy(&attributes, s.attributes + g, 8);
      if (((kept_bitmap ^ bitmap) | (kept_attributes ^ attributes)) != 0)
        draw_cells<true>(s.bitmap + g, s.attributes + g, s.out + 8 * g, 8);
    }
  } else {
    draw_cells<true>(s.bitmap, s.attributes, s.out);
  }
  std::memcpy(row.bitmap, s.bitmap, 32);
  std::memcpy(row.attributes, s.attributes, 32);
  row.flashes = has_flash(row.attributes);
  row.stamp = colour_stamps[row.flashes];
}
}  // namespace

// Rebuilding the colours forgets the rows too.
void forget_ula_rows() { colours_made_for = -1; }

void forget_ula_row(int line) {
  const int y = line - 63;
  if (y >= 0 && y < 192) drawn_rows[y].stamp = NO_STAMP;
}

void render_ula_line(int line) {
  const int y = line - 63;
  if (y < 0 || y > 191) return;
  update_colours_for_frame_state();
  const ScreenLine s = screen_line(y);
  draw_cells<false>(s.bitmap, s.attributes, s.out);
  drawn_rows[y].stamp = NO_STAMP;
}

void render_ula_bottom_line(int line) {
  const int y = line - 63;
  if (y < 0 || y > 191) return;
  update_colours_for_frame_state();
  const ScreenLine s = screen_line(y);
  draw_cells<true>(s.bitmap, s.attributes, s.out);
  drawn_rows[y].stamp = NO_STAMP;
}

void render_ula_alone_line(int line) {
  const unsigned y = line - 63;
  if (y > 191) return;
  update_colours_for_frame_state();
  // The 64 screen bytes against those the row was drawn from.
  const ScreenLine s = screen_line(y);
  const DrawnRow& row = drawn_rows[y];
  const Bytes16 differ =
      (bytes16(row.bitmap) ^ bytes16(s.bitmap)) | (bytes16(row.bitmap + 16) ^ bytes16(s.bitmap + 16)) |
      (bytes16(row.attributes) ^ bytes16(s.attributes)) | (bytes16(row.attributes + 16) ^ bytes16(s.attributes + 16));
  if ((differ[0] | differ[1]) != 0 || row.stamp != colour_stamps[row.flashes]) draw_kept_row(y);
}

void render_ula_under_layer2_line(int line) {
  const int y = line - 63;
  if (y < 0 || y > 191) return;
  int source_row, sx;
  const uint8_t* source = layer2_source_row(line + 1, source_row, sx);
  if (source == nullptr) {
    render_ula_bottom_line(line);
    return;
  }
  // Layer 2's pixels first, then the ULA's cells where Layer 2 has a
  // transparent pixel, with that cell's Layer 2 pixels over them again.
  const uint32_t* pixels = layer2_row_pixels(source_row, source);
  const ScreenLine s = screen_line(y);
  std::memcpy(s.out, pixels + sx, (256 - sx) * sizeof *pixels);
  std::memcpy(s.out + 256 - sx, pixels, sx * sizeof *pixels);
  uint8_t buffer[256];
  const uint8_t* above = layer2_in_screen_order(source, sx, buffer);
  update_colours_for_frame_state();
  uint32_t* out = s.out;
  for (int c = 0; c < 32; ++c, out += 8, above += 8) {
    uint64_t eight;
    std::memcpy(&eight, above, sizeof eight);
    if (!has_transparent(eight)) continue;
    draw_cell<true>(s.attributes[c], s.bitmap[c], out);
    draw_colour_bytes(out, above, 8);
  }
  drawn_rows[y].stamp = NO_STAMP;
}
