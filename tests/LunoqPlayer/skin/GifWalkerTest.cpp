// The GIF walker on hand-made files: two frames with control blocks, a frame
// without one, a truncated file; each frame it hands out decodes in Qt.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "LunoqPlayer/skin/GifWalker.h"

namespace {

// A 1 x 1 GIF89a with a two-colour global table (red, blue); frames are
// added as raw blocks.
QByteArray Header() {
  QByteArray d("GIF89a", 6);
  d += QByteArray::fromHex(
      "0100"
      "0100"
      "80"
      "01"
      "00");  // 1 x 1, global table of 2, background index 1
  d += QByteArray::fromHex(
      "ff0000"
      "0000ff");
  return d;
}
QByteArray Control(int delay, int disposal) {
  QByteArray c = QByteArray::fromHex("21f904");
  c += char(disposal << 2);
  c += char(delay & 0xFF);
  c += char(delay >> 8);
  c += QByteArray::fromHex("0000");
  return c;
}
QByteArray Image(int colour) {
  // descriptor at (0, 0), 1 x 1, no local table; LZW: clear, the index, end
  return QByteArray::fromHex(
             "2c"
             "0000"
             "0000"
             "0100"
             "0100"
             "00"
             "02") +
         QByteArray::fromHex(colour ? "024c01"
                                      "00"
                                    : "024401"
                                      "00");
}
QByteArray Comment() {
  return QByteArray::fromHex(
      "21fe"
      "03616263"
      "00");
}

QRgb FirstPixel(const QByteArray& gif) {
  QImage image = QImage::fromData(gif, "GIF");
  return image.isNull() ? 0 : image.pixel(0, 0) & 0xFFFFFF;
}

TEST(GifWalker, TwoFramesWithControlBlocks) {
  const QByteArray gif = Header() + Comment() + Control(25, 2) + Image(0) + Control(3, 1) + Image(1) + "\x3B";
  ST_GifInfo info;
  const auto frames = WalkGif(gif, &info);
  EXPECT_EQ(info.width, 1);
  EXPECT_EQ(info.globalTableSize, 6);
  EXPECT_EQ(info.background, 0xFF0000u);  // blue as COLORREF
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].delay, 25);
  EXPECT_EQ(frames[0].disposal, 2);
  EXPECT_EQ(frames[1].delay, 3);
  EXPECT_EQ(frames[1].disposal, 1);
  EXPECT_EQ(GifFrameDelayMs(frames[0].delay), 250);
  EXPECT_EQ(GifFrameDelayMs(frames[1].delay), 100);  // short delays are 100 ms
  EXPECT_EQ(FirstPixel(frames[0].gif), 0xFF0000u);   // red
  EXPECT_EQ(FirstPixel(frames[1].gif), 0x0000FFu);   // blue
  QByteArray first = frames[0].gif;
  QBuffer buffer(&first);
  EXPECT_EQ(QImageReader(&buffer, "GIF").imageCount(), 1);  // each piece is a GIF of one frame
}

TEST(GifWalker, FrameWithoutControlBlockGetsTheDefaultDelay) {
  const QByteArray gif = Header() + Image(1) + Control(50, 0) + Image(0) + "\x3B";
  const auto frames = WalkGif(gif);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].delay, -1);
  EXPECT_EQ(frames[0].disposal, 0);
  EXPECT_EQ(GifFrameDelayMs(frames[0].delay), 100);  // not an endless wait
  EXPECT_EQ(GifFrameDelayMs(frames[1].delay), 500);
  EXPECT_EQ(FirstPixel(frames[0].gif), 0x0000FFu);
}

TEST(GifWalker, TruncatedAndDamagedFilesEndTheWalk) {
  const QByteArray whole = Header() + Control(10, 0) + Image(0) + Control(10, 0) + Image(1) + "\x3B";
  // every cut ends the walk inside the data, with the frames before it
  for (qsizetype cut = 0; cut < whole.size(); ++cut) {
    const auto frames = WalkGif(whole.left(cut));
    EXPECT_LE(frames.size(), 2u) << cut;
    for (const auto& f : frames) EXPECT_FALSE(QImage::fromData(f.gif, "GIF").isNull()) << cut;
  }
  EXPECT_EQ(WalkGif(whole.left(whole.size() - 4)).size(), 1u);
  EXPECT_TRUE(WalkGif(QByteArray("JFIF....")).empty());
  // an unknown block stops the walk
  EXPECT_EQ(WalkGif(Header() + Image(0) + QByteArray::fromHex("21aa00") + Image(1)).size(), 1u);
  // a sub-block chain claiming more than the file holds
  EXPECT_TRUE(WalkGif(Header() + QByteArray::fromHex("21fe"
                                                     "ff6162"))
                  .empty());
}

}  // namespace
