#include "palconv/palconv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr long long image_buffer_size = 1048576;
constexpr long long output_row_bytes = 256;  // raw, C and assembler outputs take 256 bytes per picture row
constexpr long long header_size = 54;
constexpr long long palette_size = 1024;

// The text outputs break their lines with "\n\r" as a text-mode stream writes
// it, expanding the line feed.
constexpr char line_break[] = "\r\n\r";
constexpr char hex_digit[] = "0123456789ABCDEF";

// The picture, top row first, image_width bytes per row. Everything behind it
// stays 0: the raw and source outputs and the bottom sprite band read into it.
unsigned char image_buffer[image_buffer_size];
unsigned char bmp_header[header_size];
unsigned char bmp_palette[palette_size];  // per entry: blue, green, red, reserved
long long image_width, image_height;

enum class output_kind { raw, sprites, c_source, asm_source };

output_kind kind_from_argument(const char* kind) {
  switch (kind[0]) {
    case 's': case 'S': return output_kind::sprites;
    case 'c': case 'C': return output_kind::c_source;
    case 'a': case 'A': return output_kind::asm_source;
    default: return output_kind::raw;
  }
}

void print_kind(output_kind kind) {
  switch (kind) {
    case output_kind::sprites: std::fputs("Sprites Selected for output", stdout); break;
    case output_kind::c_source: std::fputs("C file selected for output", stdout); break;
    case output_kind::asm_source: std::fputs("Asm file selected for output", stdout); break;
    case output_kind::raw: break;
  }
}

// One past the last buffer byte the sprite blocks read: the 16th row of the
// last band, out to the right edge of its last block.
long long sprite_blocks_end() {
  if (image_width == 0 || image_height == 0) return 0;
  const long long bands = (image_height + 15) / 16;
  const long long blocks = (image_width + 15) / 16;
  return (bands * 16 - 1) * image_width + blocks * 16;
}

// Sizes come straight from the file, so they are checked before a single pixel
// is read into the buffer.
int check_picture_fits(const char* bmp_name, output_kind kind) {
  if (image_height * output_row_bytes > image_buffer_size) {
    std::printf("Can't convert %s: a height of %lld rows is more than %lld", bmp_name, image_height,
                image_buffer_size / output_row_bytes);
    // Only the low 16 bits of the height are used; a top-down bitmap's negative
    // height turns up here as a huge one.
    if (bmp_header[25] & 0x80) std::fputs(" (the height is negative: a top-down bitmap)", stdout);
    return 1;
  }
  if (image_width * image_height > image_buffer_size) {
    std::printf("Can't convert %s: %lld x %lld pixels is more than %lld", bmp_name, image_width,
                image_height, image_buffer_size);
    return 1;
  }
  if (kind == output_kind::sprites && sprite_blocks_end() > image_buffer_size) {
    std::printf("Can't convert %s: the sprite blocks of %lld x %lld pixels reach past %lld bytes",
                bmp_name, image_width, image_height, image_buffer_size);
    return 1;
  }
  return 0;
}

bool read_fully(std::FILE* file, unsigned char* into, long long count) {
  return std::fread(into, 1, static_cast<std::size_t>(count), file) == static_cast<std::size_t>(count);
}

int read_failure(std::FILE* file, const char* bmp_name, const char* where_it_ends) {
  if (std::ferror(file))
    std::printf("Can't open %s", bmp_name);
  else
    std::printf("Can't convert %s: the file ends %s", bmp_name, where_it_ends);
  return 1;
}

// Only the width and height are taken from the header; the rows are read one
// after the other directly behind the palette, whatever the header says about
// bit depth, compression, pixel offset or row padding.
int read_header_and_rows(std::FILE* file, const char* bmp_name, output_kind kind) {
  if (!read_fully(file, bmp_header, header_size) || !read_fully(file, bmp_palette, palette_size))
    return read_failure(file, bmp_name, "inside its header and palette");
  image_width = bmp_header[18] | bmp_header[19] << 8;
  image_height = bmp_header[22] | bmp_header[23] << 8;
  if (check_picture_fits(bmp_name, kind) != 0) return 1;
  for (long long i = 0; i < image_height; ++i) {  // the file's first row is the picture's bottom row
    if (!read_fully(file, image_buffer + (image_height - 1 - i) * image_width, image_width))
      return read_failure(file, bmp_name, "before its last pixel");
  }
  return 0;
}

int read_bitmap(const std::string& bmp_name, output_kind kind) {
  std::FILE* file = std::fopen(bmp_name.c_str(), "rb");
  if (!file) {
    std::printf("Can't open %s", bmp_name.c_str());
    return 1;
  }
  const int result = read_header_and_rows(file, bmp_name.c_str(), kind);
  std::fclose(file);
  return result;
}

void convert_image() {
  for (long long i = 0; i < image_width * image_height; ++i) {
    const unsigned char* entry = bmp_palette + image_buffer[i] * 4;
    image_buffer[i] = static_cast<unsigned char>(rrrgggbb_from_rgb(entry[2], entry[1], entry[0]));
  }
}

using output_writer = void (*)(std::FILE* file, const std::string& name);

void write_raw(std::FILE* file, const std::string&) {
  std::fwrite(image_buffer, 1, static_cast<std::size_t>(image_height * output_row_bytes), file);
}

void write_sprites(std::FILE* file, const std::string&) {
  for (long long top = 0; top < image_height; top += 16)
    for (long long left = 0; left < image_width; left += 16)
      // A block that sticks out past the right edge runs on into the next rows.
      for (long long row = top; row < top + 16; ++row)
        std::fwrite(image_buffer + row * image_width + left, 1, 16, file);
}

// Sixteen values a line, each line opened by line_start. Every value is
// written as before, two hex digits and after; it is followed by between, or by
// the line break when it ends its line.
void write_hex_lines(std::FILE* file, const char* line_start, const char* before, const char* after,
                     const char* between) {
  for (long long i = 0; i < image_height * output_row_bytes; ++i) {
    if (i % 16 == 0) std::fputs(line_start, file);
    const int value = image_buffer[i];
    std::fprintf(file, "%s%c%c%s%s", before, hex_digit[value >> 4], hex_digit[value & 15], after,
                 i % 16 == 15 ? line_break : between);
  }
}

void write_c_source(std::FILE* file, const std::string& name) {
  std::fprintf(file, "%s_rgb_data[]={%s", name.c_str(), line_break);
  write_hex_lines(file, "\t", "0x", ",", "");
  std::fprintf(file, "};%s", line_break);
}

void write_asm_source(std::FILE* file, const std::string& name) {
  std::fprintf(file, "%s_rgb_data", name.c_str());
  write_hex_lines(file, "\tdb\t", "", "h", ",");
}

int write_file(const std::string& file_name, output_writer writer, const std::string& name) {
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (!file) {
    std::printf("Can't create %s", file_name.c_str());
    return 1;
  }
  writer(file, name);
  const bool written = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !written) {
    std::printf("Can't write %s", file_name.c_str());
    return 1;
  }
  std::fputs("ok.", stdout);
  return 0;
}

int write_output(const std::string& name, output_kind kind) {
  switch (kind) {
    case output_kind::sprites: return write_file(name + ".spr", write_sprites, name);
    case output_kind::c_source:
      // The C source comes with the raw bytes beside it.
      if (write_file(name + ".c", write_c_source, name) != 0) return 1;
      return write_file(name + ".rgb", write_raw, name);
    case output_kind::asm_source: return write_file(name + ".asm", write_asm_source, name);
    case output_kind::raw: break;
  }
  return write_file(name + ".rgb", write_raw, name);
}

}  // namespace

int rrrgggbb_from_rgb(int red, int green, int blue) {
  // Half a level's step rounds to the nearest level; the top levels saturate.
  const int r = std::min(red + 16, 255) >> 5;
  const int g = std::min(green + 16, 255) >> 5;
  const int b = std::min(blue + 32, 255) >> 6;
  return r << 5 | g << 2 | b;
}

int palconv_from_memory(const unsigned char* bmp, unsigned long size, const char* kind, std::FILE* out) {
  std::memset(image_buffer, 0, sizeof image_buffer);
  const output_kind k = kind_from_argument(kind);
  std::FILE* file = fmemopen(const_cast<unsigned char*>(bmp), size, "rb");
  if (!file) return 1;
  int result = read_header_and_rows(file, "memory", k);
  std::fclose(file);
  if (result != 0) return result;
  convert_image();
  switch (k) {
    case output_kind::sprites: write_sprites(out, "memory"); break;
    case output_kind::c_source: write_c_source(out, "memory"); break;
    case output_kind::asm_source: write_asm_source(out, "memory"); break;
    case output_kind::raw: write_raw(out, "memory"); break;
  }
  return 0;
}

int palconv_main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: palconv name [kind]  (converts name.bmp; kind s: sprites, c: C source, "
               "a: assembler source, anything else: raw bytes)\n",
               stderr);
    return 2;
  }
  std::memset(image_buffer, 0, sizeof image_buffer);
  const std::string name = argv[1];
  const output_kind kind = argc == 3 ? kind_from_argument(argv[2]) : output_kind::raw;
  print_kind(kind);
  const std::string bmp_name = name + ".bmp";
  std::printf("Filename = %s", bmp_name.c_str());
  int result = read_bitmap(bmp_name, kind);
  if (result == 0) {
    convert_image();
    result = write_output(name, kind);
  }
  std::fflush(stdout);
  return result;
}
