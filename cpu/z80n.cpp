// The Next's own instructions (Z80N), in gaps of the ED page: nibble and bit
// shuffles, barrel shifts, an 8 x 8 multiply, 16-bit adds without flags, a push
// of an immediate word, NEXTREG, ULA screen address helpers, a jump through a
// port, and copies that skip the byte held in A. T-states are those of the
// early cores, ED byte included; none of them changes flags unless it says so.
#include "cpu_internal.h"

int cpu_z80n;

namespace {

// ---- A ----

CPU_INLINE int mirror(int v) {
  int r = 0;
  for (int bit = 0; bit < 8; ++bit) r |= (v >> bit & 1) << (7 - bit);
  return r;
}

// TEST n: the flags of AND n, with A kept.
CPU_INLINE void test_flags(int r) {
  set_flags_szxy(r);
  set_flag_h(1);
  set_flag_pv(parity_table[r]);
  set_flag_n(0);
  set_flag_c(0);
}

// ---- barrel shifts of DE by B ----
// The shifts take bits 4-0 of B, so a count of 16-31 empties DE (or fills it
// with its sign or with ones); the rotate takes bits 3-0 only.

CPU_INLINE int shift_left(int de, int n) { return n >= 16 ? 0 : (de << n) & 0xFFFF; }
CPU_INLINE int shift_right_arithmetic(int de, int n) {
  return (static_cast<int16_t>(de) >> (n > 15 ? 15 : n)) & 0xFFFF;
}
CPU_INLINE int shift_right_logical(int de, int n) { return n >= 16 ? 0 : de >> n; }
CPU_INLINE int shift_right_ones(int de, int n) { return n >= 16 ? 0xFFFF : (~(~de & 0xFFFF) >> n) & 0xFFFF; }
CPU_INLINE int rotate_left(int de, int n) { return ((de << n) | (de >> (16 - n))) & 0xFFFF; }

// ---- the ULA screen ----

// HL one pixel line down the ULA screen: the next line of the character cell,
// else the first line of the next cell row, else of the next third.
CPU_INLINE int pixel_down(int hl) {
  if ((hl & 0x0700) != 0x0700) return (hl + 0x0100) & 0xFFFF;
  if ((hl & 0x00E0) != 0x00E0) return (hl & 0xF8FF) + 0x20;
  return ((hl & 0xF81F) + 0x0800) & 0xFFFF;
}

// The screen byte of pixel (x = E, y = D).
CPU_INLINE int pixel_address(int d, int e) {
  return 0x4000 | (d & 0xC0) << 5 | (d & 0x07) << 8 | (d & 0x38) << 2 | e >> 3;
}

// ---- copies that leave out the byte in A ----
// Flags as LDI's: P/V = BC != 0, H and N clear. `source_step` moves HL; DE
// always goes up, also for the decrementing forms, so a sprite or tile can be
// drawn mirrored from its last byte.

CPU_INLINE void copy_unless_a(int v) {
  if (v != get_a()) mem_write(get_de(), v);
  set_de(inc16(get_de()));
  set_bc(dec16(get_bc()));
  set_flag_pv(get_bc() != 0);
  set_flag_h(0);
  set_flag_n(0);
}

CPU_INLINE void copy_step(int source_step) {
  copy_unless_a(read_byte(get_hl()));
  set_hl((get_hl() + source_step) & 0xFFFF);
}

// LDPIRX: HL points at an 8-byte aligned pattern row, and E's low three bits
// pick the byte, so the row repeats along the destination. HL stays put.
CPU_INLINE void pattern_step() { copy_unless_a(read_byte((get_hl() & 0xFFF8) | (get_e() & 7))); }

CPU_INLINE int repeat_while_bc() {
  if (get_bc() == 0) return 16;
  set_pc((get_pc() - 2) & 0xFFFF);
  return 21;
}

}  // namespace

int execute_z80n(int op) {
  switch (op) {
    case 0x23: set_a((get_a() << 4 | get_a() >> 4) & 0xFF); return 8;  // SWAPNIB
    case 0x24: set_a(mirror(get_a())); return 8;  // MIRROR A
    case 0x27: test_flags(get_a() & fetch_byte()); return 11;  // TEST n
    case 0x28: set_de(shift_left(get_de(), get_b() & 31)); return 8;  // BSLA DE,B
    case 0x29: set_de(shift_right_arithmetic(get_de(), get_b() & 31)); return 8;  // BSRA DE,B
    case 0x2A: set_de(shift_right_logical(get_de(), get_b() & 31)); return 8;  // BSRL DE,B
    case 0x2B: set_de(shift_right_ones(get_de(), get_b() & 31)); return 8;  // BSRF DE,B
    case 0x2C: set_de(rotate_left(get_de(), get_b() & 15)); return 8;  // BRLC DE,B
    case 0x30: set_de(get_d() * get_e()); return 8;  // MUL D,E
    case 0x31: set_hl((get_hl() + get_a()) & 0xFFFF); return 8;  // ADD HL,A
    case 0x32: set_de((get_de() + get_a()) & 0xFFFF); return 8;  // ADD DE,A
    case 0x33: set_bc((get_bc() + get_a()) & 0xFFFF); return 8;  // ADD BC,A
    case 0x34: set_hl((get_hl() + fetch_word()) & 0xFFFF); return 16;  // ADD HL,nn
    case 0x35: set_de((get_de() + fetch_word()) & 0xFFFF); return 16;  // ADD DE,nn
    case 0x36: set_bc((get_bc() + fetch_word()) & 0xFFFF); return 16;  // ADD BC,nn
    case 0x8A: {  // PUSH nn: the operand is stored high byte first
      const int high = fetch_byte();
      push_word(high << 8 | fetch_byte());
      return 23;
    }
    case 0x90:  // OUTINB: OUTI without the decrement of B
      port_out(get_bc(), read_byte(get_hl()));
      set_hl(inc16(get_hl()));
      return 16;
    case 0x91: {  // NEXTREG n,n
      const int reg = fetch_byte();
      nextreg_write(reg, fetch_byte());
      return 20;
    }
    case 0x92: nextreg_write(fetch_byte(), get_a()); return 17;  // NEXTREG n,A
    case 0x93: set_hl(pixel_down(get_hl())); return 8;  // PIXELDN
    case 0x94: set_hl(pixel_address(get_d(), get_e())); return 8;  // PIXELAD
    case 0x95: set_a(0x80 >> (get_e() & 7)); return 8;  // SETAE
    // JP (C): the port's byte becomes PC bits 13-6 within the current 16 KB.
    case 0x98: set_pc((get_pc() & 0xC000) | (port_in(get_bc()) & 0xFF) << 6); return 13;
    case 0xA4: copy_step(1); return 16;  // LDIX
    case 0xA5: {  // LDWS: down a column of 256-byte rows, as INC D sets the flags
      mem_write(get_de(), read_byte(get_hl()));
      set_l(inc8(get_l()));
      set_d(alu_inc8(get_d()));
      return 14;
    }
    case 0xAC: copy_step(-1); return 16;  // LDDX
    case 0xB4: copy_step(1); return repeat_while_bc();  // LDIRX
    case 0xB7: pattern_step(); return repeat_while_bc();  // LDPIRX
    case 0xBC: copy_step(-1); return repeat_while_bc();  // LDDRX
    default: return 8;  // no operation, as on the other models
  }
}
