// cpu_step's ED page: port I/O through C, 16-bit ADC/SBC and loads, NEG,
// RETN/RETI, interrupt modes, I and R, RRD/RLD and the block instructions
// (listed in ed_ops.inc), and the opcodes the Z80 leaves undefined.
#include "pages_internal.h"

int undefined_ed(int) { return 8; }  // no operation

int execute_ed() {
  add_r(1);
  const int op = fetch_byte();
  switch (op) {
#define EOP(code, ...) \
  case code: {         \
    __VA_ARGS__        \
  }
#include "ed_ops.inc"
#undef EOP
    default: return undefined_ed(op);
  }
}
