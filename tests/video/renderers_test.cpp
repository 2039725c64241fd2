// The ULA, Layer 2 and sprite renderers, one line at a time.
#include <set>

#include "video_fixture.h"

namespace {
constexpr int INK = 0, PAPER = 1, NONE = 2;  // what a pixel of the cell should show

// Frame-buffer pixels of the screen's first cell, drawn from screen line 0.
const uint32_t* first_cell() { return frame_row(64) + 32; }
}  // namespace

TEST_F(VideoTest, UlaCellColours) {
  const struct {
    const char* name;
    int attribute, bitmap, flash, transparent;
    int ink, paper;            // expected palette indexes
    int pixels[8];             // INK, PAPER or NONE (untouched)
  } cases[] = {
      {"ink and paper", 0x38, 0x81, 0, 8, 0, 7, {INK, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, INK}},
      {"FLASH, counter 16", 0xB8, 0x81, 16, 8, 7, 0, {INK, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, INK}},
      {"FLASH, counter 15", 0xB8, 0x81, 15, 8, 0, 7, {INK, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, INK}},
      {"BRIGHT ink, full byte", 0x47, 0xFF, 0, 8, 15, 8, {INK, INK, INK, INK, INK, INK, INK, INK}},
      {"BRIGHT paper, empty byte", 0x7A, 0x00, 0, 8, 10, 15, {PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER}},
      {"bright black paper is transparent", 0x40, 0xA1, 0, 8, 8, 8, {INK, NONE, INK, NONE, NONE, NONE, NONE, INK}},
      {"transparent, empty byte", 0x40, 0x00, 0, 8, 8, 8, {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}},
      {"normal black paper is not", 0x00, 0x81, 0, 8, 0, 0, {INK, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, INK}},
      {"ink of the transparent index", 0x48, 0x81, 0, 8, 8, 9, {INK, PAPER, PAPER, PAPER, PAPER, PAPER, PAPER, INK}},
      {"other transparent index", 0x08, 0x0F, 0, 1, 0, 1, {NONE, NONE, NONE, NONE, INK, INK, INK, INK}},
      // FLASH swaps before BRIGHT, and transparency is judged after both.
      {"FLASH makes the ink paper", 0xC1, 0x0F, 16, 9, 8, 9, {NONE, NONE, NONE, NONE, INK, INK, INK, INK}},
      {"FLASH off keeps paper", 0xC1, 0x0F, 15, 9, 9, 8, {PAPER, PAPER, PAPER, PAPER, INK, INK, INK, INK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    bank(5)[0] = static_cast<uint8_t>(c.bitmap);
    bank(5)[0x1800] = static_cast<uint8_t>(c.attribute);
    flash_counter = c.flash;
    ula_transparent_index = c.transparent;
    render_ula_line(63);
    for (int k = 0; k < 8; ++k) {
      const uint32_t expected = c.pixels[k] == INK ? ula_palette[c.ink] : c.pixels[k] == PAPER ? ula_palette[c.paper] : UNTOUCHED;
      EXPECT_EQ(first_cell()[k], expected) << "pixel " << k;
    }
  }
}

TEST_F(VideoTest, UlaScreenAddresses) {
  // Screen line y, character column c -> bitmap and attribute offsets in bank 5.
  const struct { int y, c, bitmap, attribute; } cases[] = {
      {0, 0, 0x0000, 0x1800}, {1, 0, 0x0100, 0x1800}, {7, 31, 0x071F, 0x181F}, {8, 0, 0x0020, 0x1820},
      {63, 5, 0x07E5, 0x18E5}, {64, 0, 0x0800, 0x1900}, {100, 3, 0x0C83, 0x1983}, {191, 31, 0x17FF, 0x1AFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    std::fill_n(bank(5), 0x1B00, 0);
    bank(5)[c.bitmap] = 0x80;
    bank(5)[c.attribute] = 0x3A;  // red ink, white paper
    // The 128K shadow-screen bank must not be what the ULA shows.
    std::fill_n(bank(7), 0x1B00, 0xFF);
    render_ula_line(c.y + 63);
    const uint32_t* cell = frame_row(c.y + 64) + 32 + 8 * c.c;
    EXPECT_EQ(cell[0], ula_palette[2]);
    EXPECT_EQ(cell[1], ula_palette[7]);
  }
}

TEST_F(VideoTest, UlaDrawsOnlyScreenLines) {
  std::fill_n(bank(5), 0x1B00, 0x38);
  for (int line : {62, 255}) render_ula_line(line);
  EXPECT_TRUE(std::all_of(std::begin(frame_buffer), std::end(frame_buffer), [](uint32_t p) { return p == UNTOUCHED; }));
}

namespace {
// A Layer 2 row whose bytes tell their column: byte x = x, except that 0xE3 is
// the transparent colour and stays so.
void fill_layer2_row(uint8_t* row) {
  for (int x = 0; x < 256; ++x) row[x] = static_cast<uint8_t>(x);
}
}  // namespace

TEST_F(VideoTest, Layer2VisibleBit) {
  bank(8)[0] = 0x1C;
  for (int control : {0x00, 0x01, 0x09, 0xC1}) {
    layer2_control = control;
    render_layer2_line(64);
    EXPECT_EQ(frame_row(64)[32], UNTOUCHED) << "control " << control;
  }
  layer2_control = 0x02;
  render_layer2_line(64);
  EXPECT_EQ(frame_row(64)[32], colour_palette[0x1C]);
  EXPECT_EQ(frame_row(64)[33], colour_palette[0x00]);
  EXPECT_EQ(frame_row(64)[31], UNTOUCHED) << "Layer 2 never draws the border";
  EXPECT_EQ(frame_row(64)[288], UNTOUCHED);
}

TEST_F(VideoTest, Layer2HorizontalScrollWraps) {
  layer2_control = 0x02;
  fill_layer2_row(bank(8) + 5 * 256);
  for (int scroll : {0, 1, 100, 227, 255}) {
    SCOPED_TRACE(scroll);
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    layer2_scroll_x = scroll;
    render_layer2_line(64 + 5);
    const uint32_t* out = frame_row(64 + 5) + 32;
    for (int i = 0; i < 256; ++i) {
      const int byte = (i + scroll) & 255;
      ASSERT_EQ(out[i], byte == 0xE3 ? UNTOUCHED : colour_palette[byte]) << "screen pixel " << i;
    }
  }
}

TEST_F(VideoTest, Layer2VerticalScrollWrapsAt192Rows) {
  layer2_control = 0x02;
  // Row r's first byte names it (0xE3 is not a row number below 192).
  for (int r = 0; r < 192; ++r) bank(8)[r * 256] = static_cast<uint8_t>(r);
  const struct { int scroll, screen_line, row; } cases[] = {
      {0, 0, 0}, {0, 191, 191}, {1, 191, 0}, {191, 1, 0}, {192, 0, 0},
      {200, 0, 8}, {200, 183, 191}, {200, 184, 0}, {255, 0, 63}, {255, 128, 191}, {255, 129, 0},
  };
  for (const auto& c : cases) {
    layer2_scroll_y = c.scroll;
    render_layer2_line(64 + c.screen_line);
    EXPECT_EQ(frame_row(64 + c.screen_line)[32], colour_palette[c.row])
        << "scroll " << c.scroll << ", screen line " << c.screen_line;
  }
}

TEST_F(VideoTest, Layer2ReadsTheChosenBanks) {
  layer2_control = 0x02;
  bank(8)[0] = 0x10, bank(10)[0x3FFF] = 0x11;
  bank(11)[0] = 0x20;                                // the shadow Layer 2 is never shown
  bank(16)[0] = 0x30, bank(18)[0x3FFF] = 0x31;       // rows 0 and 191 of a Layer 2 at bank 16
  const struct { int bank, row0, row191; } cases[] = {{8, 0x10, 0x11}, {16, 0x30, 0x31}};
  for (const auto& c : cases) {
    layer2_bank = c.bank, layer2_offset = c.bank * BANK_SIZE;
    layer2_shadow_bank = 11, layer2_shadow_offset = 11 * BANK_SIZE;
    layer2_control = 0x0A;  // visible, write-over to the shadow
    render_layer2_line(64);
    render_layer2_line(255);
    EXPECT_EQ(frame_row(64)[32], colour_palette[c.row0]) << "bank " << c.bank;
    EXPECT_EQ(frame_row(255)[287], colour_palette[c.row191]) << "bank " << c.bank;
  }
}

TEST_F(VideoTest, Layer2TransparentColourAndLineRange) {
  layer2_control = 0x02;
  std::fill_n(bank(8), 3 * BANK_SIZE, 0xE3);
  bank(8)[7] = 0x03;
  render_layer2_line(64);
  for (int x = 0; x < FRAME_WIDTH; ++x)
    EXPECT_EQ(frame_row(64)[x], x == 32 + 7 ? colour_palette[0x03] : UNTOUCHED) << "column " << x;
  std::fill_n(bank(8), 3 * BANK_SIZE, 0x00);
  for (int frame_line : {40, 63, 256, 279}) render_layer2_line(frame_line);
  EXPECT_TRUE(std::all_of(std::begin(frame_buffer), std::end(frame_buffer), [](uint32_t p) {
    return p == UNTOUCHED || p == colour_palette[0x03];
  }));
}

namespace {
// Pattern 0 with every byte naming its own position; byte 0xE3 is transparent.
void fill_numbered_pattern(uint8_t* p) {
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint8_t>(i);
}
// The pattern byte a pixel shows, or -1 when it was left alone; colour_palette
// gives every colour byte its own pixel.
int shown_byte(uint32_t pixel) {
  for (int v = 0; v < 256; ++v)
    if (colour_palette[v] == pixel) return v;
  return -1;
}
}  // namespace

TEST_F(VideoTest, SpriteTransforms) {
  // Pattern 1 numbered, its neighbours 0: a transform reading outside its own
  // pattern shows byte 0 twice.
  fill_numbered_pattern(pattern(1));
  sprite_layer_setup(0x01);
  // Pattern byte shown at pixel i of displayed row d.
  const struct { int code; int (*byte)(int d, int i); } cases[] = {
      {0, [](int d, int i) { return 16 * d + i; }},
      {1, [](int d, int i) { return 240 + d - 16 * i; }},
      {2, [](int d, int i) { return d + 16 * i; }},
      {3, [](int d, int i) { return 255 - 16 * d - i; }},
      {4, [](int d, int i) { return 16 * d + 15 - i; }},
      {5, [](int d, int i) { return 255 - d - 16 * i; }},  // mirrored about the anti-diagonal
      {6, [](int d, int i) { return 255 - 16 * d - i; }},
      {7, [](int d, int i) { return 15 - d + 16 * i; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    set_sprite(0, 100, 40, 1, c.code);
    std::multiset<int> shown;
    for (int d = 0; d < 16; ++d) {
      render_sprites_line(40 + 32 + d);
      const uint32_t* out = frame_row(40 + 32 + d) + 100;
      for (int i = 0; i < 16; ++i) {
        const int expected = c.byte(d, i);
        EXPECT_EQ(shown_byte(out[i]), expected == 0xE3 ? -1 : expected) << "row " << d << ", pixel " << i;
        shown.insert(shown_byte(out[i]));
      }
    }
    // Each byte of the sprite's own pattern shows exactly once (0xE3 as a gap).
    for (int v = 0; v < 256; ++v) EXPECT_EQ(shown.count(v == 0xE3 ? -1 : v), 1u) << "pattern byte " << v;
  }
}

TEST_F(VideoTest, SpriteClipWindowsLeftAndRight) {
  fill_numbered_pattern(pattern(1));
  const struct {
    int x, code, setup;   // setup: Next register 0x15 (bit 1: over the border)
    int first, last;      // columns drawn; first > last for none
  } cases[] = {
      {20, 0, 0x01, 32, 35},  {20, 4, 0x01, 32, 35},  {16, 0, 0x01, 1, 0},     {31, 1, 0x01, 32, 46},
      {280, 0, 0x01, 280, 287}, {287, 0, 0x01, 287, 287}, {288, 0, 0x01, 1, 0},
      {0, 0, 0x03, 0, 15},    {20, 0, 0x03, 20, 35},  {280, 0, 0x03, 280, 295}, {300, 7, 0x03, 300, 315},
      {303, 0, 0x03, 303, 318}, {304, 0, 0x03, 1, 0},  {511, 0, 0x03, 1, 0},
  };
  const int d = 3, frame_line = 40 + 32 + d;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "X " << c.x << ", code " << c.code << ", setup " << c.setup);
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    sprite_layer_setup(c.setup);
    set_sprite(5, c.x, 40, 1, c.code);
    render_sprites_line(frame_line);
    const uint32_t* out = frame_row(frame_line);
    for (int col = 0; col < FRAME_WIDTH; ++col) {
      uint32_t expected = UNTOUCHED;
      if (col >= c.first && col <= c.last) {
        const int i = col - c.x;
        const int byte = c.code == 0 ? 16 * d + i : c.code == 4 ? 16 * d + 15 - i : c.code == 1 ? 240 + d - 16 * i : 15 - d + 16 * i;
        expected = byte == 0xE3 ? UNTOUCHED : colour_palette[byte];
      }
      ASSERT_EQ(out[col], expected) << "column " << col;
    }
  }
}

TEST_F(VideoTest, SpritesOnlyBesideScreenLines) {
  fill_numbered_pattern(pattern(1));
  for (int setup : {0x01, 0x03}) {
    SCOPED_TRACE(setup);
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    sprite_layer_setup(setup);
    set_sprite(0, 100, 24, 1);   // rows 0-7 fall on the top border lines 56-63
    set_sprite(1, 140, 222, 1);  // rows 0-1 on screen lines 190-191, the rest below
    for (int frame_line = 40; frame_line < 280; ++frame_line) render_sprites_line(frame_line);
    for (int frame_line = 40; frame_line < 280; ++frame_line) {
      const uint32_t* out = frame_row(frame_line);
      const int d0 = frame_line - 56, d1 = frame_line - 254;
      const bool row0 = frame_line >= 64 && d0 < 16, row1 = frame_line <= 255 && d1 >= 0;
      EXPECT_EQ(out[100], row0 ? colour_palette[16 * d0] : UNTOUCHED) << "frame line " << frame_line;
      EXPECT_EQ(out[140], row1 ? colour_palette[16 * d1] : UNTOUCHED) << "frame line " << frame_line;
    }
  }
}

TEST_F(VideoTest, TwelveSpritesPerLine) {
  // Sprite n sits at column 32 + 16n; each case lists the sprites drawn.
  const struct {
    const char* name;
    int invisible, off_line, far_right;  // sprite numbers given that property, -1 for none
    int sprites;                         // sprites 0 .. sprites-1 are placed
    int drawn_from, drawn_to;
  } cases[] = {
      {"thirteen visible", -1, -1, -1, 13, 0, 11},
      {"an invisible sprite counts", 0, -1, -1, 13, 1, 11},
      {"a sprite past X 303 counts", -1, -1, 0, 13, 1, 11},
      {"a sprite off the line does not count", -1, 0, -1, 13, 1, 12},
      {"twelve", -1, -1, -1, 12, 0, 11},
  };
  fill_numbered_pattern(pattern(1));
  sprite_layer_setup(0x03);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    std::fill(std::begin(sprite_attributes), std::end(sprite_attributes), 0);
    for (int n = 0; n < c.sprites; ++n)
      set_sprite(n, n == c.far_right ? 0x130 : 32 + 16 * n, n == c.off_line ? 100 : 40, 1, 0, n != c.invisible);
    render_sprites_line(72);
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(frame_row(72)[32 + 16 * n], n >= c.drawn_from && n <= c.drawn_to ? colour_palette[0] : UNTOUCHED)
          << "sprite " << n;
  }
}

TEST_F(VideoTest, SpritesStackByNumberAndKeepTransparentPixels) {
  std::fill_n(pattern(2), 256, 0xE0);
  std::fill_n(pattern(3), 256, 0x1C);
  pattern(3)[5] = 0xE3;
  sprite_layer_setup(0x01);
  set_sprite(7, 100, 40, 3);
  set_sprite(2, 100, 40, 2);
  render_sprites_line(72);
  const uint32_t* out = frame_row(72) + 100;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], colour_palette[i == 5 ? 0xE0 : 0x1C]) << "pixel " << i;

  sprite_layer_setup(0x00);  // sprites hidden
  std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
  render_sprites_line(72);
  EXPECT_EQ(frame_row(72)[100], UNTOUCHED);
}
