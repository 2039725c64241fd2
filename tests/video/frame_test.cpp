// A whole machine frame: a program draws a known picture and border stripes, and
// the surface must show what the frame-buffer rules make of it, three times
// enlarged.
#include <cstring>
#include <initializer_list>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "debugger/debugger.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "video_fixture.h"

namespace {
// The frame-buffer pixel (x, r) as it reached the surface: all nine copies must
// agree, or the result is a value no palette holds.
uint32_t shown(int x, int r) {
  const uint32_t first = surface_at(3 * x, 3 * r);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      if (surface_at(3 * x + i, 3 * r + k) != first) return 0xDEADBEEF;
  return first;
}

int ula_colour_of(uint32_t pixel) {
  for (int c = 0; c < 8; ++c)
    if (ula_palette[c] == pixel) return c;
  return -1;
}
}  // namespace

TEST(WholeFrame, PictureAndBorderStripes) {
  power_on_whole_machine(false);
  int address = 0x8000;
  for (int b : {
           0xF3,              // 8000 DI
           0x21, 0x00, 0x40,  // 8001 LD HL,0x4000
           0x75,              // 8004 fill: LD (HL),L     ; bitmap byte = low byte of its address
           0x23,              // 8005 INC HL
           0x7C,              // 8006 LD A,H
           0xFE, 0x58,        // 8007 CP 0x58
           0x20, 0xF9,        // 8009 JR NZ,fill
           0x7D,              // 800B attr: LD A,L
           0xE6, 0x7F,        // 800C AND 0x7F          ; attribute = low byte, no FLASH
           0x77,              // 800E LD (HL),A
           0x23,              // 800F INC HL
           0x7C,              // 8010 LD A,H
           0xFE, 0x5B,        // 8011 CP 0x5B
           0x20, 0xF6,        // 8013 JR NZ,attr
           0x1E, 0x00,        // 8015 LD E,0
           0x7B,              // 8017 stripe: LD A,E
           0xE6, 0x07,        // 8018 AND 7
           0xD3, 0xFE,        // 801A OUT (0xFE),A      ; border colour E
           0x1C,              // 801C INC E
           0x06, 0x85,        // 801D LD B,133          ; about eight lines per stripe
           0x10, 0xFE,        // 801F wait: DJNZ wait
           0x18, 0xF4,        // 8021 JR stripe
       })
    mem_write(address++, b);
  set_pc(0x8000);
  // The fill takes under four frames; the last frame runs the stripe loop only.
  for (int frame = 0; frame < 8; ++frame) {
    run_frame();
    frame_sample_count = 0;
  }

  ASSERT_EQ(display_surface.lock_surface(), 0);
  int stripes = 0, previous = -1;
  for (int r = 0; r < FRAME_HEIGHT; ++r) {
    SCOPED_TRACE(testing::Message() << "frame-buffer row " << r);
    const bool screen_row = r >= 24 && r < 216;
    const int border = ula_colour_of(shown(0, r));
    ASSERT_GE(border, 0);
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      if (screen_row && x >= 32 && x < 288) {
        const int y = r - 24, sx = x - 32;
        const int bitmap_address = 0x4000 + (y >> 6) * 2048 + (y & 7) * 256 + ((y >> 3) & 7) * 32 + (sx >> 3);
        const int attribute = (0x5800 + (y >> 3) * 32 + (sx >> 3)) & 0x7F;
        const bool ink = (bitmap_address & 0xFF) & (0x80 >> (sx & 7));
        const int bright = attribute & 0x40 ? 8 : 0;
        const int index = (ink ? attribute & 7 : (attribute >> 3) & 7) + bright;
        // Bright black paper is the transparent index: the black below shows.
        const uint32_t expected = index == 8 && !ink ? 0u : ula_palette[index];
        ASSERT_EQ(shown(x, r), expected) << "column " << x;
      } else {
        ASSERT_EQ(shown(x, r), ula_palette[border]) << "border column " << x;
      }
    }
    if (previous >= 0 && border != previous) {
      EXPECT_EQ(border, (previous + 1) & 7) << "stripes follow the program's colours";
      ++stripes;
    }
    previous = border;
  }
  display_surface.unlock_surface();
  // 240 shown lines of about 8.3 lines per stripe.
  EXPECT_GE(stripes, 25);
  EXPECT_LE(stripes, 31);
}
