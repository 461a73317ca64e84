// Decoded pictures carry their size in their frame records: the channel
// takes it only from a picture frame whose data hold the whole picture.
#include <gtest/gtest.h>

#include "playcore/players/EngineChannel.h"

namespace {

AVFILEFrame_S Picture(int kind, int width, int height, int length) {
  AVFILEFrame_S f{};
  f.nFrameType = kind;
  f.nLength = length;
  AVFILE_SetPictureSize(&f, width, height);
  return f;
}

TEST(PictureSize, TakenFromWholePictureFramesOnly) {
  const int whole = 176 * 144 * 3 / 2;
  struct Case {
    AVFILEFrame_S frame;
    bool taken;
  } cases[] = {
      {Picture(AVFILE_FRAME_PICTURE_KEY, 176, 144, whole), true},
      {Picture(AVFILE_FRAME_PICTURE, 176, 144, whole), true},
      {Picture(AVFILE_FRAME_PICTURE_KEY, 176, 144, whole - 1), false},
      {Picture(AVFILE_FRAME_PICTURE_KEY, 0, 144, whole), false},
      {Picture(AVFILE_FRAME_PICTURE_KEY, 176, -2, whole), false},
      {Picture(AVFILE_FRAME_PICTURE_KEY, 65536, 65536, 0x7fffffff), false},
      {Picture(AVFILE_FRAME_VIDEO_KEY, 176, 144, whole), false},
      {Picture(AVFILE_FRAME_AUDIO, 176, 144, whole), false},
  };
  for (const Case& c : cases) {
    CPictureSize size;
    size.Note(c.frame);
    int width = -1;
    int height = -1;
    EXPECT_EQ(size.Get(&width, &height), c.taken) << c.frame.nFrameType << " " << c.frame.nLength;
    if (c.taken) {
      EXPECT_EQ(width, 176);
      EXPECT_EQ(height, 144);
    }
  }
  // A later picture of another size replaces the first.
  CPictureSize size;
  size.Note(Picture(AVFILE_FRAME_PICTURE_KEY, 176, 144, whole));
  size.Note(Picture(AVFILE_FRAME_PICTURE_KEY, 64, 32, 64 * 32 * 3 / 2));
  int width = 0;
  int height = 0;
  ASSERT_TRUE(size.Get(&width, &height));
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
}

}  // namespace
