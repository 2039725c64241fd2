// cpu_step and cpu_run: the unprefixed opcodes (listed in unprefixed_ops.inc), and
// the hand-over to the CB, ED and DD/FD interpreters. Each opcode's statements
// carry out its instruction and return its T-states; memory contention is charged
// by the bus while the instruction runs and the instruction's own count is added
// once it has finished.
#include "cpu_internal.h"

namespace {

// The conditional jumps skip their operand bytes without reading them when the
// condition fails, so no contention is charged for those bytes.
CPU_INLINE bool relative_jump_if(bool condition) {
  if (!condition) {
    set_pc(inc16(get_pc()));
    return false;
  }
  const int d = displacement(fetch_byte());
  set_pc((get_pc() + d) & 0xFFFF);
  return true;
}

CPU_INLINE void jump_if(bool condition) {
  if (condition)
    set_pc(fetch_word());
  else
    set_pc((get_pc() + 2) & 0xFFFF);
}

CPU_INLINE bool call_if(bool condition) {
  if (!condition) {
    set_pc((get_pc() + 2) & 0xFFFF);
    return false;
  }
  const int target = fetch_word();
  push_pc();
  set_pc(target);
  return true;
}

CPU_INLINE bool return_if(bool condition) {
  if (condition) pop_pc();
  return condition;
}

CPU_INLINE int restart(int address) {
  push_pc();
  set_pc(address);
  return 11;
}

// With the file services on, RST 8 is trapped: the services read the function
// code byte at PC and work on the registers, so the instruction's T-states are
// already counted when they run.
int restart_8() {
  tstates += 11;
  if (mmc_enabled) {
    file_services_dispatch();
  } else {
    push_pc();
    set_pc(0x0008);
  }
  return 0;
}

CPU_INLINE int read_hl_byte() { return read_byte(get_hl()); }
CPU_INLINE void write_hl_byte(int v) { mem_write(get_hl(), v); }

CPU_INLINE int exchange_de_hl() {
  const int t = get_hl();
  set_hl(get_de());
  set_de(t);
  return 4;
}

CPU_INLINE int with_ix() {
  set_index(get_ix());
  const int t = execute_index();
  set_ix(get_index());
  return t;
}

CPU_INLINE int with_iy() {
  set_index(get_iy());
  const int t = execute_index();
  set_iy(get_index());
  return t;
}

CPU_INLINE int halt() {
  set_r(0);
  cpu_halted = 1;
  return 0;
}

CPU_INLINE int execute_unprefixed(int op) {
  switch (op) {
#define OP(code, ...) \
  case code: {        \
    __VA_ARGS__       \
  }
#include "unprefixed_ops.inc"
#undef OP
  }
  __builtin_unreachable();  // every byte is an opcode of the list
}

}  // namespace

void cpu_step() {
  add_r(1);
  const int t = execute_unprefixed(fetch_byte());
  tstates += t;
}

// The frame scheduler's loop: threaded dispatch, each instruction ending in a jump
// of its own to the next one's code, which host branch predictors follow better
// than the one jump a switch shares between all opcodes. Only the unprefixed HALT halts (a DD or FD
// before it is dropped and the HALT fetched again here), so it ends the run.
static bool run(const int* limit, bool (*at_limit)()) {
  const void* code_of[256];
#define OP(code, ...) code_of[code] = &&op_##code;
#include "unprefixed_ops.inc"
#undef OP

  int t;
  add_r(1);
  goto *code_of[fetch_byte()];

#define OP(code, ...)                                       \
  op_##code:                                                \
  t = []() -> int { __VA_ARGS__ }();                        \
  tstates += t;                                             \
  if (code == 0x76) return true;                            \
  if (tstates > *limit && !at_limit()) return false;        \
  add_r(1);                                                 \
  goto *code_of[fetch_byte()];
#include "unprefixed_ops.inc"
#undef OP
}

// With stop addresses to watch (only while breakpoints are set) the run goes an
// instruction at a time.
bool cpu_run(const int* limit, const unsigned char* stops, bool (*at_limit)()) {
  if (!stops) return run(limit, at_limit);
  do {
    if (stops[reg_pc]) return true;
    cpu_step();
    if (cpu_halted) return true;
  } while (tstates <= *limit || at_limit());
  return false;
}
