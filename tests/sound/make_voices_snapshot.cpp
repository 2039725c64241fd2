// Writes voices.sna: a program for the Next that sets all three voices sounding
// (triangle, pulse, noise) and then keeps the machine busy copying the ROM onto
// the screen (contended writes) and stepping the border and beeper. Benchmarks
// run velkor-headless on it; it is also a quick thing to listen to with --wav.
#include <cstdio>
#include <vector>
#include "sid_program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_voices_snapshot FILE\n");
    return 2;
  }
  std::vector<int> code = {0xF3};  // DI
  emit_sid_write(code, 24, 15);     // master volume
  emit_voice(code, 1, 0x1234, 0x11);
  emit_voice(code, 2, 0x2345, 0x41, 0x400);
  emit_voice(code, 3, 0x0456, 0x81);
  code.insert(code.end(), {
      0x21, 0x00, 0x00,  // loop: LD HL,0
      0x11, 0x00, 0x40,  //       LD DE,0x4000
      0x01, 0x00, 0x18,  //       LD BC,0x1800
      0xED, 0xB0,        //       LDIR
      0x3C,              //       INC A
      0xD3, 0xFE,        //       OUT (0xFE),A
      0x18, 0xF0,        //       JR loop
  });

  std::vector<unsigned char> sna(27 + 49152, 0);
  auto poke = [&](int address, int value) {
    sna[27 + address - 0x4000] = static_cast<unsigned char>(value);
  };
  for (size_t i = 0; i < code.size(); i++) poke(0x8000 + static_cast<int>(i), code[i]);
  poke(0xFEFE, 0x00);  // PC 0x8000 on the stack
  poke(0xFEFF, 0x80);
  sna[23] = 0xFE;  // SP = 0xFEFE
  sna[24] = 0xFE;
  sna[25] = 1;     // IM 1, interrupts off
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(sna.data(), 1, sna.size(), f) != sna.size()) return 1;
  return std::fclose(f) == 0 ? 0 : 1;
}
