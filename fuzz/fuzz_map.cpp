// The debugger's map-file reader on any bytes, then the lookups the listing and
// the command line make on what it stored.
#include "debugger/debugger.h"
#include "debugger/debugger_internal.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  label_store_init();
  load_map_data(reinterpret_cast<const char*>(data), size);
  for (int value : {0, 0x4000, 0x8000, 0xFFFF}) find_label_name(value);
  // A name as the command line passes it: the first line of the input.
  std::string name(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
  name = name.substr(0, name.find_first_of("\r\n"));
  label_value(name);
  return 0;
}
