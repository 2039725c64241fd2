#include <gtest/gtest.h>

#include "video/display_surface.h"
#include "video/memory_surface.h"
#include "video/video.h"

TEST(Palettes, UlaColoursOnTheUsualSurface) {
  memory_surface_setup();
  build_palettes();
  const uint32_t expected[16] = {0x000000, 0x0000A0, 0xA00000, 0xA000A0, 0x00A000, 0x00A0A0, 0xA0A000, 0xA0A0A0,
                                 0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ula_palette[i], expected[i]) << "ULA colour " << i;
}

TEST(Palettes, ColourBytesAreAlwaysOpaqueRrggbb) {
  // A surface with another layout must not change the colour palette.
  for (uint32_t red_mask : {0xFF0000u, 0xF800u}) {
    memory_surface_setup(red_mask, red_mask == 0xFF0000u ? 0xFF00u : 0x7E0u, red_mask == 0xFF0000u ? 0xFFu : 0x1Fu);
    build_palettes();
    const struct { int v; uint32_t pixel; } cases[] = {
        {0xE3, 0xFFFF00FF}, {0x00, 0xFF000000}, {0xFF, 0xFFFFFFFF}, {0x1C, 0xFF00FF00},
        {0x49, 0xFF494955}, {0x2D, 0xFF246D55}, {0xD2, 0xFFDB92AA}, {0x01, 0xFF000055},
    };
    for (const auto& c : cases) EXPECT_EQ(colour_palette[c.v], c.pixel) << std::hex << "colour byte " << c.v;
  }
}

TEST(Palettes, ChannelFormatsFromPixelMasks) {
  const struct { uint32_t pixel_mask; int top; uint32_t mask; int shift; } cases[] = {
      {0xFF0000, 24, 0xFF0000, 0}, {0xFF00, 16, 0xFF00, 0}, {0xFF, 8, 0xFF, 0},      // 8-8-8
      {0xF800, 24, 0xF80000, 8},   {0x7E0, 16, 0xFC00, 5},  {0x1F, 8, 0xF8, 3},      // 5-6-5
      {0xFF000000, 24, 0xFF0000, -8},                                                // above its place
      {0x3FF00000, 24, 0xFF0000, -6},                                                // 10 bits: top 8 kept
      {0, 8, 0, 0},
  };
  for (const auto& c : cases) {
    const ChannelFormat f = channel_format(c.pixel_mask, c.top);
    EXPECT_EQ(f.mask, c.mask) << std::hex << c.pixel_mask;
    EXPECT_EQ(f.shift, c.shift) << std::hex << c.pixel_mask;
  }
}

TEST(Palettes, UlaColoursFollowTheSurfaceLayout) {
  memory_surface_setup(0xF800, 0x7E0, 0x1F);
  EXPECT_EQ(display_surface.red_mask, 0xF80000u);
  EXPECT_EQ(display_surface.green_shift, 5);
  build_palettes();
  EXPECT_EQ(ula_palette[7], 0xA514u);
  EXPECT_EQ(ula_palette[15], 0xFFFFu);
  EXPECT_EQ(ula_palette[10], 0xF800u);

  memory_surface_setup(0xFF000000, 0xFF0000, 0xFF00);  // RGBA order: channels move up
  build_palettes();
  EXPECT_EQ(ula_palette[7], 0xA0A0A000u);
  EXPECT_EQ(ula_palette[9], 0x0000FF00u);
  memory_surface_setup();
}
