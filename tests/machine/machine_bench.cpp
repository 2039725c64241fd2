// Frames per second of the CPU and the frame scheduler alone: the video and sound
// calls are the least bodies of least_video_sound.cpp. The ROM sitting in BASIC
// and the benchmark programs, on the 48K at 3.5 MHz and the Next at 28 MHz; the
// fire effect also with a breakpoint set where it never goes, which must cost
// little.
#include <benchmark/benchmark.h>

#include <string>

#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

// Boots the model and runs 300 frames, which takes the ROM through its start-up
// into BASIC's wait for a key.
bool start(benchmark::State& state, bool next, int speed, const char* program) {
  model_128k = 0;
  model_next = next;
  mmc_enabled = next;
  std::string error;
  if (!load_rom_images("", error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  machine_power_on();
  set_machine_timing(speed);
  audio_prepare();
  if (program && !load_snapshot(std::string(BENCH_SNA_DIR) + program + ".sna")) {
    state.SkipWithError("cannot load the program's snapshot");
    return false;
  }
  for (int i = 0; i < 300; ++i) {
    run_frame();
    take_frame_samples(nullptr);
  }
  return true;
}

void run_frames(benchmark::State& state, bool next, int speed, const char* program,
                bool breakpoint = false) {
  clear_breakpoints();
  if (!start(state, next, speed, program)) return;
  if (breakpoint) set_breakpoint(0xFFF0, true);
  double tstates = 0;
  for (auto _ : state) {
    run_frame();
    take_frame_samples(nullptr);
    tstates += frame_length;
  }
  clear_breakpoints();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MHz"] = benchmark::Counter(tstates / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(run_frames, fire_48, false, 1, "fire")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, fire_48_breakpoint, false, 1, "fire", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, keyboard_48, false, 1, "keyboard")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, ldir_48, false, 1, "ldir")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, next28_sprites, true, 8, "next_sprites")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, basic_48, false, 1, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, basic_next28, true, 8, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, busy_48, false, 1, "busy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, busy_48_breakpoint, false, 1, "busy", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, busy_next28, true, 8, "busy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, next_speed_register, true, 1, "speed_register")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
