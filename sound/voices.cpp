// The three voices: register writes that start, stop and retune notes, the ADSR
// envelope and the per-sample table playback.
#include <cstring>
#include "sound/sound_internal.h"

// The output areas are set here as well as by voices_init, so that frames run
// before it (as in a test of the machine alone) sample silence rather than crash.
Sid sid{.voices = {{.output = &voice_samples[0]},
                   {.output = &voice_samples[SAMPLES_PER_FRAME]},
                   {.output = &voice_samples[2 * SAMPLES_PER_FRAME]}}};
uint8_t voice_samples[3 * SAMPLES_PER_FRAME];
steady_samples voice_steadiness{.bit = MOVING_VOICES};

namespace {

// Milliseconds for the envelope to cross all 15 steps. Attack 9 (240) and
// decay/release 15 (25000) differ from the SID's 250 and 24000 on purpose: this
// is the timing of the device being emulated.
constexpr int attack_ms[16] = {2,   8,   16,  24,   38,   56,   68,   80,
                               100, 240, 500, 800, 1000, 3000, 5000, 8000};
constexpr int decay_release_ms[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                      300, 750, 1500, 2400, 3000, 9000, 15000, 25000};

// Frequency 4389 plays one table entry per sample.
constexpr float FREQUENCY_UNIT = 4389.0f;

int32_t rate_for(int ms) {
  // 8.24 level change per sample that crosses 15 steps in `ms` at 31.2 samples/ms.
  // Single precision on purpose: the values must come out as the device's.
  return static_cast<int32_t>(15.0f / (31.2f * static_cast<float>(ms)) * 16777216.0f);
}

const uint8_t* voice_registers(int voice) { return &sid_memory[SID_BASE + 7 * voice]; }

}  // namespace

void build_rate_tables() {
  for (int i = 0; i < 16; i++) {
    sid.attack_rates[i] = rate_for(attack_ms[i]);
    sid.decay_release_rates[i] = rate_for(decay_release_ms[i]);
  }
}

void build_pulse_table(int8_t* table, int width) {
  // A width of 0xFFF (100%) is all low; 0 is all high.
  int n = static_cast<int>((134.0f / 100.0f) * (static_cast<float>(width & 0xFFF) / 40.95f));
  n = n < 0 ? 0 : n > PULSE_LENGTH ? PULSE_LENGTH : n;
  std::memset(table, 0x80, n);
  std::memset(table + n, 0x7F, PULSE_LENGTH - n);
}

void voices_init() {
  for (int v = 0; v < VOICE_COUNT; v++) {
    sid.voices[v] = sid_voice{};
    sid.voices[v].output = &voice_samples[v * SAMPLES_PER_FRAME];
    sid.voices[v].envelope_state = ENV_IDLE;
    build_pulse_table(sid.pulse_tables[v], 0);
  }
  std::memset(voice_samples, 0, sizeof voice_samples);
  // Every sample is 0 now: the device stands still from here if its volume is 0,
  // and otherwise moves until a frame at volume 0 shows it still.
  if (sid_memory[SID_BASE + SID_VOLUME] & 15)
    voice_steadiness.changed();
  else
    moving_sources &= static_cast<uint8_t>(~MOVING_VOICES);
  build_wave_tables();
  build_rate_tables();
}

void voice_register_write(int voice) {
  sid_voice& s = sid.voices[voice];
  const uint8_t* r = voice_registers(voice);
  const int frequency = r[SID_FREQ_LO] | r[SID_FREQ_HI] << 8;
  const int width = r[SID_PW_LO] | r[SID_PW_HI] << 8;
  const int control = r[SID_CONTROL];

  if (!(control & CONTROL_GATE) && s.envelope_state == ENV_IDLE) {
    s.active = 0;
    return;
  }

  if (frequency != s.last_frequency || control != s.last_control) {
    s.active = 1;
    if ((control ^ s.last_control) & CONTROL_GATE) {
      if (control & CONTROL_GATE) {
        s.envelope_state = ENV_ATTACK;
        s.envelope_rate = sid.attack_rates[r[SID_ATTACK_DECAY] >> 4];
        s.envelope_level = 0;
        s.envelope_target = 15;
      } else {
        s.envelope_state = ENV_RELEASE;
        s.envelope_rate = sid.decay_release_rates[r[SID_SUSTAIN_RELEASE] & 15];
        s.envelope_target = 0;
      }
    }
    s.last_frequency = static_cast<uint16_t>(frequency);
    s.last_control = static_cast<uint8_t>(control);

    // Exactly one waveform bit picks a table, which restarts; none or a mix of
    // them silences the voice at once, with no release.
    int length = 0;
    switch (control & 0xF0) {
      case 0x10: s.waveform = sid.wave_triangle; length = TRIANGLE_LENGTH; break;
      case 0x20: s.waveform = sid.wave_sawtooth; length = SAWTOOTH_LENGTH; break;
      case 0x40: s.waveform = sid.pulse_tables[voice]; length = PULSE_LENGTH; break;
      case 0x80: s.waveform = sid.wave_noise; length = NOISE_LENGTH; break;
      default: s.active = 0; break;
    }
    if (length) s.position = 0;
    s.loop_length = static_cast<uint32_t>(length) << 16;

    // About 65536 * f / 4389 whatever the length; computed the device's way, in
    // single precision, so that f = 0 gives 14 and f = 65535 gives 978560.
    const float f = frequency ? static_cast<float>(frequency) : 1.0f;
    float e = (FREQUENCY_UNIT / f) * static_cast<float>(length);
    if (e == 0.0f) e = 1.0f;
    s.step = static_cast<uint32_t>((static_cast<float>(length) / e) * 65536.0f);
  }

  if (width != s.last_pulse_width) {
    build_pulse_table(sid.pulse_tables[voice], width);
    s.last_pulse_width = static_cast<uint16_t>(width);
  }
}

// Out of line, so that the tick of a silent device stays a few instructions.
[[gnu::noinline]] void voices_tick_moving(int i) {
  const int volume = sid_memory[SID_BASE + SID_VOLUME] & 15;
  if (volume == 0) {
    // The whole device stands still: no envelope or table moves.
    for (sid_voice& s : sid.voices) s.output[i] = 0;
    voice_steadiness.ticked(i);
    return;
  }
  voice_steadiness.changed();
  for (sid_voice& s : sid.voices) {
    if (s.active == 1) {
      // Every rate is below one step, so the level cannot pass its target
      // and stays within steps 0-15.
      const int32_t level = s.envelope_level >> 24;
      switch (s.envelope_state) {
        case ENV_ATTACK:
          if (level == s.envelope_target) {
            const int v = static_cast<int>(&s - sid.voices);
            s.envelope_state = ENV_DECAY;
            s.envelope_rate = sid.decay_release_rates[voice_registers(v)[SID_ATTACK_DECAY] & 15];
            s.envelope_target = voice_registers(v)[SID_SUSTAIN_RELEASE] >> 4;
          } else {
            s.envelope_level += s.envelope_rate;
          }
          break;
        case ENV_DECAY:
          if (level == s.envelope_target) {
            s.envelope_state = ENV_SUSTAIN;
            s.envelope_rate = 0;
          } else {
            s.envelope_level -= s.envelope_rate;
          }
          break;
        case ENV_RELEASE:
          if (level == s.envelope_target) {
            s.active = 0;
            s.envelope_state = ENV_IDLE;
          } else {
            s.envelope_level -= s.envelope_rate;
          }
          break;
        default: break;
      }
    }
    if (s.active != 1) {
      s.output[i] = 0;
      continue;
    }
    // The signed table byte as an unsigned level (-128 -> 0, 0 -> 128, 127 -> 255),
    // scaled by step/15 and volume/15. The device works this out in single
    // precision, left to right, truncating at the end; for every byte, step and
    // volume that gives exactly the integer quotient below.
    const int u = (s.waveform[s.position >> 16] + 128) & 255;
    const unsigned scaled = static_cast<unsigned>(u * (s.envelope_level >> 24) * volume);
    s.output[i] = static_cast<uint8_t>(scaled / 225);
    s.position += s.step;
    if (s.position >= s.loop_length) s.position -= s.loop_length;
  }
}
