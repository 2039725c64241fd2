// Boots the installed ROM images and reads the start-up screen.
#include "machine_fixture.h"

#include <string>

namespace {

std::string boot(Model model, int frames) {
  model_128k = model == Model::zx128 || model == Model::next128;
  model_next = model == Model::next || model == Model::next128;
  std::string error;
  if (!load_rom_images("", error)) return "no ROM: " + error;
  std::memset(ram, 0, sizeof ram);
  clear_breakpoints();
  debugger_active = 0;
  machine_power_on();
  for (int i = 0; i < frames; i++) run_one_frame();
  return screen_text();
}

TEST(Boot, RomShowsItsCopyrightLine) {
  for (Model model : {Model::zx48, Model::zx128}) {
    const std::string text = boot(model, 300);
    EXPECT_NE(text.find("\u00A9"), std::string::npos) << text;
  }
}

// Types on the booted machine through the host keys, a few frames a key.
void type(std::initializer_list<int> codes) {
  for (int code : codes) {
    press_host_key(code, true);
    for (int i = 0; i < 4; i++) run_one_frame();
    press_host_key(code, false);
    for (int i = 0; i < 4; i++) run_one_frame();
  }
}

TEST(Boot, BackspaceAndCursorKeysEditABasicLine) {
  boot(Model::zx48, 300);
  // PRINT 12, rub out the 2, type 3; then move left over the 3 and put 9 before it.
  type({'P', 'R', 'I', 'N', 'T', VK_SPACE, '1', '2', VK_BACK, '3', VK_LEFT, '9', VK_RETURN});
  for (int i = 0; i < 20; i++) run_one_frame();
  const std::string text = screen_text();
  EXPECT_EQ(text.substr(0, text.find('\n')), "193") << text;
}

}  // namespace
