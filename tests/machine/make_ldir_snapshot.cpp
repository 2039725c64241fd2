// Writes ldir.sna: screen copies by LDIR, never halting: a picture from
// uncontended RAM onto the screen, the screen scrolled up a character row onto
// itself, and the screen copied back to the buffer.
#include "support/program_snapshot.h"

int main(int argc, char** argv) {
  Code c(0x8000);
  const int copy = c.here();
  c.emit({0x21, 0x00, 0x90});  // LD HL,0x9000   the picture
  c.emit({0x11, 0x00, 0x40});  // LD DE,0x4000
  c.emit({0x01, 0x00, 0x1B});  // LD BC,6912
  c.emit({0xED, 0xB0});        // LDIR
  c.emit({0x21, 0x20, 0x40});  // LD HL,0x4020
  c.emit({0x11, 0x00, 0x40});  // LD DE,0x4000
  c.emit({0x01, 0xE0, 0x17});  // LD BC,6112
  c.emit({0xED, 0xB0});        // LDIR
  c.emit({0x21, 0x00, 0x40});  // LD HL,0x4000
  c.emit({0x11, 0x01, 0x90});  // LD DE,0x9001
  c.emit({0x01, 0x00, 0x1B});  // LD BC,6912
  c.emit({0xED, 0xB0});        // LDIR
  c.relative(0x18, copy);      // JR copy

  ProgramSnapshot sna;
  sna.poke(c);
  std::vector<int> picture(6913);
  for (int i = 0; i < 6913; ++i) picture[i] = (i * 7 + (i >> 5)) & 0xFF;
  sna.poke(0x9000, picture);
  return sna.write(argc, argv);
}
