// Writes busy.sna: a 48K program that never halts, filling the screen with LDIR
// (contended writes), painting attributes through IX with a CALL per cell, and
// toggling border and beeper. Benchmarks run velkor-headless on it.
#include "support/program_snapshot.h"

int main(int argc, char** argv) {
  ProgramSnapshot sna;
  sna.poke(0x8000, {
      0x3E, 0x00,              // 8000 LD A,0
      0x21, 0x00, 0x40,        // 8002 fill: LD HL,0x4000
      0x11, 0x01, 0x40,        // 8005 LD DE,0x4001
      0x01, 0xFF, 0x17,        // 8008 LD BC,6143
      0x77,                    // 800B LD (HL),A
      0xED, 0xB0,              // 800C LDIR
      0xD3, 0xFE,              // 800E OUT (0xFE),A
      0xDD, 0x21, 0x00, 0x58,  // 8010 LD IX,0x5800
      0x06, 0x20,              // 8014 LD B,32
      0xDD, 0x77, 0x00,        // 8016 cell: LD (IX+0),A
      0xDD, 0x23,              // 8019 INC IX
      0xCD, 0x30, 0x80,        // 801B CALL mix
      0x10, 0xF6,              // 801E DJNZ cell
      0x3C,                    // 8020 INC A
      0xCB, 0x47,              // 8021 BIT 0,A
      0x18, 0xDD,              // 8023 JR fill
  });
  sna.poke(0x8030, {
      0xF5,        // 8030 mix: PUSH AF
      0xC5,        // PUSH BC
      0x78,        // LD A,B
      0x07,        // RLCA
      0xA9,        // XOR C
      0x4F,        // LD C,A
      0xC1,        // POP BC
      0xF1,        // POP AF
      0xC9,        // RET
  });
  return sna.write(argc, argv);
}
