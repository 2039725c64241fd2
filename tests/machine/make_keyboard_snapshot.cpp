// Writes keyboard.sna: a game menu's wait for a key, never halting. It reads the
// half-rows through IN A,(0xFE) and IN A,(C), tests them the usual ways, and
// blinks a cursor attribute on every pass.
#include "support/program_snapshot.h"

int main(int argc, char** argv) {
  Code c(0x8000);
  c.emit({0x21, 0x00, 0x5A});        // LD HL,0x5A00   the cursor's attribute
  c.emit({0x18, 0x02});              // JR poll
  const int key = c.here();          // no key is pressed in a run
  c.emit({0xAF});                    // XOR A
  c.emit({0x77});                    // LD (HL),A
  const int poll = c.here();
  c.emit({0x34});                    // INC (HL)
  c.emit({0x3E, 0x7F});              // LD A,0x7F      SPACE row
  c.emit({0xDB, 0xFE});              // IN A,(0xFE)
  c.emit({0x1F});                    // RRA
  c.relative(0x30, key);             // JR NC,key
  c.emit({0x3E, 0xBF});              // LD A,0xBF      ENTER row
  c.emit({0xDB, 0xFE});              // IN A,(0xFE)
  c.emit({0xE6, 0x1F});              // AND 0x1F
  c.emit({0xFE, 0x1F});              // CP 0x1F
  c.relative(0x20, key);             // JR NZ,key
  c.emit({0x01, 0xFE, 0xFD});        // LD BC,0xFDFE   A-G row
  c.emit({0xED, 0x78});              // IN A,(C)
  c.emit({0xE6, 0x1F});              // AND 0x1F
  c.emit({0xFE, 0x1F});              // CP 0x1F
  c.relative(0x20, key);             // JR NZ,key
  c.emit({0xED, 0x40});              // IN B,(C)
  c.emit({0xCB, 0x40});              // BIT 0,B
  c.relative(0x28, key);             // JR Z,key
  c.relative(0x18, poll);            // JR poll

  ProgramSnapshot sna;
  sna.poke(c);
  return sna.write(argc, argv);
}
