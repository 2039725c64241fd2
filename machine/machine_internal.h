// Shared by the files of machine/ only.
#pragma once

// Tells the frame loop that line_length changed inside an instruction.
void line_length_changed();

// At every frame start, before tstates starts again: the tape's clock moves on
// by the frame that ended, and the automatic start types its next key.
void tape_frame_start();
