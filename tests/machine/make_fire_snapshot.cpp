// Writes fire.sna: a 48K fire effect that never halts. Each pass averages every
// screen byte with its neighbours on the row below through IX and IY, stirs the
// bytes with indexed CB rotates, shifts and bit tests, seeds the bottom row from
// R, and colours the attributes: contended reads and writes all frame long, as
// demos and effects do.
#include "support/program_snapshot.h"

int main(int argc, char** argv) {
  Code c(0x8000);
  const int frame = c.here();
  c.emit({0xDD, 0x21, 0x00, 0x40});  // LD IX,0x4000   destination row
  c.emit({0xFD, 0x21, 0x20, 0x40});  // LD IY,0x4020   the row below
  c.emit({0x01, 0xE0, 0x17});        // LD BC,6112
  const int average = c.here();
  c.emit({0xFD, 0x7E, 0x00});        // LD A,(IY+0)
  c.emit({0xFD, 0x86, 0x01});        // ADD A,(IY+1)
  c.emit({0x1F});                    // RRA
  c.emit({0xFD, 0x86, 0xFF});        // ADD A,(IY-1)
  c.emit({0x1F});                    // RRA
  c.emit({0xDD, 0x77, 0x00});        // LD (IX+0),A
  c.emit({0xDD, 0xCB, 0x01, 0x06});  // RLC (IX+1)
  c.emit({0xFD, 0xCB, 0x00, 0x3E});  // SRL (IY+0)
  c.emit({0xDD, 0xCB, 0x00, 0x46});  // BIT 0,(IX+0)
  c.emit({0x28, 0x02});              // JR Z,+2
  c.emit({0xCB, 0x12});              // RL D
  c.emit({0xCB, 0x0B});              // RRC E
  c.emit({0xDD, 0x23});              // INC IX
  c.emit({0xFD, 0x23});              // INC IY
  c.emit({0x0B});                    // DEC BC
  c.emit({0x78});                    // LD A,B
  c.emit({0xB1});                    // OR C
  c.relative(0x20, average);         // JR NZ,average

  c.emit({0x21, 0xE0, 0x57});        // LD HL,0x57E0   the bottom row
  c.emit({0x06, 0x20});              // LD B,32
  const int seed = c.here();
  c.emit({0xED, 0x5F});              // LD A,R
  c.emit({0xAA});                    // XOR D
  c.emit({0x57});                    // LD D,A
  c.emit({0x77});                    // LD (HL),A
  c.emit({0x23});                    // INC HL
  c.relative(0x10, seed);            // DJNZ seed

  c.emit({0xDD, 0x21, 0x00, 0x58});  // LD IX,0x5800
  c.emit({0x0E, 0x03});              // LD C,3
  const int third = c.here();
  c.emit({0x06, 0x00});              // LD B,0         256 cells
  const int colour = c.here();
  c.emit({0xDD, 0x7E, 0x00});        // LD A,(IX+0)
  c.emit({0xAA});                    // XOR D
  c.emit({0xCB, 0x3F});              // SRL A
  c.emit({0xE6, 0x47});              // AND 0x47       bright ink
  c.emit({0xDD, 0x77, 0x00});        // LD (IX+0),A
  c.emit({0xDD, 0x23});              // INC IX
  c.relative(0x10, colour);          // DJNZ colour
  c.emit({0x0D});                    // DEC C
  c.relative(0x20, third);           // JR NZ,third
  c.jump(frame);                     // JP frame

  ProgramSnapshot sna;
  sna.poke(c);
  return sna.write(argc, argv);
}
