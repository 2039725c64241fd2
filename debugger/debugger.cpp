#include "debugger/debugger.h"

#include <cstring>

int debugger_active;
uint8_t breakpoint_map[65536];
int breakpoint_count;
int breakpoint_resume_address = -1;

void set_breakpoint(int address, bool on) {
  uint8_t& mark = breakpoint_map[address & 0xFFFF];
  if (mark == on) return;
  mark = on;
  breakpoint_count += on ? 1 : -1;
}

void clear_breakpoints() {
  std::memset(breakpoint_map, 0, sizeof breakpoint_map);
  breakpoint_count = 0;
}

void enter_debugger() { debugger_active = 1; }
void leave_debugger() { debugger_active = 0; }
void debugger_frame() {}

std::string map_file_name;
int show_labels;
void label_store_init() {}
void load_map_file() {}
void debugger_key(int) {}
