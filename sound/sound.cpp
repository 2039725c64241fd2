#include "sound/sound.h"
#include "machine/machine.h"

std::atomic<int> audio_running{1};
int frame_sample_count;
uint8_t sid_memory[65536];

void sound_tick() {
  if (!audio_running.load(std::memory_order_relaxed) || frame_sample_count >= SAMPLES_PER_FRAME)
    return;
  frame_sample_count++;
}

void voice_register_write(int) {}
