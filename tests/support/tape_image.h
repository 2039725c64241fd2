// Tape images made by the tests: the blocks the ROM saves (flag byte, data,
// checksum), written as a .tap file or as a .tzx file whose blocks are standard
// speed or turbo with timings of their own.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The ROM's block: flag, data, and the XOR of both as the checksum.
inline Bytes tape_block(int flag, const Bytes& data) {
  Bytes b(data.size() + 1, static_cast<uint8_t>(flag));
  std::copy(data.begin(), data.end(), b.begin() + 1);
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

// A header block's 17 bytes: type 0 program (p1 the auto-run line, p2 the
// program's length) or 3 code (p1 the start address).
inline Bytes tape_header(int type, const std::string& name, int length, int p1, int p2) {
  Bytes h{static_cast<uint8_t>(type)};
  for (size_t i = 0; i < 10; i++) h.push_back(i < name.size() ? name[i] : ' ');
  for (int v : {length, p1, p2}) {
    h.push_back(v & 0xFF);
    h.push_back(v >> 8 & 0xFF);
  }
  return tape_block(0x00, h);
}

// A BASIC line; `text` holds the tokens and characters after the line number.
inline Bytes basic_line(int number, const Bytes& text) {
  Bytes line{static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number & 0xFF)};
  const size_t length = text.size() + 1;
  line.push_back(length & 0xFF);
  line.push_back(length >> 8);
  line.insert(line.end(), text.begin(), text.end());
  line.push_back(0x0D);
  return line;
}

// A number in a BASIC line: its digits, then the hidden five-byte small integer.
inline Bytes basic_number(int n) {
  Bytes b;
  for (char c : std::to_string(n)) b.push_back(c);
  for (int v : {0x0E, 0, 0, n & 0xFF, n >> 8, 0}) b.push_back(static_cast<uint8_t>(v));
  return b;
}

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes tap_file(const std::vector<Bytes>& blocks) {
  Bytes f;
  for (const Bytes& b : blocks) {
    f.push_back(b.size() & 0xFF);
    f.push_back(b.size() >> 8);
    append(f, b);
  }
  return f;
}

// Pulse lengths in T-states of a turbo block.
struct TurboTimings {
  int pilot, sync1, sync2, zero, one, pilot_pulses;
};

struct TzxBlock {
  Bytes data;
  bool turbo = false;
  TurboTimings timings{};
  int pause_ms = 1000;
};

inline void put_word(Bytes& b, int v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8 & 0xFF);
}

inline Bytes tzx_file(const std::vector<TzxBlock>& blocks) {
  Bytes f{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  for (const TzxBlock& b : blocks) {
    if (!b.turbo) {
      f.push_back(0x10);
      put_word(f, b.pause_ms);
      put_word(f, static_cast<int>(b.data.size()));
    } else {
      const TurboTimings& t = b.timings;
      f.push_back(0x11);
      for (int v : {t.pilot, t.sync1, t.sync2, t.zero, t.one, t.pilot_pulses}) put_word(f, v);
      f.push_back(8);  // every bit of the last byte is used
      put_word(f, b.pause_ms);
      put_word(f, static_cast<int>(b.data.size() & 0xFFFF));
      f.push_back(static_cast<uint8_t>(b.data.size() >> 16));
    }
    append(f, b.data);
  }
  return f;
}

inline bool write_bytes(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  return (f && std::fclose(f) == 0) && ok;
}
