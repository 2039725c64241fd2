// One line of disassembly: the instruction at an address, read through the same
// memory map the CPU uses, as text and a length.
#include <cstdio>
#include <cstring>

#include "debugger/debugger.h"
#include "debugger/debugger_internal.h"
#include "cpu/cpu.h"
#include "machine/machine.h"

uint8_t hex_mode = 1;

char* format_number(char* out, int value, int width) {
  static constexpr char digits[] = "0123456789ABCDEF";
  if (width == 4 && show_labels) {
    if (const char* name = find_label_name(value)) {
      const char* shown = shown_label_name(name);
      const size_t n = std::strlen(shown);
      std::memcpy(out, shown, n + 1);
      return out + n;
    }
  }
  if (!hex_mode) return out + std::sprintf(out, "%d", value);
  for (int shift = (width == 4 ? 12 : 4); shift >= 0; shift -= 4) *out++ = digits[value >> shift & 0xF];
  *out = 0;
  return out;
}

namespace {
int byte_at(int address) { return debug_peek(address); }
int signed_byte(int b) { return b < 0x80 ? b : b - 256; }
}  // namespace

disasm_line format_instruction(int address) {
  disasm_line line;
  line.length = 1;
  line.text[0] = 0;
  const int b0 = byte_at(address);
  int p = address + 1;
  int displacement = 0;
  bool displacement_read = false;
  const opcode_entry* entry;

  if (b0 == 0xCB) {
    entry = &opcodes_cb[byte_at(address + 1)];
    line.length = 2;
  } else if (b0 == 0xDD || b0 == 0xFD) {
    const int b1 = byte_at(address + 1);
    p = address + 2;
    line.length = 2;
    if (b1 == 0xDD || b1 == 0xFD || b1 == 0xED) {
      // The first prefix is a step of its own; the next line starts at b1.
      std::strcpy(line.text, "NOP");
      line.length = 1;
      return line;
    }
    if (b1 == 0xCB) {
      displacement = signed_byte(byte_at(address + 2));
      displacement_read = true;
      entry = &(b0 == 0xDD ? opcodes_ddcb : opcodes_fdcb)[byte_at(address + 3)];
      line.length = 4;
    } else {
      entry = &(b0 == 0xDD ? opcodes_dd : opcodes_fd)[b1];
      if (!entry->mnemonic) entry = &opcodes_main[b1];
    }
  } else if (b0 == 0xED) {
    const int b1 = byte_at(address + 1);
    p = address + 2;
    line.length = 2;
    entry = &opcodes_ed[b1];
    if (!entry->mnemonic && model_next) entry = &opcodes_ed_next[b1];
    if (!entry->mnemonic) {
      std::strcpy(line.text, "NOP");
      return line;
    }
  } else {
    entry = &opcodes_main[b0];
  }

  char* out = line.text;
  for (const char* t = entry->mnemonic; *t; t++) {
    switch (*t) {
      case '#':
        out = format_number(out, byte_at(p++), 2);
        line.length++;
        break;
      case '$':
      case '%': {
        int s = displacement;
        if (!displacement_read) {
          s = signed_byte(byte_at(p++));
          line.length++;
        }
        out = *t == '$' ? format_number(out, s, 2) : format_number(out, p + s, 4);
        break;
      }
      case '@':
      case '&': {
        const int first = byte_at(p), second = byte_at(p + 1);
        p += 2;
        line.length += 2;
        out = format_number(out, *t == '@' ? second << 8 | first : first << 8 | second, 4);
        break;
      }
      default:
        *out++ = *t;
        break;
    }
  }
  *out = 0;
  return line;
}
