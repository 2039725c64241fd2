// Video: the palettes, the per-scanline renderers (ULA screen, Layer 2, sprites)
// and the compositor that stacks them into the 320 x 240 frame buffer, and the
// copy of the frame buffer, three times enlarged, onto the display surface.
#pragma once
#include <cstdint>

inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 240;
extern uint32_t frame_buffer[FRAME_WIDTH * FRAME_HEIGHT];

extern uint8_t sprite_attributes[256];  // 64 sprites of four bytes

void build_palettes();
void sprite_layer_setup(int value);     // Next register 0x15
void render_scanline(int line);         // line = current_line
void copy_frame_to_surface();
