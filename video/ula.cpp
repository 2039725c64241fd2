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
// index. A transparent paper has paper 0 and keep all ones.
struct CellColours {
  uint32_t ink, paper, keep;
};
CellColours cell_colours[256];
// The FLASH phase and transparent index cell_colours was made for; -1: stale.
int colours_flash = -1, colours_transparent = -1;

void update_cell_colours(int flash_inverted, int transparent) {
  if (flash_inverted == colours_flash && transparent == colours_transparent) return;
  for (int a = 0; a < 256; ++a) {
    int ink = a & 7, paper = (a >> 3) & 7;
    if ((a & 0x80) && flash_inverted) std::swap(ink, paper);
    if (a & 0x40) ink += 8, paper += 8;
    // Only paper can be transparent, judged after FLASH and BRIGHT.
    const bool see_through = paper == transparent;
    cell_colours[a] = {ula_palette[ink], see_through ? 0u : ula_palette[paper], see_through ? 0xFFFFFFFFu : 0u};
  }
  colours_flash = flash_inverted, colours_transparent = transparent;
}

// `bottom`: nothing lies below the ULA, so a transparent paper shows as black
// and the row needs no clearing first.
template <bool bottom>
void draw_ula_line(int line) {
  const int y = line - 63;
  if (y < 0 || y > 191) return;
  update_cell_colours(flash_counter > 15, ula_transparent_index);
  const uint8_t* screen = ram + SCREEN_BANK * BANK_SIZE;
  const uint8_t* bitmap = screen + bitmap_offset(y);
  const uint8_t* attributes = screen + ATTRIBUTES + (y >> 3) * 32;
  uint32_t* out = frame_buffer + (y + 24) * FRAME_WIDTH + 32;
  for (int c = 0; c < 32; ++c, out += 8) {
    const CellColours& colours = cell_colours[attributes[c]];
    const CellMask& mask = ink_masks[bitmap[c]];
    for (int h = 0; h < 2; ++h) {
      Pixels4 ink;
      std::memcpy(&ink, mask.data() + 4 * h, sizeof ink);
      Pixels4 pixels = (colours.ink & ink) | (colours.paper & ~ink);
      if constexpr (!bottom) {
        Pixels4 below;
        std::memcpy(&below, out + 4 * h, sizeof below);
        pixels |= below & colours.keep & ~ink;
      }
      std::memcpy(out + 4 * h, &pixels, sizeof pixels);
    }
  }
}
}  // namespace

void invalidate_ula_colours() { colours_flash = colours_transparent = -1; }

void render_ula_line(int line) { draw_ula_line<false>(line); }
void render_ula_bottom_line(int line) { draw_ula_line<true>(line); }
