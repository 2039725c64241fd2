// WAV capture: the file holds every captured frame, mono 16-bit at 31200 Hz.
#include "wav_file.h"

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
  const WavFile wav = write_and_read_capture("velkor_capture");
  EXPECT_EQ(wav.info.samplerate, 31200);
  EXPECT_EQ(wav.info.channels, 1);
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(wav.samples.size(), 3u * SAMPLES_PER_FRAME);
  EXPECT_EQ(wav.samples, expected);
  EXPECT_EQ(wav.samples[SAMPLES_PER_FRAME], -26214) << "frame 1 had the beeper low";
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
