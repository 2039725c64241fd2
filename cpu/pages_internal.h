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

// ---- the DD and FD pages ---------------------------------------------------
// Both run on the working index register, loaded from IX or IY beforehand and
// stored back afterwards, so the mnemonics of index_ops.inc say IX and serve IY
// alike. IXH and IXL are the undocumented halves; where an instruction also
// names (IX+d), H and L are the real H and L.

CPU_INLINE int read_indexed() { return read_byte(index_address()); }

CPU_INLINE int modify_indexed(bool increment) {
  const int address = index_address();
  const int v = read_byte(address);
  mem_write(address, increment ? alu_inc8(v) : alu_dec8(v));
  return 23;
}

// The displacement comes before n in LD (IX+d),n.
CPU_INLINE int load_indexed_immediate() {
  const int address = index_address();
  mem_write(address, fetch_byte());
  return 19;
}

// DD CB d op: the displacement comes before the final opcode, whose fetch is
// not an M1 cycle and so does not advance R.
CPU_INLINE int index_cb() {
  const int address = index_address();
  return index_cb_instruction(fetch_byte(), address);
}

// The prefix acts on its own for 4 T-states; the opcode after it is then
// fetched again and run as an unprefixed instruction, whose fetch counts
// towards R itself. A further DD or FD therefore replaces this one.
CPU_INLINE int no_index_form() {
  set_pc(dec16(get_pc()));
  add_r(-1);
  return 4;
}

// ---- the ED page -----------------------------------------------------------
// Block instructions: `step` is +1 for the incrementing forms and -1 for the
// decrementing ones. A repeating form runs one element per execution and winds
// PC back onto its own ED byte while it has more to do.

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

CPU_INLINE int retn() {
  set_iff1(get_iff2());
  pop_pc();
  return 14;
}

CPU_INLINE int reti() {
  pop_pc();
  return 14;
}

// Every ED opcode ed_ops.inc does not list comes here, from both expansions of
// the page: the Z80 leaves them undefined, and each acts as an 8 T-state
// no-operation. Returns the T-states, ED byte included.
int undefined_ed(int op);
