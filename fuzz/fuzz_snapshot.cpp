// Any bytes as an opened snapshot, named with one of the extensions libspectrum
// tells snapshots by (the first byte picks it).
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_machine_start();
  fuzz_open(data, size, {".z80", ".szx", ".sna", ".sp", ".snp", ".zxs", ".slt", ""});
  return 0;
}
