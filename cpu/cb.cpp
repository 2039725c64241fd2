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

CPU_INLINE bool is_bit_test(int op) { return (op & 0xC0) == 0x40; }

// Returns the byte to store back; BIT leaves it as it was.
int cb_operation(int op, int v) {
  switch (op >> 3) {
    case 0x00: return alu_rlc(v);  // RLC r
    case 0x01: return alu_rrc(v);  // RRC r
    case 0x02: return alu_rl(v);  // RL r
    case 0x03: return alu_rr(v);  // RR r
    case 0x04: return alu_sla(v);  // SLA r
    case 0x05: return alu_sra(v);  // SRA r
    case 0x06: return alu_sll(v);  // SLL r
    case 0x07: return alu_srl(v);  // SRL r
    case 0x08: alu_bit(0x01, v); return v;  // BIT 0,r
    case 0x09: alu_bit(0x02, v); return v;  // BIT 1,r
    case 0x0A: alu_bit(0x04, v); return v;  // BIT 2,r
    case 0x0B: alu_bit(0x08, v); return v;  // BIT 3,r
    case 0x0C: alu_bit(0x10, v); return v;  // BIT 4,r
    case 0x0D: alu_bit(0x20, v); return v;  // BIT 5,r
    case 0x0E: alu_bit(0x40, v); return v;  // BIT 6,r
    case 0x0F: alu_bit(0x80, v); return v;  // BIT 7,r
    case 0x10: return alu_res(0x01, v);  // RES 0,r
    case 0x11: return alu_res(0x02, v);  // RES 1,r
    case 0x12: return alu_res(0x04, v);  // RES 2,r
    case 0x13: return alu_res(0x08, v);  // RES 3,r
    case 0x14: return alu_res(0x10, v);  // RES 4,r
    case 0x15: return alu_res(0x20, v);  // RES 5,r
    case 0x16: return alu_res(0x40, v);  // RES 6,r
    case 0x17: return alu_res(0x80, v);  // RES 7,r
    case 0x18: return alu_set(0x01, v);  // SET 0,r
    case 0x19: return alu_set(0x02, v);  // SET 1,r
    case 0x1A: return alu_set(0x04, v);  // SET 2,r
    case 0x1B: return alu_set(0x08, v);  // SET 3,r
    case 0x1C: return alu_set(0x10, v);  // SET 4,r
    case 0x1D: return alu_set(0x20, v);  // SET 5,r
    case 0x1E: return alu_set(0x40, v);  // SET 6,r
    default: return alu_set(0x80, v);  // SET 7,r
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
