// Every opcode of every page is executed once per outcome (a conditional
// instruction taken and not taken, a repeating one repeating and finishing),
// and the T-states, the PC it leaves and the R count are checked against grids
// laid out as the Z80 documentation tables are: row = high digit, column = low.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "cpu/cpu.h"
#include "test_bus.h"

namespace {

// One grid cell: "7", "12/7" (condition holds / fails, or repeats / finishes),
// "P" (a prefix, timed by its own page) or "4+" (DD/FD: the prefix alone, the
// opcode then runs again unprefixed).
struct Cell {
  int holds = 0;
  int fails = 0;
  bool prefix = false;
  bool refetch = false;
};

Cell parse_cell(const std::string& text) {
  Cell c;
  if (text == "P") {
    c.prefix = true;
  } else if (text == "4+") {
    c.refetch = true;
    c.holds = c.fails = 4;
  } else if (std::sscanf(text.c_str(), "%d/%d", &c.holds, &c.fails) == 1) {
    c.fails = c.holds;
  }
  return c;
}

struct Grid {
  Cell cells[256];
};

Grid parse_grid(const char* const (&rows)[16]) {
  Grid g;
  for (int row = 0; row < 16; ++row) {
    std::istringstream in(rows[row]);
    std::string text;
    for (int col = 0; col < 16 && in >> text; ++col) g.cells[row * 16 + col] = parse_cell(text);
  }
  return g;
}

std::string hex(int v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02X", v);
  return s;
}

const char* const unprefixed_grid[16] = {
    "4    10 7  6  4     4  7  4  4    11 7  6  4     4  7  4",   // 0
    "13/8 10 7  6  4     4  7  4  12   11 7  6  4     4  7  4",   // 1
    "12/7 10 16 6  4     4  7  4  12/7 11 16 6  4     4  7  4",   // 2
    "12/7 10 13 6  11    11 10 4  12/7 11 13 6  4     4  7  4",   // 3
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // 4
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // 5
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // 6
    "7    7  7  7  7     7  0  7  4    4  4  4  4     4  7  4",   // 7
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // 8
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // 9
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // A
    "4    4  4  4  4     4  7  4  4    4  4  4  4     4  7  4",   // B
    "11/5 10 10 10 17/10 11 7  11 11/5 10 10 P  17/10 17 7  11",  // C
    "11/5 10 10 11 17/10 11 7  11 11/5 4  10 11 17/10 P  7  11",  // D
    "11/5 10 10 19 17/10 11 7  11 11/5 4  10 4  17/10 P  7  11",  // E
    "11/5 10 10 4  17/10 11 7  11 11/5 6  10 4  17/10 P  7  11",  // F
};

const char* const ed_grid[16] = {
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // 0
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // 1
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // 2
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // 3
    "12    12    15    20    8  14 8  9  12    12    15    20    8  14 8  9",   // 4
    "12    12    15    20    8  14 8  9  12    12    15    20    8  14 8  9",   // 5
    "12    12    15    20    8  14 8  18 12    12    15    20    8  14 8  18",  // 6
    "12    12    15    20    8  14 8  8  12    12    15    20    8  14 8  8",   // 7
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // 8
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // 9
    "16    16    16    16    8  8  8  8  16    16    16    16    8  8  8  8",   // A
    "21/16 21/16 21/16 21/16 8  8  8  8  21/16 21/16 21/16 21/16 8  8  8  8",   // B
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // C
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // D
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // E
    "8     8     8     8     8  8  8  8  8     8     8     8     8  8  8  8",   // F
};

const char* const index_grid[16] = {
    "4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 15 4+ 4+ 4+ 4+ 4+ 4+",  // 0
    "4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 15 4+ 4+ 4+ 4+ 4+ 4+",  // 1
    "4+ 14 20 10 8  8  11 4+ 4+ 15 20 10 8  8  11 4+",  // 2
    "4+ 4+ 4+ 4+ 23 23 19 4+ 4+ 15 4+ 4+ 4+ 4+ 4+ 4+",  // 3
    "4+ 4+ 4+ 4+ 8  8  19 4+ 4+ 4+ 4+ 4+ 8  8  19 4+",  // 4
    "4+ 4+ 4+ 4+ 8  8  19 4+ 4+ 4+ 4+ 4+ 8  8  19 4+",  // 5
    "8  8  8  8  8  8  19 8  8  8  8  8  8  8  19 8",   // 6
    "19 19 19 19 19 19 4+ 19 4+ 4+ 4+ 4+ 8  8  19 4+",  // 7
    "4+ 4+ 4+ 4+ 8  8  19 4+ 4+ 4+ 4+ 4+ 8  8  19 4+",  // 8
    "4+ 4+ 4+ 4+ 8  8  19 4+ 4+ 4+ 4+ 4+ 8  8  19 4+",  // 9
    "4+ 4+ 4+ 4+ 8  8  19 4+ 4+ 4+ 4+ 4+ 8  8  19 4+",  // A
    "4+ 4+ 4+ 4+ 8  8  19 4+ 4+ 4+ 4+ 4+ 8  8  19 4+",  // B
    "4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ P  4+ 4+ 4+ 4+",  // C
    "4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+",  // D
    "4+ 14 4+ 23 4+ 15 4+ 4+ 4+ 8  4+ 4+ 4+ 4+ 4+ 4+",  // E
    "4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 4+ 10 4+ 4+ 4+ 4+ 4+ 4+",  // F
};

constexpr int CODE = 0x8000;

// Registers that keep every instruction inside RAM and away from the code.
void neutral_registers() {
  set_sp(0xC000);
  set_hl(0x9000);
  set_de(0xA000);
  set_bc(0x0002);
  set_ix(0x9100);
  set_iy(0x9200);
  set_a(0x55);  // differs from the zeroed RAM, so CPIR/CPDR find no match
}

// Makes the condition of a conditional unprefixed opcode hold or fail, and
// returns where PC must then end up for code {op, 0x10, 0x90} at CODE (a
// taken RET pops 0 from the cleared stack). Returns -1, changing nothing, for
// an opcode without a condition.
int force_condition(int op, bool holds) {
  int cc;
  int taken, not_taken;
  if (op == 0x10) {  // DJNZ: jumps unless B reaches 0
    set_b(holds ? 2 : 1);
    return holds ? CODE + 0x12 : CODE + 2;
  }
  if (op >= 0x20 && op <= 0x38 && (op & 7) == 0) {  // JR NZ, Z, NC, C
    cc = op >> 3 & 3;
    taken = CODE + 0x12;
    not_taken = CODE + 2;
  } else if ((op & 0xC7) == 0xC0) {  // RET cc
    cc = op >> 3 & 7;
    taken = 0;
    not_taken = CODE + 1;
  } else if ((op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4) {  // JP cc, CALL cc
    cc = op >> 3 & 7;
    taken = 0x9010;
    not_taken = CODE + 3;
  } else {
    return -1;
  }
  // Condition codes run NZ Z NC C PO PE P M: even ones ask for the flag clear.
  const int flag_set = (cc & 1) ? holds : !holds;
  switch (cc >> 1) {
    case 0: set_flag_z(flag_set); break;
    case 1: set_flag_c(flag_set); break;
    case 2: set_flag_pv(flag_set); break;
    case 3: set_flag_s(flag_set); break;
  }
  return holds ? taken : not_taken;
}

// Makes a repeating ED block instruction repeat or finish; counts of 2 and 1
// are left after the first element by the decrement.
void force_repeat(int op, bool repeats) {
  if ((op & 0xF4) != 0xB0) return;
  if ((op & 3) >= 2)
    set_b(repeats ? 2 : 1);  // INIR INDR OTIR OTDR count in B
  else
    set_bc(repeats ? 2 : 1);
}

struct Outcome {
  int tstates;
  int pc;
  int r;  // R increments
};

Outcome run_once(std::initializer_list<int> code) {
  load(CODE, code);
  set_pc(CODE);
  set_r(0);
  const int t = step();
  return {t, get_pc(), get_r()};
}

TEST(Timing, UnprefixedGrid) {
  const Grid grid = parse_grid(unprefixed_grid);
  for (int op = 0; op < 256; ++op) {
    const Cell cell = grid.cells[op];
    if (cell.prefix) continue;
    for (bool holds : {true, false}) {
      power_on_test_machine();
      neutral_registers();
      const int pc = force_condition(op, holds);
      const Outcome o = run_once({op, 0x10, 0x90});
      const std::string name = "opcode " + hex(op) + (holds ? " taken" : " not taken");
      EXPECT_EQ(o.tstates, holds ? cell.holds : cell.fails) << name;
      if (pc >= 0) {
        EXPECT_EQ(o.pc, pc) << name;
      }
      if (op != 0x76) {  // HALT clears R
        EXPECT_EQ(o.r, 1) << "R after opcode " << hex(op);
      }
    }
  }
}

TEST(Timing, EdGrid) {
  const Grid grid = parse_grid(ed_grid);
  for (int op = 0; op < 256; ++op) {
    const Cell cell = grid.cells[op];
    for (bool repeats : {true, false}) {
      power_on_test_machine();
      neutral_registers();
      force_repeat(op, repeats);
      const Outcome o = run_once({0xED, op, 0x00, 0x90});
      const int expected = repeats ? cell.holds : cell.fails;
      const std::string name = "ED " + hex(op) + (repeats ? " repeating" : " finishing");
      EXPECT_EQ(o.tstates, expected) << name;
      if (op != 0x4F) {  // LD R,A loads R
        EXPECT_EQ(o.r, 2) << "R after " << name;
      }
      // A repeating block instruction winds PC back onto itself; RETN and RETI
      // pop it; everything else that is 8 T-states long is two bytes.
      if (expected == 21) {
        EXPECT_EQ(o.pc, CODE) << name;
      } else if (expected == 8 || expected == 16) {
        EXPECT_EQ(o.pc, CODE + 2) << name;
      }
    }
  }
}

TEST(Timing, CbPage) {
  for (int op = 0; op < 256; ++op) {
    power_on_test_machine();
    neutral_registers();
    const bool memory_operand = (op & 7) == 6;
    const bool bit_test = (op & 0xC0) == 0x40;
    const int expected = !memory_operand ? 8 : bit_test ? 12 : 15;
    const Outcome o = run_once({0xCB, op});
    EXPECT_EQ(o.tstates, expected) << "CB " << hex(op);
    EXPECT_EQ(o.pc, CODE + 2) << "CB " << hex(op);
    EXPECT_EQ(o.r, 2) << "R after CB " << hex(op);
  }
}

TEST(Timing, IndexGrid) {
  const Grid grid = parse_grid(index_grid);
  for (int prefix : {0xDD, 0xFD}) {
    for (int op = 0; op < 256; ++op) {
      const Cell cell = grid.cells[op];
      if (cell.prefix) continue;
      power_on_test_machine();
      neutral_registers();
      const Outcome o = run_once({prefix, op, 0x00, 0x90});
      const std::string name = hex(prefix) + " " + hex(op);
      EXPECT_EQ(o.tstates, cell.holds) << name;
      if (cell.refetch) {
        // Only the prefix has run; the opcode is fetched again, and counted
        // towards R again, by the next step.
        EXPECT_EQ(o.pc, CODE + 1) << name;
        EXPECT_EQ(o.r, 1) << "R after " << name;
      } else {
        EXPECT_EQ(o.r, 2) << "R after " << name;
      }
    }
  }
}

TEST(Timing, IndexCbPage) {
  for (int prefix : {0xDD, 0xFD}) {
    for (int op = 0; op < 256; ++op) {
      power_on_test_machine();
      neutral_registers();
      const int expected = (op & 0xC0) == 0x40 ? 20 : 23;
      const Outcome o = run_once({prefix, 0xCB, 0x05, op});
      const std::string name = hex(prefix) + " CB 05 " + hex(op);
      EXPECT_EQ(o.tstates, expected) << name;
      EXPECT_EQ(o.pc, CODE + 4) << name;
      EXPECT_EQ(o.r, 2) << "R after " << name;  // the final opcode is not an M1 fetch
    }
  }
}

// An instruction's own T-states are added after it has finished, so every
// access it makes sees the count of the instruction's start plus the delays
// its own earlier accesses incurred.
TEST(Timing, ContentionAccumulatesWithinAnInstruction) {
  power_on_test_machine();
  read_contention = 3;
  load(CODE, {0x3A, 0x00, 0x90});  // LD A,(9000h): opcode, two operand bytes, data
  set_pc(CODE);
  tstates = -100;
  cpu_step();
  EXPECT_EQ(read_tstates, (std::vector<int>{-100, -97, -94, -91}));
  EXPECT_EQ(tstates, -100 + 4 * 3 + 13);
}

}  // namespace
