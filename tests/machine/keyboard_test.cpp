// The host keyboard: the 40-key map onto the matrix and the command keys.
#include "machine_fixture.h"

namespace {

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { power_on(Model::zx48); }
};

int row(int r) { return keyboard_matrix[r].load(); }

TEST_F(Keyboard, EveryMappedKeyPressesItsMatrixBit) {
  struct Case {
    int code, row, bit;
  };
  // Each half-row from bit 0 outwards, as the Spectrum's keyboard is wired.
  const Case cases[] = {
      {VK_SPACE, 0, 0}, {VK_OEM_COMMA, 0, 1}, {'M', 0, 2}, {'N', 0, 3}, {'B', 0, 4},
      {VK_RETURN, 1, 0}, {'L', 1, 1}, {'K', 1, 2}, {'J', 1, 3}, {'H', 1, 4},
      {'P', 2, 0}, {'O', 2, 1}, {'I', 2, 2}, {'U', 2, 3}, {'Y', 2, 4},
      {'0', 3, 0}, {'9', 3, 1}, {'8', 3, 2}, {'7', 3, 3}, {'6', 3, 4},
      {'1', 4, 0}, {'2', 4, 1}, {'3', 4, 2}, {'4', 4, 3}, {'5', 4, 4},
      {'Q', 5, 0}, {'W', 5, 1}, {'E', 5, 2}, {'R', 5, 3}, {'T', 5, 4},
      {'A', 6, 0}, {'S', 6, 1}, {'D', 6, 2}, {'F', 6, 3}, {'G', 6, 4},
      {VK_SHIFT, 7, 0}, {'Z', 7, 1}, {'X', 7, 2}, {'C', 7, 3}, {'V', 7, 4},
  };
  for (const Case& c : cases) {
    press_host_key(c.code, true);
    for (int r = 0; r < 8; r++)
      EXPECT_EQ(row(r), r == c.row ? 0xFF & ~(1 << c.bit) : 0xFF) << "key " << c.code << " row " << r;
    EXPECT_EQ(host_keys[c.code].load(), 1);
    press_host_key(c.code, false);
    EXPECT_EQ(row(c.row), 0xFF) << "key " << c.code;
  }
}

TEST_F(Keyboard, UnmappedKeysLeaveTheMatrixAlone) {
  for (int code : {int{VK_CONTROL}, int{VK_MENU}, int{VK_LEFT}, int{VK_UP}, int{VK_BACK}, 0xBE, int{VK_TAB}}) {
    key_down(code);
    for (int r = 0; r < 8; r++) EXPECT_EQ(row(r), 0xFF) << "key " << code << " row " << r;
  }
}

TEST_F(Keyboard, ShiftAndZeroHoldTwoKeysAtOnce) {
  key_down(VK_SHIFT);
  key_down('0');
  EXPECT_EQ(row(7), 0xFE);
  EXPECT_EQ(row(3), 0xFE);
  key_up(VK_SHIFT);
  EXPECT_EQ(row(7), 0xFF);
  EXPECT_EQ(row(3), 0xFE);
}

TEST_F(Keyboard, CommandKeys) {
  key_down(VK_F7);  // 14 MHz while the debugger is closed
  EXPECT_EQ(speed_multiplier, 4);
  EXPECT_EQ(tstates, -32);
  key_down(VK_F5);
  EXPECT_EQ(speed_multiplier, 1);

  key_down('A');
  key_down(VK_F3);  // reset: every row released although A is still held
  EXPECT_EQ(row(6), 0xFF);
  EXPECT_EQ(current_line, 0);

  key_down(VK_F1);
  EXPECT_EQ(debugger_active, 1);
  key_down('Q');  // typed into the debugger, not the matrix
  EXPECT_EQ(row(5), 0xFF);
  key_down(VK_F8);  // a debugger key now, not a speed
  EXPECT_EQ(speed_multiplier, 1);
  key_up('A');  // releases still reach the matrix
  EXPECT_EQ(row(6), 0xFF);
  key_down(VK_F1);
  EXPECT_EQ(debugger_active, 0);
}

TEST_F(Keyboard, HostCommandsGoToTheWindow) {
  static int seen[3];
  static int count;
  count = 0;
  host_command = [](int code) { seen[count++ % 3] = code; };
  for (int code : {int{VK_F2}, int{VK_F4}, int{VK_F11}}) key_down(code);
  host_command = nullptr;
  key_down(VK_F2);  // no window: nothing happens
  EXPECT_EQ(count, 3);
  EXPECT_EQ(seen[0], VK_F2);
  EXPECT_EQ(seen[1], VK_F4);
  EXPECT_EQ(seen[2], VK_F11);
}

TEST_F(Keyboard, ReleasingHostKeysLetsGoOfEveryHeldKey) {
  press_host_key('A', true);
  press_host_key(VK_SHIFT, true);
  release_host_keys();
  EXPECT_EQ(row(6), 0xFF);
  EXPECT_EQ(row(7), 0xFF);
  EXPECT_EQ(host_keys['A'].load(), 0);
}

}  // namespace
