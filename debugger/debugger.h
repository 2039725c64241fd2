// The machine-code debugger: while it is active it holds the machine, and the
// frame scheduler hands every frame to debugger_frame() instead of the CPU.
#pragma once
#include <cstdint>

extern int debugger_active;
extern uint8_t breakpoint_map[65536];  // non-zero: stop before the instruction at that address
extern int breakpoint_resume_address;  // a breakpoint ignored once when resuming; -1 if none

void enter_debugger();
void leave_debugger();
void debugger_frame();
