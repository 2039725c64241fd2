#include "video/video.h"

uint32_t frame_buffer[FRAME_WIDTH * FRAME_HEIGHT];
uint8_t sprite_attributes[256];

void build_palettes() {}
void sprite_layer_setup(int) {}
void render_scanline(int) {}
void copy_frame_to_surface() {}
