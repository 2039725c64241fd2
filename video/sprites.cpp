#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "machine/machine.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {
constexpr int EARLY_SPRITE_COUNT = 64;
constexpr int SPRITE_SIZE = 16;
constexpr int SPRITES_PER_LINE = 12;
constexpr int PATTERN_BANK = 255;
// An X this far right would put the sprite's left edge past the frame.
constexpr int SPRITE_X_LIMIT = 304;

// Draws `width` pixels of one sprite row from `source`, a pattern byte each
// `step` bytes apart, eight at a time where none of the eight is transparent.
// Elsewhere a select, not a skip: transparent pixels come and go along a
// transformed row too often for a branch to guess.
void draw_row(uint32_t* out, const uint8_t* source, int step, int width) {
  uint8_t gathered[SPRITE_SIZE];
  const uint8_t* bytes = source;
  if (step != 1) {
    if (width == SPRITE_SIZE) {
      for (int i = 0; i < SPRITE_SIZE; ++i) gathered[i] = source[i * step];
    } else {
      for (int i = 0; i < width; ++i) gathered[i] = source[i * step];
    }
    bytes = gathered;
  }
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, bytes + i, sizeof eight);
    if (has_transparent(eight)) break;
    for (int k = 0; k < 8; ++k) out[i + k] = colour_palette[bytes[i + k]];
  }
  for (; i < width; ++i) {
    const uint8_t v = bytes[i];
    const uint32_t keep = 0u - uint32_t{v == TRANSPARENT_COLOUR};
    out[i] = (colour_palette[v] & ~keep) | (out[i] & keep);
  }
}

// Bit n set: sprite n's sixteen lines include sprite line sy (32-223).
uint64_t sprites_crossing(int sy) {
  uint64_t crossing = 0;
#ifdef __SSE2__
  // Four sprites' attributes a time, Y in the second byte of each.
  const __m128i line = _mm_set1_epi32(sy), low_byte = _mm_set1_epi32(0xFF), within = _mm_set1_epi32(~(SPRITE_SIZE - 1));
  for (int n = 0; n < EARLY_SPRITE_COUNT; n += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sprite_attributes + 4 * n));
    const __m128i d = _mm_sub_epi32(line, _mm_and_si128(_mm_srli_epi32(four, 8), low_byte));
    const __m128i crosses = _mm_cmpeq_epi32(_mm_and_si128(d, within), _mm_setzero_si128());
    crossing |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(crosses))) << n;
  }
#else
  for (int n = 0; n < EARLY_SPRITE_COUNT; ++n)
    crossing |= uint64_t{static_cast<unsigned>(sy - sprite_attributes[4 * n + 1]) < SPRITE_SIZE} << n;
#endif
  return crossing;
}

// Pixel i of displayed row d is pattern byte start + per_row * d + step * i.
struct Transform {
  int start, per_row, step;
};
constexpr Transform transforms[8] = {
    {0, 16, 1},      // 0: as stored
    {240, 1, -16},   // 1: rotated 90 degrees clockwise
    {0, 1, 16},      // 2: mirrored about the main diagonal
    {255, -16, -1},  // 3: rotated 180 degrees
    {15, 16, -1},    // 4: mirrored left to right
    // 5: mirrored about the anti-diagonal (pattern byte 255 - d - 16i), the
    // reflection that completes the set together with codes 2 and 4.
    {255, -1, -16},
    {255, -16, -1},  // 6: rotated 180 degrees, as 3
    {15, -1, 16},    // 7: rotated 90 degrees counter-clockwise
};
}  // namespace

void render_sprites_line(int frame_line) {
  if (!sprites_visible) return;
  // Sprites show only beside and over the screen lines.
  if (frame_line < 64 || frame_line > 255) return;
  const int sy = frame_line - 32;
  if (sy < sprite_clip_top || sy > sprite_clip_bottom) return;
  uint32_t* row = frame_buffer + (frame_line - 40) * FRAME_WIDTH;
  const uint8_t* patterns = ram + PATTERN_BANK * BANK_SIZE;

  int count = 0;
  for (uint64_t crossing = sprites_crossing(sy); crossing != 0; crossing &= crossing - 1) {
    const int n = std::countr_zero(crossing);
    const uint8_t* attr = sprite_attributes + 4 * n;
    const int d = sy - attr[1];
    // The hardware fetches every sprite crossing the line, shown or not, and has
    // time for twelve.
    ++count;
    if (!(attr[3] & 0x80)) continue;
    const Transform& t = transforms[(attr[2] >> 1) & 7];
    const uint8_t* pattern = patterns + 256 * (attr[3] & 0x3F);
    int position = t.start + t.per_row * d;
    int x = (attr[2] & 1) << 8 | attr[0];
    if (x >= SPRITE_X_LIMIT) continue;
    int width = SPRITE_SIZE;
    if (x < sprite_clip_left) {
      const int skip = sprite_clip_left - x;
      x += skip;
      position += skip * t.step;
      width -= skip;
    } else if (x + SPRITE_SIZE - 1 > sprite_clip_right) {
      width -= x + SPRITE_SIZE - 1 - sprite_clip_right;
    }
    if (count > SPRITES_PER_LINE) return;
    draw_row(row + x, pattern + position, t.step, width);
  }
}
