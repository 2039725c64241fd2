// Drawing the debugger screen, which is redrawn every frame while the machine is
// stopped: with 5,000 labels loaded and shown, each listing line and word
// operand searches the whole label store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "video/display_surface.h"
#include "video/memory_surface.h"
#include "video/video.h"

namespace {
void setup(bool labels) {
  std::string error;
  if (!load_rom_images("", error)) std::fprintf(stderr, "%s\n", error.c_str());
  memory_surface_setup();
  build_palettes();
  machine_power_on();
  label_store_init();
  std::string map;
  for (int i = 0; i < 5000; i++) {
    char line[48];
    // Spread over the whole address space, none on the listing's addresses or
    // operands, so every search visits every record.
    std::snprintf(line, sizeof line, "%04X label_%d\n", ((i * 13 + 1) & 0xFFFF) | 1, i);
    map += line;
  }
  load_map_data(map.data(), map.size());
  show_labels = labels;
  set_pc(0x0000);  // the ROM's code: plenty of word operands
  enter_debugger();
}

void BM_DrawDebugger(benchmark::State& state) {
  setup(state.range(0) != 0);
  for (auto _ : state) {
    if (display_surface.lock_surface() != 0) break;
    draw_debugger();
    display_surface.unlock_surface();
  }
  leave_debugger();
}
BENCHMARK(BM_DrawDebugger)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
