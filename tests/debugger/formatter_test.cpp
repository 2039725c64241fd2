// The disassembly formatter on single instructions: both number modes, labels,
// the prefix cases and relative jumps that pass either end of the address space.
#include "debugger_fixture.h"

#include <vector>

namespace {
struct Case {
  int address;
  std::vector<int> bytes;
  const char* hex;
  const char* decimal;
  int length;
};

const Case cases[] = {
    {0x8000, {0x3E, 0x05}, "LD A,05", "LD A,5", 2},
    {0x8000, {0x21, 0x00, 0x40}, "LD HL,4000", "LD HL,16384", 3},
    {0x8000, {0xDD, 0x36, 0xFE, 0x12}, "LD (IX+FE),12", "LD (IX+-2),18", 4},
    {0x8000, {0xDD, 0xCB, 0x05, 0xC6}, "SET 0,(IX+05)", "SET 0,(IX+5)", 4},
    {0x8000, {0xFD, 0xCB, 0x10, 0x7E}, "BIT 7,(IY+10)", "BIT 7,(IY+16)", 4},
    {0x8000, {0xFD, 0xCB, 0x80, 0x16}, "RL (IY+80)", "RL (IY+-128)", 4},
    {0x8000, {0xDD, 0xCB, 0x01, 0x80}, "LD B,RES 0,(IX+01)", "LD B,RES 0,(IX+1)", 4},
    {0x8000, {0x18, 0xFE}, "JR 8000", "JR 32768", 2},
    {0x8000, {0xED, 0x91}, "NOP", "NOP", 2},  // a Next instruction, not on the 48K
    {0x8000, {0xED, 0x00}, "NOP", "NOP", 2},
    {0x8000, {0xDD, 0xDD, 0x21}, "NOP", "NOP", 1},
    {0x8000, {0xFD, 0xED, 0x44}, "NOP", "NOP", 1},
    {0x8000, {0xFD, 0x01, 0x34, 0x12}, "LD BC,1234", "LD BC,4660", 4},
    {0x8000, {0xDD, 0x3E, 0x05}, "LD A,05", "LD A,5", 3},
    {0x8000, {0xFD, 0x7C}, "LD A,IYH", "LD A,IYH", 2},
    {0x8000, {0xED, 0x70}, "IN_F (C)", "IN_F (C)", 2},
    {0x8000, {0xED, 0x4F}, "LD_R_A", "LD_R_A", 2},
    {0x8000, {0xCB, 0x36}, "SLL (HL)", "SLL (HL)", 2},
    {0x8000, {0xD3, 0xFE}, "OUT (FE),A", "OUT (254),A", 2},
    {0x8000, {0xCF}, "RST 0x08", "RST 0x08", 1},
    // Relative jumps past either end: the low 16 bits in hex, the signed target in decimal.
    {0x0000, {0x18, 0x80}, "JR FF82", "JR -126", 2},
    {0xFFF0, {0x20, 0x7F}, "JR NZ,0071", "JR NZ,65649", 2},
};

std::string text_at(const Case& c) {
  int a = c.address;
  // The ROM at 0x0000 is changed in its image (the fixture loads it afresh).
  for (int b : c.bytes) {
    if (a < 0x4000) rom_images[2 * BANK_SIZE + a++] = static_cast<uint8_t>(b);
    else mem_write(a++, b);
  }
  const disasm_line d = format_instruction(c.address);
  EXPECT_EQ(d.length, c.length) << d.text;
  return d.text;
}
}  // namespace

TEST_F(DebuggerTest, FormatterInBothNumberModes) {
  for (const Case& c : cases) {
    hex_mode = 1;
    EXPECT_EQ(text_at(c), c.hex);
    hex_mode = 0;
    EXPECT_EQ(text_at(c), c.decimal);
  }
}

TEST_F(DebuggerTest, FormatterWithLabels) {
  show_labels = 1;
  poke(0x9000, {0xC3, 0x00, 0x80, 0xC3, 0x03, 0x80, 0x3E, 0x00, 0xC3, 0x10, 0x80});
  add_label("main", 0x7000);
  add_label("@loop", 0x8000);  // stored as main@loop, listed as @loop
  add_label("start", 0x8003);
  add_label("zero", 0x0000);
  EXPECT_STREQ(format_instruction(0x9000).text, "JP @loop");
  EXPECT_STREQ(format_instruction(0x9003).text, "JP start");
  EXPECT_STREQ(format_instruction(0x9006).text, "LD A,00") << "byte operands stay numbers";
  EXPECT_STREQ(format_instruction(0x9008).text, "JP 8010") << "no label: a number";
  show_labels = 0;
  EXPECT_STREQ(format_instruction(0x9000).text, "JP 8000");
}

TEST_F(DebuggerTest, DoubledPrefixListsThePrefixAlone) {
  poke(0x8000, {0xDD, 0xDD, 0x21, 0x00, 0x40});
  EXPECT_EQ(format_instruction(0x8000).length, 1);
  const disasm_line next = format_instruction(0x8001);
  EXPECT_STREQ(next.text, "LD IX,4000");
  EXPECT_EQ(next.length, 4);
}

// Operand bytes past FFFF come from the start of the address space.
TEST_F(DebuggerTest, InstructionAtTheTopWrapsItsOperands) {
  poke(0xFFFF, {0x21});
  // 0x0000-0x0001 hold the ROM's first two bytes.
  const int low = mem_read(0x0000), high = mem_read(0x0001);
  char want[16];
  std::snprintf(want, sizeof want, "LD HL,%02X%02X", high, low);
  const disasm_line d = format_instruction(0xFFFF);
  EXPECT_STREQ(d.text, want);
  EXPECT_EQ(d.length, 3);
}

TEST_F(DebuggerTest, NextInstructionsAreNamedOnTheNextOnly) {
  struct Next {
    std::vector<int> bytes;
    const char* text;
    int length;
  };
  const Next next[] = {
      {{0xED, 0x23}, "SWAPNIB", 2},          {{0xED, 0x24}, "MIRROR A", 2},
      {{0xED, 0x27, 0x0F}, "TEST 0F", 3},    {{0xED, 0x28}, "BSLA DE,B", 2},
      {{0xED, 0x29}, "BSRA DE,B", 2},        {{0xED, 0x2A}, "BSRL DE,B", 2},
      {{0xED, 0x2B}, "BSRF DE,B", 2},        {{0xED, 0x2C}, "BRLC DE,B", 2},
      {{0xED, 0x30}, "MUL D,E", 2},          {{0xED, 0x31}, "ADD HL,A", 2},
      {{0xED, 0x32}, "ADD DE,A", 2},         {{0xED, 0x33}, "ADD BC,A", 2},
      {{0xED, 0x34, 0x34, 0x12}, "ADD HL,1234", 4},
      {{0xED, 0x35, 0x34, 0x12}, "ADD DE,1234", 4},
      {{0xED, 0x36, 0x34, 0x12}, "ADD BC,1234", 4},
      {{0xED, 0x8A, 0x12, 0x34}, "PUSH 1234", 4},  // stored high byte first
      {{0xED, 0x90}, "OUTINB", 2},           {{0xED, 0x91, 0x07, 0x03}, "NEXTREG 07,03", 4},
      {{0xED, 0x92, 0x15}, "NEXTREG 15,A", 3}, {{0xED, 0x93}, "PIXELDN", 2},
      {{0xED, 0x94}, "PIXELAD", 2},          {{0xED, 0x95}, "SETAE", 2},
      {{0xED, 0x98}, "JP (C)", 2},           {{0xED, 0xA4}, "LDIX", 2},
      {{0xED, 0xA5}, "LDWS", 2},             {{0xED, 0xAC}, "LDDX", 2},
      {{0xED, 0xB4}, "LDIRX", 2},            {{0xED, 0xB7}, "LDPIRX", 2},
      {{0xED, 0xBC}, "LDDRX", 2},
  };
  for (const Next& n : next) {
    int a = 0x8000;
    for (int b : n.bytes) mem_write(a++, b);
    model_next = 1;
    disasm_line d = format_instruction(0x8000);
    EXPECT_STREQ(d.text, n.text);
    EXPECT_EQ(d.length, n.length) << n.text;
    model_next = 0;
    d = format_instruction(0x8000);
    EXPECT_STREQ(d.text, "NOP") << n.text << " on the 48K";
    EXPECT_EQ(d.length, 2) << n.text << " on the 48K";
  }
  // The Next's names fill empty slots only: the Z80's own ED instructions and
  // the undefined slots between stay as they were.
  model_next = 1;
  poke(0x8000, {0xED, 0xB0, 0xED, 0x25});
  EXPECT_STREQ(format_instruction(0x8000).text, "LDIR");
  EXPECT_STREQ(format_instruction(0x8002).text, "NOP");
  model_next = 0;
}

TEST_F(DebuggerTest, TableClassBitsAndKinds) {
  auto flags = [](const opcode_entry& e) { return e.flags; };
  EXPECT_TRUE(flags(opcodes_main[0x3A]) & OPF_ADDRESS);  // LD A,(@)
  EXPECT_TRUE(flags(opcodes_main[0x2A]) & OPF_ADDRESS);
  EXPECT_TRUE(flags(opcodes_main[0x22]) & OPF_ADDRESS);
  EXPECT_FALSE(flags(opcodes_main[0x0A]) & OPF_ADDRESS);  // LD A,(BC)
  EXPECT_FALSE(flags(opcodes_main[0xE9]) & OPF_ADDRESS);  // JP (HL)
  for (const opcode_entry* e : {&opcodes_main[0xDB], &opcodes_main[0xD3], &opcodes_ed[0x40], &opcodes_ed[0x71]})
    EXPECT_TRUE(e->flags & OPF_PORT) << e->mnemonic;
  for (const opcode_entry* e : {&opcodes_ed[0x70], &opcodes_ed[0xA2], &opcodes_ed[0xB2], &opcodes_ed[0xA3],
                                &opcodes_ed[0xB3], &opcodes_main[0x04]})
    EXPECT_FALSE(e->flags & OPF_PORT) << e->mnemonic;
  for (int op : {0xCD, 0xC4, 0xCC, 0xD4, 0xDC, 0xE4, 0xEC, 0xF4, 0xFC}) {
    EXPECT_TRUE(opcodes_main[op].flags & OPF_CALL) << op;
    EXPECT_EQ(opcodes_main[op].flags & 15, KIND_BRANCH) << op;
  }
  EXPECT_EQ(opcodes_main[0xFF].flags, KIND_RESTART);
  EXPECT_EQ(opcodes_ed[0x00].flags, KIND_ORDINARY);
  EXPECT_EQ(opcodes_ed[0x00].cycles, 0);
  EXPECT_EQ(opcodes_dd[0xED].cycles, 4);
  EXPECT_EQ(opcodes_fd[0xED].cycles, 4);
  EXPECT_EQ(opcodes_main[0xC2].cycles_taken, 0) << "JP cc has one timing";
  EXPECT_EQ(opcodes_main[0x20].cycles_taken, 12);
  EXPECT_STREQ(opcodes_fd[0x65].mnemonic, "LD IYH,IYL");
  EXPECT_EQ(opcodes_ed[0x4D].flags, KIND_RETURN);
  int counts[7] = {};
  const opcode_entry* pages[7] = {opcodes_main, opcodes_cb, opcodes_dd, opcodes_ddcb, opcodes_ed, opcodes_fd, opcodes_fdcb};
  for (int p = 0; p < 7; p++)
    for (int o = 0; o < 256; o++) counts[p] += pages[p][o].mnemonic != nullptr;
  const int want[7] = {256, 256, 88, 256, 78, 88, 256};
  for (int p = 0; p < 7; p++) EXPECT_EQ(counts[p], want[p]) << "page " << p;
}
