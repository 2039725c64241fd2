// The joystick: the host's game controllers and the keypad, read by the program
// as a Kempston interface or as the keys of a Sinclair or cursor joystick.
#include "machine/machine.h"
#include "machine/machine_internal.h"

#include <iterator>
#include <string>

std::atomic<int> kempston_joystick;

namespace {

enum : int { RIGHT = 1, LEFT = 2, DOWN = 4, UP = 8, FIRE = 16 };

struct Joystick {
  const char* name;
  bool port;  // the Kempston interface answers on its own port, pressing no keys
  // The Spectrum key (row, bit) of right, left, down, up and fire.
  int keys[5][2];
};

// A Sinclair joystick reads as five number keys, 6-0 for the first and 1-5 for
// the second; the cursor joystick presses the keys with the arrows on them, and 0.
constexpr Joystick joysticks[] = {
    {"kempston", true, {}},
    {"sinclair1", false, {{3, 3}, {3, 4}, {3, 2}, {3, 1}, {3, 0}}},  // 7 6 8 9 0
    {"sinclair2", false, {{4, 1}, {4, 0}, {4, 2}, {4, 3}, {4, 4}}},  // 2 1 3 4 5
    {"cursor", false, {{3, 2}, {4, 4}, {3, 4}, {3, 3}, {3, 0}}},     // 8 5 6 7 0
};

// Keypad digits as a stick: 8 4 6 2 the directions, 7 9 1 3 the diagonals, 0 and
// 5 fire.
constexpr int keypad_directions[10] = {
    FIRE, DOWN | LEFT, DOWN, DOWN | RIGHT, LEFT, FIRE, RIGHT, UP | LEFT, UP, UP | RIGHT,
};

int selected;         // index into joysticks
int controller_bits;  // as the controllers last reported
int ignored_bits;     // held on a controller when every key was released
int keypad_held;      // bit n: keypad digit n held
int keys_held;        // directions that hold their Spectrum key now

// Holds the selected joystick's keys of the directions in `bits`, letting go of
// the others it held.
void hold_joystick_keys(int bits) {
  const Joystick& j = joysticks[selected];
  for (int d = 0; d < 5; d++) {
    const bool want = bits & 1 << d;
    if (want == bool(keys_held & 1 << d)) continue;
    hold_matrix_key(j.keys[d][0], j.keys[d][1], want);
    keys_held ^= 1 << d;
  }
}

// Brings the port or the matrix keys in line with what is held.
void update_joystick() {
  int bits = controller_bits & ~ignored_bits;
  for (int digit = 0; digit < 10; digit++)
    if (keypad_held & 1 << digit) bits |= keypad_directions[digit];
  const bool port = joysticks[selected].port;
  kempston_joystick.store(port ? bits : 0, std::memory_order_relaxed);
  hold_joystick_keys(port ? 0 : bits);
}

}  // namespace

void set_controller_joystick(int bits) {
  controller_bits = bits & 0x1F;
  ignored_bits &= controller_bits;  // a direction let go counts again when pressed
  update_joystick();
}

bool select_joystick(const std::string& name) {
  for (int i = 0; i < int(std::size(joysticks)); i++) {
    if (name != joysticks[i].name) continue;
    hold_joystick_keys(0);  // the old joystick lets go before the new one presses
    selected = i;
    update_joystick();
    return true;
  }
  return false;
}

void keypad_joystick(int digit, bool down) {
  if (down) keypad_held |= 1 << digit;
  else keypad_held &= ~(1 << digit);
  update_joystick();
}

void forget_joystick_holds() {
  keys_held = 0;
  keypad_held = 0;
  ignored_bits = controller_bits;
  update_joystick();
}
