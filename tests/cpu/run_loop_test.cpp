// The run loop expands every opcode page a second time, as threaded code of its
// own: each instruction of every page must do there exactly what cpu_step does,
// down to the T-state each memory access is made at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "test_bus.h"

namespace {

constexpr int CODE = 0x8000;

struct Outcome {
  std::vector<int> registers;
  std::array<uint8_t, 65536> ram;
  std::vector<int> read_times;
  std::vector<PortAccess> ports;
  int write_count;
  bool operator==(const Outcome&) const = default;
};

// Distinct values in every register, memory full of a pattern and the code at
// CODE; every read costs a T-state, so a read made at another moment shows.
void prepare(const std::vector<int>& code) {
  power_on_test_machine();
  for (int i = 0; i < 65536; ++i) memory[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < code.size(); ++i) memory[CODE + i] = static_cast<uint8_t>(code[i]);
  set_af(0x1A97);
  set_bc(0x2B3C);
  set_de(0x4D5E);
  set_hl(0x9F01);
  exchange_regs();
  exchange_af();
  set_af(0x0AD5);
  set_bc(0x0B0C);
  set_de(0x0D0E);
  set_hl(0x9101);
  set_ix(0x9200);
  set_iy(0x9380);
  set_sp(0xC000);
  set_i(0x3F);
  set_r(0x45);
  set_iff1(1);
  set_iff2(1);
  set_pc(CODE);
  tstates = -1000;
  read_contention = 1;
  port_input = 0x5A;
}

Outcome outcome() {
  return {{get_af(), get_bc(), get_de(), get_hl(), alt_af, alt_bc, alt_de, alt_hl, get_ix(), get_iy(),
           get_sp(), get_pc(), get_i(), get_r(), get_iff1(), get_iff2(), get_im(), cpu_halted, tstates},
          memory, read_tstates, port_log, writes};
}

int run_limit;
bool stop_at_limit() { return false; }

// One instruction by cpu_step, and by the run loop with and without stop
// addresses to watch (none marked): the run stops after one instruction because
// every instruction takes tstates past the limit.
void expect_same(const std::vector<int>& code) {
  std::string bytes;
  for (int b : code) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", b);
    bytes += hex;
  }
  SCOPED_TRACE(bytes);
  prepare(code);
  cpu_step();
  const Outcome stepped = outcome();
  static const unsigned char no_marks[65536] = {};
  for (const unsigned char* stops : {static_cast<const unsigned char*>(nullptr), no_marks}) {
    prepare(code);
    run_limit = tstates - 1;
    cpu_run(&run_limit, stops, stop_at_limit);
    ASSERT_TRUE(outcome() == stepped) << (stops ? "watching stops" : "no stops");
  }
}

TEST(RunLoop, EveryInstructionOfEveryPageAsCpuStep) {
  // The operand bytes after the opcode serve as n, nn, d or the DD CB opcode.
  for (int op = 0; op < 256; ++op) {
    expect_same({op, 0x05, 0x91, 0x34});
    expect_same({0xCB, op, 0x05, 0x91});
    expect_same({0xED, op, 0x05, 0x91});
    for (int prefix : {0xDD, 0xFD}) {
      expect_same({prefix, op, 0xF3, 0x91});
      expect_same({prefix, 0xCB, 0xF3, op});
    }
  }
}

// Three steps, the run's limit moved on after each of the first two.
int limit_calls;
bool three_steps() {
  run_limit = tstates - 1;
  return ++limit_calls < 3;
}

TEST(RunLoop, BlockInstructionsRepeatAsCpuStep) {
  for (int op : {0xB0, 0xB1, 0xB2, 0xB3, 0xB8, 0xB9, 0xBA, 0xBB}) {
    SCOPED_TRACE(op);
    prepare({0xED, op});
    set_bc(0x0003);
    for (int i = 0; i < 3; ++i) cpu_step();
    const Outcome stepped = outcome();
    prepare({0xED, op});
    set_bc(0x0003);
    run_limit = tstates - 1;
    limit_calls = 0;
    cpu_run(&run_limit, nullptr, three_steps);
    EXPECT_TRUE(outcome() == stepped);
  }
}

// R counts every opcode fetch, so a run of instructions read mid-way through
// by LD A,R shows any increment the run loop lost or added.
TEST(RunLoop, RefreshCountReadMidRunAsCpuStep) {
  const std::vector<int> program = {
      0x00,                    // NOP
      0xDD, 0x00,              // DD without an index form, then NOP
      0xED, 0x5F,              // LD A,R
      0x47,                    // LD B,A
      0xFD, 0xCB, 0x01, 0x46,  // BIT 0,(IY+1)
      0xCB, 0x11,              // RL C
      0xED, 0x5F,              // LD A,R
      0x4F,                    // LD C,A
      0xED, 0x4F,              // LD R,A
      0x00,                    // NOP
      0xED, 0x5F,              // LD A,R
      0x76,                    // HALT
  };
  prepare(program);
  while (!cpu_halted) cpu_step();
  const Outcome stepped = outcome();
  prepare(program);
  run_limit = tstates + 100000;
  EXPECT_TRUE(cpu_run(&run_limit, nullptr, stop_at_limit));
  EXPECT_TRUE(outcome() == stepped);
}

}  // namespace
