// The host keyboard: 40 keys onto the Spectrum's matrix, and the function keys
// that command the emulator. The window and velkor-headless's --key both come in
// through press_host_key, so they run the same code.
#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "machine/machine.h"

std::atomic<int> host_keys[256];
void (*host_command)(int code);

namespace {

struct MatrixKey {
  int row = -1, bit = 0;
};

// Row and bit of the Spectrum key each host key presses; row -1 for none.
constexpr auto key_map = [] {
  struct Map {
    MatrixKey keys[256];
  } m{};
  for (MatrixKey& k : m.keys) k = {-1, 0};
  auto set = [&m](int code, int row, int bit) { m.keys[code] = {row, bit}; };
  set(VK_RETURN, 1, 0);
  set(VK_SHIFT, 7, 0);
  set(VK_SPACE, 0, 0);
  set(VK_OEM_COMMA, 0, 1);  // SYMBOL SHIFT
  // Digits: 1-5 are row 4 from bit 0, 6-0 are row 3 from bit 4 down.
  for (int d = 1; d <= 5; d++) set('0' + d, 4, d - 1);
  for (int d = 6; d <= 9; d++) set('0' + d, 3, 10 - d);
  set('0', 3, 0);
  const char* rows[8] = {" .MNB", "\rLKJH", "POIUY", "", "", "QWERT", "ASDFG", "^ZXCV"};
  for (int r = 0; r < 8; r++)
    for (int b = 0; rows[r][b]; b++)
      if (rows[r][b] >= 'A' && rows[r][b] <= 'Z') set(rows[r][b], r, b);
  return m;
}();

void press_matrix_key(int code, bool down) {
  const MatrixKey k = key_map.keys[code & 0xFF];
  if (k.row < 0) return;
  auto& row = keyboard_matrix[k.row];
  const int value = row.load(std::memory_order_relaxed);
  row.store(down ? value & ~(1 << k.bit) : value | 1 << k.bit, std::memory_order_relaxed);
}

void set_speed(int multiplier) {
  set_machine_timing(multiplier);
  tstates = -32;
}

}  // namespace

void key_down(int code) {
  code &= 0xFF;
  switch (code) {
    case VK_F1:
      if (debugger_active) leave_debugger();
      else enter_debugger();
      return;
    case VK_F2:
    case VK_F4:
    case VK_F11:
      if (host_command) host_command(code);
      return;
    case VK_F3:
      machine_reset();
      current_line = 0;
      release_all_keys();
      return;
    case VK_F12:
      tape_play_stop();
      return;
    default:
      break;
  }
  if (debugger_active) {
    debugger_key(code);
    return;
  }
  switch (code) {
    case VK_F5: set_speed(1); break;
    case VK_F6: set_speed(2); break;
    case VK_F7: set_speed(4); break;
    case VK_F8: set_speed(8); break;
    default: break;
  }
  press_matrix_key(code, true);
}

void key_up(int code) { press_matrix_key(code, false); }

void press_host_key(int code, bool down) {
  code &= 0xFF;
  host_keys[code].store(down, std::memory_order_relaxed);
  if (down) key_down(code);
  else key_up(code);
}

void release_host_keys() {
  for (int code = 0; code < 256; code++)
    if (host_keys[code].load(std::memory_order_relaxed)) press_host_key(code, false);
}

void set_controller_joystick(int) {}
bool select_joystick(const std::string& name) { return name == "kempston"; }
