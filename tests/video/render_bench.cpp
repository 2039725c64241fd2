// Rendering alone: render_scanline over the 312 lines of a frame, and the x3 copy.
// frames_per_second is frames rendered per second of this work alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "machine/machine.h"
#include "video/memory_surface.h"
#include "video/video.h"

namespace {
void prepare(bool next) {
  memory_surface_setup();
  build_palettes();
  // A busy screen: most cells carry ink and paper, a few are empty or flash.
  uint32_t seed = 12345;
  auto random_byte = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  uint8_t* screen = ram + 5 * BANK_SIZE;
  for (int i = 0; i < 0x1800; ++i) screen[i] = i % 7 == 0 ? 0 : random_byte();
  for (int i = 0x1800; i < 0x1B00; ++i) screen[i] = random_byte();
  flash_counter = 20;
  border_colour = 3;
  ula_transparent_index = 8;
  layer2_control = 0;
  std::fill(std::begin(sprite_attributes), std::end(sprite_attributes), 0);
  sprite_layer_setup(0);
  if (!next) return;

  layer2_control = 0x02;
  layer2_bank = 8, layer2_offset = 8 * BANK_SIZE;
  layer2_scroll_x = 17, layer2_scroll_y = 5;
  // A picture with a transparent window in every row, and stray transparent dots.
  for (int i = 0; i < 3 * BANK_SIZE; ++i) {
    const int x = i & 255;
    ram[layer2_offset + i] = (x >= 96 && x < 160) || i % 61 == 0 ? 0xE3 : random_byte();
  }
  uint8_t* patterns = ram + 255 * BANK_SIZE;
  // Patterns are round shapes: transparent outside a circle, many colours inside.
  for (int i = 0; i < BANK_SIZE; ++i) {
    const int r = (i >> 4) & 15, c = i & 15, dr = 2 * r - 15, dc = 2 * c - 15;
    patterns[i] = dr * dr + dc * dc > 15 * 15 ? 0xE3 : random_byte();
  }
  // All 64 visible, eight to a band of lines, spread over the screen and borders.
  sprite_layer_setup(0x03);  // the reset order: ULA, Layer 2, sprites
  for (int n = 0; n < 64; ++n) {
    const int x = 8 + 38 * (n % 8), y = 34 + 24 * (n / 8);
    uint8_t* a = sprite_attributes + 4 * n;
    a[0] = static_cast<uint8_t>(x), a[1] = static_cast<uint8_t>(y);
    a[2] = static_cast<uint8_t>((x >> 8) | (n % 8) << 1);
    a[3] = static_cast<uint8_t>(0x80 | n);
  }
}

// `changing`: every attribute byte changes before each frame, so no screen row
// can be kept from the frame before.
void render_frame(benchmark::State& state, bool next, bool changing) {
  prepare(next);
  uint8_t* attributes = ram + 5 * BANK_SIZE + 0x1800;
  for (auto _ : state) {
    if (changing)
      for (int i = 0; i < 768; ++i) attributes[i] = static_cast<uint8_t>(attributes[i] + 1);
    for (int line = 0; line < 312; ++line) render_scanline(line);
    benchmark::DoNotOptimize(frame_buffer[24 * FRAME_WIDTH + 100]);
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Render48K(benchmark::State& state) { render_frame(state, false, true); }
void BM_Render48KStaticScreen(benchmark::State& state) { render_frame(state, false, false); }
void BM_RenderNextLayer2And64Sprites(benchmark::State& state) { render_frame(state, true, true); }

void BM_CopyFrameToSurface(benchmark::State& state) {
  prepare(false);
  for (int line = 0; line < 312; ++line) render_scanline(line);
  for (auto _ : state) {
    copy_frame_to_surface();
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(BM_Render48K);
BENCHMARK(BM_Render48KStaticScreen);
BENCHMARK(BM_RenderNextLayer2And64Sprites);
BENCHMARK(BM_CopyFrameToSurface);
BENCHMARK_MAIN();
