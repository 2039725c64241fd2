// The ED page: port I/O through C, 16-bit ADC/SBC and loads, NEG, RETN/RETI,
// interrupt modes, I and R, RRD/RLD and the block instructions. Opcodes the
// Z80 leaves undefined on this page act as an 8 T-state no-operation, except
// the Next's own instructions while cpu_z80n is set (z80n.cpp).
#include "cpu_internal.h"

namespace {

// ---- block instructions ----
// `step` is +1 for the incrementing forms and -1 for the decrementing ones.
// A repeating form runs one element per execution and winds PC back onto its
// own ED byte while it has more to do.

CPU_INLINE int repeat_while(bool more) {
  if (!more) return 16;
  set_pc((get_pc() - 2) & 0xFFFF);
  return 21;
}

CPU_INLINE void block_load(int step) {
  mem_write(get_de(), read_byte(get_hl()));
  set_de((get_de() + step) & 0xFFFF);
  set_hl((get_hl() + step) & 0xFFFF);
  set_bc(dec16(get_bc()));
  set_flag_pv(get_bc() != 0);
  set_flag_h(0);
  set_flag_n(0);
}

// The compare sets the flags, but C is kept as it was.
CPU_INLINE void block_compare(int step) {
  const int carry = get_flag_c();
  alu_cp8(read_byte(get_hl()));
  set_hl((get_hl() + step) & 0xFFFF);
  set_bc(dec16(get_bc()));
  set_flag_pv(get_bc() != 0);
  set_flag_c(carry);
}

// The port is addressed with B before its decrement.
CPU_INLINE void block_in(int step) {
  mem_write(get_hl(), port_in(get_bc()) & 0xFF);
  set_b(dec8(get_b()));
  set_hl((get_hl() + step) & 0xFFFF);
  set_flag_n(1);
}

// B is decremented first, so the port's high byte is the new B.
CPU_INLINE void block_out(int step) {
  set_b(dec8(get_b()));
  port_out(get_bc(), read_byte(get_hl()));
  set_hl((get_hl() + step) & 0xFFFF);
  set_flag_n(1);
}

CPU_INLINE int ini_ind(int step) {
  block_in(step);
  set_flag_z(get_b() == 0);
  return 16;
}

CPU_INLINE int outi_outd(int step) {
  block_out(step);
  set_flag_z(get_b() == 0);
  return 16;
}

// Each step of a repeating form sets Z as its single form does, so a step that
// will repeat leaves Z clear: an interrupt or a debugger between steps sees it.
CPU_INLINE int inir_indr(int step) {
  ini_ind(step);
  return repeat_while(get_b() != 0);
}

CPU_INLINE int otir_otdr(int step) {
  outi_outd(step);
  return repeat_while(get_b() != 0);
}

CPU_INLINE int compare_repeat(int step) {
  block_compare(step);
  return repeat_while(get_flag_pv() && !get_flag_z());
}

// ---- returns ----

CPU_INLINE int retn() {
  set_iff1(get_iff2());
  pop_pc();
  return 14;
}

CPU_INLINE int reti() {
  pop_pc();
  return 14;
}

}  // namespace

int execute_ed() {
  add_r(1);
  const int op = fetch_byte();
  switch (op) {
    // ---- port input and output through C ----
    case 0x40: set_b(alu_in_flags()); return 12;  // IN B,(C)
    case 0x48: set_c(alu_in_flags()); return 12;  // IN C,(C)
    case 0x50: set_d(alu_in_flags()); return 12;  // IN D,(C)
    case 0x58: set_e(alu_in_flags()); return 12;  // IN E,(C)
    case 0x60: set_h(alu_in_flags()); return 12;  // IN H,(C)
    case 0x68: set_l(alu_in_flags()); return 12;  // IN L,(C)
    case 0x70: alu_in_flags(); return 12;  // IN (C)
    case 0x78: set_a(alu_in_flags()); return 12;  // IN A,(C)
    case 0x41: port_out(get_bc(), get_b()); return 12;  // OUT (C),B
    case 0x49: port_out(get_bc(), get_c()); return 12;  // OUT (C),C
    case 0x51: port_out(get_bc(), get_d()); return 12;  // OUT (C),D
    case 0x59: port_out(get_bc(), get_e()); return 12;  // OUT (C),E
    case 0x61: port_out(get_bc(), get_h()); return 12;  // OUT (C),H
    case 0x69: port_out(get_bc(), get_l()); return 12;  // OUT (C),L
    case 0x71: port_out(get_bc(), 0); return 12;  // OUT (C),0
    case 0x79: port_out(get_bc(), get_a()); return 12;  // OUT (C),A

    // ---- 16-bit arithmetic ----
    case 0x42: set_hl(alu_sbc16(get_hl(), get_bc())); return 15;  // SBC HL,BC
    case 0x52: set_hl(alu_sbc16(get_hl(), get_de())); return 15;  // SBC HL,DE
    case 0x62: set_hl(alu_sbc16(get_hl(), get_hl())); return 15;  // SBC HL,HL
    case 0x72: set_hl(alu_sbc16(get_hl(), get_sp())); return 15;  // SBC HL,SP
    case 0x4A: set_hl(alu_adc16(get_hl(), get_bc())); return 15;  // ADC HL,BC
    case 0x5A: set_hl(alu_adc16(get_hl(), get_de())); return 15;  // ADC HL,DE
    case 0x6A: set_hl(alu_adc16(get_hl(), get_hl())); return 15;  // ADC HL,HL
    case 0x7A: set_hl(alu_adc16(get_hl(), get_sp())); return 15;  // ADC HL,SP

    // ---- 16-bit loads ----
    case 0x43: write_word(fetch_word(), get_bc()); return 20;  // LD (nn),BC
    case 0x53: write_word(fetch_word(), get_de()); return 20;  // LD (nn),DE
    case 0x63: write_word(fetch_word(), get_hl()); return 20;  // LD (nn),HL
    case 0x73: write_word(fetch_word(), get_sp()); return 20;  // LD (nn),SP
    case 0x4B: set_bc(read_word(fetch_word())); return 20;  // LD BC,(nn)
    case 0x5B: set_de(read_word(fetch_word())); return 20;  // LD DE,(nn)
    case 0x6B: set_hl(read_word(fetch_word())); return 20;  // LD HL,(nn)
    case 0x7B: set_sp(read_word(fetch_word())); return 20;  // LD SP,(nn)

    // ---- negate, returns, interrupt modes ----
    case 0x44: case 0x4C: case 0x54: case 0x5C:
    case 0x64: case 0x6C: case 0x74: case 0x7C: alu_neg(); return 8;  // NEG
    case 0x45: case 0x55: case 0x65: case 0x75: return retn();  // RETN
    case 0x4D: case 0x5D: case 0x6D: case 0x7D: return reti();  // RETI
    case 0x46: case 0x4E: case 0x66: case 0x6E: set_im(0); return 8;  // IM 0
    case 0x56: case 0x76: set_im(1); return 8;  // IM 1
    case 0x5E: case 0x7E: set_im(2); return 8;  // IM 2

    // ---- I and R, digit rotates ----
    case 0x47: set_i(get_a()); return 9;  // LD I,A
    case 0x4F: set_r(get_a()); return 9;  // LD R,A
    case 0x57: alu_ld_a_i(); return 9;  // LD A,I
    case 0x5F: alu_ld_a_r(); return 9;  // LD A,R
    case 0x67: alu_rrd(); return 18;  // RRD
    case 0x6F: alu_rld(); return 18;  // RLD

    // ---- block instructions ----
    case 0xA0: block_load(1); return 16;  // LDI
    case 0xA8: block_load(-1); return 16;  // LDD
    case 0xB0: block_load(1); return repeat_while(get_bc() != 0);  // LDIR
    case 0xB8: block_load(-1); return repeat_while(get_bc() != 0);  // LDDR
    case 0xA1: block_compare(1); return 16;  // CPI
    case 0xA9: block_compare(-1); return 16;  // CPD
    case 0xB1: return compare_repeat(1);  // CPIR
    case 0xB9: return compare_repeat(-1);  // CPDR
    case 0xA2: return ini_ind(1);  // INI
    case 0xAA: return ini_ind(-1);  // IND
    case 0xB2: return inir_indr(1);  // INIR
    case 0xBA: return inir_indr(-1);  // INDR
    case 0xA3: return outi_outd(1);  // OUTI
    case 0xAB: return outi_outd(-1);  // OUTD
    case 0xB3: return otir_otdr(1);  // OTIR
    case 0xBB: return otir_otdr(-1);  // OTDR

    // The Next fills some of the gaps with instructions of its own; everywhere
    // else they stay no-operations.
    default: return cpu_z80n ? execute_z80n(op) : 8;
  }
}
