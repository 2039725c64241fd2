// cpu_step: the unprefixed opcodes, and the hand-over to the CB, ED and DD/FD
// interpreters. Each case carries out its instruction and returns its T-states;
// memory contention is charged by the bus while the instruction runs and the
// instruction's own count is added once it has finished.
#include "cpu_internal.h"

namespace {

// The conditional jumps skip their operand bytes without reading them when the
// condition fails, so no contention is charged for those bytes.
CPU_INLINE bool relative_jump_if(bool condition) {
  if (!condition) {
    set_pc(inc16(get_pc()));
    return false;
  }
  const int d = displacement(fetch_byte());
  set_pc((get_pc() + d) & 0xFFFF);
  return true;
}

CPU_INLINE void jump_if(bool condition) {
  if (condition)
    set_pc(fetch_word());
  else
    set_pc((get_pc() + 2) & 0xFFFF);
}

CPU_INLINE bool call_if(bool condition) {
  if (!condition) {
    set_pc((get_pc() + 2) & 0xFFFF);
    return false;
  }
  const int target = fetch_word();
  push_pc();
  set_pc(target);
  return true;
}

CPU_INLINE bool return_if(bool condition) {
  if (condition) pop_pc();
  return condition;
}

CPU_INLINE int restart(int address) {
  push_pc();
  set_pc(address);
  return 11;
}

// With the file services on, RST 8 is trapped: the services read the function
// code byte at PC and work on the registers, so the instruction's T-states are
// already counted when they run.
int restart_8() {
  tstates += 11;
  if (mmc_enabled) {
    file_services_dispatch();
  } else {
    push_pc();
    set_pc(0x0008);
  }
  return 0;
}

CPU_INLINE int read_hl_byte() { return read_byte(get_hl()); }
CPU_INLINE void write_hl_byte(int v) { mem_write(get_hl(), v); }

CPU_INLINE int exchange_de_hl() {
  const int t = get_hl();
  set_hl(get_de());
  set_de(t);
  return 4;
}

CPU_INLINE int with_ix() {
  set_index(get_ix());
  const int t = execute_index();
  set_ix(get_index());
  return t;
}

CPU_INLINE int with_iy() {
  set_index(get_iy());
  const int t = execute_index();
  set_iy(get_index());
  return t;
}

CPU_INLINE int halt() {
  set_r(0);
  cpu_halted = 1;
  return 0;
}

CPU_INLINE int execute_unprefixed(int op) {
  switch (op) {
    // ---- 8-bit loads ----
    case 0x40: return 4;  // LD B,B
    case 0x41: set_b(get_c()); return 4;  // LD B,C
    case 0x42: set_b(get_d()); return 4;  // LD B,D
    case 0x43: set_b(get_e()); return 4;  // LD B,E
    case 0x44: set_b(get_h()); return 4;  // LD B,H
    case 0x45: set_b(get_l()); return 4;  // LD B,L
    case 0x46: set_b(read_hl_byte()); return 7;  // LD B,(HL)
    case 0x47: set_b(get_a()); return 4;  // LD B,A
    case 0x48: set_c(get_b()); return 4;  // LD C,B
    case 0x49: return 4;  // LD C,C
    case 0x4A: set_c(get_d()); return 4;  // LD C,D
    case 0x4B: set_c(get_e()); return 4;  // LD C,E
    case 0x4C: set_c(get_h()); return 4;  // LD C,H
    case 0x4D: set_c(get_l()); return 4;  // LD C,L
    case 0x4E: set_c(read_hl_byte()); return 7;  // LD C,(HL)
    case 0x4F: set_c(get_a()); return 4;  // LD C,A
    case 0x50: set_d(get_b()); return 4;  // LD D,B
    case 0x51: set_d(get_c()); return 4;  // LD D,C
    case 0x52: return 4;  // LD D,D
    case 0x53: set_d(get_e()); return 4;  // LD D,E
    case 0x54: set_d(get_h()); return 4;  // LD D,H
    case 0x55: set_d(get_l()); return 4;  // LD D,L
    case 0x56: set_d(read_hl_byte()); return 7;  // LD D,(HL)
    case 0x57: set_d(get_a()); return 4;  // LD D,A
    case 0x58: set_e(get_b()); return 4;  // LD E,B
    case 0x59: set_e(get_c()); return 4;  // LD E,C
    case 0x5A: set_e(get_d()); return 4;  // LD E,D
    case 0x5B: return 4;  // LD E,E
    case 0x5C: set_e(get_h()); return 4;  // LD E,H
    case 0x5D: set_e(get_l()); return 4;  // LD E,L
    case 0x5E: set_e(read_hl_byte()); return 7;  // LD E,(HL)
    case 0x5F: set_e(get_a()); return 4;  // LD E,A
    case 0x60: set_h(get_b()); return 4;  // LD H,B
    case 0x61: set_h(get_c()); return 4;  // LD H,C
    case 0x62: set_h(get_d()); return 4;  // LD H,D
    case 0x63: set_h(get_e()); return 4;  // LD H,E
    case 0x64: return 4;  // LD H,H
    case 0x65: set_h(get_l()); return 4;  // LD H,L
    case 0x66: set_h(read_hl_byte()); return 7;  // LD H,(HL)
    case 0x67: set_h(get_a()); return 4;  // LD H,A
    case 0x68: set_l(get_b()); return 4;  // LD L,B
    case 0x69: set_l(get_c()); return 4;  // LD L,C
    case 0x6A: set_l(get_d()); return 4;  // LD L,D
    case 0x6B: set_l(get_e()); return 4;  // LD L,E
    case 0x6C: set_l(get_h()); return 4;  // LD L,H
    case 0x6D: return 4;  // LD L,L
    case 0x6E: set_l(read_hl_byte()); return 7;  // LD L,(HL)
    case 0x6F: set_l(get_a()); return 4;  // LD L,A
    case 0x70: write_hl_byte(get_b()); return 7;  // LD (HL),B
    case 0x71: write_hl_byte(get_c()); return 7;  // LD (HL),C
    case 0x72: write_hl_byte(get_d()); return 7;  // LD (HL),D
    case 0x73: write_hl_byte(get_e()); return 7;  // LD (HL),E
    case 0x74: write_hl_byte(get_h()); return 7;  // LD (HL),H
    case 0x75: write_hl_byte(get_l()); return 7;  // LD (HL),L
    case 0x77: write_hl_byte(get_a()); return 7;  // LD (HL),A
    case 0x78: set_a(get_b()); return 4;  // LD A,B
    case 0x79: set_a(get_c()); return 4;  // LD A,C
    case 0x7A: set_a(get_d()); return 4;  // LD A,D
    case 0x7B: set_a(get_e()); return 4;  // LD A,E
    case 0x7C: set_a(get_h()); return 4;  // LD A,H
    case 0x7D: set_a(get_l()); return 4;  // LD A,L
    case 0x7E: set_a(read_hl_byte()); return 7;  // LD A,(HL)
    case 0x7F: return 4;  // LD A,A

    case 0x06: set_b(fetch_byte()); return 7;  // LD B,n
    case 0x0E: set_c(fetch_byte()); return 7;  // LD C,n
    case 0x16: set_d(fetch_byte()); return 7;  // LD D,n
    case 0x1E: set_e(fetch_byte()); return 7;  // LD E,n
    case 0x26: set_h(fetch_byte()); return 7;  // LD H,n
    case 0x2E: set_l(fetch_byte()); return 7;  // LD L,n
    case 0x36: write_hl_byte(fetch_byte()); return 10;  // LD (HL),n
    case 0x3E: set_a(fetch_byte()); return 7;  // LD A,n

    case 0x02: mem_write(get_bc(), get_a()); return 7;  // LD (BC),A
    case 0x12: mem_write(get_de(), get_a()); return 7;  // LD (DE),A
    case 0x0A: set_a(read_byte(get_bc())); return 7;  // LD A,(BC)
    case 0x1A: set_a(read_byte(get_de())); return 7;  // LD A,(DE)
    case 0x32: mem_write(fetch_word(), get_a()); return 13;  // LD (nn),A
    case 0x3A: set_a(read_byte(fetch_word())); return 13;  // LD A,(nn)

    // ---- 16-bit loads, stack and exchanges ----
    case 0x01: set_bc(fetch_word()); return 10;  // LD BC,nn
    case 0x11: set_de(fetch_word()); return 10;  // LD DE,nn
    case 0x21: set_hl(fetch_word()); return 10;  // LD HL,nn
    case 0x31: set_sp(fetch_word()); return 10;  // LD SP,nn
    case 0x22: write_word(fetch_word(), get_hl()); return 16;  // LD (nn),HL
    case 0x2A: set_hl(read_word(fetch_word())); return 16;  // LD HL,(nn)
    case 0xF9: set_sp(get_hl()); return 6;  // LD SP,HL

    case 0xC1: set_bc(pop_word()); return 10;  // POP BC
    case 0xD1: set_de(pop_word()); return 10;  // POP DE
    case 0xE1: set_hl(pop_word()); return 10;  // POP HL
    case 0xF1: set_af(pop_word()); return 10;  // POP AF
    case 0xC5: push_word(get_bc()); return 11;  // PUSH BC
    case 0xD5: push_word(get_de()); return 11;  // PUSH DE
    case 0xE5: push_word(get_hl()); return 11;  // PUSH HL
    case 0xF5: push_word(get_af()); return 11;  // PUSH AF

    case 0x08: exchange_af(); return 4;  // EX AF,AF'
    case 0xD9: exchange_regs(); return 4;  // EXX
    case 0xEB: return exchange_de_hl();  // EX DE,HL
    case 0xE3: set_hl(exchange_stack_top(get_hl())); return 19;  // EX (SP),HL

    // ---- 8-bit increments and decrements ----
    case 0x04: set_b(alu_inc8(get_b())); return 4;  // INC B
    case 0x0C: set_c(alu_inc8(get_c())); return 4;  // INC C
    case 0x14: set_d(alu_inc8(get_d())); return 4;  // INC D
    case 0x1C: set_e(alu_inc8(get_e())); return 4;  // INC E
    case 0x24: set_h(alu_inc8(get_h())); return 4;  // INC H
    case 0x2C: set_l(alu_inc8(get_l())); return 4;  // INC L
    case 0x34: write_hl_byte(alu_inc8(read_hl_byte())); return 11;  // INC (HL)
    case 0x3C: set_a(alu_inc8(get_a())); return 4;  // INC A
    case 0x05: set_b(alu_dec8(get_b())); return 4;  // DEC B
    case 0x0D: set_c(alu_dec8(get_c())); return 4;  // DEC C
    case 0x15: set_d(alu_dec8(get_d())); return 4;  // DEC D
    case 0x1D: set_e(alu_dec8(get_e())); return 4;  // DEC E
    case 0x25: set_h(alu_dec8(get_h())); return 4;  // DEC H
    case 0x2D: set_l(alu_dec8(get_l())); return 4;  // DEC L
    case 0x35: write_hl_byte(alu_dec8(read_hl_byte())); return 11;  // DEC (HL)
    case 0x3D: set_a(alu_dec8(get_a())); return 4;  // DEC A

    // ---- 16-bit arithmetic ----
    case 0x03: set_bc(inc16(get_bc())); return 6;  // INC BC
    case 0x13: set_de(inc16(get_de())); return 6;  // INC DE
    case 0x23: set_hl(inc16(get_hl())); return 6;  // INC HL
    case 0x33: set_sp(inc16(get_sp())); return 6;  // INC SP
    case 0x0B: set_bc(dec16(get_bc())); return 6;  // DEC BC
    case 0x1B: set_de(dec16(get_de())); return 6;  // DEC DE
    case 0x2B: set_hl(dec16(get_hl())); return 6;  // DEC HL
    case 0x3B: set_sp(dec16(get_sp())); return 6;  // DEC SP
    case 0x09: set_hl(alu_add16(get_hl(), get_bc())); return 11;  // ADD HL,BC
    case 0x19: set_hl(alu_add16(get_hl(), get_de())); return 11;  // ADD HL,DE
    case 0x29: set_hl(alu_add16(get_hl(), get_hl())); return 11;  // ADD HL,HL
    case 0x39: set_hl(alu_add16(get_hl(), get_sp())); return 11;  // ADD HL,SP

    // ---- 8-bit arithmetic and logic ----
    case 0x80: alu_add8(get_b()); return 4;  // ADD A,B
    case 0x81: alu_add8(get_c()); return 4;  // ADD A,C
    case 0x82: alu_add8(get_d()); return 4;  // ADD A,D
    case 0x83: alu_add8(get_e()); return 4;  // ADD A,E
    case 0x84: alu_add8(get_h()); return 4;  // ADD A,H
    case 0x85: alu_add8(get_l()); return 4;  // ADD A,L
    case 0x86: alu_add8(read_hl_byte()); return 7;  // ADD A,(HL)
    case 0x87: alu_add8(get_a()); return 4;  // ADD A,A
    case 0xC6: alu_add8(fetch_byte()); return 7;  // ADD A,n
    case 0x88: alu_adc8(get_b()); return 4;  // ADC A,B
    case 0x89: alu_adc8(get_c()); return 4;  // ADC A,C
    case 0x8A: alu_adc8(get_d()); return 4;  // ADC A,D
    case 0x8B: alu_adc8(get_e()); return 4;  // ADC A,E
    case 0x8C: alu_adc8(get_h()); return 4;  // ADC A,H
    case 0x8D: alu_adc8(get_l()); return 4;  // ADC A,L
    case 0x8E: alu_adc8(read_hl_byte()); return 7;  // ADC A,(HL)
    case 0x8F: alu_adc8(get_a()); return 4;  // ADC A,A
    case 0xCE: alu_adc8(fetch_byte()); return 7;  // ADC A,n
    case 0x90: alu_sub8(get_b()); return 4;  // SUB B
    case 0x91: alu_sub8(get_c()); return 4;  // SUB C
    case 0x92: alu_sub8(get_d()); return 4;  // SUB D
    case 0x93: alu_sub8(get_e()); return 4;  // SUB E
    case 0x94: alu_sub8(get_h()); return 4;  // SUB H
    case 0x95: alu_sub8(get_l()); return 4;  // SUB L
    case 0x96: alu_sub8(read_hl_byte()); return 7;  // SUB (HL)
    case 0x97: alu_sub8(get_a()); return 4;  // SUB A
    case 0xD6: alu_sub8(fetch_byte()); return 7;  // SUB n
    case 0x98: alu_sbc8(get_b()); return 4;  // SBC A,B
    case 0x99: alu_sbc8(get_c()); return 4;  // SBC A,C
    case 0x9A: alu_sbc8(get_d()); return 4;  // SBC A,D
    case 0x9B: alu_sbc8(get_e()); return 4;  // SBC A,E
    case 0x9C: alu_sbc8(get_h()); return 4;  // SBC A,H
    case 0x9D: alu_sbc8(get_l()); return 4;  // SBC A,L
    case 0x9E: alu_sbc8(read_hl_byte()); return 7;  // SBC A,(HL)
    case 0x9F: alu_sbc8(get_a()); return 4;  // SBC A,A
    case 0xDE: alu_sbc8(fetch_byte()); return 7;  // SBC A,n
    case 0xA0: alu_and8(get_b()); return 4;  // AND B
    case 0xA1: alu_and8(get_c()); return 4;  // AND C
    case 0xA2: alu_and8(get_d()); return 4;  // AND D
    case 0xA3: alu_and8(get_e()); return 4;  // AND E
    case 0xA4: alu_and8(get_h()); return 4;  // AND H
    case 0xA5: alu_and8(get_l()); return 4;  // AND L
    case 0xA6: alu_and8(read_hl_byte()); return 7;  // AND (HL)
    case 0xA7: alu_and8(get_a()); return 4;  // AND A
    case 0xE6: alu_and8(fetch_byte()); return 7;  // AND n
    case 0xA8: alu_xor8(get_b()); return 4;  // XOR B
    case 0xA9: alu_xor8(get_c()); return 4;  // XOR C
    case 0xAA: alu_xor8(get_d()); return 4;  // XOR D
    case 0xAB: alu_xor8(get_e()); return 4;  // XOR E
    case 0xAC: alu_xor8(get_h()); return 4;  // XOR H
    case 0xAD: alu_xor8(get_l()); return 4;  // XOR L
    case 0xAE: alu_xor8(read_hl_byte()); return 7;  // XOR (HL)
    case 0xAF: alu_xor8(get_a()); return 4;  // XOR A
    case 0xEE: alu_xor8(fetch_byte()); return 7;  // XOR n
    case 0xB0: alu_or8(get_b()); return 4;  // OR B
    case 0xB1: alu_or8(get_c()); return 4;  // OR C
    case 0xB2: alu_or8(get_d()); return 4;  // OR D
    case 0xB3: alu_or8(get_e()); return 4;  // OR E
    case 0xB4: alu_or8(get_h()); return 4;  // OR H
    case 0xB5: alu_or8(get_l()); return 4;  // OR L
    case 0xB6: alu_or8(read_hl_byte()); return 7;  // OR (HL)
    case 0xB7: alu_or8(get_a()); return 4;  // OR A
    case 0xF6: alu_or8(fetch_byte()); return 7;  // OR n
    case 0xB8: alu_cp8(get_b()); return 4;  // CP B
    case 0xB9: alu_cp8(get_c()); return 4;  // CP C
    case 0xBA: alu_cp8(get_d()); return 4;  // CP D
    case 0xBB: alu_cp8(get_e()); return 4;  // CP E
    case 0xBC: alu_cp8(get_h()); return 4;  // CP H
    case 0xBD: alu_cp8(get_l()); return 4;  // CP L
    case 0xBE: alu_cp8(read_hl_byte()); return 7;  // CP (HL)
    case 0xBF: alu_cp8(get_a()); return 4;  // CP A
    case 0xFE: alu_cp8(fetch_byte()); return 7;  // CP n

    // ---- accumulator and flag operations ----
    case 0x07: alu_rlca(); return 4;  // RLCA
    case 0x0F: alu_rrca(); return 4;  // RRCA
    case 0x17: alu_rla(); return 4;  // RLA
    case 0x1F: alu_rra(); return 4;  // RRA
    case 0x27: alu_daa(); return 4;  // DAA
    case 0x2F: alu_cpl(); return 4;  // CPL
    case 0x37: alu_scf(); return 4;  // SCF
    case 0x3F: alu_ccf(); return 4;  // CCF

    // ---- jumps, calls, returns and restarts ----
    case 0x10: set_b(dec8(get_b())); return relative_jump_if(get_b() != 0) ? 13 : 8;  // DJNZ d
    case 0x18: relative_jump_if(true); return 12;  // JR d
    case 0x20: return relative_jump_if(!get_flag_z()) ? 12 : 7;  // JR NZ,d
    case 0x28: return relative_jump_if(get_flag_z()) ? 12 : 7;  // JR Z,d
    case 0x30: return relative_jump_if(!get_flag_c()) ? 12 : 7;  // JR NC,d
    case 0x38: return relative_jump_if(get_flag_c()) ? 12 : 7;  // JR C,d

    case 0xC3: set_pc(read_word(get_pc())); return 10;  // JP nn
    case 0xC2: jump_if(!get_flag_z()); return 10;  // JP NZ,nn
    case 0xCA: jump_if(get_flag_z()); return 10;  // JP Z,nn
    case 0xD2: jump_if(!get_flag_c()); return 10;  // JP NC,nn
    case 0xDA: jump_if(get_flag_c()); return 10;  // JP C,nn
    case 0xE2: jump_if(!get_flag_pv()); return 10;  // JP PO,nn
    case 0xEA: jump_if(get_flag_pv()); return 10;  // JP PE,nn
    case 0xF2: jump_if(!get_flag_s()); return 10;  // JP P,nn
    case 0xFA: jump_if(get_flag_s()); return 10;  // JP M,nn
    case 0xE9: set_pc(get_hl()); return 4;  // JP (HL)

    case 0xCD: call_if(true); return 17;  // CALL nn
    case 0xC4: return call_if(!get_flag_z()) ? 17 : 10;  // CALL NZ,nn
    case 0xCC: return call_if(get_flag_z()) ? 17 : 10;  // CALL Z,nn
    case 0xD4: return call_if(!get_flag_c()) ? 17 : 10;  // CALL NC,nn
    case 0xDC: return call_if(get_flag_c()) ? 17 : 10;  // CALL C,nn
    case 0xE4: return call_if(!get_flag_pv()) ? 17 : 10;  // CALL PO,nn
    case 0xEC: return call_if(get_flag_pv()) ? 17 : 10;  // CALL PE,nn
    case 0xF4: return call_if(!get_flag_s()) ? 17 : 10;  // CALL P,nn
    case 0xFC: return call_if(get_flag_s()) ? 17 : 10;  // CALL M,nn

    case 0xC9: pop_pc(); return 10;  // RET
    case 0xC0: return return_if(!get_flag_z()) ? 11 : 5;  // RET NZ
    case 0xC8: return return_if(get_flag_z()) ? 11 : 5;  // RET Z
    case 0xD0: return return_if(!get_flag_c()) ? 11 : 5;  // RET NC
    case 0xD8: return return_if(get_flag_c()) ? 11 : 5;  // RET C
    case 0xE0: return return_if(!get_flag_pv()) ? 11 : 5;  // RET PO
    case 0xE8: return return_if(get_flag_pv()) ? 11 : 5;  // RET PE
    case 0xF0: return return_if(!get_flag_s()) ? 11 : 5;  // RET P
    case 0xF8: return return_if(get_flag_s()) ? 11 : 5;  // RET M

    case 0xC7: return restart(0x00);  // RST 0
    case 0xCF: return restart_8();  // RST 8
    case 0xD7: return restart(0x10);  // RST 10h
    case 0xDF: return restart(0x18);  // RST 18h
    case 0xE7: return restart(0x20);  // RST 20h
    case 0xEF: return restart(0x28);  // RST 28h
    case 0xF7: return restart(0x30);  // RST 30h
    case 0xFF: return restart(0x38);  // RST 38h

    // ---- input and output ----
    // OUT (n),A puts A on the upper address lines, but the port number the
    // machine decodes is n alone; IN A,(n) reads port A*256 + n.
    case 0xD3: port_out(fetch_byte(), get_a()); return 11;  // OUT (n),A
    case 0xDB: set_a(port_in(get_a() << 8 | fetch_byte()) & 0xFF); return 11;  // IN A,(n)

    // ---- control ----
    case 0x00: return 4;  // NOP
    case 0x76: return halt();  // HALT
    case 0xF3: set_iff1(0); set_iff2(0); return 4;  // DI
    case 0xFB: set_iff1(1); set_iff2(1); return 4;  // EI

    // ---- prefixes ----
    case 0xCB: return execute_cb();  // CB prefix
    case 0xED: return execute_ed();  // ED prefix
    case 0xDD: return with_ix();  // IX prefix
    case 0xFD: return with_iy();  // IY prefix
  }
  __builtin_unreachable();  // every byte is an opcode above
}

}  // namespace

void cpu_step() {
  add_r(1);
  const int t = execute_unprefixed(fetch_byte());
  tstates += t;
}

// The frame scheduler's loop: the same dispatch as cpu_step's, run until the
// limit callback or a HALT ends it.
static bool run(const int* limit, bool (*at_limit)()) {
  for (;;) {
    add_r(1);
    const int op = fetch_byte();
    tstates += execute_unprefixed(op);
    // Only the unprefixed HALT halts (a DD or FD before it is dropped and the
    // HALT fetched again here), so this is the run's halted check.
    if (op == 0x76) return true;
    if (tstates > *limit && !at_limit()) return false;
  }
}

// With stop addresses to watch (only while breakpoints are set) the run goes an
// instruction at a time.
bool cpu_run(const int* limit, const unsigned char* stops, bool (*at_limit)()) {
  if (!stops) return run(limit, at_limit);
  do {
    if (stops[reg_pc]) return true;
    cpu_step();
    if (cpu_halted) return true;
  } while (tstates <= *limit || at_limit());
  return false;
}
