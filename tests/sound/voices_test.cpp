// The voices: rate tables, envelopes, steps, pulse widths, gate edges, tables.
#include <algorithm>
#include <numeric>
#include "sound_fixture.h"

namespace {

TEST(RateTables, EqualTheDeviceTimings) {
  struct Row { int attack, decay_release; };
  const Row rows[16] = {
      {4032984, 1344328}, {1008246, 336082}, {504123, 168041}, {336082, 112027},
      {212262, 70754},    {144035, 48011},   {118617, 39539},  {100824, 33608},
      {80659, 26886},     {33608, 10754},    {16131, 5377},    {10082, 3360},
      {8065, 2688},       {2688, 896},       {1613, 537},      {1008, 322}};
  build_rate_tables();
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(sid.attack_rates[i], rows[i].attack) << "attack index " << i;
    EXPECT_EQ(sid.decay_release_rates[i], rows[i].decay_release) << "decay/release index " << i;
  }
}

class Voices : public SoundTest {};

TEST_F(Voices, FastestAttackReachesFullAfter63SamplesAndDecaysOnThe64th) {
  sid_write(SID_VOLUME, 15);
  play(0, 4389, 0x41, 0x00, 0x80);  // attack 0, decay 0, sustain 8; pulse all high
  ticks(62);
  EXPECT_EQ(sid.voices[0].envelope_level >> 24, 14);
  EXPECT_EQ(last_sample(0), 14 * 17);
  ticks(1);
  EXPECT_EQ(sid.voices[0].envelope_level >> 24, 15);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_ATTACK);
  EXPECT_EQ(last_sample(0), 255);
  ticks(1);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_DECAY);
  EXPECT_EQ(sid.voices[0].envelope_target, 8);
  EXPECT_EQ(sid.voices[0].envelope_rate, sid.decay_release_rates[0]);
  // Decay 0 takes 6 ms for 15 steps, so 7 steps are well within 5 ms (156 samples).
  ticks(156);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_SUSTAIN);
  EXPECT_EQ(sid.voices[0].envelope_level >> 24, 8);
  EXPECT_EQ(last_sample(0), 8 * 17);
}

TEST_F(Voices, VolumeZeroSilencesEverythingAndFreezesEnvelopesAndTables) {
  play(0, 4389, 0x41, 0xA0);  // slow attack, so the level is still moving
  play(1, 1000, 0x11);
  sid_write(SID_VOLUME, 15);
  ticks(100);
  const sid_voice before[2] = {sid.voices[0], sid.voices[1]};
  sid_write(SID_VOLUME, 0xF0);  // only bits 0-3 are the volume
  for (int k = 0; k < 300; k++) {
    ticks(1);
    ASSERT_EQ(last_sample(0), 0);
    ASSERT_EQ(last_sample(1), 0);
  }
  for (int v = 0; v < 2; v++) {
    EXPECT_EQ(sid.voices[v].envelope_level, before[v].envelope_level) << "voice " << v;
    EXPECT_EQ(sid.voices[v].envelope_state, before[v].envelope_state) << "voice " << v;
    EXPECT_EQ(sid.voices[v].position, before[v].position) << "voice " << v;
  }
  sid_write(SID_VOLUME, 15);
  ticks(1);
  EXPECT_EQ(sid.voices[0].envelope_level, before[0].envelope_level + before[0].envelope_rate);
}

// A device silent for a whole frame leaves every sample 0 without storing them
// again; sound starts at the first tick after the volume returns and stops at the
// first after it goes, wherever in the frame that is.
TEST_F(Voices, SilenceOverWholeFramesAndSoundAgainMidFrame) {
  play(0, 4389, 0x41);
  play(2, 1000, 0x11);
  sid_write(SID_VOLUME, 15);
  ticks(SAMPLES_PER_FRAME);
  sid_write(SID_VOLUME, 0);
  ticks(2 * SAMPLES_PER_FRAME + 100);
  for (int i = 0; i < 3 * SAMPLES_PER_FRAME; i++) ASSERT_EQ(voice_samples[i], 0) << "sample " << i;
  sid_write(SID_VOLUME, 15);
  ticks(1);
  EXPECT_GT(last_sample(0), 0) << "the pulse at full level";
  ticks(SAMPLES_PER_FRAME);
  sid_write(SID_VOLUME, 0);
  ticks(1);
  EXPECT_EQ(last_sample(0), 0);
  EXPECT_GT(voice_samples[100], 0) << "the last tick with sound";
  ticks(SAMPLES_PER_FRAME - 1);
  for (int i = 0; i < 3 * SAMPLES_PER_FRAME; i++) ASSERT_EQ(voice_samples[i], 0) << "sample " << i;
}

// The device made ready again with its volume already up sounds at once.
TEST_F(Voices, SoundAfterPreparingWithTheVolumeUp) {
  sid_write(SID_VOLUME, 15);
  ticks(2 * SAMPLES_PER_FRAME);
  audio_prepare();
  play(0, 4389, 0x41, 0x00, 0x80);
  ticks(70);
  EXPECT_GT(last_sample(0), 0);
}

TEST_F(Voices, StepFollowsFrequencyForEveryTable) {
  struct Row { int control, length; };
  const Row tables[] = {{0x11, 32329}, {0x21, 1208}, {0x41, 134}, {0x81, 32768}};
  struct Case { int frequency; uint32_t step; };
  const Case cases[] = {{0, 14}, {1, 14}, {4389, 65536}, {8778, 131072}, {65535, 978560}};
  for (const Row& t : tables) {
    for (const Case& c : cases) {
      SetUp();
      play(2, c.frequency, t.control);
      EXPECT_EQ(sid.voices[2].step, c.step) << "control " << t.control << " frequency " << c.frequency;
      EXPECT_EQ(sid.voices[2].loop_length, static_cast<uint32_t>(t.length) << 16)
          << "control " << t.control;
      EXPECT_EQ(sid.voices[2].active, 1);
    }
  }
}

TEST_F(Voices, PulseWidthSetsTheLowRun) {
  struct Case { int width, low; };
  // Only the low 12 bits shape the pulse; 0xFFF is 100% low.
  const Case cases[] = {{0, 0},      {1, 0},       {0x7FF, 66},   {0x800, 67},
                        {0xFFF, 134}, {0x1800, 67}, {0xFFFF, 134}};
  for (const Case& c : cases) {
    SetUp();
    play(1, 4389, 0x41, 0x00, 0xF0, c.width);
    const int8_t* t = sid.pulse_tables[1];
    const int low = static_cast<int>(std::count(t, t + PULSE_LENGTH, static_cast<int8_t>(0x80)));
    EXPECT_EQ(low, c.low) << "width " << c.width;
    EXPECT_TRUE(std::all_of(t, t + low, [](int8_t b) { return b == -128; })) << "width " << c.width;
    EXPECT_TRUE(std::all_of(t + low, t + PULSE_LENGTH, [](int8_t b) { return b == 127; }))
        << "width " << c.width;
    EXPECT_EQ(sid.voices[1].last_pulse_width, c.width);
  }
}

TEST_F(Voices, PulseAtUnitFrequencyRepeatsEvery134Samples) {
  sid_write(SID_VOLUME, 15);
  play(0, 4389, 0x41, 0x00, 0xF0, 0x800);
  ticks(PULSE_LENGTH);  // attack 0 and sustain 15: at full level well within a period
  EXPECT_EQ(sid.voices[0].position, 0u) << "a position landing on the table end wraps to 0";
  std::vector<int> period;
  for (int k = 0; k < 2 * PULSE_LENGTH; k++) {
    ticks(1);
    period.push_back(last_sample(0));
  }
  for (int k = 0; k < PULSE_LENGTH; k++) {
    ASSERT_EQ(period[k], k < 67 ? 0 : 255) << "sample " << k;
    ASSERT_EQ(period[k + PULSE_LENGTH], period[k]) << "sample " << k;
  }
}

TEST_F(Voices, TableBytesScaleByLevelAndVolume) {
  // Every table byte at every envelope step and volume against the device's
  // formula: the byte as unsigned, times step / 15, times volume / 15, in single
  // precision left to right, truncated.
  static int8_t bytes[256];
  for (int b = 0; b < 256; b++) bytes[b] = static_cast<int8_t>(b);
  for (int volume = 1; volume < 16; volume++) {
    for (int level = 0; level < 16; level++) {
      SetUp();
      sid_write(SID_VOLUME, volume);
      sid_voice& s = sid.voices[0];
      s.active = 1;
      s.envelope_state = ENV_SUSTAIN;
      s.envelope_level = level << 24;
      s.waveform = bytes;
      s.step = 1 << 16;
      s.loop_length = 256 << 16;
      for (int b = 0; b < 256; b++) {
        ticks(1);
        const int u = (b + 128) & 255;
        const float x = static_cast<float>(u) * static_cast<float>(level) / 15.0f *
                        static_cast<float>(volume) / 15.0f;
        ASSERT_EQ(last_sample(0), static_cast<int>(x))
            << "byte " << b << " level " << level << " volume " << volume;
      }
    }
  }
  // The last run was full volume and step 15, byte b giving sample b.
  EXPECT_EQ(voice_samples[0x7F], 255);
  EXPECT_EQ(voice_samples[0x80], 0);
  EXPECT_EQ(voice_samples[0x00], 128);
  EXPECT_EQ(voice_samples[0xFF], 127);
}

TEST_F(Voices, GateEdgesAndWaveformChoice) {
  sid_write(SID_VOLUME, 15);
  // Idle voice, gate 0: stays idle and silent whatever else changes.
  play(0, 1234, 0x40);
  EXPECT_EQ(sid.voices[0].active, 0);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_IDLE);
  EXPECT_EQ(sid.voices[0].last_frequency, 0);

  // Gate 0 -> 1: attack from level 0 at the attack nibble's rate.
  play(0, 1234, 0x41, 0x35, 0x94);
  EXPECT_EQ(sid.voices[0].active, 1);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_ATTACK);
  EXPECT_EQ(sid.voices[0].envelope_level, 0);
  EXPECT_EQ(sid.voices[0].envelope_target, 15);
  EXPECT_EQ(sid.voices[0].envelope_rate, sid.attack_rates[3]);
  ticks(4000);  // attack 3 (24 ms, 749 samples), then decay 5 to sustain 9 (2096 more)
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_SUSTAIN);

  // Same gate, new frequency: the table restarts, the envelope goes on.
  const int32_t level = sid.voices[0].envelope_level;
  sid_write(SID_FREQ_LO, 0x99);
  EXPECT_EQ(sid.voices[0].position, 0u);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_SUSTAIN);
  EXPECT_EQ(sid.voices[0].envelope_level, level);

  // Gate 1 -> 0: release from the level reached, at the release nibble's rate.
  ticks(10);
  sid_write(SID_CONTROL, 0x40);
  EXPECT_EQ(sid.voices[0].active, 1);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_RELEASE);
  EXPECT_EQ(sid.voices[0].envelope_level, level);
  EXPECT_EQ(sid.voices[0].envelope_target, 0);
  EXPECT_EQ(sid.voices[0].envelope_rate, sid.decay_release_rates[4]);
  // Release 4: 114 ms for 15 steps; the 10 from sustain 9 take 76 ms, under 2808 samples.
  ticks(2808);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_IDLE);
  EXPECT_EQ(sid.voices[0].active, 0);
  EXPECT_EQ(last_sample(0), 0);

  // Gate again after the release: a new attack from 0.
  sid_write(SID_CONTROL, 0x41);
  EXPECT_EQ(sid.voices[0].envelope_state, ENV_ATTACK);
  EXPECT_EQ(sid.voices[0].envelope_level, 0);
}

TEST_F(Voices, NoOrSeveralWaveformBitsSilenceAtOnceKeepingTheEnvelope) {
  for (int control : {0x31, 0x01, 0x51, 0xC1, 0xF1}) {
    SetUp();
    sid_write(SID_VOLUME, 15);
    play(0, 4389, 0x41);
    ticks(100);
    ASSERT_EQ(sid.voices[0].envelope_state, ENV_SUSTAIN);
    sid_write(SID_CONTROL, control);
    EXPECT_EQ(sid.voices[0].active, 0) << "control " << control;
    EXPECT_EQ(sid.voices[0].envelope_state, ENV_SUSTAIN) << "control " << control;
    ticks(1);
    EXPECT_EQ(last_sample(0), 0) << "control " << control;
    // Back to one waveform: sounds again at the kept level, no new attack.
    sid_write(SID_CONTROL, 0x41);
    EXPECT_EQ(sid.voices[0].active, 1);
    EXPECT_EQ(sid.voices[0].envelope_level >> 24, 15);
    ticks(1);
    EXPECT_EQ(last_sample(0), 255) << "control " << control;
  }
}

TEST_F(Voices, RepeatedWritesChangeNothing) {
  sid_write(SID_VOLUME, 15);
  play(0, 3000, 0x21, 0x88, 0x77, 0x456);
  ticks(500);
  const sid_voice before = sid.voices[0];
  int8_t pulse[PULSE_LENGTH];
  std::memcpy(pulse, sid.pulse_tables[0], sizeof pulse);
  for (int reg = 0; reg < 7; reg++) sid_write(reg, sid_memory[SID_BASE + reg]);
  EXPECT_TRUE(sid.voices[0] == before);
  EXPECT_EQ(std::memcmp(pulse, sid.pulse_tables[0], sizeof pulse), 0);
}

TEST_F(Voices, VoicesAreIndependent) {
  sid_write(SID_VOLUME, 15);
  play(1, 4389, 0x41);
  ticks(100);
  EXPECT_EQ(last_sample(0), 0);
  EXPECT_EQ(last_sample(1), 255);
  EXPECT_EQ(last_sample(2), 0);
  EXPECT_EQ(sid.voices[0].active, 0);
  EXPECT_EQ(sid.voices[2].active, 0);
}

TEST_F(Voices, SampledTablesHaveTheirShapes) {
  struct Table { const int8_t* data; int length, lo, hi; };
  const Table periodic[] = {{sid.wave_triangle, TRIANGLE_LENGTH, -105, 110},
                            {sid.wave_sawtooth, SAWTOOTH_LENGTH, -122, 107}};
  for (const Table& t : periodic) {
    EXPECT_EQ(*std::min_element(t.data, t.data + t.length), t.lo);
    EXPECT_EQ(*std::max_element(t.data, t.data + t.length), t.hi);
    for (int i = PULSE_LENGTH; i < t.length; i++)
      ASSERT_EQ(t.data[i], t.data[i - PULSE_LENGTH]) << "a period is 134 samples, index " << i;
  }
  // Triangle: up for half a period, down for the other half.
  EXPECT_EQ(sid.wave_triangle[0], -105);
  EXPECT_EQ(sid.wave_triangle[67], 110);
  for (int i = 1; i < PULSE_LENGTH; i++)
    ASSERT_EQ(sid.wave_triangle[i] > sid.wave_triangle[i - 1], i <= 67) << "index " << i;
  // Sawtooth: rising through the period, dropping at its end.
  for (int i = 1; i < PULSE_LENGTH; i++) ASSERT_GT(sid.wave_sawtooth[i], sid.wave_sawtooth[i - 1]);
  EXPECT_EQ(sid.wave_sawtooth[PULSE_LENGTH], -122);

  const int8_t* n = sid.wave_noise;
  EXPECT_GE(*std::min_element(n, n + NOISE_LENGTH), -110);
  EXPECT_LE(*std::max_element(n, n + NOISE_LENGTH), 124);
  const double mean = std::accumulate(n, n + NOISE_LENGTH, 0.0) / NOISE_LENGTH;
  EXPECT_NEAR(mean, 0.0, 1.0);
  // Noise, not a pattern: neighbouring samples are nearly uncorrelated.
  double same = 0, var = 0;
  for (int i = 1; i < NOISE_LENGTH; i++) {
    same += (n[i] - mean) * (n[i - 1] - mean);
    var += (n[i] - mean) * (n[i] - mean);
  }
  EXPECT_LT(std::abs(same / var), 0.05);
}

}  // namespace
