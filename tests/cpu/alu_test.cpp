// ALU edge cases as rows of (instruction, inputs, flags in -> result, flags
// out). Flags are written "SZ5H3VNC", a '.' for each clear bit; 5 and 3 are
// the undocumented copies of result bits.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "test_bus.h"

namespace {

constexpr int CODE = 0x8000;

// Runs `code` from CODE to its end.
void run(const std::vector<int>& code) {
  for (size_t i = 0; i < code.size(); ++i) memory[CODE + i] = static_cast<uint8_t>(code[i]);
  set_pc(CODE);
  ASSERT_LT(run_until(CODE + static_cast<int>(code.size()), 10), 10);
}

// ---- on A, with the operand in B ----

struct AccumulatorCase {
  const char* name;
  std::vector<int> code;
  int a, b;
  const char* f_in;
  int result;  // A after
  const char* f_out;
};

const AccumulatorCase accumulator_cases[] = {
    {"ADD A,B 7F+01 overflows into S", {0x80}, 0x7F, 0x01, "........", 0x80, "S..H.V.."},
    {"ADD A,B 80+80 overflows to zero", {0x80}, 0x80, 0x80, "........", 0x00, ".Z...V.C"},
    {"ADC A,B FF+00+carry", {0x88}, 0xFF, 0x00, ".......C", 0x00, ".Z.H...C"},
    {"SUB B 00-01 borrows", {0x90}, 0x00, 0x01, "........", 0xFF, "S.5H3.NC"},
    {"SUB B 80-01 overflows", {0x90}, 0x80, 0x01, "........", 0x7F, "..5H3VN."},
    {"SBC A,B 00-FF-carry", {0x98}, 0x00, 0xFF, ".......C", 0x00, ".Z.H..NC"},
    {"CP B takes 5 and 3 from the operand", {0xB8}, 0x00, 0x28, "........", 0x00, "S.5H3.NC"},
    {"CP B equal", {0xB8}, 0x3C, 0x3C, "........", 0x3C, ".Z5.3.N."},
    {"AND B sets H, clears C, parity", {0xA0}, 0xF0, 0x3C, ".......C", 0x30, "..5H.V.."},
    {"XOR A clears everything but Z and V", {0xAF}, 0x5A, 0x00, "SZ5H3VNC", 0x00, ".Z...V.."},
    {"OR B odd parity", {0xB0}, 0x80, 0x03, "...H...C", 0x83, "S......."},
    {"NEG of 01", {0xED, 0x44}, 0x01, 0x00, "........", 0xFF, "S.5H3.NC"},
    {"NEG of 80 overflows", {0xED, 0x44}, 0x80, 0x00, "........", 0x80, "S....VNC"},
    {"NEG of 00 leaves carry clear", {0xED, 0x44}, 0x00, 0x00, ".......C", 0x00, ".Z....N."},
    {"CPL keeps S Z V C", {0x2F}, 0x0F, 0x00, "SZ...V.C", 0xF0, "SZ5H.VNC"},
    {"SCF copies 5 and 3 from A", {0x37}, 0x28, 0x00, "SZ.H.VN.", 0x28, "SZ5.3V.C"},
    // H takes the carry from before the complement.
    {"CCF with H and C set", {0x3F}, 0x00, 0x00, "...H...C", 0x00, "...H...."},
    {"CCF with C set", {0x3F}, 0x00, 0x00, ".......C", 0x00, "...H...."},
    {"CCF with H set", {0x3F}, 0x00, 0x00, "...H....", 0x00, ".......C"},
    {"RLCA keeps S Z V", {0x07}, 0x81, 0x00, "SZ...V..", 0x03, "SZ...V.C"},
    {"RRCA", {0x0F}, 0x01, 0x00, "........", 0x80, ".......C"},
    {"RLA shifts the carry in", {0x17}, 0x80, 0x00, ".......C", 0x01, ".......C"},
    {"RRA to zero leaves Z alone", {0x1F}, 0x01, 0x00, "...H..N.", 0x00, ".......C"},
    {"ADD A,15h; DAA", {0xC6, 0x15, 0x27}, 0x27, 0x00, "........", 0x42, "...H.V.."},
    {"SUB 15h; DAA", {0xD6, 0x15, 0x27}, 0x42, 0x00, "........", 0x27, "..5..VN."},
    {"DAA of 9A", {0x27}, 0x9A, 0x00, "........", 0x00, ".Z.H.V.C"},
    {"DAA keeps a carry brought in", {0x27}, 0x00, 0x00, ".......C", 0x60, "..5..V.C"},
    {"DAA after a half borrow", {0x27}, 0x00, 0x00, "...H..N.", 0xFA, "S.5H3VN."},
};

TEST(Alu, Accumulator) {
  for (const AccumulatorCase& c : accumulator_cases) {
    power_on_test_machine();
    set_a(c.a);
    set_b(c.b);
    set_f(flags(c.f_in));
    run(c.code);
    EXPECT_EQ(get_a(), c.result) << c.name;
    EXPECT_EQ(flag_string(get_f()), c.f_out) << c.name;
  }
}

// ---- on register B ----

struct RegisterCase {
  const char* name;
  std::vector<int> code;
  int b;
  const char* f_in;
  int result;  // B after
  const char* f_out;
};

const RegisterCase register_cases[] = {
    {"INC B FF wraps, keeps C", {0x04}, 0xFF, ".......C", 0x00, ".Z.H...C"},
    {"INC B 7F overflows", {0x04}, 0x7F, "........", 0x80, "S..H.V.."},
    {"DEC B 80 overflows", {0x05}, 0x80, "........", 0x7F, "..5H3VN."},
    {"DEC B 01 to zero", {0x05}, 0x01, ".......C", 0x00, ".Z....NC"},
    {"RLC B", {0xCB, 0x00}, 0x80, "........", 0x01, ".......C"},
    {"RRC B", {0xCB, 0x08}, 0x01, "........", 0x80, "S......C"},
    {"RL B to zero", {0xCB, 0x10}, 0x80, "........", 0x00, ".Z...V.C"},
    {"RR B shifts the carry in", {0xCB, 0x18}, 0x01, ".......C", 0x80, "S......C"},
    {"SLA B", {0xCB, 0x20}, 0x40, "...H..N.", 0x80, "S......."},
    {"SRA B keeps bit 7", {0xCB, 0x28}, 0x81, "........", 0xC0, "S....V.C"},
    {"SLL B sets bit 0", {0xCB, 0x30}, 0x80, "........", 0x01, ".......C"},
    {"SRL B", {0xCB, 0x38}, 0x01, "........", 0x00, ".Z...V.C"},
    {"BIT 7,B set", {0xCB, 0x78}, 0x80, ".......C", 0x80, "S..H...C"},
    {"BIT 6,B set has no S", {0xCB, 0x70}, 0x40, "........", 0x40, "...H...."},
    {"BIT 0,B clear; 5 and 3 from B", {0xCB, 0x40}, 0x28, "........", 0x28, ".Z5H3V.."},
    {"RES 0,B changes no flag", {0xCB, 0x80}, 0xFF, "SZ5H3VNC", 0xFE, "SZ5H3VNC"},
    {"SET 7,B changes no flag", {0xCB, 0xF8}, 0x00, "........", 0x80, "........"},
};

TEST(Alu, Register) {
  for (const RegisterCase& c : register_cases) {
    power_on_test_machine();
    set_b(c.b);
    set_f(flags(c.f_in));
    run(c.code);
    EXPECT_EQ(get_b(), c.result) << c.name;
    EXPECT_EQ(flag_string(get_f()), c.f_out) << c.name;
  }
}

// ---- 16-bit, on HL with DE ----

struct WordCase {
  const char* name;
  std::vector<int> code;
  int hl, de;
  const char* f_in;
  int result;  // HL after
  const char* f_out;
};

const WordCase word_cases[] = {
    // S, Z and V are left alone by ADD; 5 and 3 come from the high byte.
    {"ADD HL,DE half carry", {0x19}, 0x2FFF, 0x0001, "SZ...V..", 0x3000, "SZ5H.V.."},
    {"ADD HL,DE carry", {0x19}, 0xFFFF, 0x0001, "........", 0x0000, "...H...C"},
    {"ADC HL,DE 7FFF+carry", {0xED, 0x5A}, 0x7FFF, 0x0000, ".......C", 0x8000, "S..H.V.."},
    {"ADC HL,DE to zero", {0xED, 0x5A}, 0xFFFF, 0x0000, ".......C", 0x0000, ".Z.H...C"},
    {"SBC HL,HL", {0xED, 0x62}, 0x1234, 0x0000, "........", 0x0000, ".Z....N."},
    {"SBC HL,HL with carry", {0xED, 0x62}, 0x1234, 0x0000, ".......C", 0xFFFF, "S.5H3.NC"},
    {"SBC HL,DE overflows", {0xED, 0x52}, 0x8000, 0x0001, "........", 0x7FFF, "..5H3VN."},
};

TEST(Alu, Word) {
  for (const WordCase& c : word_cases) {
    power_on_test_machine();
    set_hl(c.hl);
    set_de(c.de);
    set_f(flags(c.f_in));
    run(c.code);
    EXPECT_EQ(get_hl(), c.result) << c.name;
    EXPECT_EQ(flag_string(get_f()), c.f_out) << c.name;
  }
}

}  // namespace
