// Writes the capture to a scratch WAV file and reads the file back.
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

inline WavFile write_and_read_capture(const std::string& name) {
  WavFile wav;
  const std::string path = testing::TempDir() + name + "_" + std::to_string(getpid()) + ".wav";
  std::string error;
  EXPECT_TRUE(wav_capture_write(path.c_str(), error)) << error;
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
