// Whole-run sound capture for velkor-headless, written as a WAV file at the end.
#include <sndfile.h>
#include <vector>
#include "sound/sound.h"

namespace {
std::vector<int16_t> captured;
}

void wav_capture_start(int frames) {
  captured.clear();
  captured.reserve(static_cast<size_t>(frames > 0 ? frames : 0) * SAMPLES_PER_FRAME);
}

void wav_capture_frame() {
  const size_t end = captured.size();
  captured.resize(end + SAMPLES_PER_FRAME);
  take_frame_samples(captured.data() + end);
}

bool wav_capture_write(const char* path, std::string& error) {
  SF_INFO info{};
  info.samplerate = SAMPLE_RATE;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (!file) {
    error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t count = static_cast<sf_count_t>(captured.size());
  const bool written = sf_write_short(file, captured.data(), count) == count;
  if (!written) error = std::string("cannot write ") + path + ": " + sf_strerror(file);
  if (sf_close(file) != 0 && written) {
    error = std::string("cannot write ") + path + ": closing failed";
    return false;
  }
  return written;
}
