/*
 * Builds small bitmap files in memory and checks that the loader turns them into 32-bit pixels
 * with the top row first. MakeBmp writes header, optional palette and padded rows through Put16
 * and Put32, and gives pixels values that depend on their position, so a flipped or shifted image
 * shows up. The second test patches single header fields of a good file and expects a null image.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LunoqPlayer/services/BitmapFile.h"
#include "support/TempDir.h"

namespace {

// Both helpers write the low byte first, the byte order of bitmap files, whatever the order of the
// host.
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A bitmap file of the given size and depth; pixel (x, y) has blue x, green y, red 7.
std::string MakeBmp(int width, int height, int bpp, bool topDown) {
  // Rows are padded to a multiple of four bytes. Five pixels at 24 bits give (120 + 31) / 32 * 4 =
  // 16, which is 15 bytes of colour and one of padding.
  int stride = (width * bpp + 31) / 32 * 4;
  int paletteBytes = bpp == 8 ? 256 * 4 : 0;
  std::string s = "BM";
  Put32(s, static_cast<uint32_t>(54 + paletteBytes + stride * height));
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(54 + paletteBytes));
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(width));
  // A negative height marks a file whose first stored row is the top one.
  Put32(s, static_cast<uint32_t>(topDown ? -height : height));
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(bpp));
  // These six zeros complete the 40-byte info header. A colour count of zero means the full
  // palette of 256 entries at 8 bits.
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  // Entry i is the grey with i in red, green and blue, so an index can be read straight off the
  // loaded pixel.
  for (int i = 0; i < paletteBytes / 4; ++i) Put32(s, static_cast<uint32_t>(i) * 0x010101u);
  for (int row = 0; row < height; ++row) {
    int y = topDown ? row : height - 1 - row;
    std::string line;
    for (int x = 0; x < width; ++x) {
      if (bpp == 8) {
        line += static_cast<char>(x + y);
      } else {
        line += static_cast<char>(x);
        line += static_cast<char>(y);
        line += static_cast<char>(7);
        // The fourth byte is written as 0, yet the loaded pixel is expected to have alpha 0xFF.
        if (bpp == 32) line += '\0';
      }
    }
    line.resize(static_cast<size_t>(stride), '\0');
    s += line;
  }
  return s;
}

TEST(BitmapFile, ReadsEveryLayoutTopRowFirst) {
  lunoq::test::TempDir dir;
  for (int bpp : {24, 32}) {
    for (bool topDown : {false, true}) {
      std::string path = dir.Write("p.bmp", MakeBmp(5, 3, bpp, topDown));
      HBITMAPIMAGE image = LoadBitmapFile(path);
      ASSERT_TRUE(image) << bpp << " " << topDown;
      EXPECT_EQ(image->width, 5);
      EXPECT_EQ(image->height, 3);
      // The last pixel is checked because both the row order and the row padding affect it.
      EXPECT_EQ(image->pixels[2 * 5 + 4], 0xFF070204u);  // x 4, y 2
      BitmapInfo info = GetBitmapInfo(image);
      EXPECT_EQ(info.bmWidth, 5);
      EXPECT_EQ(info.bmHeight, 3);
      EXPECT_EQ(info.bmBitsPixel, 32);
    }
  }
  std::string path = dir.Write("g.bmp", MakeBmp(4, 2, 8, false));
  HBITMAPIMAGE gray = LoadBitmapFile(path);
  ASSERT_TRUE(gray);
  // Pixel x 3, y 1 holds index 4, which the palette turns into grey 0x04.
  EXPECT_EQ(gray->pixels[1 * 4 + 3], 0xFF040404u);
}

TEST(BitmapFile, DamagedFilesGiveNull) {
  std::string good = MakeBmp(4, 4, 24, false);
  std::string badDepth = good;
  // The patches below rely on fixed header offsets: 10 pixel start, 14 info header size, 18 width,
  // 22 height, 28 depth.
  badDepth[28] = 16;
  std::string hugeWidth = good;
  std::memcpy(&hugeWidth[18], "\xFF\xFF\xFF\x7F", 4);
  std::string negativeWidth = good;
  std::memcpy(&negativeWidth[18], "\xFC\xFF\xFF\xFF", 4);
  std::string hugeInfo = good;
  std::memcpy(&hugeInfo[14], "\xFF\xFF\xFF\x0F", 4);
  std::string pixelsPastEnd = good;
  // The pixel start becomes 65520, while the whole file has only 54 + 4 * 12 = 102 bytes.
  std::memcpy(&pixelsPastEnd[10], "\xF0\xFF\x00\x00", 4);
  std::string minHeight = good;
  // This is the lowest 32-bit integer, whose negation does not fit in 32 bits, so flipping its
  // sign cannot yield a height.
  std::memcpy(&minHeight[22], "\x00\x00\x00\x80", 4);
  const std::string cases[] = {"",
                               "BM",
                               "not a bitmap at all, just some text .....................",
                               good.substr(0, good.size() - 1),
                               badDepth,
                               hugeWidth,
                               negativeWidth,
                               hugeInfo,
                               pixelsPastEnd,
                               minHeight};
  for (const std::string& c : cases) {
    EXPECT_FALSE(LoadBitmapFromMemory(reinterpret_cast<const uint8_t*>(c.data()), c.size())) << c.size();
  }
  EXPECT_FALSE(LoadBitmapFile("/nonexistent.bmp"));
  EXPECT_EQ(GetBitmapInfo(nullptr).bmWidth, 0);
}

}  // namespace
