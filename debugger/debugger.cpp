#include "debugger/debugger.h"

int debugger_active;
uint8_t breakpoint_map[65536];
int breakpoint_resume_address = -1;

void enter_debugger() { debugger_active = 1; }
void leave_debugger() { debugger_active = 0; }
void debugger_frame() {}
