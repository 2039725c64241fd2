// velkor-headless: the machine without a window. Frames run back to back as fast
// as the host allows; what the run showed is written out at the end.
#include "cpu/cpu.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "video/display_surface.h"
#include "video/memory_surface.h"
#include "video/surface_png.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage_text =
    "usage: velkor-headless [options] [snapshot]\n"
    "  --model 48|128|next|next128   machine model (default 48)\n"
    "  --speed 1|2|4|8               CPU clock multiplier (default 1)\n"
    "  --roms DIR                    look for ROM images in DIR first\n"
    "  --frames N                    frames to run (default 100)\n"
    "  --press F:KEYS[:N]            from frame F hold KEYS (A-Z, 0-9, ENTER, SPACE,\n"
    "                                CAPS, SYMBOL joined by +) for N frames (default 5)\n"
    "  --scr FILE                    write the screen (6912 bytes) after the run\n"
    "  --png FILE                    write the last frame as the window shows it (960x720)\n"
    "  --wav FILE                    write the run's sound (mono, 16-bit, 31200 Hz)\n"
    "  --mmc DIR                     serve files to RST 8 calls; DIR is a prefix, so\n"
    "                                end it with / to name a folder\n"
    "  --text                        print the screen's text after the run\n"
    "  --regs                        print the registers after the run\n"
    "  --bench                       print frames, seconds, fps and emulated MHz\n"
    "  --tape FILE                   insert a .tap, .tzx, .pzx or .csw tape and load it:\n"
    "                                reset, LOAD \"\" typed, the tape played\n"
    "  --save FILE                   save the machine after the run (.z80, .szx or .sna)\n"
    "  snapshot                      .sna, .z80, .szx or any snapshot libspectrum reads\n"
    "  --help                        show this text\n";

struct KeyPress {
  int first_frame;
  int frames;
  int row_masks[8];  // bits to clear in each keyboard row
};

struct Options {
  std::string model = "48";
  int speed = 1;
  std::string roms;
  long frames = 100;
  std::vector<KeyPress> presses;
  std::string scr_file;
  std::string png_file;
  std::string wav_file;
  std::string mmc_dir;
  bool mmc = false;
  bool text = false;
  bool regs = false;
  bool bench = false;
  std::string snapshot;
  std::string tape_file;
  std::string save_file;
};

[[noreturn]] void bad_usage(const std::string& message) {
  std::fprintf(stderr, "velkor-headless: %s\n%s", message.c_str(),
               "usage: velkor-headless [options] [snapshot.sna] (--help for more)\n");
  std::exit(2);
}

bool parse_number(std::string_view text, long low, long high, long& out) {
  if (text.empty() || text.size() > 10) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  out = v;
  return true;
}

// The keyboard's 40 keys by half-row (row r is read with address line 15 - r low)
// and bit.
struct KeyName {
  const char* name;
  int row, bit;
};
constexpr KeyName key_names[] = {
    {"SPACE", 0, 0}, {"SYMBOL", 0, 1}, {"M", 0, 2}, {"N", 0, 3}, {"B", 0, 4},
    {"ENTER", 1, 0}, {"L", 1, 1},      {"K", 1, 2}, {"J", 1, 3}, {"H", 1, 4},
    {"P", 2, 0},     {"O", 2, 1},      {"I", 2, 2}, {"U", 2, 3}, {"Y", 2, 4},
    {"0", 3, 0},     {"9", 3, 1},      {"8", 3, 2}, {"7", 3, 3}, {"6", 3, 4},
    {"1", 4, 0},     {"2", 4, 1},      {"3", 4, 2}, {"4", 4, 3}, {"5", 4, 4},
    {"Q", 5, 0},     {"W", 5, 1},      {"E", 5, 2}, {"R", 5, 3}, {"T", 5, 4},
    {"A", 6, 0},     {"S", 6, 1},      {"D", 6, 2}, {"F", 6, 3}, {"G", 6, 4},
    {"CAPS", 7, 0},  {"Z", 7, 1},      {"X", 7, 2}, {"C", 7, 3}, {"V", 7, 4},
};

KeyPress parse_press(std::string_view text) {
  KeyPress press{0, 5, {}};
  const size_t colon1 = text.find(':');
  if (colon1 == std::string_view::npos) bad_usage("--press wants F:KEYS[:N]");
  const size_t colon2 = text.find(':', colon1 + 1);
  long v;
  if (!parse_number(text.substr(0, colon1), 0, 1L << 30, v)) bad_usage("bad frame in --press");
  press.first_frame = static_cast<int>(v);
  std::string_view keys = text.substr(colon1 + 1, colon2 == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : colon2 - colon1 - 1);
  if (colon2 != std::string_view::npos) {
    if (!parse_number(text.substr(colon2 + 1), 1, 1L << 30, v)) bad_usage("bad count in --press");
    press.frames = static_cast<int>(v);
  }
  while (true) {
    const size_t plus = keys.find('+');
    const std::string_view name = keys.substr(0, plus);
    bool found = false;
    for (const KeyName& k : key_names) {
      if (name == k.name) {
        press.row_masks[k.row] |= 1 << k.bit;
        found = true;
      }
    }
    if (!found) bad_usage("unknown key \"" + std::string(name) + "\" in --press");
    if (plus == std::string_view::npos) break;
    keys.remove_prefix(plus + 1);
  }
  return press;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) bad_usage(std::string(arg) + " needs a value");
      return argv[++i];
    };
    long v;
    if (arg == "--help") {
      std::fputs(usage_text, stdout);
      std::exit(0);
    } else if (arg == "--model") {
      o.model = value();
      if (o.model != "48" && o.model != "128" && o.model != "next" && o.model != "next128")
        bad_usage("unknown model \"" + o.model + "\"");
    } else if (arg == "--speed") {
      if (!parse_number(value(), 1, 8, v) || (v & (v - 1))) bad_usage("--speed is 1, 2, 4 or 8");
      o.speed = static_cast<int>(v);
    } else if (arg == "--roms") {
      o.roms = value();
    } else if (arg == "--frames") {
      if (!parse_number(value(), 0, 1L << 30, v)) bad_usage("bad --frames value");
      o.frames = v;
    } else if (arg == "--press") {
      o.presses.push_back(parse_press(value()));
    } else if (arg == "--scr") {
      o.scr_file = value();
    } else if (arg == "--png") {
      o.png_file = value();
    } else if (arg == "--wav") {
      o.wav_file = value();
    } else if (arg == "--mmc") {
      o.mmc_dir = value();
      o.mmc = true;
    } else if (arg == "--text") {
      o.text = true;
    } else if (arg == "--regs") {
      o.regs = true;
    } else if (arg == "--bench") {
      o.bench = true;
    } else if (arg == "--tape") {
      o.tape_file = value();
    } else if (arg == "--save") {
      o.save_file = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      bad_usage("unknown option " + std::string(arg));
    } else if (i == argc - 1) {
      o.snapshot = arg;
    } else {
      bad_usage("the snapshot file name comes last");
    }
  }
  return o;
}

void apply_keys(const Options& o, long frame) {
  int rows[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const KeyPress& p : o.presses)
    if (frame >= p.first_frame && frame < static_cast<long>(p.first_frame) + p.frames)
      for (int r = 0; r < 8; r++) rows[r] &= ~p.row_masks[r];
  for (int r = 0; r < 8; r++) keyboard_matrix[r].store(rows[r], std::memory_order_relaxed);
}

void print_registers() {
  std::printf(
      "AF=%04X BC=%04X DE=%04X HL=%04X AF'=%04X BC'=%04X DE'=%04X HL'=%04X IX=%04X IY=%04X "
      "SP=%04X PC=%04X I=%02X R=%02X IM=%d IFF1=%d IFF2=%d\n",
      get_af(), get_bc(), get_de(), get_hl(), alt_af, alt_bc, alt_de, alt_hl, get_ix(), get_iy(),
      get_sp(), get_pc(), get_i(), get_r(), get_im(), get_iff1(), get_iff2());
}

bool write_screen(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(ram + 5 * BANK_SIZE, 1, 6912, f) == 6912;
  return (std::fclose(f) == 0) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  model_128k = o.model == "128" || o.model == "next128";
  model_next = o.model == "next" || o.model == "next128";
  if (model_next || o.mmc) mmc_enabled = 1;
  mmc_root = o.mmc_dir;

  std::string error;
  if (!load_rom_images(o.roms, error)) {
    std::fprintf(stderr, "velkor-headless: %s\n", error.c_str());
    return 1;
  }
  memory_surface_setup();
  // Only the frame that is written out needs the x3 picture.
  memory_surface_lockable = false;
  machine_power_on();
  set_machine_timing(o.speed);
  audio_prepare();
  if (!o.wav_file.empty()) wav_capture_start(static_cast<int>(o.frames));
  // Snapshots of every format, and tapes, which start loading on their own.
  for (const std::string* name : {&o.snapshot, &o.tape_file}) {
    OpenedFile file;
    if (!name->empty() && !(read_opened_file(*name, file, error) && apply_opened_file(file, error))) {
      std::fprintf(stderr, "velkor-headless: %s\n", error.c_str());
      return 1;
    }
  }

  double emulated_tstates = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long frame = 0; frame < o.frames; frame++) {
    if (!o.presses.empty()) apply_keys(o, frame);
    emulated_tstates += frame_length;
    if (frame == o.frames - 1 && !o.png_file.empty()) memory_surface_lockable = true;
    run_frame();
    if (o.wav_file.empty()) take_frame_samples(nullptr);
    else wav_capture_frame();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!o.scr_file.empty() && !write_screen(o.scr_file)) {
    std::fprintf(stderr, "velkor-headless: cannot write %s\n", o.scr_file.c_str());
    return 1;
  }
  if (!o.png_file.empty()) {
    // With no frame run the surface still holds its cleared picture.
    memory_surface_lockable = true;
    if (!write_surface_png(o.png_file.c_str(), error)) {
      std::fprintf(stderr, "velkor-headless: %s\n", error.c_str());
      return 1;
    }
  }
  if (!o.wav_file.empty() && !wav_capture_write(o.wav_file.c_str(), error)) {
    std::fprintf(stderr, "velkor-headless: %s\n", error.c_str());
    return 1;
  }
  if (!o.save_file.empty() && !save_machine_file(o.save_file, error)) {
    std::fprintf(stderr, "velkor-headless: %s\n", error.c_str());
    return 1;
  }
  if (o.regs) print_registers();
  if (o.text) std::fputs(screen_text().c_str(), stdout);
  if (o.bench) {
    const double fps = seconds > 0 ? o.frames / seconds : 0;
    const double mhz = seconds > 0 ? emulated_tstates / seconds / 1e6 : 0;
    std::printf("frames=%ld seconds=%.3f fps=%.0f mhz=%.1f\n", o.frames, seconds, fps, mhz);
  }
  return 0;
}
