// The voices' state and tables, shared by the files of sound/ (and its tests).
#pragma once
#include <cstdint>
#include "sound/sound.h"

enum : int32_t { ENV_IDLE = 0, ENV_ATTACK = 1, ENV_DECAY = 2, ENV_SUSTAIN = 3, ENV_RELEASE = 4 };

struct sid_voice {
  int32_t active{};           // 1 while the voice sounds; anything else is silent
  // Table position and step in 16.16 fixed point. Unsigned: the noise table's
  // 32768 entries make loop_length exactly 2^31.
  uint32_t position{};
  uint32_t step{};
  uint32_t loop_length{};     // table length << 16
  const int8_t* waveform{};
  uint8_t* output{};          // this voice's area of voice_samples
  int32_t envelope_state{};
  int32_t envelope_rate{};    // level change per sample, 8.24
  int32_t envelope_level{};   // 8.24; the step 0-15 is level >> 24
  int32_t envelope_target{};  // step at which the current phase ends
  uint16_t last_frequency{};
  uint16_t last_pulse_width{};
  uint8_t last_control{};

  bool operator==(const sid_voice&) const = default;
};

inline constexpr int VOICE_COUNT = 3;
inline constexpr int PULSE_LENGTH = 134;  // one period, in samples
inline constexpr int TRIANGLE_LENGTH = 32329;
inline constexpr int SAWTOOTH_LENGTH = 1208;
inline constexpr int NOISE_LENGTH = 32768;

// The register file: register n is the byte at SID_BASE + n, written through
// sid_register_write.
extern uint8_t sid_memory[65536];
inline constexpr int SID_BASE = 0xFD40;
inline constexpr int SID_VOLUME = 24;    // bits 0-3 master volume
// Offsets within a voice's seven registers.
inline constexpr int SID_FREQ_LO = 0, SID_FREQ_HI = 1, SID_PW_LO = 2, SID_PW_HI = 3;
inline constexpr int SID_CONTROL = 4, SID_ATTACK_DECAY = 5, SID_SUSTAIN_RELEASE = 6;
inline constexpr int CONTROL_GATE = 0x01;

// The voices and the tables they play and shape their envelopes with (the
// waveforms and rates built once by audio_prepare, the pulses by the voices'
// pulse-width registers).
struct Sid {
  sid_voice voices[VOICE_COUNT]{};
  int8_t pulse_tables[VOICE_COUNT][PULSE_LENGTH]{};
  int8_t wave_triangle[TRIANGLE_LENGTH]{};
  int8_t wave_sawtooth[SAWTOOTH_LENGTH]{};
  int8_t wave_noise[NOISE_LENGTH]{};
  int32_t attack_rates[16]{};
  int32_t decay_release_rates[16]{};
};
extern Sid sid;

// A source whose frame of samples can be known to hold one value throughout, so
// that its tick need not store it again: known once a run of ticks from the
// frame's first sample to its last has stored that value and nothing else.
// The sample index only ever counts up by one or starts again at 0, so such a
// run has stored every sample. Each such source has a bit in moving_sources,
// set while its tick must store, so that one test skips them all.
enum : uint8_t { MOVING_VOICES = 1, MOVING_DACS = 2 };
extern uint8_t moving_sources;
struct steady_samples {
  uint8_t bit;
  bool run = false;  // only the source's value stored since a tick of sample 0

  // Every sample holds the source's value now.
  bool steady() const { return !(moving_sources & bit); }
  void changed() {
    moving_sources |= bit;
    run = false;
  }
  void ticked(int i) {
    if (i == 0) run = true;
    else if (i == SAMPLES_PER_FRAME - 1 && run) moving_sources &= static_cast<uint8_t>(~bit);
  }
};

// The Next's DACs: the frame's samples hold the sum of the four (0-1020). Only
// the Next's ports write them, so on the other machines the samples stay at the
// midpoints' sum and the tick stores nothing.
inline constexpr int DAC_COUNT = 4;
extern uint8_t dac_levels[DAC_COUNT];
extern uint16_t dac_samples[SAMPLES_PER_FRAME];
extern uint16_t dac_sum;  // dac_levels added up, kept as they are written
extern steady_samples dac_steadiness;
void dac_write_mono(int value);  // SpecDrum and Covox: DACs A and D
void dacs_reset();
void dacs_prepare();  // the levels reset and every sample at their sum
// The sample of tick i: nothing to store while the levels have not moved for a frame.
inline void dacs_tick(int i) {
  if (dac_steadiness.steady()) return;
  dac_samples[i] = dac_sum;
  dac_steadiness.ticked(i);
}

void voices_init();
// Called right after one of a voice's seven registers was stored; voice 0-2
// (registers 0-6, 7-13, 14-20).
void voice_register_write(int voice);
void build_rate_tables();
void build_wave_tables();
void build_pulse_table(int8_t* table, int width);
// The voices' samples of tick i. While the master volume is 0 the device stands
// still and every sample is 0; after a whole frame of that there is nothing to
// store until the volume is written again (sid_register_write tells them).
extern steady_samples voice_steadiness;
void voices_tick_moving(int i);
inline void voices_tick(int i) {
  if (!voice_steadiness.steady()) voices_tick_moving(i);
}
