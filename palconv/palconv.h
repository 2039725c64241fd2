// palconv: turns a 256-colour .bmp picture into RRRGGGBB colour bytes (bits 7-5
// red, 4-2 green, 1-0 blue), one per pixel, for Layer 2 data or sprite patterns.
//
//   palconv name [kind]
//
// reads name.bmp and writes name.rgb (raw bytes), name.spr (16 x 16 sprite
// blocks, kind s), name.c and name.rgb (kind c) or name.asm (kind a); only the
// first letter of kind counts. Exit code 0 once every output is written, 1 when
// the bitmap cannot be read or does not fit, or an output cannot be written, 2
// for a wrong command line.
#pragma once
#include <cstdio>

// The colour byte nearest to a palette colour of 8-bit channels; each channel
// saturates at its top level.
int rrrgggbb_from_rgb(int red, int green, int blue);

// The whole program as main() runs it. Each call starts from an empty image
// buffer, so it can be run again in the same process.
int palconv_main(int argc, char** argv);

// The bitmap reader and converter on a file held in memory, the output of `kind`
// (as on the command line; for "c" only the C source) written to `out`. Returns
// 0, or 1 when the bitmap is cut short or does not fit, as palconv_main does.
int palconv_from_memory(const unsigned char* bmp, unsigned long size, const char* kind, std::FILE* out);
