// The mosaic builder, the AVI writers of the mosaic output, a channel's
// mosaic file and the decoded-picture callback. Output files are judged by
// ffprobe and decoded by ffmpeg.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/FakeWindow.h"
#include "avrender/avrender.h"
#include "helper/LogFile.h"
#include "playcore/output/AviWriters.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/capture/MosaicBuilder.h"
#include "playcore/players/MulPlay.h"
#include "playcore/codecs/VideoEncoders.h"
#include "playcore/playcore.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgramFolder = LUNOQ_PROGRAM_FOLDER;
// In microseconds this start time needs more than 32 bits. Time stamps travel through the
// callbacks as a low and a high half, so a lost or swapped half shows up in the comparisons.
constexpr int64_t kBegin = 1700000000LL * 1000000;
// 1000000 / 40000 gives the 25 pictures per second that the sources and the AVI descriptions
// state.
constexpr int64_t kFrameUs = 40000;
// One picture of 64 x 48 in I420 takes 3072 bytes of luma and two chroma planes of 768, together
// 4608 bytes.
constexpr int kW = 64;
constexpr int kH = 48;

// The binding is created on first use and then shared by the tests. As a local static it lives
// until the process ends, so writers and players can keep its address.
CLibAvi& Avicore() {
  static CLibAviPlugin binding(kProgramFolder, "avicore.so");
  return binding;
}

// An I420 picture with a pattern that differs from picture to picture.
std::vector<uint8_t> MakePicture(int w, int h, int seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
  // The planes lie one after the other: for 64 x 48, U begins at byte 3072 and V at 3840. An odd
  // width also fits: 65 x 48 has 780 bytes for each chroma plane, and the loops below fill 32 x 24
  // = 768 of them.
  uint8_t* y = p.data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + w * h / 4;
  // Luma stays within 60 to 199, well above the 16 of studio black, so masked and unmasked areas
  // can be told apart. The seed shifts the pattern by one step: the first byte is 60 for picture 0
  // and 84 for picture 24, which identifies a picture by its first pixel.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[r * w + c] = static_cast<uint8_t>(60 + (c * 2 + r + seed) % 140);
  // Chroma does not depend on the seed, so pictures differ in luma alone.
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      u[r * (w / 2) + c] = static_cast<uint8_t>(110 + c % 16);
      v[r * (w / 2) + c] = static_cast<uint8_t>(140 - r % 16);
    }
  return p;
}

// Returns what the command prints, without its trailing line ends so that it can be compared
// directly. Error output is discarded and the exit status is not looked at: a command that fails
// without printing gives an empty string.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// "codec,frames" of the first video stream, as ffprobe counts them.
std::string ProbeVideo(const std::string& path) {
  return Run(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=codec_name,nb_read_frames "
      "-of csv=p=0 '" +
      path + "'");
}

// The luma plane of picture `index` of the file, decoded by ffmpeg.
std::vector<uint8_t> DecodeLuma(const std::string& path, int index, const std::string& scratch) {
  const std::string out = scratch + "/luma.raw";
  // The filter counts pictures from 0. The comma inside eq() reaches ffmpeg with a backslash
  // before it, because a bare comma would separate two filters.
  Run("ffmpeg -v error -y -i '" + path + "' -map 0:v:0 -vf 'select=eq(n\\," + std::to_string(index) +
      ")' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + out + "'");
  const std::string bytes = lunoq::test::ReadFileBytes(out);
  // For one 64 x 48 picture, 4608 / 3 * 2 = 3072. An empty output gives an empty vector, so
  // callers check the size before they compare pixels.
  const size_t luma = bytes.size() / 3 * 2;  // Y is two thirds of a 4:2:0 picture
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + luma);
}

// Mean absolute difference of the luma columns [c0, c1) of two pictures.
double LumaDiff(const uint8_t* a, const uint8_t* b, int w, int h, int c0, int c1) {
  double sum = 0;
  for (int r = 0; r < h; ++r)
    for (int c = c0; c < c1; ++c) sum += std::abs(static_cast<int>(a[r * w + c]) - static_cast<int>(b[r * w + c]));
  // The range must hold at least one column, since its width is part of the divisor. Both pictures
  // are read with rows w bytes apart.
  return sum / (static_cast<double>(h) * (c1 - c0));
}

// Edges are fractions of the picture size, not pixels. In the tests below flag 1 blackens the
// region and flag 0 pixelates it with blocks of three pixels per unit of blockSize.
MosaicRegion Region(float l, float t, float r, float b, int flag, int block = 1) {
  MosaicRegion region{};
  region.flag = flag;
  region.blockSize = block;
  region.left = l;
  region.top = t;
  region.right = r;
  region.bottom = b;
  return region;
}

// The host side of the mosaic messages: answers every request with the
// same regions and keeps copies of the region images.
struct MosaicHost {
  // Guards the fields that the callbacks fill, because tests read the request count while the
  // player is still running.
  std::mutex lock;
  int32_t count = 0;  // what the host writes into the list (may be out of range)
  std::vector<MosaicRegion> regions;
  int requests = 0;
  struct Image {
    MosaicRegionImage head;
    std::vector<uint8_t> pixels;
  };
  std::vector<Image> images;
  std::vector<std::pair<HWND, int>> senders;

  void Answer(int message, void* param) {
    std::lock_guard<std::mutex> g(lock);
    if (message == kMosaicMsgRegions) {
      ++requests;
      auto* list = static_cast<MosaicRegionList*>(param);
      // Walks the raw bytes up to one past the structure, so entries beyond the count are checked
      // as well as the fields in use.
      for (const uint8_t* b = reinterpret_cast<const uint8_t*>(list); b < reinterpret_cast<const uint8_t*>(list + 1);
           ++b)
        EXPECT_EQ(*b, 0) << "the region list is zeroed before each request";
      // The count goes out exactly as the test set it, even when it is negative or too large,
      // while the copy below stops at kMosaicMaxRegions. A test can thus pass a count of 1000
      // without writing outside the list.
      list->count = count;
      for (size_t i = 0; i < regions.size() && i < kMosaicMaxRegions; ++i) list->regions[i] = regions[i];
    } else if (message == kMosaicMsgRegionImage) {
      auto* image = static_cast<MosaicRegionImage*>(param);
      Image copy{*image, {}};
      // The pixels are copied during the call, so the test does not depend on how long the sender
      // keeps its buffer. The pointer inside the copied head still refers to that buffer; use the
      // pixels vector instead. A null pointer leaves the vector empty.
      if (image->pixels) copy.pixels.assign(image->pixels, image->pixels + image->bytes);
      images.push_back(std::move(copy));
    }
  }
  static void BuilderFn(int message, void* param, void* user) {
    static_cast<MosaicHost*>(user)->Answer(message, param);
  }
  static void PlayerFn(HWND window, int channel, int message, void* param, void* user) {
    auto* host = static_cast<MosaicHost*>(user);
    {
      // The inner block releases the lock before Answer takes it again. std::mutex is not
      // recursive, so holding it across that call would block the thread on itself.
      std::lock_guard<std::mutex> g(host->lock);
      host->senders.push_back({window, channel});
    }
    host->Answer(message, param);
  }
};

AviStreamDesc Desc(int w, int h, const char* codec = "H264") {
  AviStreamDesc desc{};
  desc.width = w;
  desc.height = h;
  desc.fps = 25;
  // snprintf cuts a codec text that is too long and still ends it with a zero byte.
  snprintf(desc.compressor, sizeof(desc.compressor), "%s", codec);
  desc.audioFormat = 1;
  desc.channels = 1;
  desc.sampleRate = 8000;
  desc.bitsPerSample = 16;
  desc.audioFifth = 128;
  return desc;
}

// Feeds `pictures` generated pictures through a builder into a file.
void BuildFile(CMosaicBuilder& builder, const std::string& path, int pictures, const char* codec = "H264") {
  CAviFileWriter writer(&Avicore());
  // A failure here returns from the helper alone; the calling test goes on and fails at its own
  // checks of the file.
  ASSERT_TRUE(writer.Open(path.c_str(), Desc(kW, kH)));
  builder.SetWriter(&writer);
  builder.SetCodec(codec);
  for (int i = 0; i < pictures; ++i) {
    auto p = MakePicture(kW, kH, i);
    const uint64_t pts = kBegin + i * kFrameUs;
    // U starts after the luma plane at kW * kH, and V a quarter of that size later, which is the 5
    // / 4. The time stamp is handed over as its low and high 32 bits.
    builder.OnPicture(p.data(), kW, p.data() + kW * kH, p.data() + kW * kH * 5 / 4, kW / 2, kW, kH,
                      static_cast<uint32_t>(pts), static_cast<uint32_t>(pts >> 32), i % 10 == 0 ? 4 : 5);
  }
  // Finish comes before Close so that pictures still held by the encoder can reach the open file.
  // The writer is a local object, so the builder has to let go of it before this function returns.
  builder.Finish();
  writer.Close();
  builder.SetWriter(nullptr);
}

}  // namespace

// ---- Pixelation ---------------------------------------------------------------------------

TEST(PixelateRect, BlocksTakeTheColourOfTheirTopLeftPixel) {
  struct Case {
    int bits;
    int black;
  };
  // Both pixel sizes run with both fill modes, because the offset of a pixel depends on the bytes
  // per pixel.
  for (const Case c : {Case{24, 0}, Case{32, 0}, Case{24, 1}, Case{32, 1}}) {
    SCOPED_TRACE("bits " + std::to_string(c.bits) + " black " + std::to_string(c.black));
    const int w = 16, h = 10, bpp = c.bits / 8;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * bpp);
    // Since 7 is odd, the byte pattern repeats only after 256 bytes. Neighbouring pixels therefore
    // differ, and a block coloured from the wrong pixel nearby is noticed.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> before = rgb;
    // Pixel (x, y) from the top lives in buffer row h - 1 - y.
    auto at = [&](const std::vector<uint8_t>& b, int x, int y) { return &b[((h - 1 - y) * w + x) * bpp]; };
    // Block size value 2: 6 x 6 blocks; a rectangle 10 wide gets blocks of 6 and 4 columns.
    ASSERT_TRUE(PixelateRect(rgb.data(), w, h, c.bits, 1, 2, 10, 7, 2, c.black));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The rectangle starts at column 1 and row 2 and is 10 wide and 7 high, so it covers
        // columns 1 to 10 and rows 2 to 8. Pixels outside must keep their old bytes.
        const bool inside = x >= 1 && x < 11 && y >= 2 && y < 9;
        const uint8_t* got = at(rgb, x, y);
        if (!inside) {
          EXPECT_EQ(memcmp(got, at(before, x, y), bpp), 0) << x << "," << y;
          continue;
        }
        const int bx = x < 7 ? 1 : 7;  // columns 1..6 and 7..10
        const int by = y < 8 ? 2 : 8;  // rows 2..7 and 8
        const uint8_t zero[4] = {};
        // The expected colour comes from the copy made before the call. Pixel (9, 8), for example,
        // takes the old colour of (7, 8). With 32 bits the comparison covers the fourth byte too:
        // black clears it, pixelation copies it.
        const uint8_t* want = c.black ? zero : at(before, bx, by);
        EXPECT_EQ(memcmp(got, want, bpp), 0) << x << "," << y;
      }
  }
}

TEST(PixelateRect, RefusesWhatItCannotWorkOnAndStaysInsideThePicture) {
  // Filled with a value other than 0, so each zero byte counted below must come from the black
  // fill.
  std::vector<uint8_t> rgb(8 * 8 * 3, 0x55);
  EXPECT_FALSE(PixelateRect(nullptr, 8, 8, 24, 0, 0, 4, 4, 1, 0));
  EXPECT_FALSE(PixelateRect(rgb.data(), 8, 8, 16, 0, 0, 4, 4, 1, 0));
  EXPECT_FALSE(PixelateRect(rgb.data(), 0, 8, 24, 0, 0, 4, 4, 1, 0));
  // A rectangle reaching past every edge and a block size below 1 stay inside the buffer.
  EXPECT_TRUE(PixelateRect(rgb.data(), 8, 8, 24, -5, -5, 100, 100, 0, 1));
  // The rectangle runs from -5 to 95 in both directions and is cut to 0 to 8, so all 8 * 8 * 3 =
  // 192 bytes turn black.
  EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size()));
  // At three pixels per unit, a block size of 1 << 30 stands for more pixels than a 32-bit int can
  // hold. The value has to be limited before it is multiplied.
  EXPECT_TRUE(PixelateRect(rgb.data(), 8, 8, 24, 6, 6, 1 << 30, 1 << 30, 1 << 30, 0));
}

// ---- The builder --------------------------------------------------------------------------

TEST(MosaicBuilder, RegionImageRowsArePaddedToFourBytes) {
  const int w = 32, h = 16;
  MosaicHost host;
  host.count = 1;
  host.regions = {Region(0.0f, 0.0f, 5.0f / 32, 0.25f, 0, 1)};  // 5 x 4 pixels, 3 x 3 blocks
  CMosaicBuilder builder;
  builder.SetMessageFn(&MosaicHost::BuilderFn, &host);
  auto p = MakePicture(w, h, 3);
  builder.OnPicture(p.data(), w, p.data() + w * h, p.data() + w * h * 5 / 4, w / 2, w, h, 1, 0, 4);
  ASSERT_EQ(host.images.size(), 1u);
  const auto& image = host.images[0];
  EXPECT_EQ(image.head.width, 5);
  EXPECT_EQ(image.head.height, 4);
  EXPECT_EQ(image.head.bits, 24);
  EXPECT_EQ(image.head.reserved, 0);
  // A row of 5 pixels has 15 bytes and is padded to 16, so the 4 rows take 64 bytes.
  EXPECT_EQ(image.head.bytes, 16 * 4);
  EXPECT_EQ(image.head.index, 0);
  // The expected pixels: the picture in RGB (top row first), each 3 x 3 block
  // the colour of its top-left pixel; the image holds its rows bottom-up.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  AVSHOW_yv12_to_rgb24_c(rgb.data(), w, p.data(), p.data() + w * h, p.data() + w * h * 5 / 4, w, w / 2, w, h);
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 5; ++x) {
      // Integer division finds the start of the block: pixel (4, 3) takes its colour from (3, 3),
      // and pixel (2, 1) from (0, 0).
      const uint8_t* want = &rgb[((j / 3 * 3) * w + x / 3 * 3) * 3];
      // 3 - j turns the top-down row into the bottom-up row of the image; 16 is the padded row
      // length.
      const uint8_t* got = &image.pixels[(3 - j) * 16 + x * 3];
      EXPECT_EQ(memcmp(got, want, 3), 0) << x << "," << j;
    }
  EXPECT_TRUE(builder.Produced());
}

TEST(MosaicBuilder, WholePictureBlackRegionAndH265TextGiveABlackH264File) {
  lunoq::test::TempDir dir;
  MosaicHost host;
  host.count = 1;
  host.regions = {Region(0, 0, 1, 1, 1)};
  CMosaicBuilder builder;
  builder.SetMessageFn(&MosaicHost::BuilderFn, &host);
  const std::string path = dir / "black.avi";
  // The output is expected as H.264 although the text asks for H265, so the codec of the source
  // does not decide what ffprobe finds here.
  BuildFile(builder, path, 12, "H265");
  EXPECT_EQ(builder.CodecId(), kEncoderCodecH264);
  EXPECT_TRUE(builder.Produced());
  EXPECT_EQ(ProbeVideo(path), "h264,12");
  const auto luma = DecodeLuma(path, 5, dir.Path());
  ASSERT_EQ(luma.size(), static_cast<size_t>(kW * kH));
  for (uint8_t value : luma) ASSERT_NEAR(value, 16, 3);  // black in studio range
  // Each of the 12 pictures sends its own region image, and that image already shows the masked
  // pixels.
  ASSERT_EQ(host.images.size(), 12u);
  for (uint8_t b : host.images[0].pixels) ASSERT_EQ(b, 0);
}

TEST(MosaicBuilder, NoRegionsEncodesThePictureUnchanged) {
  lunoq::test::TempDir dir;
  MosaicHost host;  // count 0
  CMosaicBuilder builder;
  builder.SetMessageFn(&MosaicHost::BuilderFn, &host);
  const std::string path = dir / "plain.avi";
  BuildFile(builder, path, 12);
  // Produced stays false when no region was applied, although the host was asked for every picture
  // and the file holds all 12 of them. It tells whether there was something to mask, not whether
  // something was encoded.
  EXPECT_FALSE(builder.Produced());
  EXPECT_EQ(host.requests, 12);
  EXPECT_TRUE(host.images.empty());
  EXPECT_EQ(ProbeVideo(path), "h264,12");
  // Checks the first picture and a later one. The limit of 2.0 leaves room for the loss of
  // encoding, so the match is close but not exact.
  for (int i : {0, 5}) {
    const auto luma = DecodeLuma(path, i, dir.Path());
    ASSERT_EQ(luma.size(), static_cast<size_t>(kW * kH));
    const auto original = MakePicture(kW, kH, i);
    EXPECT_LT(LumaDiff(luma.data(), original.data(), kW, kH, 0, kW), 2.0) << i;
  }
}

TEST(MosaicBuilder, CodecTexts) {
  struct Case {
    const char* text;
    int want;
  };
  CMosaicBuilder builder;
  EXPECT_EQ(builder.CodecId(), kEncoderCodecH264);
  // 27 is the value of kEncoderCodecH264, the default checked above. Upper and lower case give the
  // same result, vp8 shares 12 with MPEG4, and null or empty text gives 27. One builder takes the
  // texts in turn, so changing from one codec to the other and back is covered too.
  for (const Case c : {Case{"MPEG4", 12}, Case{"vp8", 12}, Case{"h264", 27}, Case{"mpeg4", 12}, Case{"H265", 27},
                       Case{nullptr, 27}, Case{"", 27}}) {
    builder.SetCodec(c.text);
    EXPECT_EQ(builder.CodecId(), c.want) << (c.text ? c.text : "null");
  }
}

TEST(MosaicBuilder, HostValuesOutsideTheirRangesAreHeld) {
  struct Case {
    const char* name;
    int32_t count;
    MosaicRegion region;
    size_t images;
    int imageWidth;
  };
  const float nan = std::nanf("");
  // A count of 1000 is held to 64, and -3 acts like 0. Fractions from -1 to 3 are cut to the whole
  // width of 64. Reversed or not-a-number edges give a region of width 0, which is still reported
  // to the host with one image.
  for (const Case& c : {Case{"count above 64", 1000, Region(0, 0, 0.5f, 0.5f, 0), 64, kW / 2},
                        Case{"negative count", -3, Region(0, 0, 1, 1, 1), 0, 0},
                        Case{"block size 0", 1, Region(0, 0, 1, 1, 0, 0), 1, kW},
                        Case{"negative block size", 1, Region(0, 0, 1, 1, 0, -7), 1, kW},
                        Case{"fractions outside 0..1", 1, Region(-1, -2, 3, 4, 0, 2), 1, kW},
                        Case{"right left of left", 1, Region(0.8f, 0, 0.2f, 1, 1), 1, 0},
                        Case{"not a number", 1, Region(nan, nan, nan, nan, 1), 1, 0}}) {
    SCOPED_TRACE(c.name);
    MosaicHost host;
    host.count = c.count;
    // The whole list is filled with the same region, so a count held to the maximum finds a valid
    // entry at each index.
    host.regions.assign(kMosaicMaxRegions, c.region);
    CMosaicBuilder builder;
    builder.SetMessageFn(&MosaicHost::BuilderFn, &host);
    auto p = MakePicture(kW, kH, 0);
    builder.OnPicture(p.data(), kW, p.data() + kW * kH, p.data() + kW * kH * 5 / 4, kW / 2, kW, kH, 0, 0, 4);
    ASSERT_EQ(host.images.size(), c.images);
    if (!host.images.empty()) {
      EXPECT_EQ(host.images.back().head.width, c.imageWidth);
    }
    // A positive count is enough for Produced, even when the region has no width.
    EXPECT_EQ(builder.Produced(), c.count > 0);
  }
}

TEST(MosaicBuilder, PicturesOfAnotherSizeAreDroppedUntilReset) {
  lunoq::test::TempDir dir;
  CMosaicBuilder builder;
  CAviFileWriter writer(&Avicore());
  ASSERT_TRUE(writer.Open((dir / "sizes.avi").c_str(), Desc(kW, kH)));
  builder.SetWriter(&writer);
  auto feed = [&](int w, int h, int i) {
    auto p = MakePicture(w, h, i);
    // The picture buffer is freed as soon as this call returns, so the builder may not keep
    // pointers into it.
    builder.OnPicture(p.data(), w, p.data() + w * h, p.data() + w * h * 5 / 4, w / 2, w, h, i, 0, 5);
  };
  for (int i = 0; i < 4; ++i) feed(kW, kH, i);
  feed(32, 32, 4);
  feed(kW + 1, kH, 5);  // odd sizes are cut to even ones: the same size
  // Four pictures of 64 x 48 set the size, the 32 x 32 one is dropped, and the 65 x 48 one is cut
  // to 64 and accepted. That leaves one drop here and five frames in the file.
  EXPECT_EQ(builder.DroppedPictures(), 1);
  builder.Finish();
  EXPECT_EQ(writer.FrameCount(), 5);
  writer.Close();
  EXPECT_EQ(ProbeVideo(dir / "sizes.avi"), "h264,5");
  // Reset clears the drop count and the remembered size, so 32 x 32 is accepted as the first size
  // afterwards.
  builder.Reset();
  feed(32, 32, 6);
  EXPECT_EQ(builder.DroppedPictures(), 0);
}

// ---- AVI writers --------------------------------------------------------------------------

TEST(LibAviWriter, WritesFromTheFirstVideoKeyFrame) {
  lunoq::test::TempDir dir;
  const std::string path = dir / "key.avi";
  CLibAviWriter writer(&Avicore());
  ASSERT_TRUE(writer.Open(path.c_str()));
  // A writer that is already open refuses a second Open and keeps its current file, to which the
  // frames below go.
  EXPECT_FALSE(writer.Open(path.c_str()));
  writer.SetVideo(kW, kH, 25.0, "H264");
  const std::vector<uint8_t> data(100, 7);
  writer.WriteFrame(data.data(), 100, kAviWriteVideo, 0, 1000, 1000);  // before the key frame: dropped
  writer.WriteFrame(data.data(), 100, kAviWriteAudio, 0, 2000, 2000);
  writer.WriteFrame(data.data(), 0, kAviWriteVideo, 1, 2500, 2500);  // empty: nothing
  writer.WriteFrame(data.data(), 100, kAviWriteVideo, 1, 3000, 3000);
  writer.WriteFrame(data.data(), 50, kAviWriteVideo, 0, 4000, 4000);
  // The time range includes the frame of 1000 that was dropped, while the file itself begins with
  // the key frame at 3000. FirstTime is therefore not the time of the first stored frame.
  EXPECT_EQ(writer.FirstTime(), 1000);
  EXPECT_EQ(writer.LastTime(), 4000);
  EXPECT_EQ(writer.VideoFrameCount(), 2);
  EXPECT_EQ(writer.FrameCount(), 2);
  // Just the two video frames from the key frame on are counted: 100 + 50 bytes. The audio frame
  // came before the key frame and was dropped as well.
  EXPECT_EQ(writer.ByteCount(), 150u);
  writer.Close();
  writer.Close();  // a second close does nothing
  EXPECT_FALSE(writer.IsOpen());

  AVIHandle_S* reader = Avicore().OpenRead(path.c_str());
  ASSERT_NE(reader, nullptr);
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int frames = 0, type = 0, key = 0;
  int64_t time = 0, second = 0, firstTime = 0;
  // The old value of the counter is compared, so firstTime is taken from the first frame alone.
  while (Avicore().ReadFrame(reader, buffer.data(), &type, &key, &time, &second) > 0)
    if (frames++ == 0) firstTime = time;
  Avicore().CloseRead(reader);
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(firstTime, 3000);

  // Without a binding Open returns false, which is how a caller learns that no AVI library is
  // available.
  CLibAviWriter unbound(nullptr);
  EXPECT_FALSE(unbound.Open(path.c_str()));
}

TEST(LibAviWriter, MeasuresTheFrameRateOverTwentyVideoFrames) {
  struct Case {
    const char* name;
    int outlierIndex;  // -1 none
    double want;
  };
  // Twenty frames 40 ms apart span 19 gaps or 0.76 s, and the rate is frames over span: 20 / 0.76,
  // about 26.3. When the last frame lies 10 s away it is left out, which gives 19 frames over 18
  // gaps: 19 / 0.72, about 26.4.
  for (const Case& c : {Case{"even", -1, 20 / 0.76}, Case{"one 10 s away", 19, 19 / 0.72}}) {
    SCOPED_TRACE(c.name);
    lunoq::test::TempDir dir;
    CLibAviWriter writer(&Avicore());
    ASSERT_TRUE(writer.Open((dir / "rate.avi").c_str()));
    const std::vector<uint8_t> data(10, 1);
    double fps = 0;
    for (int i = 0; i < 20; ++i) {
      // Asked before each write, with 0 to 19 frames stored; a rate is available only after the
      // twentieth.
      EXPECT_FALSE(writer.MeasuredFrameRate(&fps));
      const int64_t t = kBegin + (i == c.outlierIndex ? 10000000 : i * 40000);
      writer.WriteFrame(data.data(), 10, kAviWriteVideo, i == 0, t, t);
    }
    ASSERT_TRUE(writer.MeasuredFrameRate(&fps));
    EXPECT_NEAR(fps, c.want, 0.01);
  }
}

namespace {
// The tick source is a plain function without a user pointer, so its value has to live in a
// global. Set it before each step that depends on the time.
uint64_t g_fakeTick = 0;
uint64_t FakeTick() { return g_fakeTick; }
}  // namespace

TEST(AviFileWriter, OpensOnceWritesFramesAndTellsItsTotalTime) {
  lunoq::test::TempDir dir;
  const std::string path = dir / "m.avi";
  CAviFileWriter writer(&Avicore());
  writer.SetTickSource(&FakeTick);
  const std::vector<uint8_t> data(64, 3);
  EXPECT_FALSE(writer.WriteFrame(data.data(), 64, 1, kBegin));  // not open
  // Open does not create parent folders, and a failed attempt leaves the writer free for the next
  // Open.
  EXPECT_FALSE(writer.Open((dir / "missing/sub/m.avi").c_str(), Desc(kW, kH)));
  ASSERT_TRUE(writer.Open(path.c_str(), Desc(kW, kH)));
  EXPECT_TRUE(writer.IsOpen());
  EXPECT_FALSE(writer.Open((dir / "other.avi").c_str(), Desc(kW, kH)));
  EXPECT_FALSE(writer.WriteFrame(data.data(), 0, 1, kBegin));
  // The wall time counts from the first frame that is written, not from Open or from the refused
  // calls before it.
  g_fakeTick = 5000;
  EXPECT_TRUE(writer.WriteFrame(data.data(), 64, 1, kBegin));
  // Equal first and last times: the wall time since the first frame.
  g_fakeTick = 6234;
  // Both stamps are still kBegin, so the ticks decide: 6234 - 5000 = 1234.
  EXPECT_EQ(writer.TotalTimeMs(), 1234);
  EXPECT_TRUE(writer.WriteFrame(data.data(), 64, 0, kBegin + 2500000));
  // Once the stamps differ, their distance is used and the ticks no longer matter: 2500000
  // microseconds are 2500 ms.
  EXPECT_EQ(writer.TotalTimeMs(), 2500);
  EXPECT_EQ(writer.FrameCount(), 2);
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(writer.DeleteFile());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(writer.DeleteFile());  // nothing left to delete
}

// ---- The channel's mosaic output and decoded pictures --------------------------------------

namespace {

// Uncompressed pictures (a key picture every 10) at 25 per second.
class PictureSource : public IChannelSource {
 public:
  PictureSource(int pictures, const char* codec) : m_codec(codec) {
    for (int i = 0; i < pictures; ++i) {
      m_pictures.push_back(MakePicture(kW, kH, i));
      m_kinds.push_back(i % 10 == 0 ? AVFILE_FRAME_PICTURE_KEY : AVFILE_FRAME_PICTURE);
    }
  }
  // Compressed frames: (data, key flag) in stream order.
  PictureSource(const std::vector<std::pair<std::vector<uint8_t>, int>>& frames, const char* codec) : m_codec(codec) {
    for (const auto& f : frames) {
      m_pictures.push_back(f.first);
      m_kinds.push_back(f.second ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO);
    }
  }
  // Returns 0 with a frame and 1 at the end. The frame points into m_pictures and is not copied,
  // so it is valid only while this source exists. The second frame is cleared because the source
  // has one frame per call.
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    *second = {};
    if (m_pos >= m_pictures.size()) return 1;
    Fill(frame, m_pos++);
    return 0;
  }
  // The search starts at the current position, so a key picture standing there is returned itself.
  // After picture 0 was read, the next key picture is 10. With no key picture left, ReadFrame
  // reports the end.
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    while (m_pos < m_pictures.size() && m_kinds[m_pos] != AVFILE_FRAME_VIDEO_KEY &&
           m_kinds[m_pos] != AVFILE_FRAME_PICTURE_KEY)
      ++m_pos;
    return ReadFrame(frame, second);
  }
  // Going backwards is not offered; 1 is the same answer that ReadFrame gives at the end.
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int SeekBegin() override {
    m_pos = 0;
    return 0;
  }
  int64_t SeekIFrameAndGetPts(int64_t pts) override {
    // A time one second after kBegin gives index 25, which is rounded down to key picture 20, and
    // the time returned is 800000 microseconds after kBegin. Times before the start go to picture
    // 0, and the index is held to the last picture.
    size_t i = static_cast<size_t>(std::max<int64_t>(0, (pts - kBegin) / kFrameUs));
    i = std::min(i / 10 * 10, m_pictures.size() - 1);
    m_pos = i;
    return kBegin + static_cast<int64_t>(i) * kFrameUs;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = kBegin;
    // The duration is in milliseconds: 25 pictures * 40000 / 1000 = 1000.
    info->nDuration = static_cast<int>(m_pictures.size() * kFrameUs / 1000);
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    param->nWidth = kW;
    param->nHeight = kH;
    param->dFrameRate = 25.0;
    snprintf(param->szCodec, sizeof(param->szCodec), "%s", m_codec.c_str());
    return 0;
  }

 private:
  void Fill(AVFILEFrame_S* out, size_t i) {
    *out = {};
    out->llTime = kBegin + static_cast<int64_t>(i) * kFrameUs;
    out->pData = m_pictures[i].data();
    out->nLength = static_cast<int>(m_pictures[i].size());
    out->nFrameType = m_kinds[i];
  }
  std::string m_codec;
  std::vector<std::vector<uint8_t>> m_pictures;
  std::vector<int> m_kinds;
  size_t m_pos = 0;
};

// Shows each picture by handing its planes to the channel's picture callback.
class PictureSpy : public IChannelOutput {
 public:
  explicit PictureSpy(HWND window) : m_window(window) {}
  bool ShowFrame(int kind, const uint8_t* data, int length, int64_t pts) override {
    // Anything shorter than a full 4608-byte picture counts as not shown. This keeps the plane
    // pointers below inside the data.
    if (length < kW * kH * 3 / 2) return false;
    // A picture without a callback is still reported as shown, so playing does not depend on a
    // listener.
    if (m_fn)
      m_fn(data, kW, data + kW * kH, data + kW * kH * 5 / 4, kW / 2, kW, kH, static_cast<uint32_t>(pts),
           static_cast<uint32_t>(static_cast<uint64_t>(pts) >> 32), kind, m_user);
    return true;
  }
  void Redraw() override {}
  void Reset() override {}
  // Neither this setter nor ShowFrame takes a lock, so the caller has to keep the two from running
  // at the same time.
  void SetPictureCallback(intptr_t user, ChannelPictureFn fn) override {
    m_user = user;
    m_fn = fn;
  }
  HWND Window() const override { return m_window; }

 private:
  HWND m_window;
  intptr_t m_user = 0;
  ChannelPictureFn m_fn = nullptr;
};

struct Decoded {
  int channel;
  int64_t pts;
  int kind;
  int width;
  int height;
  uint8_t firstLuma;
};

struct DecodedLog {
  std::mutex lock;
  std::vector<Decoded> pictures;
  static void Fn(int channel, const uint8_t* y, int, const uint8_t*, const uint8_t*, int, int width, int height,
                 unsigned low, unsigned high, int kind, void* user) {
    auto* log = static_cast<DecodedLog*>(user);
    std::lock_guard<std::mutex> g(log->lock);
    // The halves are joined as unsigned values, because shifting the 32-bit high half by 32 would
    // be undefined without the wider type. Of the planes just the first luma byte is kept; it
    // identifies a picture of the test pattern.
    log->pictures.push_back(
        {channel, static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low), kind, width, height, y[0]});
  }
};

int OnEnd(int, void*) { return 0; }

// Window handles that only travel with the messages (the spy never draws).
HWND SpyWindow(int i) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 + i * 0x100)); }

struct MosaicGroup {
  // The clock is declared before the player, which holds its address: members are destroyed in
  // reverse order, so the player goes first.
  CTestPlayClock clock;
  CMulPlay play{&clock};

  MosaicGroup(const std::vector<std::string>& paths, int pictures, const char* codec = "h264") {
    std::vector<ChannelOpen> open;
    for (size_t i = 0; i < paths.size(); ++i)
      open.push_back({std::make_unique<PictureSource>(pictures, codec),
                      std::make_unique<PictureSpy>(SpyWindow(static_cast<int>(i))), paths[i]});
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. The list is moved since each entry owns its source and output.
    EXPECT_EQ(play.OpenFile(std::move(open)), 0);
    play.SetEndCallback(&OnEnd, nullptr);
    play.SetMosaicAviBinding(&Avicore());
  }
  // Plays to the end of the group (bounded); the channels have then finished.
  bool PlayToEnd() {
    // Play returns 0 on success. When it fails, the clock is not driven and the result is false at
    // once.
    return play.Play() == 0 && DriveUntil([&] { return !play.IsThreadRunning(); });
  }
  // Moves the clock (bounded) until done.
  bool DriveUntil(const std::function<bool()>& done) {
    // Each round moves the test clock by 10 and then sleeps 5 ms of real time so that the player's
    // threads can act on it. 3000 rounds limit the sleeping to about 15 s if the condition is not
    // met.
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      clock.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Checked once more, because the last advance may have fulfilled the condition.
    return done();
  }
};

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a folder that does not exist gives an empty list and no exception. The
  // names are sorted because the order of directory entries is not specified.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool LogHolds(const std::string& text) {
  return lunoq::test::ReadFileBytes(GetLogFile()->CurrentFileName()).find(text) != std::string::npos;
}

}  // namespace

TEST(PlayerMosaic, DecodedPictureCallbackGetsEveryShownPicture) {
  MosaicGroup g({"ch0.dat", "ch1.dat"}, 25);
  DecodedLog log;
  ASSERT_EQ(AVPLAY_SetDecCallBack(&g.play, &log, &DecodedLog::Fn), 0);
  ASSERT_TRUE(g.PlayToEnd());
  for (int ch = 0; ch < 2; ++ch) {
    std::vector<Decoded> got;
    // The log is read without its lock here, since PlayToEnd has waited until the player's threads
    // were done.
    for (const auto& d : log.pictures)
      if (d.channel == ch) got.push_back(d);
    ASSERT_EQ(got.size(), 25u) << ch;
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(got[i].pts, kBegin + i * kFrameUs) << ch << "/" << i;
      EXPECT_EQ(got[i].kind, i % 10 == 0 ? AVFILE_FRAME_PICTURE_KEY : AVFILE_FRAME_PICTURE) << i;
      EXPECT_EQ(got[i].width, kW);
      EXPECT_EQ(got[i].height, kH);
      EXPECT_EQ(got[i].firstLuma, MakePicture(kW, kH, i)[0]) << i;
    }
  }
}

TEST(PlayerMosaic, DecodedPictureCallbackStopsOnceCleared) {
  MosaicGroup g({"ch0.dat"}, 50);
  DecodedLog log;
  ASSERT_EQ(AVPLAY_SetDecCallBack(&g.play, &log, &DecodedLog::Fn), 0);
  ASSERT_EQ(g.play.Play(), 0);
  // Takes the lock because the player may be adding pictures while the test polls.
  auto count = [&] {
    std::lock_guard<std::mutex> lock(log.lock);
    return log.pictures.size();
  };
  ASSERT_TRUE(g.DriveUntil([&] { return count() >= 5; }));
  // Once the setter has returned, the old callback is not running and is not called again.
  ASSERT_EQ(AVPLAY_SetDecCallBack(&g.play, nullptr, nullptr), 0);
  // Read after the setter has returned, so no late call can raise the number between this line and
  // the final comparison.
  const size_t before = count();
  EXPECT_GE(before, 5u);
  // Shows that the callback was cleared in the middle of playing; with all 50 pictures already
  // delivered the final comparison would prove nothing.
  EXPECT_LT(before, 50u);
  ASSERT_TRUE(g.DriveUntil([&] { return !g.play.IsThreadRunning(); }));
  EXPECT_EQ(count(), before);
}

TEST(PlayerMosaic, WritesTheMaskedChannelFile) {
  lunoq::test::TempDir dir;
  // Neither out nor masked exists yet, so the player has to create both levels.
  const std::string folder = dir / "out/masked";
  MosaicGroup g({"/recordings/20240102/ch1.dat"}, 30);
  MosaicHost host;
  host.count = 1;
  host.regions = {Region(0, 0, 0.5f, 1, 1)};  // the left half black
  ASSERT_EQ(AVPLAY_SetMosaicMsgCallback(&g.play, &host, &MosaicHost::PlayerFn), 0);
  ASSERT_EQ(AVPLAY_SetMosaicVideoOutputPath(&g.play, folder.c_str()), 0);
  ASSERT_EQ(AVPLAY_SetMosaicVideoOutputQuality(&g.play, 2), 0);
  ASSERT_EQ(AVPLAY_SetMosaicEnable(&g.play, 1), 0);
  ASSERT_EQ(g.play.Play(), 0);
  ASSERT_TRUE(g.DriveUntil([&] {
    std::lock_guard<std::mutex> lock(host.lock);
    return host.requests >= 5;
  }));
  // While playing the file has a temporary name of the source's name and the channel.
  char temp[128];
  // The address of the channel in the name keeps channels with the same source name apart while
  // they are writing.
  snprintf(temp, sizeof(temp), "ch1-%p.tmp", static_cast<void*>(g.play.Channel(0)));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{temp});
  ASSERT_TRUE(g.DriveUntil([&] { return !g.play.IsThreadRunning(); }));

  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"ch1.avi"});
  const std::string file = folder + "/ch1.avi";
  EXPECT_EQ(ProbeVideo(file), "h264,30");
  const auto luma = DecodeLuma(file, 10, dir.Path());
  ASSERT_EQ(luma.size(), static_cast<size_t>(kW * kH));
  const auto original = MakePicture(kW, kH, 10);
  std::vector<uint8_t> black(kW * kH, 16);
  // The compared columns stop two short of the edge at column 32 and begin again two after it,
  // because lossy coding and shared chroma blur a hard edge. Columns 0 to 29 must be black, and 34
  // to 63 must still show the pattern.
  EXPECT_LT(LumaDiff(luma.data(), black.data(), kW, kH, 0, kW / 2 - 2), 3.0);
  EXPECT_LT(LumaDiff(luma.data(), original.data(), kW, kH, kW / 2 + 2, kW), 6.0);
  {
    std::lock_guard<std::mutex> lock(host.lock);
    EXPECT_EQ(host.requests, 30);
    EXPECT_EQ(host.images.size(), 30u);
    for (const auto& s : host.senders) {
      EXPECT_EQ(s.first, SpyWindow(0));
      EXPECT_EQ(s.second, 0);
    }
  }
}

TEST(PlayerMosaic, ChannelWithoutRegionsLeavesNoFile) {
  lunoq::test::TempDir dir;
  MosaicGroup g({"a.dat", "b.dat"}, 12, "H265");
  MosaicHost host;  // answers count 0
  AVPLAY_SetMosaicMsgCallback(&g.play, &host, &MosaicHost::PlayerFn);
  AVPLAY_SetMosaicVideoOutputPath(&g.play, dir.Path().c_str());
  AVPLAY_SetMosaicEnable(&g.play, 1);
  ASSERT_TRUE(g.PlayToEnd());
  // One request for each shown picture: two channels with 12 pictures each. A count of 0 does not
  // stop the asking, so a host may give regions later in the recording.
  EXPECT_EQ(host.requests, 24);
  EXPECT_TRUE(FolderNames(dir.Path()).empty());
}

TEST(PlayerMosaic, ChannelWhoseHostAsksOnlySometimesKeepsItsFile) {
  // Regions for channel 1 only: channel 0's temporary file goes, channel 1's
  // stays under its final name, written as H.264 for an H.265 source.
  struct Host {
    static void Fn(HWND, int channel, int message, void* param, void*) {
      if (message == kMosaicMsgRegions && channel == 1) {
        auto* list = static_cast<MosaicRegionList*>(param);
        list->count = 1;
        // The fractions select the middle of the 64 x 48 picture: columns 16 to 47 and rows 12 to
        // 35.
        list->regions[0] = Region(0.25f, 0.25f, 0.75f, 0.75f, 0, 2);
      }
    }
  };
  lunoq::test::TempDir dir;
  MosaicGroup g({"a.dat", "b.mp4"}, 12, "H265");
  AVPLAY_SetMosaicMsgCallback(&g.play, nullptr, &Host::Fn);
  AVPLAY_SetMosaicVideoOutputPath(&g.play, dir.Path().c_str());
  AVPLAY_SetMosaicEnable(&g.play, 1);
  ASSERT_TRUE(g.PlayToEnd());
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"b.avi"});
  EXPECT_EQ(ProbeVideo(dir / "b.avi"), "h264,12");
}

TEST(PlayerMosaic, NoFolderGivesNoMosaic) {
  struct Case {
    const char* name;
    bool makeBlocker;  // the folder's parent is a plain file
    const char* logText;
  };
  for (const Case& c :
       {Case{"empty folder setting", false, "CPlayer::InitMosaicBuilder: GetMosaicVideoOutputPath is empty"},
        Case{"folder cannot be created", true, "cannot be created"}}) {
    SCOPED_TRACE(c.name);
    lunoq::test::TempDir dir;
    MosaicGroup g({dir / "src/ch1.dat"}, 12);
    MosaicHost host;
    host.count = 1;
    host.regions = {Region(0, 0, 1, 1, 1)};
    AVPLAY_SetMosaicMsgCallback(&g.play, &host, &MosaicHost::PlayerFn);
    std::string folder;
    if (c.makeBlocker) {
      // A plain file takes the place of the parent folder, so creating a folder below it fails
      // whatever rights the test runs with.
      dir.Write("blocker", "x");
      folder = dir / "blocker/out";
    }
    AVPLAY_SetMosaicVideoOutputPath(&g.play, folder.c_str());
    AVPLAY_SetMosaicEnable(&g.play, 1);
    ASSERT_TRUE(g.PlayToEnd());
    EXPECT_TRUE(LogHolds(c.logText));
    // Nothing anywhere: not in the temporary folder, not beside the source, not in the working folder.
    EXPECT_EQ(FolderNames(dir.Path()),
              c.makeBlocker ? std::vector<std::string>{"blocker"} : std::vector<std::string>{});
    for (const auto& name : FolderNames(fs::current_path().string()))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST(PlayerMosaic, OutputNamesSkipExistingFiles) {
  struct Case {
    const char* source;
    std::vector<std::string> existing;
    const char* want;
  };
  // The first choice ends in .avi even for an .mp4 source. If it is taken, numbers from 2 on are
  // tried, and an .mp4 source then keeps .mp4: with a.avi and a-2.mp4 present the result is
  // a-3.mp4. Only the last extension is removed, so f.h264.mp4 becomes f.h264.avi, and "\" also
  // separates folders in the source path.
  for (const Case& c : {Case{"/rec/a.mp4", {"a.avi", "a-2.mp4"}, "a-3.mp4"}, Case{"/rec/b.dat", {}, "b.avi"},
                        Case{"/rec/c.dat", {"c.avi", "c-2.avi"}, "c-3.avi"}, Case{"/rec/D.DAT", {"D.avi"}, "D-2.avi"},
                        Case{"/rec/e", {"e.avi"}, "e-2.avi"}, Case{"C:\\rec\\f.h264.mp4", {}, "f.h264.avi"}}) {
    SCOPED_TRACE(c.source);
    lunoq::test::TempDir dir;
    for (const auto& name : c.existing) dir.Write(name, "x");
    MosaicGroup g({c.source}, 1);
    AVPLAY_SetMosaicVideoOutputPath(&g.play, dir.Path().c_str());
    // The group is not played here: the name is worked out from the settings and the files already
    // present.
    EXPECT_EQ(g.play.Channel(0)->Mosaic().OutputFilePath(), dir / c.want);
  }
  MosaicGroup g({"/rec/x.dat"}, 1);
  // Without a folder setting the path is empty.
  EXPECT_EQ(g.play.Channel(0)->Mosaic().OutputFilePath(), "");
  // A folder written with "\" separators.
  lunoq::test::TempDir dir;
  std::string windowsStyle = dir.Path();
  std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
  AVPLAY_SetMosaicVideoOutputPath(&g.play, windowsStyle.c_str());
  EXPECT_EQ(g.play.Channel(0)->Mosaic().OutputFilePath(), dir / "x.avi");
}

TEST(PlayerMosaic, LibraryExportsTheMosaicEntries) {
  void* library = dlopen((kProgramFolder + "/libplaycore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"AVPLAY_SetDecCallBack", "AVPLAY_SetMosaicEnable", "AVPLAY_SetMosaicVideoOutputPath",
                           "AVPLAY_SetMosaicVideoOutputQuality", "AVPLAY_SetMosaicMsgCallback"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // The builder's internals stay hidden.
  EXPECT_EQ(dlsym(library, "_Z12PixelateRectPhiiiiiiiii"), nullptr);
  dlclose(library);
}

TEST(PlayerMosaic, ExportsRefuseANullHandle) {
  auto fn = [](int, const uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, unsigned, unsigned, int,
               void*) {};
  EXPECT_EQ(AVPLAY_SetDecCallBack(nullptr, nullptr, fn), 1);
  EXPECT_EQ(AVPLAY_SetMosaicEnable(nullptr, 1), 1);
  EXPECT_EQ(AVPLAY_SetMosaicVideoOutputPath(nullptr, "/tmp"), 1);
  EXPECT_EQ(AVPLAY_SetMosaicVideoOutputQuality(nullptr, 3), 1);
  EXPECT_EQ(AVPLAY_SetMosaicMsgCallback(nullptr, nullptr, &MosaicHost::PlayerFn), 1);
  MosaicGroup g({"x.dat"}, 1);
  // A null path is refused even with a valid handle.
  EXPECT_EQ(AVPLAY_SetMosaicVideoOutputPath(&g.play, nullptr), 1);
  struct Case {
    int quality;
    int bitRate;
  };
  // The rate before a quality is set. Qualities then count in steps of 1000000 bits: 8 gives
  // 8000000. Values of 0 or less give 3000000 again, and 5000 is held at 100000000, as the plain
  // product of 5000000000 does not fit 32 bits.
  EXPECT_EQ(g.play.MosaicBitRate(), 3000000);
  for (const Case c :
       {Case{1, 1000000}, Case{8, 8000000}, Case{0, 3000000}, Case{-4, 3000000}, Case{5000, 100000000}}) {
    EXPECT_EQ(AVPLAY_SetMosaicVideoOutputQuality(&g.play, c.quality), 0);
    EXPECT_EQ(g.play.MosaicBitRate(), c.bitRate) << c.quality;
  }
}

namespace {

// count pictures of the test pattern encoded as H.264 by the engine's encoder.
std::vector<std::pair<std::vector<uint8_t>, int>> EncodedPictures(int count) {
  CFfmpegEncore encoder;
  std::vector<std::pair<std::vector<uint8_t>, int>> packets;
  // An encoder that does not open gives an empty list, so callers check the number of packets
  // first.
  if (encoder.Open(kW, kH, 255, 25, kEncoderCodecH264, 500000) != 1) return packets;
  std::vector<uint8_t> out(kW * kH * 2);
  int key = 0, size = 0;
  for (int i = 0; i < count; ++i) {
    auto p = MakePicture(kW, kH, i);
    // The encoder may take a picture without giving out a packet. Pictures it still holds after
    // the loop come out through Flush, which is repeated until it has nothing more.
    if (encoder.EncFrame(p.data(), kW, out.data(), static_cast<int>(out.size()), &key, &size, 0))
      packets.push_back({std::vector<uint8_t>(out.begin(), out.begin() + size), key});
  }
  while (encoder.Flush(out.data(), static_cast<int>(out.size()), &key, &size))
    packets.push_back({std::vector<uint8_t>(out.begin(), out.begin() + size), key});
  return packets;
}

// The engine's output of a channel, made without a display: the output
// library then falls back to its SDL displayer, which still reports each
// drawn picture. (An OpenGL displayer on a real display would keep the GL
// driver's allocations past the test.)
std::unique_ptr<CDecoderOutput> HeadlessDecoderOutput(HWND window, int channel) {
  const char* display = getenv("DISPLAY");
  // The text is copied before unsetenv, because the pointer from getenv may not be valid once the
  // environment changes.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  auto output = std::make_unique<CDecoderOutput>(window, channel, kW, kH, kVideoKindH264);
  // Put back for the rest of the process, and just when it was set before, so later tests find the
  // environment unchanged.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  return output;
}

}  // namespace

// A recording's H.264 frames through the engine's decoder output: every
// decoded picture reaches the host's callback and the mosaic file.
TEST(PlayerMosaic, DecodedFramesOfTheEngineOutputReachTheHostAndTheFile) {
  const auto packets = EncodedPictures(30);
  // One packet for each picture is needed, because the source derives time stamps from the packet
  // index.
  ASSERT_EQ(packets.size(), 30u);
  lunoq::test::TempDir dir;
  CTestPlayClock clock;
  CMulPlay play(&clock);
  lunoq::FakeWindow window(320, 240);
  std::vector<ChannelOpen> open;
  open.push_back(
      {std::make_unique<PictureSource>(packets, "H264"), HeadlessDecoderOutput(&window, 0), "/rec/front.dat"});
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  play.SetEndCallback(&OnEnd, nullptr);
  play.SetMosaicAviBinding(&Avicore());
  DecodedLog log;
  MosaicHost host;
  host.count = 1;
  host.regions = {Region(0.5f, 0, 1, 1, 1)};  // the right half black
  ASSERT_EQ(AVPLAY_SetDecCallBack(&play, &log, &DecodedLog::Fn), 0);
  ASSERT_EQ(AVPLAY_SetMosaicMsgCallback(&play, &host, &MosaicHost::PlayerFn), 0);
  ASSERT_EQ(AVPLAY_SetMosaicVideoOutputPath(&play, dir.Path().c_str()), 0);
  ASSERT_EQ(AVPLAY_SetMosaicEnable(&play, 1), 0);
  ASSERT_EQ(play.Play(), 0);
  // The same bounded drive as in MosaicGroup, written out because this player has a real decoder
  // output instead of the spy.
  for (int i = 0; i < 3000 && play.IsThreadRunning(); ++i) {
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(play.IsThreadRunning());
  // The decoder holds back the pictures after the last frame it was given.
  const size_t shown = log.pictures.size();
  // Up to five of the 30 pictures may stay in the decoder. The checks below therefore use the
  // number shown, not the number fed.
  EXPECT_GE(shown, 25u);
  for (const auto& d : log.pictures) {
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
  }
  // The decoded-picture callback and the mosaic builder must see the same pictures: one region
  // request for each logged one.
  EXPECT_EQ(host.requests, static_cast<int>(shown));
  EXPECT_EQ(host.senders.front().first, &window);
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"front.avi"});
  EXPECT_EQ(ProbeVideo(dir / "front.avi"), "h264," + std::to_string(shown));
  const auto luma = DecodeLuma(dir / "front.avi", 3, dir.Path());
  ASSERT_EQ(luma.size(), static_cast<size_t>(kW * kH));
  std::vector<uint8_t> black(kW * kH, 16);
  EXPECT_LT(LumaDiff(luma.data(), black.data(), kW, kH, kW / 2 + 2, kW), 3.0);
  // The pattern's luma is at least 60, so its distance from black is 44 or more before coding
  // losses. A limit of 30 shows that the left half was not masked.
  EXPECT_GT(LumaDiff(luma.data(), black.data(), kW, kH, 0, kW / 2 - 2), 30.0);
}

// The production output: H.264 frames decoded into the channel's displayer
// reach the picture callback with their time stamps and kinds.
TEST(PlayerMosaic, DecoderOutputHandsOnEveryDecodedPicture) {
  const auto packets = EncodedPictures(12);
  ASSERT_EQ(packets.size(), 12u);

  struct Sink {
    std::vector<std::pair<int64_t, int>> got;
    static void Fn(const uint8_t*, int, const uint8_t*, const uint8_t*, int, int width, int height, uint32_t low,
                   uint32_t high, int kind, intptr_t user) {
      EXPECT_EQ(width, kW);
      EXPECT_EQ(height, kH);
      // The picture callback carries its user value as an intptr_t, so the address of the sink is
      // cast there and back. It must outlive its registration at the output.
      reinterpret_cast<Sink*>(user)->got.push_back(
          {static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low), kind});
    }
  } sink;
  auto owned = HeadlessDecoderOutput(nullptr, 0);
  CDecoderOutput& output = *owned;
  output.SetPictureCallback(reinterpret_cast<intptr_t>(&sink), &Sink::Fn);
  int shown = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    const int kind = packets[i].second ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO;
    // A false result means that no picture came out for this frame, which can happen while the
    // decoder still holds pictures back. It is not treated as a failure here.
    if (output.ShowFrame(kind, packets[i].first.data(), static_cast<int>(packets[i].first.size()),
                         kBegin + static_cast<int64_t>(i) * kFrameUs))
      ++shown;
  }
  ASSERT_GT(shown, 0);
  // One callback for each call that reported a shown picture, neither more nor fewer.
  ASSERT_EQ(sink.got.size(), static_cast<size_t>(shown));
  // Each picture carries the stamp and kind of the frame it came out of.
  for (size_t i = 0; i < sink.got.size(); ++i) {
    EXPECT_TRUE(sink.got[i].second == AVFILE_FRAME_VIDEO_KEY || sink.got[i].second == AVFILE_FRAME_VIDEO);
    EXPECT_GE(sink.got[i].first, kBegin);
    if (i > 0) {
      // Strictly rising stamps show that no picture is delivered twice or out of order.
      EXPECT_GT(sink.got[i].first, sink.got[i - 1].first);
    }
  }
}
