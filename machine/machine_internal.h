// Shared by the files of machine/ only.
#pragma once

// Tells the frame loop that line_length changed inside an instruction.
void line_length_changed();
