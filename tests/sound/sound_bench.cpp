// One frame's sound work with all three voices sounding: 624 ticks and the mix.
#include <benchmark/benchmark.h>
#include "sound/sound_internal.h"

namespace {

// Argument: the master volume; 0 stands for a machine whose program never
// touches the sound chip (the voices are skipped, only the beeper is sampled).
void BM_SoundFrame(benchmark::State& state) {
  audio_prepare();
  sid_register_write(SID_VOLUME, static_cast<int>(state.range(0)));
  // Triangle, pulse and noise at different pitches, slow attack so the
  // envelopes keep moving for the first frames, then sustain.
  const int voice_setup[3][5] = {{0x1234, 0x800, 0x11, 0x20, 0xA4},
                                 {0x2345, 0x400, 0x41, 0x31, 0xC4},
                                 {0x0456, 0x000, 0x81, 0x42, 0x84}};
  for (int v = 0; v < 3; v++) {
    const int* s = voice_setup[v];
    sid_register_write(7 * v + SID_FREQ_LO, s[0] & 0xFF);
    sid_register_write(7 * v + SID_FREQ_HI, s[0] >> 8);
    sid_register_write(7 * v + SID_PW_LO, s[1] & 0xFF);
    sid_register_write(7 * v + SID_PW_HI, s[1] >> 8);
    sid_register_write(7 * v + SID_ATTACK_DECAY, s[3]);
    sid_register_write(7 * v + SID_SUSTAIN_RELEASE, s[4]);
    sid_register_write(7 * v + SID_CONTROL, s[2]);
  }
  int16_t out[SAMPLES_PER_FRAME];
  int frame = 0;
  for (auto _ : state) {
    beeper_level = frame++ & 1 ? 0xFF : 0;
    for (int k = 0; k < SAMPLES_PER_FRAME; k++) sound_tick();
    take_frame_samples(out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundFrame)->Arg(15)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
