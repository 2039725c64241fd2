// The AY-3-8912 sound generator, folder-private: the chips' state and the
// functions sound_ports.cpp and the mixer use (and the tests, through the same).
#pragma once
#include <cstdint>
#include "sound/sound.h"

inline constexpr int AY_MAX_CHIPS = 3;  // the Next's TurboSound; the 128K has one
inline constexpr int AY_CHANNEL_MAX = 8191;  // a channel's output at volume 15
// A chip's sample: the sum of its three channels, averaged over the sample's time.
inline constexpr int AY_CHIP_MAX = 3 * AY_CHANNEL_MAX;

// Register numbers.
inline constexpr int AY_TONE_A_FINE = 0, AY_NOISE_PERIOD = 6, AY_MIXER = 7, AY_AMPLITUDE_A = 8;
inline constexpr int AY_ENVELOPE_FINE = 11, AY_ENVELOPE_COARSE = 12, AY_ENVELOPE_SHAPE = 13;
inline constexpr int AY_AMPLITUDE_ENVELOPE = 0x10;  // amplitude bit 4: follow the envelope

struct ay_chip {
  uint8_t registers[16];
  int selected;  // register the next data write goes to; -1: the latch holds no register of ours

  // Generators, in chip clocks. A tone toggles every 8 P clocks (f = clock / 16 P),
  // the noise shift register moves every 16 N, the envelope steps every 16 E.
  int tone_left[3];   // clocks until the channel's tone toggles
  int tone_high;      // bit c: channel c's tone is high
  int noise_left;
  uint32_t noise_shift;  // the 17-bit shift register; its bit 0 is the noise
  int envelope_left;
  int envelope_step;  // steps since the shape was written; 0-15 the first ramp

  // Kept from the registers as they are written: the periods in clocks, the
  // channels with a fixed amplitude's level, the envelope's level now, and by
  // channel bits those that follow the envelope, can be heard at all, and have
  // their tone or noise let through (or held high) by the mixer.
  int tone_clocks[3], noise_clocks, envelope_clocks;
  int fixed_level[3];
  int envelope_level;
  int open_output[8];  // the output with these channels' tone and noise inputs high
  int envelope_channels, audible, tone_on, noise_on;

  // The frame: clocks done so far, the sample being summed and its sum.
  int position;
  int sample;
  uint32_t sum;
};

extern ay_chip ay_chips[AY_MAX_CHIPS];
extern uint16_t ay_samples[AY_MAX_CHIPS][SAMPLES_PER_FRAME];  // 0 to AY_CHIP_MAX
extern const uint16_t ay_volume_levels[16];

// Chips present on this machine: 0, 1 or 3 (the mixer weighs the ones present).
int ay_chip_count();
void ay_reset(int chip);     // every register 0, register 0 selected, generators restarted
void ay_reset_all();
// The register interface: a write to the address latch (port 0xFFFD), a data
// write (0xBFFD) and a read of the selected register (0xFFFD). A write takes
// effect at the current T-state of the frame.
void ay_select(int chip, int value);
void ay_write(int chip, int value);
int ay_read(int chip);
// Register `reg` written directly, masked as the chip masks it, effective now.
void ay_write_register(int chip, int reg, int value);

// The chip's output now (0 to AY_CHIP_MAX) and its generators run for `clocks`
// clocks, adding output x clocks to `sum`.
int ay_output(const ay_chip& a);
void ay_run(ay_chip& a, int clocks, uint64_t& sum);
// The envelope's volume (0-15) for a shape and a step count.
int ay_envelope_volume(int shape, int step);

// The frame's clocks: half the CPU's clock at multiplier 1, whatever the multiplier.
int ay_clocks_per_frame();
// Called by sound_tick: the first sample of a frame starts its clock count, the
// last one completes every chip's samples.
void ay_frame_start();
void ay_frame_end();
inline void ay_frame_tick(int sample_index) {
  if (sample_index == 0) ay_frame_start();
  else if (sample_index == SAMPLES_PER_FRAME - 1) ay_frame_end();
}
// Every chip reset and its samples silent, the frame's count from clock 0.
void ay_prepare();
