// Any bytes as an opened tape, named with one of the tape extensions (the first
// byte picks it); a tape that goes in is played for up to 100 million T-states
// (half a minute of tape, the whole of a short one).
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_machine_start();
  tape_eject();
  if (!fuzz_open(data, size, {".tap", ".tzx", ".pzx", ".csw", ".spc", ".sta", ".ltp", ""}) ||
      !tape_inserted())
    return 0;
  // The first press ends the automatic start, the second plays the tape.
  tape_play_stop();
  tape_play_stop();
  for (int step = 0; step < 200 && tape_playing(); step++) {
    tstates = step * 500000 - frame_length;
    tape_ear();
  }
  tape_eject();
  tstates = -frame_length;
  return 0;
}
