// The Next's own instructions on the ED page: what each computes, the flags it
// sets or leaves, its length and T-states; and that on the other models the same
// bytes stay 8 T-state no-operations.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "test_bus.h"

namespace {

constexpr int CODE = 0x8000;

struct Registers {
  int a, f, bc, de, hl;
};

Registers registers() { return {get_a(), get_f(), get_bc(), get_de(), get_hl()}; }

void set_registers(const Registers& r) {
  set_a(r.a);
  set_f(r.f);
  set_bc(r.bc);
  set_de(r.de);
  set_hl(r.hl);
}

void power_on_next() {
  power_on_test_machine();
  cpu_z80n = 1;
  set_sp(0xC000);
}

// Flags that instructions which set none must leave as they are.
const int KEPT = flags("S.5.3.NC");

// Instructions that work on registers only: the registers before and after.
struct RegisterCase {
  const char* name;
  std::vector<int> code;
  Registers in, out;
  int tstates;
};

const RegisterCase register_cases[] = {
    {"SWAPNIB", {0xED, 0x23}, {0x12, KEPT, 0, 0, 0}, {0x21, KEPT, 0, 0, 0}, 8},
    {"SWAPNIB F0", {0xED, 0x23}, {0xF0, KEPT, 0, 0, 0}, {0x0F, KEPT, 0, 0, 0}, 8},
    {"MIRROR A 01", {0xED, 0x24}, {0x01, KEPT, 0, 0, 0}, {0x80, KEPT, 0, 0, 0}, 8},
    {"MIRROR A C4", {0xED, 0x24}, {0xC4, KEPT, 0, 0, 0}, {0x23, KEPT, 0, 0, 0}, 8},
    // TEST sets the flags of AND and keeps A.
    {"TEST zero", {0xED, 0x27, 0x0F}, {0xF0, flags("S.5.3.NC"), 0, 0, 0},
     {0xF0, flags(".Z.H.V.."), 0, 0, 0}, 11},
    {"TEST sign", {0xED, 0x27, 0xA8}, {0xFF, flags(".Z....NC"), 0, 0, 0},
     {0xFF, flags("S.5H3..."), 0, 0, 0}, 11},
    // Barrel shifts: bits 4-0 of B for the shifts, 3-0 for the rotate.
    {"BSLA 4", {0xED, 0x28}, {0, KEPT, 0x0400, 0x1234, 0}, {0, KEPT, 0x0400, 0x2340, 0}, 8},
    {"BSLA 36 is 4", {0xED, 0x28}, {0, KEPT, 0x2400, 0x1234, 0}, {0, KEPT, 0x2400, 0x2340, 0}, 8},
    {"BSLA 16", {0xED, 0x28}, {0, KEPT, 0x1000, 0x1234, 0}, {0, KEPT, 0x1000, 0x0000, 0}, 8},
    {"BSRA 4", {0xED, 0x29}, {0, KEPT, 0x0400, 0x8421, 0}, {0, KEPT, 0x0400, 0xF842, 0}, 8},
    {"BSRA 31", {0xED, 0x29}, {0, KEPT, 0x1F00, 0x8000, 0}, {0, KEPT, 0x1F00, 0xFFFF, 0}, 8},
    {"BSRA positive 20", {0xED, 0x29}, {0, KEPT, 0x1400, 0x7FFF, 0}, {0, KEPT, 0x1400, 0x0000, 0}, 8},
    {"BSRL 4", {0xED, 0x2A}, {0, KEPT, 0x0400, 0x8421, 0}, {0, KEPT, 0x0400, 0x0842, 0}, 8},
    {"BSRL 16", {0xED, 0x2A}, {0, KEPT, 0x1000, 0x8421, 0}, {0, KEPT, 0x1000, 0x0000, 0}, 8},
    {"BSRF 4", {0xED, 0x2B}, {0, KEPT, 0x0400, 0x0421, 0}, {0, KEPT, 0x0400, 0xF042, 0}, 8},
    {"BSRF 17", {0xED, 0x2B}, {0, KEPT, 0x1100, 0x0000, 0}, {0, KEPT, 0x1100, 0xFFFF, 0}, 8},
    {"BRLC 4", {0xED, 0x2C}, {0, KEPT, 0x0400, 0x8421, 0}, {0, KEPT, 0x0400, 0x4218, 0}, 8},
    {"BRLC 20 is 4", {0xED, 0x2C}, {0, KEPT, 0x1400, 0x8421, 0}, {0, KEPT, 0x1400, 0x4218, 0}, 8},
    {"BRLC 0", {0xED, 0x2C}, {0, KEPT, 0x0000, 0x8421, 0}, {0, KEPT, 0x0000, 0x8421, 0}, 8},
    {"MUL D,E", {0xED, 0x30}, {0, KEPT, 0, 0xFFFF, 0}, {0, KEPT, 0, 0xFE01, 0}, 8},
    {"MUL by 0", {0xED, 0x30}, {0, KEPT, 0, 0x1200, 0}, {0, KEPT, 0, 0x0000, 0}, 8},
    // A is added unsigned, and the sum wraps without touching the flags.
    {"ADD HL,A", {0xED, 0x31}, {0x80, KEPT, 0, 0, 0xFFF0}, {0x80, KEPT, 0, 0, 0x0070}, 8},
    {"ADD DE,A", {0xED, 0x32}, {0x22, KEPT, 0, 0x1000, 0}, {0x22, KEPT, 0, 0x1022, 0}, 8},
    {"ADD BC,A", {0xED, 0x33}, {0xFF, KEPT, 0x00FF, 0, 0}, {0xFF, KEPT, 0x01FE, 0, 0}, 8},
    {"ADD HL,nn", {0xED, 0x34, 0x34, 0x12}, {0, KEPT, 0, 0, 0xF000}, {0, KEPT, 0, 0, 0x0234}, 16},
    {"ADD DE,nn", {0xED, 0x35, 0x01, 0x00}, {0, KEPT, 0, 0xFFFF, 0}, {0, KEPT, 0, 0x0000, 0}, 16},
    {"ADD BC,nn", {0xED, 0x36, 0x00, 0x80}, {0, KEPT, 0x0101, 0, 0}, {0, KEPT, 0x8101, 0, 0}, 16},
    // PIXELDN: next line in the cell, then the next cell row, then the next third.
    {"PIXELDN in cell", {0xED, 0x93}, {0, KEPT, 0, 0, 0x4000}, {0, KEPT, 0, 0, 0x4100}, 8},
    {"PIXELDN next row", {0xED, 0x93}, {0, KEPT, 0, 0, 0x4705}, {0, KEPT, 0, 0, 0x4025}, 8},
    {"PIXELDN next third", {0xED, 0x93}, {0, KEPT, 0, 0, 0x47E5}, {0, KEPT, 0, 0, 0x4805}, 8},
    {"PIXELDN last line", {0xED, 0x93}, {0, KEPT, 0, 0, 0x57FF}, {0, KEPT, 0, 0, 0x581F}, 8},
    // PIXELAD: D = y, E = x.
    {"PIXELAD 0,0", {0xED, 0x94}, {0, KEPT, 0, 0x0000, 0}, {0, KEPT, 0, 0x0000, 0x4000}, 8},
    {"PIXELAD 255,191", {0xED, 0x94}, {0, KEPT, 0, 0xBFFF, 0}, {0, KEPT, 0, 0xBFFF, 0x57FF}, 8},
    {"PIXELAD 16,65", {0xED, 0x94}, {0, KEPT, 0, 0x4110, 0}, {0, KEPT, 0, 0x4110, 0x4902}, 8},
    {"SETAE 0", {0xED, 0x95}, {0, KEPT, 0, 0x0000, 0}, {0x80, KEPT, 0, 0x0000, 0}, 8},
    {"SETAE 15", {0xED, 0x95}, {0, KEPT, 0, 0x000F, 0}, {0x01, KEPT, 0, 0x000F, 0}, 8},
    {"SETAE 19", {0xED, 0x95}, {0, KEPT, 0, 0x0013, 0}, {0x10, KEPT, 0, 0x0013, 0}, 8},
};

TEST(Z80n, RegisterInstructions) {
  for (const RegisterCase& c : register_cases) {
    SCOPED_TRACE(c.name);
    power_on_next();
    for (size_t i = 0; i < c.code.size(); ++i) memory[CODE + i] = static_cast<uint8_t>(c.code[i]);
    set_pc(CODE);
    set_registers(c.in);
    const int r = get_r();
    EXPECT_EQ(step(), c.tstates);
    const Registers out = registers();
    EXPECT_EQ(out.a, c.out.a);
    EXPECT_EQ(flag_string(out.f), flag_string(c.out.f));
    EXPECT_EQ(out.bc, c.out.bc);
    EXPECT_EQ(out.de, c.out.de);
    EXPECT_EQ(out.hl, c.out.hl);
    EXPECT_EQ(get_pc(), CODE + static_cast<int>(c.code.size()));
    EXPECT_EQ(get_r(), (r + 2) & 0x7F) << "an ED instruction counts two opcode fetches";
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(port_log.empty());
  }
}

TEST(Z80n, PushImmediateTakesTheHighByteFirst) {
  power_on_next();
  load(CODE, {0xED, 0x8A, 0x12, 0x34});
  set_pc(CODE);
  set_f(KEPT);
  EXPECT_EQ(step(), 23);
  EXPECT_EQ(get_sp(), 0xBFFE);
  EXPECT_EQ(memory[0xBFFE], 0x34);
  EXPECT_EQ(memory[0xBFFF], 0x12);
  EXPECT_EQ(get_pc(), CODE + 4);
  EXPECT_EQ(get_f(), KEPT);
}

TEST(Z80n, NextregWritesTheRegisterWithoutAnyPort) {
  power_on_next();
  load(CODE, {0xED, 0x91, 0x15, 0x03,  // NEXTREG 0x15,3
              0xED, 0x92, 0x07});      // NEXTREG 7,A
  set_pc(CODE);
  set_a(2);
  set_f(KEPT);
  const int r = get_r();
  EXPECT_EQ(step(), 20);
  EXPECT_EQ(get_pc(), CODE + 4);
  EXPECT_EQ(step(), 17);
  EXPECT_EQ(get_pc(), CODE + 7);
  EXPECT_EQ(nextreg_log, (std::vector<NextregWrite>{{0x15, 0x03}, {0x07, 0x02}}));
  EXPECT_TRUE(port_log.empty()) << "the selected register number is not touched";
  EXPECT_EQ(get_f(), KEPT);
  EXPECT_EQ(get_r(), (r + 4) & 0x7F) << "operands are not opcode fetches";
}

TEST(Z80n, OutinbSendsHlsByteAndKeepsB) {
  power_on_next();
  load(CODE, {0xED, 0x90});
  set_pc(CODE);
  memory[0x9000] = 0x5A;
  set_bc(0x123B);
  set_hl(0x9000);
  set_f(KEPT);
  EXPECT_EQ(step(), 16);
  EXPECT_EQ(port_log, (std::vector<PortAccess>{{0x123B, 0x5A, true}}));
  EXPECT_EQ(get_bc(), 0x123B);
  EXPECT_EQ(get_hl(), 0x9001);
  EXPECT_EQ(get_f(), KEPT);
}

TEST(Z80n, JumpThroughPortStaysInTheCurrentQuarter) {
  struct Case {
    int address, input, target;
  };
  for (const Case& c : {Case{0xA000, 0x12, 0x8480}, Case{0xA000, 0xFF, 0xBFC0}, Case{0x1000, 0x01, 0x0040}}) {
    power_on_next();
    memory[c.address] = 0xED;
    memory[c.address + 1] = 0x98;
    set_pc(c.address);
    set_bc(0x1234);
    port_input = c.input;
    EXPECT_EQ(step(), 13);
    EXPECT_EQ(get_pc(), c.target) << "input " << c.input;
    EXPECT_EQ(port_log, (std::vector<PortAccess>{{0x1234, c.input, false}}));
  }
}

// The single copies: the byte equal to A is not written, everything else steps.
TEST(Z80n, CopiesLeaveOutTheByteInA) {
  struct Case {
    const char* name;
    int op;
    int source;
    int hl_after;
    const char* f_after;
  };
  const Case cases[] = {
      {"LDIX copies", 0xA4, 0x11, 0x9001, "S.5.3V.C"},
      {"LDIX skips", 0xA4, 0xAA, 0x9001, "S.5.3V.C"},
      {"LDDX copies", 0xAC, 0x11, 0x8FFF, "S.5.3V.C"},
      {"LDDX skips", 0xAC, 0xAA, 0x8FFF, "S.5.3V.C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_on_next();
    load(CODE, {0xED, c.op});
    set_pc(CODE);
    memory[0x9000] = static_cast<uint8_t>(c.source);
    memory[0xA000] = 0x77;
    set_registers({0xAA, flags("S.5H3.NC"), 0x0002, 0xA000, 0x9000});
    EXPECT_EQ(step(), 16);
    EXPECT_EQ(memory[0xA000], c.source == 0xAA ? 0x77 : c.source);
    EXPECT_EQ(get_hl(), c.hl_after);
    EXPECT_EQ(get_de(), 0xA001) << "DE goes up for both";
    EXPECT_EQ(get_bc(), 0x0001);
    EXPECT_EQ(flag_string(get_f()), flag_string(flags(c.f_after)));
    EXPECT_EQ(get_pc(), CODE + 2);
  }
}

TEST(Z80n, LdwsCopiesDownAColumnAndSetsFlagsAsIncD) {
  power_on_next();
  load(CODE, {0xED, 0xA5});
  set_pc(CODE);
  memory[0x90FF] = 0x42;
  set_registers({0, flags(".Z.....C"), 0, 0x7F10, 0x90FF});
  EXPECT_EQ(step(), 14);
  EXPECT_EQ(memory[0x7F10], 0x42);
  EXPECT_EQ(get_hl(), 0x9000) << "L wraps without carrying into H";
  EXPECT_EQ(get_de(), 0x8010);
  EXPECT_EQ(flag_string(get_f()), flag_string(flags("S..H.V.C")));
}

// The repeating copies: one element per step, PC wound back while BC is not 0.
struct RepeatCase {
  const char* name;
  int op;
  int hl, bc;
  std::vector<int> destination;  // 0xA000 onwards after the run
  int hl_after;
};

TEST(Z80n, RepeatingCopiesRunOneElementPerStep) {
  // Source bytes 0x9000-0x900F are 0x10 + offset, except 0x9002 and 0x9005,
  // which hold A's 0xAA; the destination starts as 0x77.
  const RepeatCase cases[] = {
      {"LDIRX", 0xB4, 0x9000, 4, {0x10, 0x11, 0x77, 0x13, 0x77}, 0x9004},
      {"LDDRX", 0xBC, 0x9005, 4, {0x77, 0x14, 0x13, 0x77, 0x77}, 0x9001},
      // Pattern row 0x9000-0x9007 picked by E (from 3), HL unchanged.
      {"LDPIRX", 0xB7, 0x9006, 7, {0x13, 0x14, 0x77, 0x16, 0x17, 0x10, 0x11, 0x77}, 0x9006},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    power_on_next();
    load(CODE, {0xED, c.op});
    set_pc(CODE);
    for (int i = 0; i < 16; ++i) memory[0x9000 + i] = static_cast<uint8_t>(0x10 + i);
    memory[0x9002] = memory[0x9005] = 0xAA;
    for (int i = 0; i < 16; ++i) memory[0xA000 + i] = 0x77;
    const int de = c.op == 0xB7 ? 0xA003 : 0xA000;
    set_registers({0xAA, flags("SZ.H..NC"), c.bc, de, c.hl});
    const int r = get_r();
    for (int n = 1; n <= c.bc; ++n) {
      const bool last = n == c.bc;
      EXPECT_EQ(step(), last ? 16 : 21) << "element " << n;
      EXPECT_EQ(get_pc(), last ? CODE + 2 : CODE);
      EXPECT_EQ(get_bc(), c.bc - n);
      EXPECT_EQ(get_flag_pv(), last ? 0 : 1);
    }
    EXPECT_EQ(get_r(), (r + 2 * c.bc) & 0x7F);
    EXPECT_EQ(flag_string(get_f() & ~flags(".....V..")), flag_string(flags("SZ.....C")));
    EXPECT_EQ(get_hl(), c.hl_after);
    EXPECT_EQ(get_de(), de + c.bc);
    for (size_t i = 0; i < c.destination.size(); ++i)
      EXPECT_EQ(memory[de + i], c.destination[i]) << "destination byte " << i;
  }
}

// Every Z80N opcode, and the gaps between them, as the 48K and 128K see them:
// nothing but two opcode fetches in 8 T-states.
TEST(Z80n, OtherModelsKeepTheNoOperations) {
  const int z80n_opcodes[] = {0x23, 0x24, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x30, 0x31,
                              0x32, 0x33, 0x34, 0x35, 0x36, 0x8A, 0x90, 0x91, 0x92, 0x93,
                              0x94, 0x95, 0x98, 0xA4, 0xA5, 0xAC, 0xB4, 0xB7, 0xBC};
  for (int op : z80n_opcodes) {
    SCOPED_TRACE(testing::Message() << "ED " << std::hex << op);
    power_on_test_machine();
    load(CODE, {0xED, op, 0x15, 0x03});
    set_pc(CODE);
    set_registers({0xAA, KEPT, 0x0004, 0xA000, 0x9000});
    set_sp(0xC000);
    const int r = get_r();
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(get_pc(), CODE + 2);
    const Registers out = registers();
    EXPECT_EQ(out.a, 0xAA);
    EXPECT_EQ(out.f, KEPT);
    EXPECT_EQ(out.bc, 0x0004);
    EXPECT_EQ(out.de, 0xA000);
    EXPECT_EQ(out.hl, 0x9000);
    EXPECT_EQ(get_sp(), 0xC000);
    EXPECT_EQ(get_r(), (r + 2) & 0x7F);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(port_log.empty());
    EXPECT_TRUE(nextreg_log.empty());
  }
  // On the Next, the ED opcodes it leaves undefined stay no-operations too.
  for (int op : {0x00, 0x25, 0x26, 0x37, 0x8B, 0x99, 0xB6, 0xFF}) {
    power_on_next();
    load(CODE, {0xED, op});
    set_pc(CODE);
    set_f(KEPT);
    EXPECT_EQ(step(), 8) << "ED " << std::hex << op;
    EXPECT_EQ(get_pc(), CODE + 2);
    EXPECT_EQ(get_f(), KEPT);
    EXPECT_EQ(writes, 0);
  }
}

}  // namespace
