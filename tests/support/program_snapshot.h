// A 48K .SNA file that starts a machine-code program: the benchmark programs
// are written as one of these and run by velkor-headless.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <vector>

// Machine code assembled from `origin` on; loops jump back to addresses taken
// with here() before their bodies.
struct Code {
  int origin;
  std::vector<int> bytes;

  explicit Code(int start) : origin(start) {}
  int here() const { return origin + static_cast<int>(bytes.size()); }
  void emit(std::initializer_list<int> code) { bytes.insert(bytes.end(), code); }
  // JR, JR cc or DJNZ (`op`) back or forward to `target`.
  void relative(int op, int target) { emit({op, (target - (here() + 2)) & 0xFF}); }
  void jump(int target) { emit({0xC3, target & 0xFF, target >> 8}); }  // JP target
};

struct ProgramSnapshot {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(27 + 49152, 0);

  // Bytes at a Z80 address in 0x4000-0xFFFF.
  void poke(int address, const std::vector<int>& values) {
    for (int v : values) bytes[27 + address++ - 0x4000] = static_cast<unsigned char>(v);
  }
  void poke(const Code& code) { poke(code.origin, code.bytes); }

  // Writes the file with PC = `start` on the stack at 0xFEFE (so SP is 0xFF00
  // once it is popped), IM 1 and interrupts off. The generator's main() returns
  // this: 0 when the one file named on the command line was written.
  int write(int argc, char** argv, int start = 0x8000, int border = 1) {
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
      return 2;
    }
    poke(0xFEFE, {start & 0xFF, start >> 8});
    bytes[23] = 0xFE;  // SP = 0xFEFE
    bytes[24] = 0xFE;
    bytes[25] = 1;
    bytes[26] = static_cast<unsigned char>(border);
    std::FILE* f = std::fopen(argv[1], "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (f && std::fclose(f) == 0 && ok) ? 0 : 1;
  }
};
