// The Next's four 8-bit DACs (A and B left, C and D right; the mix is mono).
// Each holds the byte last written, 0x80 being the midpoint, silence.
#include <cstring>
#include "sound/sound_internal.h"

uint8_t dac_levels[DAC_COUNT] = {0x80, 0x80, 0x80, 0x80};
uint16_t dac_samples[SAMPLES_PER_FRAME];
uint16_t dac_sum = DAC_COUNT * 0x80;
steady_samples dac_steadiness{.bit = MOVING_DACS};

namespace {
void levels_written() {
  const int sum = dac_levels[0] + dac_levels[1] + dac_levels[2] + dac_levels[3];
  if (sum == dac_sum) return;
  dac_sum = static_cast<uint16_t>(sum);
  dac_steadiness.changed();
}
}  // namespace

void dac_write_mono(int value) {
  dac_levels[0] = dac_levels[3] = static_cast<uint8_t>(value);
  levels_written();
}

void dacs_reset() {
  std::memset(dac_levels, 0x80, sizeof dac_levels);
  levels_written();
}

void dacs_prepare() {
  dacs_reset();
  for (uint16_t& s : dac_samples) s = dac_sum;
  moving_sources &= static_cast<uint8_t>(~MOVING_DACS);
}
