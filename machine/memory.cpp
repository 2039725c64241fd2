// The Z80's 64 KB view of the banks, the ROM images, and ULA contention.
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/machine.h"

#include <cstring>

uint8_t ram[RAM_SIZE];
uint8_t rom_images[3 * BANK_SIZE];

int rom_base_image = 1;
int rom_select = 1;
int paged_bank;
int paged_bank_high;
int paging_locked = 1;
int layer2_control;
int layer2_bank = 8, layer2_offset = 8 * BANK_SIZE;
int layer2_shadow_bank = 11, layer2_shadow_offset = 11 * BANK_SIZE;

uint8_t contention_table[CONTENTION_TABLE_SIZE];

// The lookup is by the counter as it stands at the access, so every access of an
// instruction is charged at the instruction's start plus the delays it already had.
// A speed change can leave tstates anywhere, hence the bounds check.
void charge_contention() {
  unsigned index = static_cast<unsigned>(tstates + frame_length);
  if (index < static_cast<unsigned>(CONTENTION_TABLE_SIZE)) tstates += contention_table[index];
}

// The bank seen in each 16 KB quarter of the Z80's address space, kept in step
// with the paging registers by update_memory_map(). Writes to the ROM quarter
// never reach a page.
static const uint8_t* read_page[4] = {rom_images + 2 * BANK_SIZE, ram + 5 * BANK_SIZE,
                                      ram + 2 * BANK_SIZE, ram};
static uint8_t* write_page[4] = {nullptr, ram + 5 * BANK_SIZE, ram + 2 * BANK_SIZE, ram};

void update_memory_map() {
  read_page[0] = rom_images + (rom_base_image + rom_select) * BANK_SIZE;
  write_page[3] = ram + paged_bank * BANK_SIZE;
  read_page[3] = write_page[3];
}

// Only the ULA's bank, seen at 0x4000-0x7FFF, is contended; bank 5 paged in at
// 0xC000 is not. The contended read stays out of line so that mem_read is small
// enough to inline everywhere in the interpreter.
[[gnu::noinline]] static int read_contended(int address) {
  charge_contention();
  return read_page[1][address & 0x3FFF];
}

int mem_read(int address) {
  const unsigned quarter = static_cast<unsigned>(address) >> 14;
  if (quarter == 1) return read_contended(address);
  return read_page[quarter][address & 0x3FFF];
}

// ROM is never written; on the Next, Layer 2 write-over catches these writes into
// one of the 16 KB sections of Layer 2 (or its shadow). Writes to the screen's bank
// are contended. Both stay out of line so that mem_write's common case, a write to
// 0x8000-0xFFFF, inlines into the interpreter as a few instructions.
[[gnu::noinline]] static void write_low_half(int address, int value) {
  if (address >= 0x4000) {
    charge_contention();
    write_page[1][address & 0x3FFF] = static_cast<uint8_t>(value);
  } else if (model_next && (layer2_control & LAYER2_WRITE_OVER)) {
    const int base = (layer2_control & LAYER2_SHADOW) ? layer2_shadow_offset : layer2_offset;
    const int section = (layer2_control >> LAYER2_SECTION_SHIFT) & 3;
    charge_contention();
    ram[base + section * BANK_SIZE + address] = static_cast<uint8_t>(value);
  }
}

void mem_write(int address, int value) {
  const unsigned quarter = static_cast<unsigned>(address) >> 14;
  if (quarter < 2) return write_low_half(address, value);
  write_page[quarter][address & 0x3FFF] = static_cast<uint8_t>(value);
}

// The ULA holds the CPU off while it fetches screen bytes: in each of the 192
// screen lines the first 128 T-states are contended in groups of eight, the
// delay running 6, 5, ..., 1, 0, 0 (scaled by the multiplier, whose extra
// T-states stretch every group).
//
// The 128K uses the 48K's first contended T-state, 14335, as well (its own ULA
// starts later, at 14361): only the line length, 228 instead of 224, is its own.
void build_contention_table(int m) {
  std::memset(contention_table, 0, sizeof contention_table);
  int index = 14335 * m;
  for (int line = 0; line < 192; line++) {
    for (int group = 0; group < 16; group++) {
      for (int d = 6 * m; d >= 1; d--) contention_table[index++] = static_cast<uint8_t>(d);
      index += 2 * m;
    }
    index += (tstates_per_line - 128) * m;
  }
}
