// The debugger's command line: what keys type, and what the typed commands do.
#include "debugger_fixture.h"

#include <functional>

namespace {
struct Key {
  int code;
  bool shift;
};
}  // namespace

class Commands : public DebuggerTest {
 protected:
  void SetUp() override {
    DebuggerTest::SetUp();
    enter_debugger();
  }
  static void keys(std::initializer_list<Key> list) {
    for (const Key& k : list) {
      if (k.shift) press_host_key(VK_SHIFT, true);
      press(k.code);
      if (k.shift) press_host_key(VK_SHIFT, false);
    }
  }
};

TEST_F(Commands, KeysTypeTheirCharacters) {
  struct Case {
    std::initializer_list<Key> keys;
    const char* line;
    int cursor;
  };
  const Case cases[] = {
      {{{'A', false}, {'A', true}}, "AA", 2},        // capitals with or without Shift
      {{{'1', true}, {'4', true}}, "1$", 2},        // Shift+1 is 1, Shift+4 is $
      {{{VK_OEM_PLUS, false}, {VK_OEM_PLUS, true}}, "=", 1},  // "+" is not accepted
      {{{VK_OEM_MINUS, false}, {VK_OEM_MINUS, true}, {VK_ADD, false}}, "-_-", 3},
      {{{VK_OEM_3, false}, {VK_OEM_3, true}}, "'", 1},  // "@" is not accepted
      {{{44, false}, {VK_INSERT, false}, {95, false}, {VK_SPACE, false}}, ",-_ ", 4},
      {{{'A', false}, {'B', false}, {VK_LEFT, false}, {'C', false}}, "ACB", 2},
      {{{'A', false}, {'B', false}, {VK_HOME, false}, {VK_DELETE, false}, {VK_END, false}}, "B", 1},
      {{{'A', false}, {'B', false}, {VK_LEFT, false}, {VK_BACK, false}}, "B", 0},
      {{{VK_BACK, false}, {VK_LEFT, false}, {VK_DELETE, false}, {VK_RIGHT, false}}, "", 0},
      {{{'A', false}, {VK_RIGHT, false}, {VK_RIGHT, false}}, "A", 1},
      {{{VK_F7, false}, {VK_UP, false}, {VK_NEXT, false}, {'a', false}, {VK_F10, false}}, "", 0},
  };
  for (const Case& c : cases) {
    command_line[0] = 0;
    command_cursor = 0;
    keys(c.keys);
    EXPECT_STREQ(command_line, c.line);
    EXPECT_EQ(command_cursor, c.cursor) << c.line;
  }
}

TEST_F(Commands, LineHoldsAtMost59Characters) {
  for (int i = 0; i < 70; i++) press('7');
  EXPECT_EQ(std::string(command_line), std::string(59, '7'));
  EXPECT_EQ(command_cursor, 59);
  press(VK_RETURN);
  EXPECT_STREQ(command_line, "");
  EXPECT_EQ(command_cursor, 0);
}

TEST_F(Commands, TypedCommands) {
  add_label("START", 0x6000);
  add_label("lower", 0x6100);
  struct Case {
    const char* typed;
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {"PC 0X8000", [] { return get_pc() == 0x8000; }},
      {"HL 0X4000", [] { return get_hl() == 0x4000; }},
      {"A 300", [] { return get_a() == 44; }},
      {"SP 10000", [] { return get_sp() == 0x2710; }},
      {"DE 7X10", [] { return get_de() == 0x10; }},
      {"AF 1234", [] { return get_af() == 0x04D2; }},
      {"F 0", [] { return get_af() == 0x0400; }},
      {"BC' 0X1234", [] { return alt_bc == 0x1234; }},
      {"B' 0X56", [] { return alt_bc == 0x5634; }},
      {"L' 0X99", [] { return alt_hl == 0x0099; }},
      {"IY 0XFFFF1", [] { return get_iy() == 0xFFF1; }},
      {"BR START", [] { return breakpoint_map[0x6000] == 1; }},
      {"BR START", [] { return breakpoint_map[0x6000] == 0 && breakpoint_count == 0; }},
      {"BR", [] { return breakpoint_count == 0; }},
      {"BR NOWHERE", [] { return breakpoint_count == 0; }},
      {"BR 70000", [] { return breakpoint_count == 0; }},  // outside the 64K: ignored
      {"M 16384", [] { return memory_view_address == 0x4000; }},
      {"M 0X12345", [] { return memory_view_address == 0x2345; }},  // reduced into the 64K
      {"SP 0X9000", [] { return get_sp() == 0x9000; }},
      {"PUSH 0X1234", [] { return get_sp() == 0x8FFE && read_word(0x8FFE) == 0x1234; }},
      {"POP 5", [] { return get_sp() == 0x9000; }},
      {"PUSH", [] { return get_sp() == 0x9000; }},
      {"1 PC 0", [] { return get_pc() == 0x8000; }},  // not a name first: nothing
      {"JUNK 5", [] { return get_pc() == 0x8000; }},
      {"PC", [] { return get_pc() == 0x8000; }},
      {"PC 2147483647", [] { return get_pc() == 0x8000; }},  // the no-value mark
      {"PC 99999999999999999999", [] { return true; }},       // wraps, does not overflow
  };
  for (const Case& c : cases) {
    type(c.typed);
    press(VK_RETURN);
    EXPECT_TRUE(c.holds()) << c.typed;
  }
}

TEST_F(Commands, DollarNumbersNeedShift) {
  keys({{'A', false}, {'F', false}, {VK_SPACE, false}, {'4', true}, {'1', false}, {'2', false}, {'3', false},
        {'4', false}, {VK_RETURN, false}});
  EXPECT_EQ(get_af(), 0x1234);
}
