// The thumbnail of a real recording: a red .dat file of our writer opened
// through the engine and its plug-ins of the build's program folder, its
// first picture written into the preview cache and read back.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

#include "LunoqPlayer/playback/AVPlayer.h"
#include "LunoqPlayer/playback/DlgPreview.h"
#include "playback/PlaybackPageSupport.h"
#include "tools/DatWriter.h"

namespace {

using lunoq::test::TempDir;

bool WriteRedRecording(const std::string& path, std::string* error) {
  std::vector<lunoq::datgen::EncodedFrame> frames;
  // BT.601 studio-range red.
  if (!lunoq::datgen::EncodeH264ColourFrames(320, 240, 25, 25, 50, 81, 90, 240, &frames, error)) return false;
  lunoq::datgen::CDatWriter writer;
  lunoq::datgen::DatWriterOptions options;
  if (!writer.Open(path, options)) return false;
  int64_t time = 1'700'000'000'000'000;
  for (const auto& frame : frames) {
    if (!writer.WriteVideo(frame.data.data(), frame.data.size(), time, frame.key)) return false;
    time += 40'000;
  }
  return writer.Close();
}

TEST(PreviewEngineTest, FirstPictureOfARecordingThroughTheEngine) {
  TempDir dir;
  const std::string path = dir / "00000001.dat";
  std::string error;
  ASSERT_TRUE(WriteRedRecording(path, &error)) << error;
  ASSERT_EQ(CAVPlayer::Initialize(), 0);

  ST_GroupInfo group{};
  std::strncpy(group.item.szFiles[0], path.c_str(), AVFILE_MAX_PATH - 1);
  group.item.nCount = 1;
  const PreviewSourceFactory engine = MakeEnginePreviewSources([] { return std::string(); });
  ASSERT_EQ(CDlgPreview::S_LoadImageItem(&group, nullptr, engine, nullptr, 1), 1);
  EXPECT_GT(group.item.nDuration, 0);  // taken from the opened file
  QImage thumbnail(QString::fromUtf8(group.szThumbnail));
  ASSERT_FALSE(thumbnail.isNull()) << group.szThumbnail;
  const QColor centre = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);
  EXPECT_LT(centre.blue(), 60);

  // A file of a recording's name that holds no recording gives no picture.
  ST_GroupInfo bad{};
  const std::string text = dir.Write("00000002.dat", "not a recording");
  std::strncpy(bad.item.szFiles[0], text.c_str(), AVFILE_MAX_PATH - 1);
  bad.item.nCount = 1;
  EXPECT_EQ(CDlgPreview::S_LoadImageItem(&bad, nullptr, engine, nullptr, 1), 0);
  EXPECT_STREQ(bad.szThumbnail, "");
  CAVPlayer::UnInitialize();
}

}  // namespace
