// A capture into a scratch WAV file, read back once the capture is finished.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "sound/sound.h"

struct WavFile {
  SF_INFO info{};
  std::vector<int16_t> samples;
};

inline std::string scratch_wav_path(const std::string& name) {
  return testing::TempDir() + name + "_" + std::to_string(getpid()) + ".wav";
}

inline void start_capture(const std::string& path) {
  std::string error;
  EXPECT_TRUE(wav_capture_start(path, error)) << error;
}

inline void capture_frame() {
  std::string error;
  EXPECT_TRUE(wav_capture_frame(error)) << error;
}

inline WavFile finish_and_read_capture(const std::string& path) {
  WavFile wav;
  std::string error;
  EXPECT_TRUE(wav_capture_finish(error)) << error;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file) {
    wav.samples.resize(static_cast<size_t>(wav.info.frames));
    EXPECT_EQ(sf_read_short(file, wav.samples.data(), wav.info.frames), wav.info.frames);
    sf_close(file);
  }
  unlink(path.c_str());
  return wav;
}
