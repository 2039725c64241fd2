// cpu_step's DD and FD pages, on the working index register that cpu_step loads
// from IX or IY beforehand and stores back afterwards.
#include "pages_internal.h"

int execute_index() {
  add_r(1);
  switch (fetch_byte()) {
#define IOP(code, ...) \
  case code: {         \
    __VA_ARGS__        \
  }
#include "index_ops.inc"
#undef IOP
    default: return no_index_form();
  }
}
