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

}  // namespace
