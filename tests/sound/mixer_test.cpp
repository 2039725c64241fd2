// The per-sample tick's beeper and bookkeeping, and the frame mixer.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include "sound/ay.h"
#include "sound_fixture.h"

namespace {

class Mixer : public SoundTest {};

TEST_F(Mixer, BeeperSampleIsTheInverseOfTheLevel) {
  beeper_level = 0xFF;
  sound_tick();
  beeper_level = 0;
  sound_tick();
  EXPECT_EQ(beeper_samples[0], 0);
  EXPECT_EQ(beeper_samples[1], 255);
  EXPECT_EQ(frame_sample_count, 2);
}

TEST_F(Mixer, TickDoesNothingWhenStoppedOrTheFrameIsFull) {
  sid_write(SID_VOLUME, 15);
  play(0, 4389, 0x41);
  audio_running = 0;
  sound_tick();
  EXPECT_EQ(frame_sample_count, 0);
  EXPECT_EQ(sid.voices[0].position, 0u);
  EXPECT_EQ(beeper_samples[0], 0) << "cleared by audio_prepare";

  audio_running = 1;
  for (int k = 0; k < SAMPLES_PER_FRAME + 5; k++) sound_tick();
  EXPECT_EQ(frame_sample_count, SAMPLES_PER_FRAME);
  EXPECT_EQ(sid.voices[0].position, static_cast<uint32_t>(SAMPLES_PER_FRAME % PULSE_LENGTH) << 16)
      << "ticks past the frame's end are skipped";
}

// Every sample of the last mix, which must all be equal.
int steady_mix() {
  for (int i = 1; i < SAMPLES_PER_FRAME; i++) EXPECT_EQ(mix_output[i], mix_output[0]) << "sample " << i;
  return mix_output[0];
}

// Every source at one value: the beeper and voices 0-255, the AY chips 0 to
// AY_CHIP_MAX, the four DACs' sum 0-1020.
void fill_sources(int beeper, int voice, int ay, int dacs) {
  std::memset(beeper_samples, beeper, sizeof beeper_samples);
  std::memset(voice_samples, voice, sizeof voice_samples);
  for (auto& chip : ay_samples) std::fill(chip, chip + SAMPLES_PER_FRAME, ay);
  std::fill(dac_samples, dac_samples + SAMPLES_PER_FRAME, dacs);
}

struct ModelCase {
  const char* name;
  int next, zx128;
  int half;  // half the beeper's swing: each source's loudness is counted in these
  bool voices;
  int ays;
};

// The beeper keeps its old swing of 13056 where it and one AY fit; on the Next the
// beeper, three voices, three AYs and four DACs share the range, full-scale at once.
constexpr ModelCase model_cases[] = {
    {"48K", 0, 0, 6528, false, 0},
    {"128K", 0, 1, 6528, false, 1},
    {"Next", 1, 0, 65534 / 21, true, 3},
};

TEST_F(Mixer, SourcesSwingByTheirWeightsAndSilenceIsSteady) {
  for (const ModelCase& m : model_cases) {
    model_next = m.next;
    model_128k = m.zx128;
    fill_sources(255, 0, 0, 4 * 0x80);  // silent: beeper bit low, voices off, DACs mid
    mix_frame();
    const int silent = steady_mix();
    struct Swing { const char* source; int beeper, voice, ay, dacs, expected; };
    const Swing swings[] = {
        {"beeper", 0, 0, 0, 4 * 0x80, -2 * m.half},
        {"voices", 255, 255, 0, 4 * 0x80, m.voices ? 3 * 2 * m.half : 0},
        {"AYs at full", 255, 0, AY_CHIP_MAX, 4 * 0x80, m.ays * 3 * m.half},
        {"DACs at 0xFF", 255, 0, 0, 4 * 0xFF, m.next ? 4 * m.half * 127 / 255 : 0},
    };
    for (const Swing& w : swings) {
      fill_sources(w.beeper, w.voice, w.ay, w.dacs);
      mix_frame();
      EXPECT_NEAR(steady_mix() - silent, w.expected, 3) << m.name << ", " << w.source;
    }
    // Every source at its extreme at once stays inside the 16-bit range, centred on it.
    fill_sources(255, 255, AY_CHIP_MAX, 4 * 0xFF);
    mix_frame();
    const int loudest = steady_mix();
    fill_sources(0, 0, 0, 0);
    mix_frame();
    const int quietest = steady_mix();
    EXPECT_LE(loudest, 32767) << m.name;
    EXPECT_GE(quietest, -32768) << m.name;
    EXPECT_NEAR(loudest + quietest, 0, 2) << m.name;
    if (m.next) {
      EXPECT_GT(loudest - quietest, 65500) << "the Next's sources use the whole range";
    }
  }
}

TEST_F(Mixer, EachSourceMixesIntoItsOwnSample) {
  model_next = 1;
  fill_sources(255, 0, 0, 4 * 0x80);
  mix_frame();
  const int silent = mix_output[0];
  const int half = 65534 / 21;
  for (int v = 0; v < 3; v++) voice_samples[v * SAMPLES_PER_FRAME + 10 * (v + 1)] = 255;
  beeper_samples[40] = 0;
  ay_samples[2][50] = AY_CHIP_MAX;
  dac_samples[60] = 2 * 0x80 + 2 * 0xFF;  // A and D at 0xFF
  mix_frame();
  for (int i = 0; i < SAMPLES_PER_FRAME; i++) {
    const int expected = i == 10 || i == 20 || i == 30 ? 2 * half
                         : i == 40                     ? -2 * half
                         : i == 50                     ? 3 * half
                         : i == 60                     ? 2 * half * 127 / 255
                                                       : 0;
    ASSERT_NEAR(mix_output[i] - silent, expected, 2) << "sample " << i;
  }
}

// The DACs' samples follow their levels from the first tick after a write, also
// after frames in which they held still.
TEST_F(Mixer, DacSamplesChangeAtTheTickAfterAWrite) {
  model_next = 1;
  const auto frame_ticks = [](int n) {
    for (int k = 0; k < n; k++) sound_tick();
  };
  for (int frame = 0; frame < 2; frame++, frame_sample_count = 0) frame_ticks(SAMPLES_PER_FRAME);
  frame_ticks(100);
  dac_write_mono(0xF0);
  frame_ticks(SAMPLES_PER_FRAME - 100);
  for (int i = 0; i < SAMPLES_PER_FRAME; i++)
    ASSERT_EQ(dac_samples[i], i < 100 ? 4 * 0x80 : 2 * 0x80 + 2 * 0xF0) << "sample " << i;
  frame_sample_count = 0;
  frame_ticks(SAMPLES_PER_FRAME);
  frame_sample_count = 0;
  frame_ticks(300);
  sound_reset();
  frame_ticks(SAMPLES_PER_FRAME - 300);
  for (int i = 0; i < SAMPLES_PER_FRAME; i++)
    ASSERT_EQ(dac_samples[i], i < 300 ? 2 * 0x80 + 2 * 0xF0 : 4 * 0x80) << "sample " << i;
}

// Each sample as the sum of every source's sample times its gain, less the
// centre, shifted down 16 bits: the mixer must give exactly this, whichever
// sources move during the frame and however far their samples go.
void mix_by_the_sum(int16_t out[SAMPLES_PER_FRAME]) {
  const int64_t half_swing = [] {
    const bool sid = model_next || (model_128k && sound_chips == SOUND_CHIPS_SID);
    const int weights = 2 + (sid ? 6 : 0) + 3 * ay_chip_count() + (model_next ? 4 : 0);
    return std::min<int64_t>(6528, 65534 / weights);
  }();
  const bool sid = model_next || (model_128k && sound_chips == SOUND_CHIPS_SID);
  const int ays = ay_chip_count();
  const int64_t beeper = half_swing * 2 * 65536 / 255, voice = sid ? half_swing * 2 * 65536 / 255 : 0;
  const int64_t ay = half_swing * 3 * 65536 / AY_CHIP_MAX, dac = model_next ? half_swing * 65536 / 255 : 0;
  const int64_t centre = (255 * beeper + 3 * 255 * voice + ays * AY_CHIP_MAX * ay + 4 * 255 * dac) / 2;
  for (int i = 0; i < SAMPLES_PER_FRAME; i++) {
    int64_t sum = beeper_samples[i] * beeper + dac_samples[i] * dac - centre;
    for (int v = 0; v < 3; v++) sum += voice_samples[v * SAMPLES_PER_FRAME + i] * voice;
    for (int chip = 0; chip < ays; chip++) sum += ay_samples[chip][i] * ay;
    out[i] = static_cast<int16_t>(std::clamp<int64_t>(sum >> 16, -32768, 32767));
  }
}

TEST_F(Mixer, EveryMixOfMovingAndSteadySourcesIsTheExactSum) {
  struct Machine { const char* name; int next, zx128, chips; };
  const Machine machines[] = {{"48K", 0, 0, SOUND_CHIPS_DEFAULT}, {"48K with an AY", 0, 0, SOUND_CHIPS_AY},
                              {"128K", 0, 1, SOUND_CHIPS_DEFAULT}, {"128K with SID voices", 0, 1, SOUND_CHIPS_SID},
                              {"Next", 1, 0, SOUND_CHIPS_DEFAULT}};
  uint32_t seed = 12345;
  const auto next_random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  // Each source steady, moving within its range, or moving over its type's
  // whole range (as no tick writes them, but the sum must hold there too).
  enum { STEADY, MOVING, WHOLE_RANGE };
  const auto fill = [&](auto* p, int mode, int range, int type_range) {
    const int steady = static_cast<int>(next_random() % (range + 1));
    for (int i = 0; i < SAMPLES_PER_FRAME; i++)
      p[i] = static_cast<std::remove_pointer_t<decltype(p)>>(
          mode == STEADY ? steady : next_random() % ((mode == MOVING ? range : type_range) + 1));
  };
  for (const Machine& m : machines) {
    model_next = m.next;
    model_128k = m.zx128;
    sound_chips = m.chips;
    for (int round = 0; round < 200; round++) {
      // The low rounds go through every beeper and AY mode with the others steady.
      const auto mode = [&](int source) { return round < 9 ? (source == 0 ? round % 3 : source == 1 ? round / 3 : STEADY)
                                                           : static_cast<int>(next_random() % 3); };
      fill(beeper_samples, mode(0), 255, 255);
      for (int chip = 0; chip < AY_MAX_CHIPS; chip++) fill(ay_samples[chip], mode(1), AY_CHIP_MAX, 65535);
      for (int v = 0; v < 3; v++) fill(&voice_samples[v * SAMPLES_PER_FRAME], mode(2), 255, 255);
      fill(dac_samples, mode(3), 4 * 255, 65535);
      int16_t expected[SAMPLES_PER_FRAME];
      mix_by_the_sum(expected);
      mix_frame();
      for (int i = 0; i < SAMPLES_PER_FRAME; i++)
        ASSERT_EQ(mix_output[i], expected[i]) << m.name << ", round " << round << ", sample " << i;
    }
  }
  sound_chips = SOUND_CHIPS_DEFAULT;
}

TEST_F(Mixer, TakingTheFrameMixesCopiesAndStartsTheNext) {
  beeper_level = 0;
  for (int k = 0; k < SAMPLES_PER_FRAME; k++) sound_tick();
  int16_t out[SAMPLES_PER_FRAME] = {};
  take_frame_samples(out);
  EXPECT_EQ(frame_sample_count, 0);
  const int silent = out[0];
  EXPECT_EQ(out[SAMPLES_PER_FRAME - 1], silent) << "a silent 48K is steady";
  EXPECT_EQ(silent, 6528 - 1) << "the beeper's swing centred on 0, the beeper at rest high";
  beeper_level = 0xFF;
  sound_tick();
  take_frame_samples(nullptr);
  EXPECT_EQ(frame_sample_count, 0);
  EXPECT_EQ(mix_output[0], silent - 2 * 6528 + 1);
  EXPECT_EQ(mix_output[1], silent) << "the rest is the previous frame's";
}

}  // namespace
