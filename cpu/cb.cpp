// The CB page (rotates, shifts, BIT, RES, SET on a register or (HL)) and the
// DD CB d / FD CB d page (the same operations on (IX+d) or (IY+d)).
//
// Both pages decode the opcode the way the chip does: bits 7-3 choose the
// operation and bits 2-0 the operand (B, C, D, E, H, L, (HL), A), so each
// operation is written once below and serves all eight operands of its row.
#include "cpu_internal.h"

namespace {

constexpr int MEMORY_OPERAND = 6;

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

}  // namespace

int execute_cb() {
  add_r(1);
  const int op = fetch_byte();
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

// The byte is read once. Apart from BIT, a register field other than (HL) also
// receives the result (the undocumented "RLC (IX+d),B" forms); it is the real
// register, never a half of the index register.
void execute_index_cb(int op, int address) {
  const int r = cb_operation(op, read_byte(address));
  if (is_bit_test(op)) return;
  const int reg = op & 7;
  if (reg != MEMORY_OPERAND) set_operand_register(reg, r);
  mem_write(address, r);
}
