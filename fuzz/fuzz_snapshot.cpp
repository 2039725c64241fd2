// Any bytes as an opened snapshot, named with one of the extensions libspectrum
// tells snapshots by (the first byte picks it).
#include "fuzz_machine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_machine_start();
  OpenedFile file;
  file.name = fuzz_file_name(data, size, {".z80", ".szx", ".sna", ".sp", ".snp", ".zxs", ".slt", ""});
  file.data.assign(data, data + size);
  std::string error;
  apply_opened_file(file, error);
  return 0;
}
