// Reads the text off a screenshot of the window (an xwd dump): the 256 x 192
// screen area, at three times its size inside the border, is turned back into
// the Spectrum's screen bitmap and read by matching each 8 x 8 cell against the
// ROM's character set. With a second argument it also writes the picture as a
// PPM file, for looking at.
//
//   read_picture shot.xwd [shot.ppm]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {
uint32_t big_endian(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

int fail(const std::string& message) {
  std::fprintf(stderr, "read_picture: %s\n", message.c_str());
  return 1;
}

int channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  const uint32_t top = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: read_picture shot.xwd [shot.ppm]");
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return fail(std::string("cannot open ") + argv[1]);
  std::vector<uint8_t> d;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) d.insert(d.end(), chunk, chunk + got);
  std::fclose(f);
  if (d.size() < 100) return fail("not an xwd file");
  auto field = [&](int n) { return big_endian(d.data() + 4 * n); };
  const uint32_t header_size = field(0), width = field(4), height = field(5), byte_order = field(7);
  // The header may say 24 bits per pixel for what are 4-byte pixels: the bytes
  // per line tell.
  const uint32_t bytes_per_line = field(12), red_mask = field(14), green_mask = field(15), blue_mask = field(16);
  const uint32_t colours = field(19);
  if (width < 960 || height < 720 || bytes_per_line < width * 3) return fail("not a 960 x 720 picture");
  const uint32_t bytes_per_pixel = bytes_per_line / width;
  const size_t start = header_size + size_t{colours} * 12;
  if (d.size() < start + size_t{bytes_per_line} * height) return fail("the picture is cut short");
  auto pixel = [&](int x, int y) {
    const uint8_t* p = d.data() + start + size_t(y) * bytes_per_line + size_t(x) * bytes_per_pixel;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes_per_pixel; i++)
      v |= uint32_t{p[i]} << (byte_order == 0 ? 8 * i : 8 * (bytes_per_pixel - 1 - i));
    return v;
  };
  auto rgb = [&](int x, int y, int out[3]) {
    const uint32_t v = pixel(x, y);
    out[0] = channel(v, red_mask), out[1] = channel(v, green_mask), out[2] = channel(v, blue_mask);
  };

  if (argc > 2) {
    std::FILE* ppm = std::fopen(argv[2], "wb");
    if (!ppm) return fail(std::string("cannot write ") + argv[2]);
    std::fprintf(ppm, "P6\n%u %u\n255\n", width, height);
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        int c[3];
        rgb(static_cast<int>(x), static_cast<int>(y), c);
        for (int k : c) std::fputc(k, ppm);
      }
    std::fclose(ppm);
  }

  // Dark pixels are ink; inverted cells (the cursor) match inverted glyphs.
  std::string error;
  if (!load_rom_images("", error)) return fail(error);
  uint8_t* screen = ram + 5 * BANK_SIZE;
  std::memset(screen, 0, 6144);
  std::memset(screen + 6144, 0x38, 768);
  for (int y = 0; y < 192; y++)
    for (int x = 0; x < 256; x++) {
      int c[3];
      rgb(96 + 3 * x + 1, 72 + 3 * y + 1, c);
      if (c[0] * 3 + c[1] * 6 + c[2] < 80 * 10) {
        const int offset = ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | (x >> 3);
        screen[offset] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  std::fputs(screen_text().c_str(), stdout);
  return 0;
}
