// Private to cpu/: the operations the CB, DD/FD and ED opcode lists are written
// in. Each page is expanded twice, as the switch cpu_step runs (cb.cpp, index.cpp,
// ed.cpp) and as the threaded dispatch of the run loop (unprefixed.cpp); both
// inline these, so each opcode's work is written once.
#pragma once
#include "cpu_internal.h"

// ---- the CB page -----------------------------------------------------------
// The page decodes its opcode the way the chip does: bits 7-3 choose the
// operation and bits 2-0 the operand (B, C, D, E, H, L, (HL), A), so each
// operation is written once and serves all eight operands of its row. With the
// opcode a constant, as in the run loop, the decoding folds away.

inline constexpr int MEMORY_OPERAND = 6;

CPU_INLINE int get_operand_register(int reg) {
  switch (reg) {
    case 0: return get_b();
    case 1: return get_c();
    case 2: return get_d();
    case 3: return get_e();
    case 4: return get_h();
    case 5: return get_l();
    default: return get_a();
  }
}

CPU_INLINE void set_operand_register(int reg, int v) {
  switch (reg) {
    case 0: set_b(v); break;
    case 1: set_c(v); break;
    case 2: set_d(v); break;
    case 3: set_e(v); break;
    case 4: set_h(v); break;
    case 5: set_l(v); break;
    default: set_a(v); break;
  }
}

// Returns the byte to store back; BIT leaves it as it was. The bit operations
// take their bit number from the opcode; the rotates and shifts have a row each.
CPU_INLINE int cb_operation(int op, int v) {
  switch (op >> 6) {
    case 1: alu_bit(bit_mask(op), v); return v;  // BIT n,r
    case 2: return alu_res(bit_mask(op), v);  // RES n,r
    case 3: return alu_set(bit_mask(op), v);  // SET n,r
  }
  switch (op >> 3) {
    case 0: return alu_rlc(v);  // RLC r
    case 1: return alu_rrc(v);  // RRC r
    case 2: return alu_rl(v);  // RL r
    case 3: return alu_rr(v);  // RR r
    case 4: return alu_sla(v);  // SLA r
    case 5: return alu_sra(v);  // SRA r
    case 6: return alu_sll(v);  // SLL r
    default: return alu_srl(v);  // SRL r
  }
}

// The instruction CB op, the CB byte already fetched; returns its T-states.
CPU_INLINE int cb_instruction(int op) {
  const int reg = op & 7;
  if (reg == MEMORY_OPERAND) {
    const int address = get_hl();
    const int r = cb_operation(op, read_byte(address));
    if (is_bit_test(op)) return 12;
    mem_write(address, r);
    return 15;
  }
  const int r = cb_operation(op, get_operand_register(reg));
  if (!is_bit_test(op)) set_operand_register(reg, r);
  return 8;
}

// DD CB d op / FD CB d op on the byte at `address`, read once. Apart from BIT, a
// register field other than (HL) also receives the result (the undocumented
// "RLC (IX+d),B" forms); it is the real register, never a half of the index
// register. Returns the T-states of the whole instruction.
CPU_INLINE int index_cb_instruction(int op, int address) {
  if (is_bit_test(op)) {
    alu_bit(bit_mask(op), read_byte(address));
    return 20;
  }
  const int r = cb_operation(op, read_byte(address));
  const int reg = op & 7;
  if (reg != MEMORY_OPERAND) set_operand_register(reg, r);
  mem_write(address, r);
  return 23;
}

// ---- the ED page -----------------------------------------------------------
// Block instructions: `step` is +1 for the incrementing forms and -1 for the
// decrementing ones.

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

// Every ED opcode ed_ops.inc does not list comes here, from both expansions of
// the page: the Z80 leaves them undefined, and each acts as an 8 T-state
// no-operation. Returns the T-states, ED byte included.
int undefined_ed(int op);

// The instructions' work on PC (pc_instructions.inc), on reg_pc.
#define PC_OPERATION CPU_PC_OPERATION_ON_REG_PC
#include "pc_instructions.inc"
#undef PC_OPERATION
