// The frame scheduler: one 50 Hz frame of interrupt, scanlines and samples.
#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "video/video.h"

int current_line;
int flash_counter = 32;
int instruction_start_tstates;

// Runs the CPU line by line from the frame interrupt. Returns false when a
// breakpoint stopped the frame before the instruction at PC.
static bool run_lines() {
  current_line = 0;
  int line_accumulator = 0;
  int sample_accumulator = 0;

  // A CPU halted with interrupts off waits for an interrupt that cannot come: it
  // stays halted, frame after frame, until a reset, a snapshot or the debugger.
  const bool interrupts_off = !iff1;
  tstates = 0;
  const int response = interrupt_accept();
  tstates = response - cpu_frame_length;
  instruction_start_tstates = 0;
  if (!interrupts_off) cpu_halted = 0;

  if (--flash_counter < 0) flash_counter = 32;

  while (current_line < lines_per_frame && !cpu_halted) {
    instruction_start_tstates = tstates;
    if (breakpoint_map[reg_pc]) {
      if (breakpoint_resume_address == reg_pc) {
        breakpoint_resume_address = -1;
      } else {
        enter_debugger();
        return false;
      }
    }
    const int before = tstates;
    cpu_step();
    sample_accumulator += tstates - before;
    // One mid-line sample: taking off far more than a line's T-states keeps a
    // long line from producing a second one.
    if (sample_accumulator > (line_length >> 1)) {
      sample_accumulator -= 10000;
      sound_tick();
    }
    if (cpu_halted) break;
    // Counted from the instructions themselves, so a counter moved from outside
    // (a speed change) cannot stall or race the line.
    if (tstates < instruction_start_tstates) line_accumulator -= 7;
    else line_accumulator += tstates - instruction_start_tstates;
    if (line_accumulator > line_length) {
      line_accumulator -= line_length;
      if (line_accumulator > 1000) line_accumulator = 0;
      render_scanline(current_line);
      sound_tick();
      sample_accumulator = 0;
      current_line++;
    }
  }

  // Halted: the CPU does nothing more this frame, but the picture and sound go on.
  for (; current_line < lines_per_frame; current_line++) {
    render_scanline(current_line);
    sound_tick();
    sound_tick();
  }
  return true;
}

void run_frame() {
  if (debugger_active) {
    debugger_frame();
  } else if (!run_lines()) {
    return;
  }
  // Every frame hands exactly 624 samples to the mixer.
  while (frame_sample_count < SAMPLES_PER_FRAME && audio_running.load(std::memory_order_relaxed))
    sound_tick();
  copy_frame_to_surface();
}
