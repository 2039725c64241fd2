// Writes a standard-speed tape of a 40 KB program (BASIC loader and a 40,960-byte
// code block at 0x6000), for timing how long it takes to load.
#include "test_programs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.tap\n", argv[0]);
    return 2;
  }
  return write_bytes(argv[1], tap_file(program_blocks(0x6000, marker_code(0x6000, 40960)))) ? 0 : 1;
}
