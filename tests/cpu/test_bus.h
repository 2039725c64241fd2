// The bus the CPU tests link against: 64 KB of flat RAM (optionally with a
// write-protected bottom, like ROM), a log of every port access and Next
// register write and a stand-in for the RST 8 file services. Everything is
// reset by power_on_test_machine().
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct PortAccess {
  int port;
  int value;
  bool out;
  bool operator==(const PortAccess&) const = default;
};

extern std::array<uint8_t, 65536> memory;
extern int rom_top;              // writes below this address are lost
extern int read_contention;      // T-states every mem_read adds, as contention would
extern int reads;                // mem_read calls since the last power-on
extern int writes;               // mem_write calls, including lost ones
extern std::vector<int> read_tstates;  // tstates as each mem_read began
extern std::vector<PortAccess> port_log;
extern std::vector<int> port_tstates;  // tstates as each port access was made
extern int port_input;           // what port_in returns

struct NextregWrite {
  int reg;
  int value;
  bool operator==(const NextregWrite&) const = default;
};
extern std::vector<NextregWrite> nextreg_log;  // every nextreg_write, in order

// The file-service stand-in consumes the function code byte at PC, as the
// real dispatcher does, and records what it saw; when dispatch_answer is 0 or
// more it then answers as a service does: A = dispatch_answer, carry clear.
extern int dispatch_calls;
extern int dispatch_code;
extern int dispatch_tstates;
extern int dispatch_answer;

// Power-on and reset of the CPU, parity table built, RAM cleared, logs
// emptied, tstates 0, file services and the Next's instructions off.
void power_on_test_machine();

void load(int address, std::initializer_list<int> bytes);

// Runs one cpu_step and returns the T-states it added.
int step();

// Runs from PC until PC reaches `end`, at most `limit` steps; returns the steps.
int run_until(int end, int limit = 1000);

// F written as "SZ5H3VNC" with '.' for a clear flag, for readable expectations.
int flags(const char* pattern);
std::string flag_string(int f);
