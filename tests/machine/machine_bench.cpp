// Frames per second of the CPU and the frame scheduler alone: the video and sound
// calls are the least bodies of least_video_sound.cpp. The ROM sitting in BASIC
// and the busy program, on the 48K at 3.5 MHz and the Next at 28 MHz.
#include <benchmark/benchmark.h>

#include <string>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

// Boots the model and runs 300 frames, which takes the ROM through its start-up
// into BASIC's wait for a key.
bool start(benchmark::State& state, bool next, int speed, const char* snapshot) {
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
  if (snapshot && !load_snapshot(snapshot)) {
    state.SkipWithError("cannot load the busy program's snapshot");
    return false;
  }
  for (int i = 0; i < 300; ++i) {
    run_frame();
    take_frame_samples(nullptr);
  }
  return true;
}

void run_frames(benchmark::State& state, bool next, int speed, const char* snapshot) {
  if (!start(state, next, speed, snapshot)) return;
  double tstates = 0;
  for (auto _ : state) {
    run_frame();
    take_frame_samples(nullptr);
    tstates += frame_length;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MHz"] = benchmark::Counter(tstates / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(run_frames, basic_48, false, 1, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, basic_next28, true, 8, nullptr)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, busy_48, false, 1, BUSY_SNA)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(run_frames, busy_next28, true, 8, BUSY_SNA)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
