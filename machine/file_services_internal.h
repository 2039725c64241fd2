// State of the RST 8 file services that tests inside the machine folder reach.
#pragma once
#include <array>

inline constexpr int FILE_HANDLE_SLOTS = 256;  // handle n is slot n; slot 0 is never handed out

// Host descriptor of each handle, -1 when free.
extern std::array<int, FILE_HANDLE_SLOTS> file_handles;
