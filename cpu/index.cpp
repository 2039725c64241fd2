// The DD and FD pages. Both run here on the working index register, which
// cpu_step loads from IX or IY beforehand and stores back afterwards, so the
// mnemonics below say IX and serve IY alike. IXH and IXL are the undocumented
// halves; where an instruction also names (IX+d), H and L are the real H and L.
#include "cpu_internal.h"

namespace {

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
  const int op = fetch_byte();
  if (is_bit_test(op)) {
    alu_bit(bit_mask(op), read_byte(address));
    return 20;
  }
  execute_index_cb(op, address);
  return 23;
}

// The prefix acts on its own for 4 T-states; the opcode after it is then
// fetched again and run as an unprefixed instruction, whose fetch counts
// towards R itself. A further DD or FD therefore replaces this one.
CPU_INLINE int no_index_form() {
  set_pc(dec16(get_pc()));
  add_r(-1);
  return 4;
}

}  // namespace

int execute_index() {
  add_r(1);
  switch (fetch_byte()) {
    // ---- 16-bit ----
    case 0x21: set_index(fetch_word()); return 14;  // LD IX,nn
    case 0x22: write_word(fetch_word(), get_index()); return 20;  // LD (nn),IX
    case 0x2A: set_index(read_word(fetch_word())); return 20;  // LD IX,(nn)
    case 0x23: set_index(inc16(get_index())); return 10;  // INC IX
    case 0x2B: set_index(dec16(get_index())); return 10;  // DEC IX
    case 0x09: set_index(alu_add16(get_index(), get_bc())); return 15;  // ADD IX,BC
    case 0x19: set_index(alu_add16(get_index(), get_de())); return 15;  // ADD IX,DE
    case 0x29: set_index(alu_add16(get_index(), get_index())); return 15;  // ADD IX,IX
    case 0x39: set_index(alu_add16(get_index(), get_sp())); return 15;  // ADD IX,SP
    case 0xE1: set_index(pop_word()); return 14;  // POP IX
    case 0xE5: push_word(get_index()); return 15;  // PUSH IX
    case 0xE3: set_index(exchange_stack_top(get_index())); return 23;  // EX (SP),IX
    case 0xE9: set_pc(get_index()); return 8;  // JP (IX)
    case 0xF9: set_sp(get_index()); return 10;  // LD SP,IX

    // ---- the halves ----
    case 0x24: set_index_high(alu_inc8(get_index_high())); return 8;  // INC IXH
    case 0x2C: set_index_low(alu_inc8(get_index_low())); return 8;  // INC IXL
    case 0x25: set_index_high(alu_dec8(get_index_high())); return 8;  // DEC IXH
    case 0x2D: set_index_low(alu_dec8(get_index_low())); return 8;  // DEC IXL
    case 0x26: set_index_high(fetch_byte()); return 11;  // LD IXH,n
    case 0x2E: set_index_low(fetch_byte()); return 11;  // LD IXL,n
    case 0x44: set_b(get_index_high()); return 8;  // LD B,IXH
    case 0x4C: set_c(get_index_high()); return 8;  // LD C,IXH
    case 0x54: set_d(get_index_high()); return 8;  // LD D,IXH
    case 0x5C: set_e(get_index_high()); return 8;  // LD E,IXH
    case 0x7C: set_a(get_index_high()); return 8;  // LD A,IXH
    case 0x45: set_b(get_index_low()); return 8;  // LD B,IXL
    case 0x4D: set_c(get_index_low()); return 8;  // LD C,IXL
    case 0x55: set_d(get_index_low()); return 8;  // LD D,IXL
    case 0x5D: set_e(get_index_low()); return 8;  // LD E,IXL
    case 0x7D: set_a(get_index_low()); return 8;  // LD A,IXL
    case 0x60: set_index_high(get_b()); return 8;  // LD IXH,B
    case 0x61: set_index_high(get_c()); return 8;  // LD IXH,C
    case 0x62: set_index_high(get_d()); return 8;  // LD IXH,D
    case 0x63: set_index_high(get_e()); return 8;  // LD IXH,E
    case 0x64: return 8;  // LD IXH,IXH
    case 0x65: set_index_high(get_index_low()); return 8;  // LD IXH,IXL
    case 0x67: set_index_high(get_a()); return 8;  // LD IXH,A
    case 0x68: set_index_low(get_b()); return 8;  // LD IXL,B
    case 0x69: set_index_low(get_c()); return 8;  // LD IXL,C
    case 0x6A: set_index_low(get_d()); return 8;  // LD IXL,D
    case 0x6B: set_index_low(get_e()); return 8;  // LD IXL,E
    case 0x6C: set_index_low(get_index_high()); return 8;  // LD IXL,IXH
    case 0x6D: return 8;  // LD IXL,IXL
    case 0x6F: set_index_low(get_a()); return 8;  // LD IXL,A

    // ---- (IX+d) ----
    case 0x46: set_b(read_indexed()); return 19;  // LD B,(IX+d)
    case 0x4E: set_c(read_indexed()); return 19;  // LD C,(IX+d)
    case 0x56: set_d(read_indexed()); return 19;  // LD D,(IX+d)
    case 0x5E: set_e(read_indexed()); return 19;  // LD E,(IX+d)
    case 0x66: set_h(read_indexed()); return 19;  // LD H,(IX+d)
    case 0x6E: set_l(read_indexed()); return 19;  // LD L,(IX+d)
    case 0x7E: set_a(read_indexed()); return 19;  // LD A,(IX+d)
    case 0x70: mem_write(index_address(), get_b()); return 19;  // LD (IX+d),B
    case 0x71: mem_write(index_address(), get_c()); return 19;  // LD (IX+d),C
    case 0x72: mem_write(index_address(), get_d()); return 19;  // LD (IX+d),D
    case 0x73: mem_write(index_address(), get_e()); return 19;  // LD (IX+d),E
    case 0x74: mem_write(index_address(), get_h()); return 19;  // LD (IX+d),H
    case 0x75: mem_write(index_address(), get_l()); return 19;  // LD (IX+d),L
    case 0x77: mem_write(index_address(), get_a()); return 19;  // LD (IX+d),A
    case 0x36: return load_indexed_immediate();  // LD (IX+d),n
    case 0x34: return modify_indexed(true);  // INC (IX+d)
    case 0x35: return modify_indexed(false);  // DEC (IX+d)

    // ---- 8-bit arithmetic and logic ----
    case 0x84: alu_add8(get_index_high()); return 8;  // ADD A,IXH
    case 0x85: alu_add8(get_index_low()); return 8;  // ADD A,IXL
    case 0x86: alu_add8(read_indexed()); return 19;  // ADD A,(IX+d)
    case 0x8C: alu_adc8(get_index_high()); return 8;  // ADC A,IXH
    case 0x8D: alu_adc8(get_index_low()); return 8;  // ADC A,IXL
    case 0x8E: alu_adc8(read_indexed()); return 19;  // ADC A,(IX+d)
    case 0x94: alu_sub8(get_index_high()); return 8;  // SUB IXH
    case 0x95: alu_sub8(get_index_low()); return 8;  // SUB IXL
    case 0x96: alu_sub8(read_indexed()); return 19;  // SUB (IX+d)
    case 0x9C: alu_sbc8(get_index_high()); return 8;  // SBC A,IXH
    case 0x9D: alu_sbc8(get_index_low()); return 8;  // SBC A,IXL
    case 0x9E: alu_sbc8(read_indexed()); return 19;  // SBC A,(IX+d)
    case 0xA4: alu_and8(get_index_high()); return 8;  // AND IXH
    case 0xA5: alu_and8(get_index_low()); return 8;  // AND IXL
    case 0xA6: alu_and8(read_indexed()); return 19;  // AND (IX+d)
    case 0xAC: alu_xor8(get_index_high()); return 8;  // XOR IXH
    case 0xAD: alu_xor8(get_index_low()); return 8;  // XOR IXL
    case 0xAE: alu_xor8(read_indexed()); return 19;  // XOR (IX+d)
    case 0xB4: alu_or8(get_index_high()); return 8;  // OR IXH
    case 0xB5: alu_or8(get_index_low()); return 8;  // OR IXL
    case 0xB6: alu_or8(read_indexed()); return 19;  // OR (IX+d)
    case 0xBC: alu_cp8(get_index_high()); return 8;  // CP IXH
    case 0xBD: alu_cp8(get_index_low()); return 8;  // CP IXL
    case 0xBE: alu_cp8(read_indexed()); return 19;  // CP (IX+d)

    case 0xCB: return index_cb();  // DD CB d op

    default: return no_index_form();
  }
}
