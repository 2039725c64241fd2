// render_scanline: border, the cleared screen area and the stacking of layers.
#include <vector>

#include "video_fixture.h"

TEST_F(VideoTest, BorderLines) {
  const struct { int line, row; bool drawn; } cases[] = {
      {0, 0, false}, {38, 0, false}, {39, 0, true}, {62, 23, true},
      {255, 216, true}, {278, 239, true}, {279, 239, false}, {311, 239, false},
  };
  for (const auto& c : cases) {
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    border_colour = 2;
    render_scanline(c.line);
    const uint32_t* row = frame_buffer + c.row * FRAME_WIDTH;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      ASSERT_EQ(row[x], c.drawn ? ula_palette[2] : UNTOUCHED) << "line " << c.line << ", column " << x;
    }
    if (!c.drawn) {
      EXPECT_TRUE(std::all_of(std::begin(frame_buffer), std::end(frame_buffer), [](uint32_t p) { return p == UNTOUCHED; }))
          << "line " << c.line;
    }
  }
}

TEST_F(VideoTest, ScreenLineBetweenSideBorders) {
  // Every layer transparent: bright black paper, Layer 2 and sprites of 0xE3.
  std::fill_n(bank(5) + 0x1800, 768, 0x40);
  layer2_control = 0x02;
  std::fill_n(bank(8), 3 * BANK_SIZE, 0xE3);
  std::fill_n(pattern(0), 256, 0xE3);
  sprite_layer_setup(0x03);
  set_sprite(0, 20, 40, 0);
  for (int colour = 0; colour < 8; ++colour) {
    border_colour = colour;
    render_scanline(63 + 10 + colour);
    const uint32_t* row = frame_row(64 + 10 + colour);
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      ASSERT_EQ(row[x], x < 32 || x >= 288 ? ula_palette[colour] : 0u) << "border " << colour << ", column " << x;
    }
  }
}

TEST_F(VideoTest, SpritesCoverTheSideBorders) {
  std::fill_n(pattern(0), 256, 0xE0);
  border_colour = 1;
  sprite_layer_setup(0x03);
  set_sprite(0, 300, 40, 0);
  set_sprite(1, 4, 40, 0);
  render_scanline(71);
  const uint32_t* row = frame_row(72);
  EXPECT_EQ(row[3], ula_palette[1]);
  for (int x : {4, 19, 300, 315}) EXPECT_EQ(row[x], colour_palette[0xE0]) << "column " << x;
  EXPECT_EQ(row[316], ula_palette[1]);
}

TEST_F(VideoTest, LayerOrders) {
  // At screen pixel (0, 0): ULA ink bright blue, Layer 2 green, a sprite red,
  // each either opaque or transparent there.
  enum { U, L, S };
  const int stacks[8][3] = {{U, L, S}, {U, S, L}, {L, U, S}, {S, U, L}, {L, S, U}, {S, L, U}, {U, L, S}, {U, L, S}};
  const uint32_t colours[3] = {ula_palette[9], colour_palette[0x1C], colour_palette[0xE0]};
  bank(5)[0x1800] = 0x41;  // BRIGHT blue ink on bright black (transparent) paper
  layer2_control = 0x02;
  for (int order = 0; order < 8; ++order) {
    for (int opaque = 0; opaque < 8; ++opaque) {
      bank(5)[0] = opaque & 1 << U ? 0x80 : 0x00;
      bank(8)[0] = opaque & 1 << L ? 0x1C : 0xE3;
      pattern(0)[0] = opaque & 1 << S ? 0xE0 : 0xE3;
      sprite_layer_setup(order << 2 | 0x01);
      set_sprite(0, 32, 32, 0);
      render_scanline(63);
      uint32_t expected = 0;
      for (int layer : stacks[order])
        if (opaque & 1 << layer) expected = colours[layer];
      EXPECT_EQ(frame_row(64)[32], expected) << "order " << order << ", opaque layers " << opaque;
    }
  }
}

TEST_F(VideoTest, KeptRowsMatchFreshlyDrawnOnes) {
  // Rows whose inputs did not change are left as they are; after each change a
  // frame must look exactly as if drawn from scratch.
  for (int i = 0; i < 0x1800; ++i) bank(5)[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (int i = 0; i < 768; ++i) bank(5)[0x1800 + i] = static_cast<uint8_t>(i * 13);
  bank(5)[0x1A05] = 0x38;
  std::fill_n(bank(8), 3 * BANK_SIZE, 0x1C);
  std::fill_n(pattern(0), 256, 0xE0);
  set_sprite(0, 10, 100, 0);
  border_colour = 3;
  flash_counter = 0;
  const struct { const char* name; void (*change)(); } steps[] = {
      {"nothing", [] {}},
      {"bitmap byte", [] { bank(5)[0x0123] ^= 0x10; }},
      {"attribute byte", [] { bank(5)[0x1A05] = 0x07; }},
      {"FLASH phase", [] { flash_counter = 16; }},
      {"transparent index", [] { ula_transparent_index = 0; }},
      {"border", [] { border_colour = 5; }},
      {"Layer 2 shown", [] { layer2_control = 0x02; }},
      {"Layer 2 hidden", [] { layer2_control = 0x00; }},
      {"sprites shown over the border", [] { sprite_layer_setup(0x03); }},
      {"sprites hidden", [] { sprite_layer_setup(0x00); }},
      {"ULA above Layer 2", [] { layer2_control = 0x02; sprite_layer_setup(2 << 2); }},
      {"ULA at the bottom again", [] { layer2_control = 0x00; sprite_layer_setup(0x00); }},
      // A new FLASH phase redraws only the rows with FLASH attributes.
      {"FLASH in one row only", [] {
         for (int i = 0; i < 768; ++i) bank(5)[0x1800 + i] &= 0x7F;
         bank(5)[0x1A05] = 0x87;
       }},
      {"FLASH phase, one row flashing", [] { flash_counter = 0; }},
      {"FLASH phase back", [] { flash_counter = 16; }},
      {"a bitmap byte in a kept row's third group of cells", [] { bank(5)[0x0530] ^= 0xFF; }},
      {"FLASH in a row that had none", [] { bank(5)[0x1900 + 20] |= 0x80; }},
      {"FLASH phase with both rows flashing", [] { flash_counter = 0; }},
      {"palettes rebuilt for another surface", [] { memory_surface_setup(0xF800, 0x7E0, 0x1F); build_palettes(); }},
  };
  std::vector<uint32_t> kept(std::size(frame_buffer));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    for (int line = 0; line < 312; ++line) render_scanline(line);
    std::copy(std::begin(frame_buffer), std::end(frame_buffer), kept.begin());
    forget_drawn_rows();
    std::fill(std::begin(frame_buffer), std::end(frame_buffer), UNTOUCHED);
    for (int line = 0; line < 312; ++line) render_scanline(line);
    for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; ++i)
      ASSERT_EQ(kept[i], frame_buffer[i]) << "column " << i % FRAME_WIDTH << ", row " << i / FRAME_WIDTH;
  }
  memory_surface_setup();
}

TEST_F(VideoTest, CompositorMatchesLayersDrawnOneByOne) {
  // The compositor's short cuts (the ULA standing in for the clearing, cells
  // left out under opaque Layer 2) must give what stacking the renderers over a
  // cleared row gives.
  for (int i = 0; i < 0x1800; ++i) bank(5)[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (int i = 0; i < 768; ++i) bank(5)[0x1800 + i] = static_cast<uint8_t>(i * 13);
  for (int i = 0; i < 3 * BANK_SIZE; ++i) {
    const int x = i & 255;
    bank(8)[i] = (x / 12) % 3 == 0 || i % 29 == 0 ? 0xE3 : static_cast<uint8_t>(i * 5);
  }
  for (int i = 0; i < 256; ++i) pattern(0)[i] = i % 5 == 0 ? 0xE3 : static_cast<uint8_t>(i);
  for (int n = 0; n < 20; ++n) set_sprite(n, 10 + 14 * n, 30 + 9 * n, 0, n % 8);
  layer2_control = 0x02;
  border_colour = 6;
  flash_counter = 20;
  for (int order = 0; order < 8; ++order) {
    for (int scroll : {0, 3, 128}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", scroll " << scroll);
      sprite_layer_setup(order << 2 | 0x03);
      layer2_scroll_x = scroll, layer2_scroll_y = scroll;
      for (int line = 0; line < 312; ++line) render_scanline(line);
      for (int line = 63; line < 255; ++line) {
        uint32_t* row = frame_row(line + 1);
        const std::vector<uint32_t> composed(row, row + FRAME_WIDTH);
        std::fill(row + 32, row + 288, 0u);
        const int stacks[8][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {0, 1, 2}};
        for (int layer : stacks[order]) {
          if (layer == 0) render_ula_line(line);
          if (layer == 1) render_layer2_line(line + 1);
          if (layer == 2) render_sprites_line(line + 1);
        }
        for (int x = 32; x < 288; ++x) ASSERT_EQ(composed[x], row[x]) << "line " << line << ", column " << x;
      }
    }
  }
}
