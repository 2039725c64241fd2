// Any bytes as an opened tape, named with one of the tape extensions (the first
// byte picks it); a tape that goes in is played for a few seconds of edges.
#include "fuzz_machine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_machine_start();
  OpenedFile file;
  file.name = fuzz_file_name(data, size, {".tap", ".tzx", ".pzx", ".csw", ".spc", ".sta", ".ltp", ""});
  file.data.assign(data, data + size);
  std::string error;
  if (!apply_opened_file(file, error) || !tape_inserted()) return 0;
  // The first press ends the automatic start, the second plays the tape.
  tape_play_stop();
  tape_play_stop();
  for (int step = 0; step < 200 && tape_playing(); step++) {
    tstates = step * 50000 - frame_length;
    tape_ear();
  }
  tape_play_stop();
  tstates = -frame_length;
  return 0;
}
