#include "machine_fixture.h"

#include <algorithm>
#include <vector>

namespace {

// Programs run from 0x8000 with interrupts off unless they enable them.
constexpr int origin = 0x8000;

TEST(Frame, BusyLoopRunsEveryLineAndCarriesTheOvershoot) {
  for (Model model : {Model::zx48, Model::zx128}) {
    power_on(model);
    load_program(origin, {0x18, 0xFE});  // JR $ (12 T-states)
    run_frame();
    EXPECT_EQ(current_line, lines_per_frame);
    EXPECT_EQ(frame_sample_count, SAMPLES_PER_FRAME);
    // A line ends on the first instruction that takes it past its length, the
    // overshoot going to the next line, so the whole frame is one instruction
    // past lines x line length.
    EXPECT_GE(tstates, 1);
    EXPECT_LE(tstates, 12);
    EXPECT_EQ(get_pc(), origin);
  }
}

TEST(Frame, InterruptResponseStartsTheCount) {
  power_on(Model::zx48);
  load_program(origin, {0xFB, 0x18, 0xFE});  // EI; JR $
  set_im(1);
  set_sp(0xFF00);
  run_one_frame();  // interrupts are still off at the first frame's start
  EXPECT_EQ(get_iff1(), 1);
  // At the next frame start IM 1 pushes PC and jumps to 0x0038; a breakpoint
  // there shows the count before any instruction of the frame has run.
  set_breakpoint(0x0038, true);
  run_frame();
  EXPECT_EQ(debugger_active, 1);
  EXPECT_EQ(get_pc(), 0x0038);
  EXPECT_EQ(get_iff1(), 0);
  EXPECT_EQ(tstates, 13 - frame_length);
  EXPECT_EQ(get_sp(), 0xFEFE);
  EXPECT_EQ(mem_read(0xFEFE) | mem_read(0xFEFF) << 8, origin + 1);
}

TEST(Frame, HaltEndsTheCpuWorkButNotThePicture) {
  // NOPs up to a HALT placed so that it runs in the first or the second half of
  // line 100: the frame still renders every line and makes exactly 624 samples.
  for (int nops : {100 * 56 + 5, 100 * 56 + 40}) {
    power_on(Model::zx48);
    for (int i = 0; i < nops; i++) mem_write(origin + i, 0x00);
    mem_write(origin + nops, 0xFB);      // EI
    mem_write(origin + nops + 1, 0x76);  // HALT
    set_pc(origin);
    run_frame();
    EXPECT_EQ(cpu_halted, 1) << nops;
    EXPECT_EQ(current_line, 312) << nops;
    EXPECT_EQ(frame_sample_count, SAMPLES_PER_FRAME) << nops;
    EXPECT_EQ(get_pc(), origin + nops + 2) << nops;
  }
}

TEST(Frame, DiHaltStaysHaltedUntilReset) {
  power_on(Model::zx48);
  load_program(origin, {0xF3, 0x76, 0x3C, 0x18, 0xFE});  // DI; HALT; INC A; JR $
  for (int frame = 0; frame < 3; frame++) {
    run_one_frame();
    EXPECT_EQ(cpu_halted, 1) << frame;
    EXPECT_EQ(get_pc(), origin + 2) << frame;
    EXPECT_EQ(get_a(), 0) << "the instruction after HALT must not run";
    EXPECT_EQ(current_line, 312);
  }
  machine_reset();
  EXPECT_EQ(cpu_halted, 0);
}

TEST(Frame, EiHaltResumesThroughTheInterrupt) {
  power_on(Model::zx48);
  // IM 2 with I = 0x90: the vector comes from 0x90FF (the idle bus reads 0xFF).
  load_program(origin, {0xED, 0x5E, 0x3E, 0x90, 0xED, 0x47, 0xFB, 0x76, 0x3C, 0x18, 0xFE});
  //                    IM 2        LD A,0x90   LD I,A      EI    HALT  INC A JR $
  mem_write(0x90FF, 0x00);
  mem_write(0x9100, 0xA0);
  load_program(0xA000, {0xFB, 0xC9});  // handler at 0xA000: EI; RET
  set_pc(origin);
  set_sp(0xFF00);
  run_one_frame();
  EXPECT_EQ(cpu_halted, 1);
  run_one_frame();
  EXPECT_EQ(cpu_halted, 0);
  EXPECT_EQ(get_a(), 0x91) << "resumed after the HALT";
  EXPECT_EQ(get_pc(), origin + 9);
}

// The frame loop leaves the map unread while no breakpoint is counted, so the
// count must follow the map through repeated and undone settings.
TEST(Frame, BreakpointCountFollowsTheMap) {
  power_on(Model::zx48);
  load_program(origin, {0x00, 0x18, 0xFD});  // NOP; JR back to the NOP
  set_breakpoint(origin + 1, true);
  set_breakpoint(origin + 1, true);
  set_breakpoint(0x9000, false);
  run_frame();
  EXPECT_EQ(debugger_active, 1);
  EXPECT_EQ(get_pc(), origin + 1) << "stopped inside the run, after the NOP";

  debugger_active = 0;
  set_breakpoint(origin + 1, false);
  EXPECT_EQ(breakpoint_count, 0);
  run_frame();
  EXPECT_EQ(debugger_active, 0);
  EXPECT_EQ(current_line, lines_per_frame);
}

TEST(Frame, BreakpointStopsOnceAndIsPassedOnResume) {
  power_on(Model::zx48);
  load_program(origin, {0x18, 0xFE});  // JR $
  set_breakpoint(origin, true);
  run_frame();
  EXPECT_EQ(debugger_active, 1);
  EXPECT_EQ(current_line, 0);
  EXPECT_EQ(tstates, -frame_length) << "stopped before the first instruction";

  debugger_active = 0;
  breakpoint_resume_address = origin;
  run_frame();
  EXPECT_EQ(debugger_active, 1) << "stops again on the next pass";
  EXPECT_EQ(breakpoint_resume_address, -1);
  EXPECT_EQ(tstates, -frame_length + 12) << "exactly one JR ran";
}

TEST(Frame, FlashCounterHasAPeriodOf33Frames) {
  power_on(Model::zx48);
  load_program(origin, {0xF3, 0x76});  // DI; HALT
  const int start = flash_counter;
  std::vector<int> seen;
  for (int frame = 0; frame < 33; frame++) {
    run_one_frame();
    seen.push_back(flash_counter);
  }
  EXPECT_EQ(flash_counter, start);
  EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 0);
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 32);
  debugger_active = 1;
  run_one_frame();
  EXPECT_EQ(flash_counter, start) << "the debugger holds the FLASH phase";
}

TEST(Frame, SpeedChangeMidFrameKeepsTheLineCountSane) {
  // A program that switches the Next to 28 MHz and back: the frame still ends
  // after its fixed number of lines.
  power_on(Model::next);
  load_program(origin, {0x01, 0x3B, 0x24,  // LD BC,0x243B
                        0x3E, 0x07,        // LD A,7
                        0xED, 0x79,        // OUT (C),A
                        0x06, 0x25,        // LD B,0x25
                        0x3E, 0x01,        // LD A,1
                        0xED, 0x79,        // OUT (C),A     28 MHz
                        0xAF,              // XOR A
                        0xED, 0x79,        // OUT (C),A     3.5 MHz
                        0x18, 0xF7});      // JR to LD A,1
  for (int frame = 0; frame < 3; frame++) {
    run_one_frame();
    EXPECT_EQ(current_line, 312);
  }
}

}  // namespace
