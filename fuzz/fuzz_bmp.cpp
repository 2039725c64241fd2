// palconv's bitmap reader and converter on any bytes; the first byte picks the
// output kind, whose writer reads the converted picture back.
#include "palconv/palconv.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* out = std::fopen("/dev/null", "wb");
  const char kinds[] = {'r', 's', 'c', 'a'};
  const char kind[2] = {size ? kinds[data[0] & 3] : 'r', 0};
  if (size) {
    data++;
    size--;
  }
  palconv_from_memory(data, size, kind, out);
  return 0;
}
