// The disassembler's knowledge of the Z80: seven opcode pages of mnemonic
// templates with their timings and flow kinds, built once before main() runs.
// They are display data only; the CPU does not read them.
#include <cstring>
#include <string>

#include "debugger/debugger_internal.h"

opcode_entry opcodes_main[256], opcodes_cb[256], opcodes_dd[256], opcodes_ddcb[256], opcodes_ed[256],
    opcodes_fd[256], opcodes_fdcb[256], opcodes_ed_next[256];

int text_find(const char* text, const char* pattern) {
  const char* hit = std::strstr(text, pattern);
  return hit ? static_cast<int>(hit - text) : -1;
}

bool text_starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

opcode_entry& opcode_entry_init(opcode_entry& e, const char* mnemonic, int cycles, int cycles_taken, uint32_t kind) {
  e.mnemonic = mnemonic;
  e.cycles = cycles;
  e.cycles_taken = cycles_taken;
  e.flags = kind;
  if (!mnemonic) return e;
  if (text_find(mnemonic, "(@)") >= 0) e.flags |= OPF_ADDRESS;
  // The blanks matter: INC, INI and OUTI are no port instructions.
  if (text_starts_with(mnemonic, "IN ") || text_starts_with(mnemonic, "OUT ")) e.flags |= OPF_PORT;
  if (text_starts_with(mnemonic, "CALL ")) e.flags |= OPF_CALL;
  return e;
}

namespace {

struct Timed {
  const char* mnemonic;
  int cycles, cycles_taken;
};

// Row = high nibble, column = low nibble. The four prefix slots are never shown.
constexpr Timed main_page[256] = {
    {"NOP", 4, 0}, {"LD BC,@", 10, 0}, {"LD (BC),A", 7, 0}, {"INC BC", 6, 0},
    {"INC B", 4, 0}, {"DEC B", 4, 0}, {"LD B,#", 7, 0}, {"RLCA", 4, 0},
    {"EX AF,AF'", 4, 0}, {"ADD HL,BC", 11, 0}, {"LD A,(BC)", 7, 0}, {"DEC BC", 6, 0},
    {"INC C", 4, 0}, {"DEC C", 4, 0}, {"LD C,#", 7, 0}, {"RRCA", 4, 0},
    {"DJNZ %", 8, 13}, {"LD DE,@", 10, 0}, {"LD (DE),A", 7, 0}, {"INC DE", 6, 0},
    {"INC D", 4, 0}, {"DEC D", 4, 0}, {"LD D,#", 7, 0}, {"RLA", 4, 0},
    {"JR %", 12, 0}, {"ADD HL,DE", 11, 0}, {"LD A,(DE)", 7, 0}, {"DEC DE", 6, 0},
    {"INC E", 4, 0}, {"DEC E", 4, 0}, {"LD E,#", 7, 0}, {"RRA", 4, 0},
    {"JR NZ,%", 7, 12}, {"LD HL,@", 10, 0}, {"LD (@),HL", 16, 0}, {"INC HL", 6, 0},
    {"INC H", 4, 0}, {"DEC H", 4, 0}, {"LD H,#", 7, 0}, {"DAA", 4, 0},
    {"JR Z,%", 7, 12}, {"ADD HL,HL", 11, 0}, {"LD HL,(@)", 16, 0}, {"DEC HL", 6, 0},
    {"INC L", 4, 0}, {"DEC L", 4, 0}, {"LD L,#", 7, 0}, {"CPL", 4, 0},
    {"JR NC,%", 7, 12}, {"LD SP,@", 10, 0}, {"LD (@),A", 13, 0}, {"INC SP", 6, 0},
    {"INC (HL)", 11, 0}, {"DEC (HL)", 11, 0}, {"LD (HL),#", 10, 0}, {"SCF", 4, 0},
    {"JR C,%", 7, 12}, {"ADD HL,SP", 11, 0}, {"LD A,(@)", 13, 0}, {"DEC SP", 6, 0},
    {"INC A", 4, 0}, {"DEC A", 4, 0}, {"LD A,#", 7, 0}, {"CCF", 4, 0},
    {"LD B,B", 4, 0}, {"LD B,C", 4, 0}, {"LD B,D", 4, 0}, {"LD B,E", 4, 0},
    {"LD B,H", 4, 0}, {"LD B,L", 4, 0}, {"LD B,(HL)", 7, 0}, {"LD B,A", 4, 0},
    {"LD C,B", 4, 0}, {"LD C,C", 4, 0}, {"LD C,D", 4, 0}, {"LD C,E", 4, 0},
    {"LD C,H", 4, 0}, {"LD C,L", 4, 0}, {"LD C,(HL)", 7, 0}, {"LD C,A", 4, 0},
    {"LD D,B", 4, 0}, {"LD D,C", 4, 0}, {"LD D,D", 4, 0}, {"LD D,E", 4, 0},
    {"LD D,H", 4, 0}, {"LD D,L", 4, 0}, {"LD D,(HL)", 7, 0}, {"LD D,A", 4, 0},
    {"LD E,B", 4, 0}, {"LD E,C", 4, 0}, {"LD E,D", 4, 0}, {"LD E,E", 4, 0},
    {"LD E,H", 4, 0}, {"LD E,L", 4, 0}, {"LD E,(HL)", 7, 0}, {"LD E,A", 4, 0},
    {"LD H,B", 4, 0}, {"LD H,C", 4, 0}, {"LD H,D", 4, 0}, {"LD H,E", 4, 0},
    {"LD H,H", 4, 0}, {"LD H,L", 4, 0}, {"LD H,(HL)", 7, 0}, {"LD H,A", 4, 0},
    {"LD L,B", 4, 0}, {"LD L,C", 4, 0}, {"LD L,D", 4, 0}, {"LD L,E", 4, 0},
    {"LD L,H", 4, 0}, {"LD L,L", 4, 0}, {"LD L,(HL)", 7, 0}, {"LD L,A", 4, 0},
    {"LD (HL),B", 7, 0}, {"LD (HL),C", 7, 0}, {"LD (HL),D", 7, 0}, {"LD (HL),E", 7, 0},
    {"LD (HL),H", 7, 0}, {"LD (HL),L", 7, 0}, {"HALT", 4, 0}, {"LD (HL),A", 7, 0},
    {"LD A,B", 4, 0}, {"LD A,C", 4, 0}, {"LD A,D", 4, 0}, {"LD A,E", 4, 0},
    {"LD A,H", 4, 0}, {"LD A,L", 4, 0}, {"LD A,(HL)", 7, 0}, {"LD A,A", 4, 0},
    {"ADD A,B", 4, 0}, {"ADD A,C", 4, 0}, {"ADD A,D", 4, 0}, {"ADD A,E", 4, 0},
    {"ADD A,H", 4, 0}, {"ADD A,L", 4, 0}, {"ADD A,(HL)", 7, 0}, {"ADD A,A", 4, 0},
    {"ADC A,B", 4, 0}, {"ADC A,C", 4, 0}, {"ADC A,D", 4, 0}, {"ADC A,E", 4, 0},
    {"ADC A,H", 4, 0}, {"ADC A,L", 4, 0}, {"ADC A,(HL)", 7, 0}, {"ADC A,A", 4, 0},
    {"SUB B", 4, 0}, {"SUB C", 4, 0}, {"SUB D", 4, 0}, {"SUB E", 4, 0},
    {"SUB H", 4, 0}, {"SUB L", 4, 0}, {"SUB (HL)", 7, 0}, {"SUB A", 4, 0},
    {"SBC A,B", 4, 0}, {"SBC A,C", 4, 0}, {"SBC A,D", 4, 0}, {"SBC A,E", 4, 0},
    {"SBC A,H", 4, 0}, {"SBC A,L", 4, 0}, {"SBC A,(HL)", 7, 0}, {"SBC A,A", 4, 0},
    {"AND B", 4, 0}, {"AND C", 4, 0}, {"AND D", 4, 0}, {"AND E", 4, 0},
    {"AND H", 4, 0}, {"AND L", 4, 0}, {"AND (HL)", 7, 0}, {"AND A", 4, 0},
    {"XOR B", 4, 0}, {"XOR C", 4, 0}, {"XOR D", 4, 0}, {"XOR E", 4, 0},
    {"XOR H", 4, 0}, {"XOR L", 4, 0}, {"XOR (HL)", 7, 0}, {"XOR A", 4, 0},
    {"OR B", 4, 0}, {"OR C", 4, 0}, {"OR D", 4, 0}, {"OR E", 4, 0},
    {"OR H", 4, 0}, {"OR L", 4, 0}, {"OR (HL)", 7, 0}, {"OR A", 4, 0},
    {"CP B", 4, 0}, {"CP C", 4, 0}, {"CP D", 4, 0}, {"CP E", 4, 0},
    {"CP H", 4, 0}, {"CP L", 4, 0}, {"CP (HL)", 7, 0}, {"CP A", 4, 0},
    {"RET NZ", 5, 11}, {"POP BC", 10, 0}, {"JP NZ,@", 10, 0}, {"JP @", 10, 0},
    {"CALL NZ,@", 10, 17}, {"PUSH BC", 11, 0}, {"ADD A,#", 7, 0}, {"RST 0x00", 11, 0},
    {"RET Z", 5, 11}, {"RET", 10, 0}, {"JP Z,@", 10, 0}, {"shift CB", 4, 0},
    {"CALL Z,@", 10, 17}, {"CALL @", 17, 0}, {"ADC A,#", 7, 0}, {"RST 0x08", 11, 0},
    {"RET NC", 5, 11}, {"POP DE", 10, 0}, {"JP NC,@", 10, 0}, {"OUT (#),A", 11, 0},
    {"CALL NC,@", 10, 17}, {"PUSH DE", 11, 0}, {"SUB #", 7, 0}, {"RST 0x10", 11, 0},
    {"RET C", 5, 11}, {"EXX", 4, 0}, {"JP C,@", 10, 0}, {"IN A,(#)", 11, 0},
    {"CALL C,@", 10, 17}, {"shift DD", 0, 0}, {"SBC A,#", 7, 0}, {"RST 0x18", 11, 0},
    {"RET PO", 5, 11}, {"POP HL", 10, 0}, {"JP PO,@", 10, 0}, {"EX (SP),HL", 19, 0},
    {"CALL PO,@", 10, 17}, {"PUSH HL", 11, 0}, {"AND #", 7, 0}, {"RST 0x20", 11, 0},
    {"RET PE", 5, 11}, {"JP (HL)", 4, 0}, {"JP PE,@", 10, 0}, {"EX DE,HL", 4, 0},
    {"CALL PE,@", 10, 17}, {"shift ED", 0, 0}, {"XOR #", 7, 0}, {"RST 0x28", 11, 0},
    {"RET P", 5, 11}, {"POP AF", 10, 0}, {"JP P,@", 10, 0}, {"DI", 4, 0},
    {"CALL P,@", 10, 17}, {"PUSH AF", 11, 0}, {"OR #", 7, 0}, {"RST 0x30", 11, 0},
    {"RET M", 5, 11}, {"LD SP,HL", 6, 0}, {"JP M,@", 10, 0}, {"EI", 4, 0},
    {"CALL M,@", 10, 17}, {"shift FD", 4, 0}, {"CP #", 7, 0}, {"RST 0x38", 11, 0},
};

struct Slot {
  int opcode;
  const char* mnemonic;
  int cycles, cycles_taken = 0;
};

// After DD; the FD page is the same with IY for IX.
constexpr Slot dd_slots[] = {
    {0x09, "ADD IX,BC", 15},
    {0x19, "ADD IX,DE", 15},
    {0x21, "LD IX,@", 14},
    {0x22, "LD (@),IX", 20},
    {0x23, "INC IX", 10},
    {0x24, "INC IXH", 8},
    {0x25, "DEC IXH", 8},
    {0x26, "LD IXH,#", 11},
    {0x29, "ADD IX,IX", 15},
    {0x2A, "LD IX,(@)", 20},
    {0x2B, "DEC IX", 10},
    {0x2C, "INC IXL", 8},
    {0x2D, "DEC IXL", 8},
    {0x2E, "LD IXL,#", 11},
    {0x34, "INC (IX+$)", 23},
    {0x35, "DEC (IX+$)", 23},
    {0x36, "LD (IX+$),#", 19},
    {0x39, "ADD IX,SP", 15},
    {0x44, "LD B,IXH", 8},
    {0x45, "LD B,IXL", 8},
    {0x46, "LD B,(IX+$)", 19},
    {0x4C, "LD C,IXH", 8},
    {0x4D, "LD C,IXL", 8},
    {0x4E, "LD C,(IX+$)", 19},
    {0x54, "LD D,IXH", 8},
    {0x55, "LD D,IXL", 8},
    {0x56, "LD D,(IX+$)", 19},
    {0x5C, "LD E,IXH", 8},
    {0x5D, "LD E,IXL", 8},
    {0x5E, "LD E,(IX+$)", 19},
    {0x60, "LD IXH,B", 8},
    {0x61, "LD IXH,C", 8},
    {0x62, "LD IXH,D", 8},
    {0x63, "LD IXH,E", 8},
    {0x64, "LD IXH,IXH", 8},
    {0x65, "LD IXH,IXL", 8},
    {0x66, "LD H,(IX+$)", 19},
    {0x67, "LD IXH,A", 8},
    {0x68, "LD IXL,B", 8},
    {0x69, "LD IXL,C", 8},
    {0x6A, "LD IXL,D", 8},
    {0x6B, "LD IXL,E", 8},
    {0x6C, "LD IXL,IXH", 8},
    {0x6D, "LD IXL,IXL", 8},
    {0x6E, "LD L,(IX+$)", 19},
    {0x6F, "LD IXL,A", 8},
    {0x70, "LD (IX+$),B", 19},
    {0x71, "LD (IX+$),C", 19},
    {0x72, "LD (IX+$),D", 19},
    {0x73, "LD (IX+$),E", 19},
    {0x74, "LD (IX+$),H", 19},
    {0x75, "LD (IX+$),L", 19},
    {0x77, "LD (IX+$),A", 19},
    {0x7C, "LD A,IXH", 8},
    {0x7D, "LD A,IXL", 8},
    {0x7E, "LD A,(IX+$)", 19},
    {0x84, "ADD A,IXH", 8},
    {0x85, "ADD A,IXL", 8},
    {0x86, "ADD A,(IX+$)", 19},
    {0x8C, "ADC A,IXH", 8},
    {0x8D, "ADC A,IXL", 8},
    {0x8E, "ADC A,(IX+$)", 19},
    {0x94, "SUB IXH", 8},
    {0x95, "SUB IXL", 8},
    {0x96, "SUB (IX+$)", 19},
    {0x9C, "SBC A,IXH", 8},
    {0x9D, "SBC A,IXL", 8},
    {0x9E, "SBC A,(IX+$)", 19},
    {0xA4, "AND IXH", 8},
    {0xA5, "AND IXL", 8},
    {0xA6, "AND (IX+$)", 19},
    {0xAC, "XOR IXH", 8},
    {0xAD, "XOR IXL", 8},
    {0xAE, "XOR (IX+$)", 19},
    {0xB4, "OR IXH", 8},
    {0xB5, "OR IXL", 8},
    {0xB6, "OR (IX+$)", 19},
    {0xBC, "CP IXH", 8},
    {0xBD, "CP IXL", 8},
    {0xBE, "CP (IX+$)", 19},
    {0xCB, "shift CB", 0},
    {0xDD, "ignore", 4},
    {0xE1, "POP IX", 14},
    {0xE3, "EX (SP),IX", 23},
    {0xE5, "PUSH IX", 15},
    {0xE9, "JP (IX)", 8},
    {0xF9, "LD SP,IX", 10},
    {0xFD, "ignore", 4},
};

constexpr Slot ed_slots[] = {
    {0x40, "IN B,(C)", 12, 0},
    {0x41, "OUT (C),B", 12, 0},
    {0x42, "SBC HL,BC", 15, 0},
    {0x43, "LD (@),BC", 20, 0},
    {0x44, "NEG", 8, 0},
    {0x45, "RETN", 14, 0},
    {0x46, "IM 0", 8, 0},
    {0x47, "LD I,A", 9, 0},
    {0x48, "IN C,(C)", 12, 0},
    {0x49, "OUT (C),C", 12, 0},
    {0x4A, "ADC HL,BC", 15, 0},
    {0x4B, "LD BC,(@)", 20, 0},
    {0x4C, "NEG", 8, 0},
    {0x4D, "RETI", 14, 0},
    {0x4E, "IM 0", 8, 0},
    {0x4F, "LD_R_A", 9, 0},
    {0x50, "IN D,(C)", 12, 0},
    {0x51, "OUT (C),D", 12, 0},
    {0x52, "SBC HL,DE", 15, 0},
    {0x53, "LD (@),DE", 20, 0},
    {0x54, "NEG", 8, 0},
    {0x55, "RETN", 14, 0},
    {0x56, "IM 1", 8, 0},
    {0x57, "LD A,I", 9, 0},
    {0x58, "IN E,(C)", 12, 0},
    {0x59, "OUT (C),E", 12, 0},
    {0x5A, "ADC HL,DE", 15, 0},
    {0x5B, "LD DE,(@)", 20, 0},
    {0x5C, "NEG", 8, 0},
    {0x5D, "RETI", 14, 0},
    {0x5E, "IM 2", 8, 0},
    {0x5F, "LD A,R", 9, 0},
    {0x60, "IN H,(C)", 12, 0},
    {0x61, "OUT (C),H", 12, 0},
    {0x62, "SBC HL,HL", 15, 0},
    {0x63, "LD (@),HL", 20, 0},
    {0x64, "NEG", 8, 0},
    {0x65, "RETN", 14, 0},
    {0x66, "IM 0", 8, 0},
    {0x67, "RRD", 18, 0},
    {0x68, "IN L,(C)", 12, 0},
    {0x69, "OUT (C),L", 12, 0},
    {0x6A, "ADC HL,HL", 15, 0},
    {0x6B, "LD HL,(@)", 20, 0},
    {0x6C, "NEG", 8, 0},
    {0x6D, "RETI", 14, 0},
    {0x6E, "IM 0", 8, 0},
    {0x6F, "RLD", 18, 0},
    {0x70, "IN_F (C)", 12, 0},
    {0x71, "OUT (C),0", 12, 0},
    {0x72, "SBC HL,SP", 15, 0},
    {0x73, "LD (@),SP", 20, 0},
    {0x74, "NEG", 8, 0},
    {0x75, "RETN", 14, 0},
    {0x76, "IM 1", 8, 0},
    {0x78, "IN A,(C)", 12, 0},
    {0x79, "OUT (C),A", 12, 0},
    {0x7A, "ADC HL,SP", 15, 0},
    {0x7B, "LD SP,(@)", 20, 0},
    {0x7C, "NEG", 8, 0},
    {0x7D, "RETI", 14, 0},
    {0x7E, "IM 2", 8, 0},
    {0xA0, "LDI", 16, 0},
    {0xA1, "CPI", 16, 0},
    {0xA2, "INI", 16, 0},
    {0xA3, "OUTI", 16, 0},
    {0xA8, "LDD", 16, 0},
    {0xA9, "CPD", 16, 0},
    {0xAA, "IND", 16, 0},
    {0xAB, "OUTD", 16, 0},
    {0xB0, "LDIR", 16, 21},
    {0xB1, "CPIR", 16, 21},
    {0xB2, "INIR", 16, 21},
    {0xB3, "OTIR", 16, 21},
    {0xB8, "LDDR", 16, 21},
    {0xB9, "CPDR", 16, 21},
    {0xBA, "INDR", 16, 21},
    {0xBB, "OTDR", 16, 21},
};

// The Next's extended instructions (Z80N), in ED slots the Z80 leaves empty.
constexpr Slot ed_next_slots[] = {
    {0x23, "SWAPNIB", 8},     {0x24, "MIRROR A", 8},    {0x27, "TEST #", 11},
    {0x28, "BSLA DE,B", 8},   {0x29, "BSRA DE,B", 8},   {0x2A, "BSRL DE,B", 8},
    {0x2B, "BSRF DE,B", 8},   {0x2C, "BRLC DE,B", 8},   {0x30, "MUL D,E", 8},
    {0x31, "ADD HL,A", 8},    {0x32, "ADD DE,A", 8},    {0x33, "ADD BC,A", 8},
    {0x34, "ADD HL,@", 16},   {0x35, "ADD DE,@", 16},   {0x36, "ADD BC,@", 16},
    {0x8A, "PUSH &", 23},     {0x90, "OUTINB", 16},     {0x91, "NEXTREG #,#", 20},
    {0x92, "NEXTREG #,A", 17}, {0x93, "PIXELDN", 8},    {0x94, "PIXELAD", 8},
    {0x95, "SETAE", 8},       {0x98, "JP (C)", 13},     {0xA4, "LDIX", 16},
    {0xA5, "LDWS", 14},       {0xAC, "LDDX", 16},       {0xB4, "LDIRX", 16, 21},
    {0xB7, "LDPIRX", 16, 21}, {0xBC, "LDDRX", 16, 21},
};

const char* const registers[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const shifts[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};

uint32_t main_kind(int op) {
  switch (op) {
    case 0x18: case 0xC3: case 0xE9:
      return KIND_JUMP;
    case 0x10: case 0x20: case 0x28: case 0x30: case 0x38: case 0xCD:
      return KIND_BRANCH;
    case 0xC9:
      return KIND_RETURN;
    default:
      break;
  }
  const int low = op & 0xC7;
  if (op >= 0xC0 && (low == 0xC2 || low == 0xC4)) return KIND_BRANCH;  // JP cc, CALL cc
  if (op >= 0xC0 && low == 0xC0) return KIND_COND_RETURN;
  if (op >= 0xC0 && low == 0xC7) return KIND_RESTART;
  return KIND_ORDINARY;
}

// The rule-built pages need their texts to live as long as the program.
std::string cb_texts[256], ddcb_texts[256], fdcb_texts[256], fd_texts[256];

void build_index_cb(opcode_entry* page, std::string* texts, const char* m) {
  for (int o = 0; o < 256; o++) {
    const int y = o >> 3 & 7, z = o & 7;
    std::string& t = texts[o];
    int cycles = 23;
    if (o < 0x40) {
      t = std::string(shifts[y]) + " " + m;
    } else if (o < 0x80) {
      t = "BIT " + std::to_string(y) + "," + m;
      cycles = 20;
    } else {
      t = std::string(o < 0xC0 ? "RES " : "SET ") + std::to_string(y) + "," + m;
    }
    if (cycles == 23 && z != 6) t = std::string("LD ") + registers[z] + "," + t;
    opcode_entry_init(page[o], t.c_str(), cycles, 0, KIND_ORDINARY);
  }
}

void build_tables() {
  for (int o = 0; o < 256; o++) {
    const Timed& t = main_page[o];
    opcode_entry_init(opcodes_main[o], t.mnemonic, t.cycles, t.cycles_taken, main_kind(o));
  }

  for (int o = 0; o < 256; o++) {
    const int y = o >> 3 & 7, z = o & 7;
    std::string& t = cb_texts[o];
    if (o < 0x40) t = std::string(shifts[y]) + " " + registers[z];
    else t = std::string(o < 0x80 ? "BIT " : o < 0xC0 ? "RES " : "SET ") + std::to_string(y) + "," + registers[z];
    const int cycles = z != 6 ? 8 : (o >= 0x40 && o < 0x80) ? 12 : 15;
    opcode_entry_init(opcodes_cb[o], t.c_str(), cycles, 0, KIND_ORDINARY);
  }

  for (int o = 0; o < 256; o++) {
    // DD ED and FD ED: the prefix alone, four T-states.
    opcode_entry_init(opcodes_dd[o], nullptr, o == 0xED ? 4 : 0, 0, KIND_ORDINARY);
    opcode_entry_init(opcodes_fd[o], nullptr, o == 0xED ? 4 : 0, 0, KIND_ORDINARY);
    opcode_entry_init(opcodes_ed[o], nullptr, 0, 0, KIND_ORDINARY);
    opcode_entry_init(opcodes_ed_next[o], nullptr, 0, 0, KIND_ORDINARY);
  }
  for (const Slot& s : dd_slots) {
    const uint32_t kind = s.opcode == 0xE9 ? KIND_JUMP : KIND_ORDINARY;
    opcode_entry_init(opcodes_dd[s.opcode], s.mnemonic, s.cycles, s.cycles_taken, kind);
    std::string& t = fd_texts[s.opcode];
    t = s.mnemonic;
    for (size_t at; (at = t.find("IX")) != std::string::npos;) t[at + 1] = 'Y';
    opcode_entry_init(opcodes_fd[s.opcode], t.c_str(), s.cycles, s.cycles_taken, kind);
  }

  build_index_cb(opcodes_ddcb, ddcb_texts, "(IX+$)");
  build_index_cb(opcodes_fdcb, fdcb_texts, "(IY+$)");

  for (const Slot& s : ed_slots) {
    const bool ret = text_starts_with(s.mnemonic, "RET");
    opcode_entry_init(opcodes_ed[s.opcode], s.mnemonic, s.cycles, s.cycles_taken, ret ? KIND_RETURN : KIND_ORDINARY);
  }
  for (const Slot& s : ed_next_slots) {
    const uint32_t kind = s.opcode == 0x98 ? KIND_JUMP : KIND_ORDINARY;
    opcode_entry_init(opcodes_ed_next[s.opcode], s.mnemonic, s.cycles, s.cycles_taken, kind);
  }
}

[[maybe_unused]] const bool tables_built = (build_tables(), true);

}  // namespace
