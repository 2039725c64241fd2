// The programs the format tests load: a BASIC loader and a code block on tape,
// and the bytes that make a bitmap for palconv.
#pragma once
#include "support/tape_image.h"

// BASIC tokens.
enum : uint8_t { TOKEN_CODE = 0xAF, TOKEN_USR = 0xC0, TOKEN_LOAD = 0xEF, TOKEN_RANDOMIZE = 0xF9,
                 TOKEN_CLEAR = 0xFD };

// 10 CLEAR start-1: LOAD "" CODE: RANDOMIZE USR start
inline Bytes loader_program(int start) {
  Bytes text{TOKEN_CLEAR};
  append(text, basic_number(start - 1));
  append(text, {':', TOKEN_LOAD, '"', '"', TOKEN_CODE, ':', TOKEN_RANDOMIZE, TOKEN_USR});
  append(text, basic_number(start));
  return basic_line(10, text);
}

// At `start`: marks 0x42 at `start` + 0x100 and turns the border green, then
// loops. The rest of `length` is filler.
inline Bytes marker_code(int start, int length) {
  const int mark = start + 0x100;
  Bytes code{
      0xF3,                                                          // DI
      0x3E, 0x42,                                                    // LD A,0x42
      0x32, static_cast<uint8_t>(mark & 0xFF), static_cast<uint8_t>(mark >> 8),  // LD (mark),A
      0x3E, 0x04,                                                    // LD A,4
      0xD3, 0xFE,                                                    // OUT (0xFE),A
      0x18, 0xFE,                                                    // JR $
  };
  for (int i = static_cast<int>(code.size()); i < length; i++) code.push_back(static_cast<uint8_t>(i * 7));
  return code;
}

// The four ROM blocks of a program that loads and runs `code` at `start`.
inline std::vector<Bytes> program_blocks(int start, const Bytes& code) {
  const Bytes basic = loader_program(start);
  const int size = static_cast<int>(basic.size());
  return {tape_header(0, "loader", size, 10, size), tape_block(0xFF, basic),
          tape_header(3, "code", static_cast<int>(code.size()), start, 32768), tape_block(0xFF, code)};
}

// An 8-bit bitmap: 54-byte header (only width and height are read), 1024-byte
// palette, `width` x `height` pixels.
inline Bytes bitmap(int width, int height) {
  Bytes b(54 + 1024, 0);
  b[0] = 'B';
  b[1] = 'M';
  b[18] = width & 0xFF;
  b[19] = width >> 8;
  b[22] = height & 0xFF;
  b[23] = height >> 8;
  for (int i = 0; i < 256; i++) {
    b[54 + i * 4] = static_cast<uint8_t>(i);
    b[54 + i * 4 + 1] = static_cast<uint8_t>(255 - i);
    b[54 + i * 4 + 2] = static_cast<uint8_t>(i * 3);
  }
  for (int p = 0; p < width * height; p++) b.push_back(static_cast<uint8_t>(p));
  return b;
}
