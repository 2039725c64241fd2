#include "machine_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A 49,179-byte .SNA image: header fields at their offsets, then 48 KB of memory.
struct Snapshot {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(SNAPSHOT_SIZE, 0);
  void word(int offset, int value) {
    bytes[offset] = value & 0xFF;
    bytes[offset + 1] = value >> 8;
  }
  void memory(int address, int value) { bytes[SNAPSHOT_HEADER_SIZE + address - 0x4000] = value; }
  std::string write(size_t size = SNAPSHOT_SIZE) const {
    const fs::path path = fs::path(testing::TempDir()) / "velkor_test.sna";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, size, f);
    std::fclose(f);
    return path.string();
  }
};

Snapshot typical() {
  Snapshot s;
  s.bytes[0] = 0x3F;       // I
  s.word(1, 0x1111);       // HL'
  s.word(3, 0x2222);       // DE'
  s.word(5, 0x3333);       // BC'
  s.word(7, 0x44D7);       // AF'
  s.word(9, 0x5555);       // HL
  s.word(11, 0x6666);      // DE
  s.word(13, 0x7777);      // BC
  s.word(15, 0x5C3A);      // IY
  s.word(17, 0x9999);      // IX
  s.bytes[19] = 0x04;      // IFF2
  s.bytes[20] = 0x7F;      // R
  s.word(21, 0xAA28);      // AF
  s.word(23, 0xFFFE);      // SP
  s.bytes[25] = 1;         // IM
  s.bytes[26] = 0x05;      // border
  s.memory(0xFFFE, 0x34);  // PC on the stack
  s.memory(0xFFFF, 0x12);
  s.memory(0x4000, 0xAB);
  return s;
}

TEST(Snapshot, RestoresRegistersMemoryAndBorder) {
  power_on(Model::zx48);
  ASSERT_TRUE(load_snapshot(typical().write()));
  EXPECT_EQ(get_i(), 0x3F);
  EXPECT_EQ(alt_hl, 0x1111);
  EXPECT_EQ(alt_de, 0x2222);
  EXPECT_EQ(alt_bc, 0x3333);
  EXPECT_EQ(alt_af, 0x44D7);
  EXPECT_EQ(get_hl(), 0x5555);
  EXPECT_EQ(get_de(), 0x6666);
  EXPECT_EQ(get_bc(), 0x7777);
  EXPECT_EQ(get_iy(), 0x5C3A);
  EXPECT_EQ(get_ix(), 0x9999);
  EXPECT_EQ(get_af(), 0xAA28);
  EXPECT_EQ(get_im(), 1);
  EXPECT_EQ(get_iff1(), 1);
  EXPECT_EQ(get_iff2(), 1);
  EXPECT_EQ(get_r(), 0x01) << "0x7F + 2 with bit 7 kept";
  EXPECT_EQ(get_pc(), 0x1234);
  EXPECT_EQ(get_sp(), 0x0000);
  EXPECT_EQ(mem_read(0xFFFE), 0);
  EXPECT_EQ(mem_read(0xFFFF), 0);
  EXPECT_EQ(mem_read(0x4000), 0xAB);
  EXPECT_EQ(border_colour, 5);
}

TEST(Snapshot, InterruptFlagsAndBorderBits) {
  power_on(Model::zx48);
  Snapshot s = typical();
  s.bytes[19] = 0xFB;  // every bit but IFF2
  s.bytes[26] = 0xFD;  // only the low three bits are a colour
  ASSERT_TRUE(load_snapshot(s.write()));
  EXPECT_EQ(get_iff1(), 0);
  EXPECT_EQ(get_iff2(), 0);
  EXPECT_EQ(border_colour, 5);
}

TEST(Snapshot, TopBankGoesToThePagedBank) {
  power_on(Model::zx128);
  port_out(0x7FFD, 3);
  Snapshot s = typical();
  s.memory(0xC000, 0x77);
  ASSERT_TRUE(load_snapshot(s.write()));
  EXPECT_EQ(ram[3 * BANK_SIZE], 0x77);
  EXPECT_EQ(ram[0], 0xFF);
}

TEST(Snapshot, LoadingClearsAHaltedCpu) {
  power_on(Model::zx48);
  cpu_halted = 1;
  ASSERT_TRUE(load_snapshot(typical().write()));
  EXPECT_EQ(cpu_halted, 0);
}

TEST(Snapshot, ShortOrMissingFilesChangeNothing) {
  power_on(Model::zx48);
  set_pc(0x4321);
  border_colour = 2;
  const std::string short_file = typical().write(SNAPSHOT_SIZE - 1);
  EXPECT_FALSE(load_snapshot(short_file));
  EXPECT_FALSE(load_snapshot(short_file + ".missing"));
  EXPECT_EQ(get_pc(), 0x4321);
  EXPECT_EQ(border_colour, 2);
  EXPECT_EQ(mem_read(0x4000), 0xFF);
}

TEST(Snapshot, LongerFilesUseTheFirst49179Bytes) {
  power_on(Model::zx48);
  Snapshot s = typical();
  s.bytes.resize(SNAPSHOT_SIZE + 1000, 0xEE);
  ASSERT_TRUE(load_snapshot(s.write(s.bytes.size())));
  EXPECT_EQ(get_pc(), 0x1234);
}

}  // namespace
