// Sound: the beeper and three SID-style voices, sampled twice per scanline into
// the frame's 624 samples, and the mixer that turns them into 16-bit output.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int> audio_running;  // cleared at shutdown; sound_tick then does nothing
extern int frame_sample_count;          // index of the frame's next sample (0-624)
extern uint8_t sid_memory[65536];       // SID register n is byte 0xFD40 + n

void sound_tick();
// Called right after one of a voice's seven registers was stored; voice 0-2
// (registers 0-6, 7-13, 14-20).
void voice_register_write(int voice);
