// cpu_step's CB page and the DD CB d / FD CB d operations; the instructions
// themselves are in pages_internal.h.
#include "pages_internal.h"

int execute_cb() {
  add_r(1);
  return cb_instruction(fetch_byte());
}

void execute_index_cb(int op, int address) { index_cb_instruction(op, address); }
