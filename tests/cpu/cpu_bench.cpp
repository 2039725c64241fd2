// cpu_step throughput in emulated MHz: T-states run per second of host time.
// Each iteration runs one 48K frame's worth of T-states (69,888) of a program
// looping over the kinds of code Spectrum software spends its time in: a block
// copy, an arithmetic loop, subroutine calls, IX-indexed loads and stores, and
// CB bit operations. Each routine is also timed alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_bus.h"
#include "cpu/cpu.h"

namespace {

constexpr int FRAME = 69888;
constexpr int ORIGIN = 0x8000;
constexpr int SUBROUTINE = 0x8000;
constexpr int DATA = 0x9000;   // source of the block copy
constexpr int COPY = 0x5800;   // its destination: screen attributes, contended on a real bus

// Assembles at ORIGIN; loops jump backwards to labels taken with here().
struct Assembler {
  std::vector<uint8_t> bytes;
  int here() const { return ORIGIN + static_cast<int>(bytes.size()); }
  void emit(std::initializer_list<int> code) {
    for (int b : code) bytes.push_back(static_cast<uint8_t>(b));
  }
  void relative(int op, int target) { emit({op, (target - (here() + 2)) & 0xFF}); }
};

void subroutine(Assembler& a) {
  a.emit({
      0xE5,              // PUSH HL
      0x21, 0x00, 0x90,  // LD HL,DATA
      0x7E,              // LD A,(HL)
      0x83,              // ADD A,E
      0x5F,              // LD E,A
      0xE1,              // POP HL
      0xC9,              // RET
  });
}

void block_copy(Assembler& a) {
  a.emit({
      0x21, DATA & 0xFF, DATA >> 8,  // LD HL,DATA
      0x11, COPY & 0xFF, COPY >> 8,  // LD DE,COPY
      0x01, 0x40, 0x00,              // LD BC,64
      0xED, 0xB0,                    // LDIR
  });
}

// setup; LD B,count; loop: body; DJNZ loop
void counted_loop(Assembler& a, std::initializer_list<int> setup, int count,
                  std::initializer_list<int> body) {
  a.emit(setup);
  a.emit({0x06, count});  // LD B,count
  const int loop = a.here();
  a.emit(body);
  a.relative(0x10, loop);  // DJNZ loop
}

void arithmetic_loop(Assembler& a) {
  counted_loop(a, {0x21, DATA & 0xFF, DATA >> 8}, 32,  // LD HL,DATA
               {
                   0x7E,        // LD A,(HL)
                   0x80,        // ADD A,B
                   0x8B,        // ADC A,E
                   0x92,        // SUB D
                   0xE6, 0x7F,  // AND 7Fh
                   0xA9,        // XOR C
                   0xFE, 0x40,  // CP 40h
                   0x38, 0x01,  // JR C,+1
                   0x1C,        // INC E
                   0x77,        // LD (HL),A
                   0x23,        // INC HL
                   0x19,        // ADD HL,DE
                   0xED, 0x52,  // SBC HL,DE
               });
}

void calls(Assembler& a) {
  counted_loop(a, {}, 8,
               {
                   0xCD, SUBROUTINE & 0xFF, SUBROUTINE >> 8,  // CALL SUBROUTINE
                   0xC5,                                      // PUSH BC
                   0xC1,                                      // POP BC
               });
}

void indexed_loop(Assembler& a) {
  counted_loop(a, {0xDD, 0x21, DATA & 0xFF, DATA >> 8}, 16,  // LD IX,DATA
               {
                   0xDD, 0x7E, 0x00,  // LD A,(IX+0)
                   0xDD, 0x86, 0x01,  // ADD A,(IX+1)
                   0xDD, 0x77, 0x02,  // LD (IX+2),A
                   0xDD, 0x34, 0x03,  // INC (IX+3)
                   0xDD, 0x23,        // INC IX
               });
}

void bit_loop(Assembler& a) {
  counted_loop(a, {0x21, DATA & 0xFF, DATA >> 8}, 16,  // LD HL,DATA
               {
                   0x7E,        // LD A,(HL)
                   0xCB, 0x47,  // BIT 0,A
                   0x28, 0x02,  // JR Z,+2
                   0xCB, 0x06,  // RLC (HL)
                   0xCB, 0x3F,  // SRL A
                   0xCB, 0x11,  // RL C
                   0xCB, 0xDE,  // SET 3,(HL)
                   0xCB, 0x8E,  // RES 1,(HL)
                   0xCB, 0x7E,  // BIT 7,(HL)
                   0x23,        // INC HL
               });
}

using Routine = void (*)(Assembler&);

struct Program {
  std::vector<uint8_t> bytes;
  int start;
};

// The subroutine first, then the routines in order, then a jump back to them.
Program assemble(std::initializer_list<Routine> routines) {
  Assembler a;
  subroutine(a);
  const int start = a.here();
  for (Routine routine : routines) routine(a);
  a.emit({0xC3, start & 0xFF, start >> 8});  // JP start
  return {a.bytes, start};
}

void run_frames(benchmark::State& state, std::initializer_list<Routine> routines) {
  cpu_power_on();
  build_parity_table();
  cpu_reset();
  std::vector<uint8_t> data(256);
  for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  bus_load(DATA, data);
  const Program program = assemble(routines);
  bus_load(ORIGIN, program.bytes);
  set_pc(program.start);
  set_sp(0xFF00);
  long long emulated = 0;
  for (auto _ : state) {
    tstates = -FRAME;
    while (tstates < 0) cpu_step();
    emulated += FRAME + tstates;
  }
  const int end = ORIGIN + static_cast<int>(program.bytes.size());
  if (get_pc() < ORIGIN || get_pc() >= end || cpu_halted) state.SkipWithError("the program ran away");
  state.counters["MHz"] = benchmark::Counter(static_cast<double>(emulated) / 1e6,
                                             benchmark::Counter::kIsRate);
  state.SetLabel(bus_name());
}

void mix(benchmark::State& state) {
  run_frames(state, {block_copy, arithmetic_loop, calls, indexed_loop, bit_loop});
}
void block_copy_only(benchmark::State& state) { run_frames(state, {block_copy}); }
void arithmetic_only(benchmark::State& state) { run_frames(state, {arithmetic_loop}); }
void calls_only(benchmark::State& state) { run_frames(state, {calls}); }
void indexed_only(benchmark::State& state) { run_frames(state, {indexed_loop}); }
void bits_only(benchmark::State& state) { run_frames(state, {bit_loop}); }

BENCHMARK(mix);
BENCHMARK(block_copy_only);
BENCHMARK(arithmetic_only);
BENCHMARK(calls_only);
BENCHMARK(indexed_only);
BENCHMARK(bits_only);

}  // namespace

BENCHMARK_MAIN();
