// palconv run in-process, as its command line runs it, on bitmaps built here
// and written to a temporary folder.
#include "palconv/palconv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;
using palette = std::array<std::array<int, 3>, 256>;  // red, green, blue per entry

constexpr long buffer_size = 1048576;

// Entry i converts back to colour byte i, so a picture's indices are also its
// expected output.
palette identity_palette() {
  palette entries{};
  for (int i = 0; i < 256; ++i) entries[i] = {(i >> 5) * 32, (i >> 2 & 7) * 32, (i & 3) * 64};
  return entries;
}

struct bitmap {
  int width = 0;
  int height = 0;  // as the header's 32-bit field holds it
  bytes pixels;    // palette indices, top row first
  palette colours = identity_palette();
};

template <class IndexAt>
bitmap picture(int width, int height, IndexAt index_at) {
  bitmap bmp{width, height, bytes(static_cast<std::size_t>(width) * height), identity_palette()};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bmp.pixels[static_cast<std::size_t>(y) * width + x] = static_cast<unsigned char>(index_at(x, y));
  return bmp;
}

// A 256-colour bitmap laid out as usual, but with unpadded rows.
bytes file_bytes(const bitmap& bmp) {
  bytes file(1078);
  auto put = [&](int offset, long value, int size) {
    for (int i = 0; i < size; ++i) file[offset + i] = static_cast<unsigned char>(value >> 8 * i);
  };
  put(0, 'B' | 'M' << 8, 2);
  put(2, 1078 + static_cast<long>(bmp.pixels.size()), 4);
  put(10, 1078, 4);  // pixel data offset
  put(14, 40, 4);    // info header size
  put(18, bmp.width, 4);
  put(22, bmp.height, 4);
  put(26, 1, 2);  // planes
  put(28, 8, 2);  // bits per pixel
  for (int i = 0; i < 256; ++i)
    for (int channel = 0; channel < 3; ++channel)
      file[54 + 4 * i + channel] = static_cast<unsigned char>(bmp.colours[i][2 - channel]);
  const std::size_t width = static_cast<std::size_t>(bmp.width);
  const std::size_t rows = width ? bmp.pixels.size() / width : 0;
  for (std::size_t row = rows; row-- > 0;)
    file.insert(file.end(), bmp.pixels.begin() + row * width, bmp.pixels.begin() + (row + 1) * width);
  return file;
}

// The raw output: the first height x 256 bytes of the picture, then zeros.
bytes raw_output(const bitmap& bmp) {
  bytes out = bmp.pixels;
  out.resize(static_cast<std::size_t>(bmp.height) * 256);
  return out;
}

std::string hex(unsigned char value) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", value);
  return digits;
}

std::string c_listing(const std::string& name, const bytes& values) {
  std::string text = name + "_rgb_data[]={\r\n\r";
  for (std::size_t i = 0; i < values.size(); ++i)
    text += (i % 16 == 0 ? "\t0x" : "0x") + hex(values[i]) + (i % 16 == 15 ? ",\r\n\r" : ",");
  return text + "};\r\n\r";
}

std::string asm_listing(const std::string& name, const bytes& values) {
  std::string text = name + "_rgb_data";
  for (std::size_t i = 0; i < values.size(); ++i)
    text += (i % 16 == 0 ? "\tdb\t" : "") + hex(values[i]) + (i % 16 == 15 ? "h\r\n\r" : "h,");
  return text;
}

long line_breaks(const std::string& text) {
  long count = 0;
  for (std::size_t at = text.find("\r\n\r"); at != std::string::npos; at = text.find("\r\n\r", at + 3))
    ++count;
  return count;
}

// A fresh temporary folder for pic.bmp and whatever palconv writes beside it.
class workspace {
 public:
  workspace() {
    std::string path = (fs::temp_directory_path() / "palconv-test-XXXXXX").string();
    if (!mkdtemp(path.data())) std::abort();
    folder_ = path;
  }
  ~workspace() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  workspace(const workspace&) = delete;
  workspace& operator=(const workspace&) = delete;

  std::string name() const { return folder_ + "/pic"; }
  std::string path(const std::string& file) const { return folder_ + "/" + file; }

  void write(const std::string& file, const bytes& content) const {
    std::ofstream(path(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  void write_bmp(const bitmap& bmp) const { write("pic.bmp", file_bytes(bmp)); }

  bytes read(const std::string& file) const {
    std::ifstream in(path(file), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string text(const std::string& file) const {
    const bytes content = read(file);
    return std::string(content.begin(), content.end());
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string folder_;
};

struct run_result {
  int exit_code;
  std::string out;
  std::string err;
};

std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Runs palconv_main with the given arguments behind the program name and
// catches what it prints. Standard error is caught only when asked for, so that
// a sanitizer's report stays visible.
run_result run_palconv(std::vector<std::string> args, bool catch_stderr = false) {
  args.insert(args.begin(), "palconv");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fflush(stdout);
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(out), 1);
  if (catch_stderr) dup2(fileno(err), 2);
  const int exit_code = palconv_main(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  run_result result{exit_code, contents(out), contents(err)};
  std::fclose(out);
  std::fclose(err);
  return result;
}

std::string filename_message(const workspace& ws) { return "Filename = " + ws.name() + ".bmp"; }

TEST(rrrgggbb_from_rgb, rounds_each_channel_to_the_nearest_level_and_saturates) {
  struct row { int red, green, blue, colour; };
  const row rows[] = {
      {255, 255, 255, 0xFF}, {0, 0, 0, 0x00}, {255, 0, 255, 0xE3},
      {0x0F, 0, 0, 0x00}, {0x10, 0, 0, 0x20}, {0x2F, 0, 0, 0x20}, {0x30, 0, 0, 0x40},
      {0xCF, 0, 0, 0xC0}, {0xD0, 0, 0, 0xE0}, {0xEF, 0, 0, 0xE0},
      {0, 0x10, 0, 0x04}, {0, 0xEF, 0, 0x1C},
      {0, 0, 0x1F, 0x00}, {0, 0, 0x20, 0x01}, {0, 0, 0x9F, 0x02}, {0, 0, 0xA0, 0x03},
  };
  for (const row& r : rows)
    EXPECT_EQ(rrrgggbb_from_rgb(r.red, r.green, r.blue), r.colour)
        << "rgb " << r.red << ", " << r.green << ", " << r.blue;
}

TEST(palconv, reads_palette_entries_as_blue_green_red) {
  bitmap bmp = picture(6, 1, [](int x, int) { return x; });
  bmp.colours[0] = {255, 255, 255};
  bmp.colours[1] = {0, 0, 0};
  bmp.colours[2] = {255, 0, 255};
  bmp.colours[3] = {0x10, 0, 0};
  bmp.colours[4] = {0, 0xEF, 0};
  bmp.colours[5] = {0, 0, 0x20};
  workspace ws;
  ws.write_bmp(bmp);

  ASSERT_EQ(run_palconv({ws.name()}).exit_code, 0);
  bytes expected = {0xFF, 0x00, 0xE3, 0x20, 0x1C, 0x01};
  expected.resize(256);
  EXPECT_EQ(ws.read("pic.rgb"), expected);
}

TEST(palconv, full_screen_picture_as_raw_c_and_assembler) {
  const bitmap bmp = picture(256, 192, [](int x, int y) { return (3 * x + 5 * y + 1) & 0xFF; });

  {
    workspace ws;
    ws.write_bmp(bmp);
    const run_result run = run_palconv({ws.name()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, filename_message(ws) + "ok.");
    EXPECT_EQ(ws.files(), (std::vector<std::string>{"pic.bmp", "pic.rgb"}));
    const bytes rgb = ws.read("pic.rgb");
    ASSERT_EQ(rgb.size(), 49152u);
    EXPECT_EQ(rgb[0], bmp.pixels[0]) << "the top-left pixel comes first";
    EXPECT_EQ(rgb, bmp.pixels);
  }
  {
    workspace ws;
    ws.write_bmp(bmp);
    const run_result run = run_palconv({ws.name(), "c"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "C file selected for output" + filename_message(ws) + "ok.ok.");
    EXPECT_EQ(ws.files(), (std::vector<std::string>{"pic.bmp", "pic.c", "pic.rgb"}));
    const std::string c = ws.text("pic.c");
    EXPECT_EQ(line_breaks(c), 1 + 3072 + 1);
    EXPECT_EQ(c, c_listing(ws.name(), bmp.pixels));
    EXPECT_EQ(ws.read("pic.rgb"), bmp.pixels);
  }
  {
    workspace ws;
    ws.write_bmp(bmp);
    const run_result run = run_palconv({ws.name(), "a"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Asm file selected for output" + filename_message(ws) + "ok.");
    const std::string assembler = ws.text("pic.asm");
    EXPECT_EQ(line_breaks(assembler), 3072);
    EXPECT_EQ(assembler, asm_listing(ws.name(), bmp.pixels));
  }
}

// Rows shorter than 256 bytes: every output row of 256 runs on into the
// following picture rows and then into the zeros behind the picture.
TEST(palconv, narrow_picture_fills_256_bytes_a_row_from_the_following_rows) {
  const int rows[2][3] = {{0xE3, 0x00, 0x1C}, {0x01, 0x02, 0x03}};
  const bitmap bmp = picture(3, 2, [&](int x, int y) { return rows[y][x]; });
  bytes expected = {0xE3, 0x00, 0x1C, 0x01, 0x02, 0x03};
  expected.resize(512);

  {
    workspace ws;  // the C choice writes the raw bytes as well
    ws.write_bmp(bmp);
    ASSERT_EQ(run_palconv({ws.name(), "c"}).exit_code, 0);
    EXPECT_EQ(ws.read("pic.rgb"), expected);
    const std::string c = ws.text("pic.c");
    EXPECT_TRUE(c.starts_with(ws.name() + "_rgb_data[]={\r\n\r\t0xE3,0x00,0x1C,0x01,0x02,0x03,0x00,"))
        << c.substr(0, 80);
    EXPECT_EQ(c, c_listing(ws.name(), expected));
  }
  {
    workspace ws;
    ws.write_bmp(bmp);
    ASSERT_EQ(run_palconv({ws.name(), "a"}).exit_code, 0);
    const std::string assembler = ws.text("pic.asm");
    EXPECT_TRUE(assembler.starts_with(ws.name() + "_rgb_data\tdb\tE3h,00h,1Ch,01h,02h,03h,00h,"))
        << assembler.substr(0, 80);
    EXPECT_TRUE(assembler.ends_with(",00h,00h\r\n\r")) << "no closing line";
    EXPECT_EQ(assembler, asm_listing(ws.name(), expected));
  }
}

// Only the width and height fields count; the rows are always read unpadded,
// right behind the palette.
TEST(palconv, ignores_the_rest_of_the_header) {
  const bitmap bmp = picture(3, 2, [](int x, int y) { return 10 * y + x + 1; });
  bytes file = file_bytes(bmp);
  file[0] = 'X';
  file[1] = 'X';                 // signature
  file[10] = 0x0F;
  file[11] = 0x27;               // pixel data offset 9999
  file[20] = 1;                  // width field 65539: only its low 16 bits count
  file[28] = 24;                 // bits per pixel
  file[30] = 1;                  // compression
  workspace ws;
  ws.write("pic.bmp", file);

  ASSERT_EQ(run_palconv({ws.name()}).exit_code, 0);
  EXPECT_EQ(ws.read("pic.rgb"), raw_output(bmp));
}

// Every block is 16 rows of 16 bytes from the buffer: a block at the right
// edge takes its missing columns from the start of the next rows, a band at the
// bottom its missing rows from the zeros below the picture.
TEST(palconv, sprite_blocks_for_sizes_that_are_not_multiples_of_16) {
  struct size { int width, height; };
  for (const size s : {size{16, 16}, size{17, 9}, size{20, 18}, size{15, 33}, size{40, 1}}) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const bitmap bmp = picture(s.width, s.height, [&](int x, int y) { return (y * s.width + x) % 255 + 1; });
    bytes buffer = bmp.pixels;
    buffer.resize(buffer_size);
    bytes expected;
    for (int top = 0; top < s.height; top += 16)
      for (int left = 0; left < s.width; left += 16)
        for (int row = top; row < top + 16; ++row)
          expected.insert(expected.end(), buffer.begin() + row * s.width + left,
                          buffer.begin() + row * s.width + left + 16);

    workspace ws;
    ws.write_bmp(bmp);
    const run_result run = run_palconv({ws.name(), "s"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Sprites Selected for output" + filename_message(ws) + "ok.");
    const bytes spr = ws.read("pic.spr");
    EXPECT_EQ(spr, expected);

    if (s.width == 17 && s.height == 9) {
      ASSERT_EQ(spr.size(), 512u);
      // Block 1, row 0: column 16 of picture row 0, then columns 0-14 of row 1.
      bytes first_row_of_block_1(16);
      for (int i = 0; i < 16; ++i) first_row_of_block_1[i] = static_cast<unsigned char>(17 + i);
      EXPECT_EQ(bytes(spr.begin() + 256, spr.begin() + 272), first_row_of_block_1);
      EXPECT_EQ(bytes(spr.begin() + 9 * 16, spr.begin() + 256), bytes(7 * 16, 0)) << "rows 9-15 of block 0";
    }
  }
}

TEST(palconv, only_the_first_letter_of_kind_counts) {
  const std::vector<std::string> sprites = {"pic.bmp", "pic.spr"}, c = {"pic.bmp", "pic.c", "pic.rgb"},
                                 assembler = {"pic.asm", "pic.bmp"}, raw = {"pic.bmp", "pic.rgb"};
  struct row {
    const char* kind;  // nullptr: none given
    std::string message;
    std::vector<std::string> files;
  };
  const row rows[] = {
      {"sprites", "Sprites Selected for output", sprites},
      {"S", "Sprites Selected for output", sprites},
      {"s1", "Sprites Selected for output", sprites},
      {"c", "C file selected for output", c},
      {"C64", "C file selected for output", c},
      {"a", "Asm file selected for output", assembler},
      {"Asm", "Asm file selected for output", assembler},
      {"raw", "", raw},
      {"x", "", raw},
      {"1s", "", raw},
      {"", "", raw},
      {nullptr, "", raw},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.kind ? std::string("kind \"") + r.kind + "\"" : "no kind");
    workspace ws;
    ws.write_bmp(picture(16, 16, [](int x, int y) { return x + y; }));
    std::vector<std::string> args = {ws.name()};
    if (r.kind) args.push_back(r.kind);
    const run_result run = run_palconv(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, r.message + filename_message(ws) + (r.files == c ? "ok.ok." : "ok."));
    EXPECT_EQ(ws.files(), r.files);
  }
}

// Width, height and (for sprites) the blocks' reach all have to fit in the
// 1,048,576-byte buffer; exactly full is fine.
TEST(palconv, refuses_pictures_that_do_not_fit_the_buffer) {
  struct row {
    int width, height;
    const char* kind;
    bool refused;
  };
  const row rows[] = {
      {1024, 1024, "r", false},
      {1024, 1024, "s", false},   // the last block ends on the buffer's last byte
      {256, 4096, "r", false},
      {1025, 1024, "r", true},    // too many pixels
      {1, 4097, "r", true},       // 4097 rows of 256 output bytes
      {1, 4097, "s", true},
      {1000, 1041, "r", false},
      {1000, 1041, "s", true},    // the bottom band reaches past the buffer
      {256, -192, "r", true},     // top-down: height 65344
      {16, -192, "s", true},      // 16 x 65344 pixels would fit, its rows would not
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) + " kind " + r.kind);
    bitmap bmp = picture(r.width, std::abs(r.height), [](int x, int y) { return x ^ y; });
    bmp.height = r.height;
    workspace ws;
    ws.write_bmp(bmp);
    const run_result run = run_palconv({ws.name(), r.kind});
    if (!r.refused) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(ws.files().size(), 2u);
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    const std::string bmp_name = ws.name() + ".bmp";
    EXPECT_TRUE(run.out.starts_with(std::string(r.kind[0] == 's' ? "Sprites Selected for output" : "") +
                                    filename_message(ws) + "Can't convert " + bmp_name + ": "))
        << run.out;
    if (r.height < 0) {
      EXPECT_NE(run.out.find("top-down"), std::string::npos) << run.out;
    }
    EXPECT_EQ(ws.files(), std::vector<std::string>{"pic.bmp"});
  }
}

TEST(palconv, refuses_files_shorter_than_header_palette_and_pixels) {
  const bitmap bmp = picture(16, 4, [](int x, int y) { return x + y; });
  const bytes whole = file_bytes(bmp);
  ASSERT_EQ(whole.size(), 1078u + 64u);
  struct row { std::size_t length; bool refused; };
  const row rows[] = {{0, true},   {53, true},    {54, true},           {1077, true}, {1078, true},
                      {1141, true}, {1142, false}, {1142 + 16, false}};  // trailing bytes are not read
  for (const row& r : rows) {
    SCOPED_TRACE("file of " + std::to_string(r.length) + " bytes");
    bytes file = whole;
    file.resize(r.length, 0x55);
    workspace ws;
    ws.write("pic.bmp", file);
    const run_result run = run_palconv({ws.name()});
    if (!r.refused) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(ws.read("pic.rgb"), raw_output(bmp));
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.starts_with(filename_message(ws) + "Can't convert " + ws.name() + ".bmp: the file ends "))
        << run.out;
    EXPECT_EQ(ws.files(), std::vector<std::string>{"pic.bmp"});
  }
}

TEST(palconv, bitmap_that_cannot_be_opened_or_read) {
  {
    workspace ws;
    const run_result run = run_palconv({ws.name(), "c"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "C file selected for output" + filename_message(ws) + "Can't open " + ws.name() + ".bmp");
    EXPECT_TRUE(ws.files().empty());
  }
  {
    workspace ws;
    fs::create_directory(ws.path("pic.bmp"));
    const run_result run = run_palconv({ws.name()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, filename_message(ws) + "Can't open " + ws.name() + ".bmp");
    EXPECT_EQ(ws.files(), std::vector<std::string>{"pic.bmp"});
  }
}

TEST(palconv, output_that_cannot_be_created) {
  struct row {
    const char* kind;
    const char* blocked;  // a folder stands where this output goes
    const char* before_failure;
    std::vector<std::string> files;
  };
  const row rows[] = {
      {"r", "pic.rgb", "", {"pic.bmp", "pic.rgb"}},
      {"s", "pic.spr", "Sprites Selected for output", {"pic.bmp", "pic.spr"}},
      {"a", "pic.asm", "Asm file selected for output", {"pic.asm", "pic.bmp"}},
      // The C choice stops before the raw file when its source cannot be created...
      {"c", "pic.c", "C file selected for output", {"pic.bmp", "pic.c"}},
      // ...but leaves the finished source behind when the raw file cannot be.
      {"c", "pic.rgb", "C file selected for output", {"pic.bmp", "pic.c", "pic.rgb"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.kind) + ", " + r.blocked + " blocked");
    workspace ws;
    ws.write_bmp(picture(16, 16, [](int x, int) { return x; }));
    fs::create_directory(ws.path(r.blocked));
    const run_result run = run_palconv({ws.name(), r.kind});
    EXPECT_EQ(run.exit_code, 1);
    const std::string ok = std::string(r.blocked) == "pic.rgb" && r.kind[0] == 'c' ? "ok." : "";
    EXPECT_EQ(run.out, r.before_failure + filename_message(ws) + ok + "Can't create " + ws.path(r.blocked));
    EXPECT_EQ(ws.files(), r.files);
  }
}

TEST(palconv, output_that_cannot_be_written) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  workspace ws;
  ws.write_bmp(picture(16, 16, [](int x, int) { return x; }));
  fs::create_symlink("/dev/full", ws.path("pic.rgb"));
  const run_result run = run_palconv({ws.name()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, filename_message(ws) + "Can't write " + ws.path("pic.rgb"));
}

TEST(palconv, wrong_number_of_arguments_gets_usage_and_exit_code_2) {
  workspace ws;
  ws.write_bmp(picture(16, 16, [](int x, int) { return x; }));
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {ws.name(), "s", "extra"}}) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    const run_result run = run_palconv(args, true);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage: palconv name [kind]")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(ws.files(), std::vector<std::string>{"pic.bmp"});
  }
}

}  // namespace
