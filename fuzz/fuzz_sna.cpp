// The machine's own loader of 49,179-byte .sna files, on any bytes: the input is
// cut or padded with zeros to the snapshot's size.
#include "fuzz_machine.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_machine_start();
  std::vector<uint8_t> snapshot(data, data + std::min<size_t>(size, SNAPSHOT_SIZE));
  snapshot.resize(SNAPSHOT_SIZE, 0);
  load_snapshot_data(snapshot.data());
  return 0;
}
