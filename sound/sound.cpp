// The per-sample tick, the frame mixer and the hand-over of each frame's samples.
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include "machine/machine.h"
#include "sound/ay.h"
#include "sound/sound_internal.h"

std::atomic<int> audio_running{1};

void stop_sound() { audio_running.store(0, std::memory_order_relaxed); }
int frame_sample_count;
int (*ear_signal)() = tape_ear;
uint8_t sid_memory[65536];
// Until the first frame is ticked or audio_prepare runs, the DACs' samples are
// not yet their levels' sum.
uint8_t moving_sources = MOVING_DACS;
uint8_t beeper_samples[SAMPLES_PER_FRAME];
int16_t mix_output[SAMPLES_PER_FRAME];

void audio_prepare() {
  std::memset(beeper_samples, 0, sizeof beeper_samples);
  voices_init();
  ay_prepare();
  dacs_prepare();
}

namespace {
// The sources other than the beeper, out of line: the voices and the DACs while
// they move, and the AY's start and end of a frame.
[[gnu::noinline]] void tick_other_sources(int i) {
  voices_tick(i);
  dacs_tick(i);
  ay_frame_tick(i);
}
}  // namespace

void sound_tick() {
  // A frame never holds more than 624 samples: a HALT after a line's mid-line
  // sample would otherwise give that line a third.
  if (!audio_running.load(std::memory_order_relaxed) || frame_sample_count >= SAMPLES_PER_FRAME)
    return;
  // The speaker's sample is the inverse of the ULA's bit 4; the tape's signal
  // reaches the same pin, so a playing tape is heard. The machine's own tape is
  // called directly, where the compiler can see into it.
  const bool ear = ear_signal == tape_ear ? tape_ear() : ear_signal && ear_signal();
  const int i = frame_sample_count;
  beeper_samples[i] = static_cast<uint8_t>((beeper_level ? 0 : 255) ^ (ear ? 255 : 0));
  frame_sample_count = i + 1;
  // Last, with nothing left to do after it, so that the usual tick saves no registers.
  if (moving_sources || i == 0 || i == SAMPLES_PER_FRAME - 1) [[unlikely]]
    tick_other_sources(i);
}

void sound_finish_frame() {
  while (frame_sample_count < SAMPLES_PER_FRAME && audio_running.load(std::memory_order_relaxed)) sound_tick();
}

void sid_register_write(int reg, int value) {
  reg &= 0xFF;
  sid_memory[SID_BASE + reg] = static_cast<uint8_t>(value);
  if (reg <= 20) voice_register_write(reg / 7);
  if (reg == SID_VOLUME && (value & 15)) voice_steadiness.changed();
}

namespace {

// Loudness at full swing, in half the beeper's: a SID voice as loud as the
// beeper, an AY channel half as loud (a chip's three 1.5 times), each DAC half.
constexpr int BEEPER_WEIGHT = 2, VOICE_WEIGHT = 2, AY_CHIP_WEIGHT = 3, DAC_WEIGHT = 1;
// The beeper's swing when it is the only source, as it always was: 13056.
constexpr int HALF_BEEPER_SWING = 6528;
constexpr int FULL_SWING = 65534;  // the whole 16-bit range, less one for rounding

struct mix_gains {
  int64_t beeper, voice, ay, dac;  // 16.16 per unit of each source's sample
  int64_t centre;                  // half the sum at full swing, 16.16
};

// The sources this machine has, each weighed; the gains shrink together when
// their swings added up would pass the 16-bit range, and the sum is centred on
// it. A source this machine lacks is left out, so the ones it has keep their level.
mix_gains gains_for_this_machine() {
  const bool sid = model_next || (model_128k && sound_chips == SOUND_CHIPS_SID);
  const int ays = ay_chip_count();
  const int dacs = model_next ? DAC_COUNT : 0;
  const int weights = BEEPER_WEIGHT + (sid ? VOICE_COUNT * VOICE_WEIGHT : 0) +
                      ays * AY_CHIP_WEIGHT + dacs * DAC_WEIGHT;
  const int64_t half = std::min<int64_t>(HALF_BEEPER_SWING, FULL_SWING / weights);
  mix_gains g;
  g.beeper = half * BEEPER_WEIGHT * 65536 / 255;
  g.voice = sid ? half * VOICE_WEIGHT * 65536 / 255 : 0;
  g.ay = half * AY_CHIP_WEIGHT * 65536 / AY_CHIP_MAX;
  g.dac = dacs ? half * DAC_WEIGHT * 65536 / 255 : 0;
  g.centre = (255 * g.beeper + VOICE_COUNT * 255 * g.voice + ays * AY_CHIP_MAX * g.ay +
              DAC_COUNT * 255 * g.dac) / 2;
  return g;
}

// A source that moves during the frame: its samples and its gain.
struct mix_source {
  const uint8_t* bytes;   // the beeper's and the voices' samples, or null
  const uint16_t* words;  // the AYs' and the DACs'
  int64_t gain;
};

template <typename T>
bool all_equal(const T* samples) {
  // The differing bits gathered with no early exit, so that the compiler can
  // compare many samples at a time.
  T differs = 0;
  for (int i = 1; i < SAMPLES_PER_FRAME; i++) differs |= static_cast<T>(samples[i] ^ samples[0]);
  return differs == 0;
}

// sum_i = start + the moving sources' samples times their gains, and the output
// high + sum_i / 65536. Acc is uint32_t where no sum can pass 2^32, which lets
// the compiler work on several samples at a time; otherwise int64_t.
template <typename Acc>
void mix_moving(const mix_source* sources, int count, Acc start, int64_t high) {
  Acc sum[SAMPLES_PER_FRAME];
  std::fill(sum, sum + SAMPLES_PER_FRAME, start);
  for (int k = 0; k < count; k++) {
    const Acc gain = static_cast<Acc>(sources[k].gain);
    if (const uint8_t* p = sources[k].bytes)
      for (int i = 0; i < SAMPLES_PER_FRAME; i++) sum[i] += static_cast<Acc>(p[i]) * gain;
    else
      for (int i = 0; i < SAMPLES_PER_FRAME; i++) sum[i] += static_cast<Acc>(sources[k].words[i]) * gain;
  }
  // With 32-bit sums high is within +-65536 and the sum's top half at most 65535,
  // so that the output is worked out in 32 bits too.
  using Out = std::conditional_t<std::is_same_v<Acc, uint32_t>, int32_t, int64_t>;
  for (int i = 0; i < SAMPLES_PER_FRAME; i++)
    mix_output[i] = static_cast<int16_t>(
        std::clamp<Out>(static_cast<Out>(high) + static_cast<Out>(sum[i] >> 16), -32768, 32767));
}

}  // namespace

// Each sample is the sum over the sources of sample x gain, less the centre,
// shifted down 16 bits. A source that holds one value all frame (the beeper of a
// program that makes no sound, an AY at rest, the voices and DACs of a machine
// that has them but does not use them) is added once into a constant, and a
// frame where every source holds still is one value, worked out once.
void mix_frame() {
  const mix_gains g = gains_for_this_machine();
  const int ays = ay_chip_count();
  int64_t constant = -g.centre;
  mix_source moving[1 + VOICE_COUNT + AY_MAX_CHIPS + 1];
  int count = 0;
  // The largest sum the moving sources can make, from their types' ranges.
  uint64_t largest = 0;
  const auto add = [&](const auto* p, int64_t gain) {
    if (all_equal(p)) {
      constant += p[0] * gain;
      return;
    }
    using T = std::remove_cvref_t<decltype(*p)>;
    if constexpr (std::is_same_v<T, uint8_t>) moving[count++] = {p, nullptr, gain};
    else moving[count++] = {nullptr, p, gain};
    largest += std::numeric_limits<T>::max() * static_cast<uint64_t>(gain);
  };
  add(beeper_samples, g.beeper);
  if (g.dac) add(dac_samples, g.dac);
  if (g.voice)
    for (int v = 0; v < VOICE_COUNT; v++) add(&voice_samples[v * SAMPLES_PER_FRAME], g.voice);
  for (int chip = 0; chip < ays; chip++) add(ay_samples[chip], g.ay);

  // Within the range by construction; the clamp only catches rounding.
  if (count == 0) {
    std::fill(mix_output, mix_output + SAMPLES_PER_FRAME,
              static_cast<int16_t>(std::clamp<int64_t>(constant >> 16, -32768, 32767)));
    return;
  }
  // The constant split into whole 65536ths and the rest (0-65535), which the
  // moving sources' sum starts from: the same quotient.
  const int64_t high = constant >> 16;
  const uint32_t low = static_cast<uint32_t>(constant & 0xFFFF);
  if (largest + low <= UINT32_MAX) mix_moving<uint32_t>(moving, count, low, high);
  else mix_moving<int64_t>(moving, count, constant, 0);
}

void take_frame_samples(int16_t* out) {
  mix_frame();
  if (out) std::memcpy(out, mix_output, sizeof mix_output);
  frame_sample_count = 0;
}
