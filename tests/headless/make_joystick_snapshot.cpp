// Writes joystick.sna: a 48K program that, once a frame, reads the Kempston port
// (with a high byte that changes every frame) and the half-rows of keys 1-5 and
// 6-0, and keeps what it read in the screen: frame n's bytes at 0x4000 + n,
// 0x4100 + n and 0x4200 + n (n counted from the first interrupt, modulo 256).
#include "support/program_snapshot.h"

int main(int argc, char** argv) {
  ProgramSnapshot sna;
  sna.poke(0x8000, {
      0xF3,              // 8000 DI
      0x3E, 0x90,        // 8001 LD A,0x90
      0xED, 0x47,        // 8003 LD I,A
      0xED, 0x5E,        // 8005 IM 2: the vector is read at 0x90FF
      0x21, 0x00, 0x40,  // 8007 LD HL,0x4000
      0xFB,              // 800A EI
      0x76,              // 800B frame: HALT
      0x7D,              // 800C LD A,L
      0xDB, 0x1F,        // 800D IN A,(0x1F)
      0x77,              // 800F LD (HL),A
      0x24,              // 8010 INC H
      0x3E, 0xEF,        // 8011 LD A,0xEF
      0xDB, 0xFE,        // 8013 IN A,(0xFE): keys 0-6
      0x77,              // 8015 LD (HL),A
      0x24,              // 8016 INC H
      0x3E, 0xF7,        // 8017 LD A,0xF7
      0xDB, 0xFE,        // 8019 IN A,(0xFE): keys 1-5
      0x77,              // 801B LD (HL),A
      0x25,              // 801C DEC H
      0x25,              // 801D DEC H
      0x2C,              // 801E INC L
      0x18, 0xEA,        // 801F JR frame
  });
  sna.poke(0x9000, std::vector<int>(257, 0x92));
  sna.poke(0x9292, {
      0xFB,  // 9292 EI
      0xC9,  // 9293 RET
  });
  return sna.write(argc, argv);
}
