// The machine-code debugger: while it is active it holds the machine, and the
// frame scheduler hands every frame to debugger_frame() instead of the CPU.
#pragma once
#include <cstdint>
#include <string>

extern int debugger_active;
// Non-zero: stop before the instruction at that address. Change it only through
// set_breakpoint and clear_breakpoints, which keep breakpoint_count: with no
// breakpoint set the frame loop runs the CPU without looking at the map.
extern uint8_t breakpoint_map[65536];
extern int breakpoint_count;
extern int breakpoint_resume_address;  // a breakpoint ignored once when resuming; -1 if none

void set_breakpoint(int address, bool on);
void clear_breakpoints();

// Map files and labels: the window's "-map=" and velkor-headless's --map.
extern std::string map_file_name;
extern int show_labels;
void label_store_init();
void load_map_file();  // reads map_file_name into the label store

// A key pressed while the debugger is active: the request flag of F7, F8, F9 and
// the movement keys, then the command-line editor.
void debugger_key(int code);

void enter_debugger();
void leave_debugger();
void debugger_frame();
