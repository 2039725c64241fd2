// The RST 8 file-handle table, shared with the file-services test only, which
// puts descriptors of its own behind the handles.
#pragma once
#include <array>

inline constexpr int FILE_HANDLE_SLOTS = 256;  // handle n is slot n; slot 0 is never handed out

// Host descriptor of each handle, -1 when free.
extern std::array<int, FILE_HANDLE_SLOTS> file_handles;
