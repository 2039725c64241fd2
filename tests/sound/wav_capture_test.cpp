// WAV capture: the file holds every captured frame, mono 16-bit at 31200 Hz.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "sound/sound.h"

namespace {

TEST(WavCapture, WritesEveryFrameAsMono16Bit31200Hz) {
  audio_prepare();
  wav_capture_start(2);
  std::vector<int16_t> expected;
  for (int frame = 0; frame < 3; frame++) {  // one more than reserved
    beeper_level = frame == 1 ? 0xFF : 0;
    for (int k = 0; k < SAMPLES_PER_FRAME; k++) sound_tick();
    wav_capture_frame();
    EXPECT_EQ(frame_sample_count, 0);
    expected.insert(expected.end(), mix_output, mix_output + SAMPLES_PER_FRAME);
  }
  const std::string path =
      testing::TempDir() + "velkor_capture_" + std::to_string(getpid()) + ".wav";
  std::string error;
  ASSERT_TRUE(wav_capture_write(path.c_str(), error)) << error;

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 31200);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(info.frames, 3 * SAMPLES_PER_FRAME);
  std::vector<int16_t> read(static_cast<size_t>(info.frames));
  EXPECT_EQ(sf_read_short(file, read.data(), info.frames), info.frames);
  sf_close(file);
  unlink(path.c_str());
  EXPECT_EQ(read, expected);
  EXPECT_EQ(read[SAMPLES_PER_FRAME], -26214) << "frame 1 had the beeper low";
}

TEST(WavCapture, UnwritableFileIsAOneLineError) {
  wav_capture_start(1);
  wav_capture_frame();
  std::string error;
  EXPECT_FALSE(wav_capture_write("/nonexistent-dir/out.wav", error));
  EXPECT_NE(error.find("/nonexistent-dir/out.wav"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
