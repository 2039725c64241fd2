// Writes layers.sna, a Next program for the whole-machine benchmark: it fills
// Layer 2 through the write-over, uploads 64 round sprite patterns, shows Layer 2
// and all 64 sprites (over the border too), then moves the sprites forever by
// re-uploading their attributes with each X one further right.
#include "support/program_snapshot.h"

int main(int argc, char** argv) {
  ProgramSnapshot sna;
  auto poke = [&](int address, const std::vector<int>& bytes) { sna.poke(address, bytes); };
  poke(0x8000, {
      0xF3,              // 8000 DI
      0x31, 0x00, 0xFF,  // 8001 LD SP,0xFF00
      0x0E, 0x00,        // 8004 LD C,0           ; Layer 2 section << 6
      0x79,              // 8006 section: LD A,C
      0xF6, 0x03,        // 8007 OR 3             ; write-over on, visible
      0xC5,              // 8009 PUSH BC
      0x01, 0x3B, 0x12,  // 800A LD BC,0x123B
      0xED, 0x79,        // 800D OUT (C),A
      0x11, 0x00, 0x00,  // 800F LD DE,0
      0x7B,              // 8012 fill: LD A,E
      0xAA,              // 8013 XOR D
      0x12,              // 8014 LD (DE),A        ; lands in Layer 2
      0x13,              // 8015 INC DE
      0x7A,              // 8016 LD A,D
      0xFE, 0x40,        // 8017 CP 0x40
      0x20, 0xF7,        // 8019 JR NZ,fill
      0xC1,              // 801B POP BC
      0x79,              // 801C LD A,C
      0xC6, 0x40,        // 801D ADD A,0x40
      0x4F,              // 801F LD C,A
      0xFE, 0xC0,        // 8020 CP 0xC0
      0x20, 0xE2,        // 8022 JR NZ,section
      0x01, 0x3B, 0x12,  // 8024 LD BC,0x123B
      0x3E, 0x02,        // 8027 LD A,2           ; visible, write-over off
      0xED, 0x79,        // 8029 OUT (C),A
      0x01, 0x3B, 0x24,  // 802B LD BC,0x243B
      0x3E, 0x15,        // 802E LD A,0x15
      0xED, 0x79,        // 8030 OUT (C),A
      0x01, 0x3B, 0x25,  // 8032 LD BC,0x253B
      0x3E, 0x03,        // 8035 LD A,3           ; sprites visible, over the border
      0xED, 0x79,        // 8037 OUT (C),A
      0x01, 0x3B, 0x30,  // 8039 LD BC,0x303B
      0xAF,              // 803C XOR A
      0xED, 0x79,        // 803D OUT (C),A        ; slot 0
      0x21, 0x00, 0x91,  // 803F LD HL,0x9100
      0x16, 0x40,        // 8042 LD D,64
      0x01, 0x5B, 0x00,  // 8044 pattern: LD BC,0x005B
      0x7E,              // 8047 LD A,(HL)
      0xED, 0x79,        // 8048 OUT (C),A
      0x2C,              // 804A INC L
      0x20, 0xF7,        // 804B JR NZ,pattern
      0x15,              // 804D DEC D
      0x20, 0xF4,        // 804E JR NZ,pattern
      0x01, 0x3B, 0x30,  // 8050 main: LD BC,0x303B
      0xAF,              // 8053 XOR A
      0xED, 0x79,        // 8054 OUT (C),A
      0x21, 0x00, 0x90,  // 8056 LD HL,0x9000
      0x01, 0x57, 0x00,  // 8059 attribute: LD BC,0x0057
      0x7E,              // 805C LD A,(HL)
      0xED, 0x79,        // 805D OUT (C),A
      0x2C,              // 805F INC L
      0x20, 0xF7,        // 8060 JR NZ,attribute
      0x34,              // 8062 move: INC (HL)   ; X of one sprite
      0x2C,              // 8063 INC L
      0x2C,              // 8064 INC L
      0x2C,              // 8065 INC L
      0x2C,              // 8066 INC L
      0x20, 0xF9,        // 8067 JR NZ,move
      0x18, 0xE5,        // 8069 JR main
  });
  // Attributes at 0x9000: eight sprites to a band of lines, every transform.
  for (int n = 0; n < 64; ++n)
    poke(0x9000 + 4 * n, {8 + 30 * (n % 8), 34 + 24 * (n / 8), (n % 8) << 1, 0x80 | n});
  // Pattern at 0x9100: a disc of colours on transparent 0xE3.
  for (int i = 0; i < 256; ++i) {
    const int dr = 2 * (i >> 4) - 15, dc = 2 * (i & 15) - 15;
    poke(0x9100 + i, {dr * dr + dc * dc > 15 * 15 ? 0xE3 : (i * 37) & 0xFF});
  }
  return sna.write(argc, argv);
}
