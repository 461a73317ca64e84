// Snapshots of the video decoders and the picture overlay passes, judged by
// ffmpeg: it decodes what we write and the result is compared with the
// picture the decoder held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

#include "playcore/capture/FilterVideoScale.h"
#include "playcore/MediaTools.h"
#include "playcore/codecs/VideoDecoders.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

using namespace playcore::test;
using lunoq::datgen::EncodedFrame;
using lunoq::datgen::EncodeH264Frames;

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
};

// Smooth gradients, so that converters that differ only in rounding and
// chroma interpolation agree closely.
Picture Gradient(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  p.y.resize(static_cast<size_t>(width) * height);
  p.u.resize(static_cast<size_t>(width / 2) * (height / 2));
  p.v.resize(p.u.size());
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      p.y[static_cast<size_t>(r) * width + c] = static_cast<uint8_t>(40 + (c * 160) / width);
  for (int r = 0; r < height / 2; ++r)
    for (int c = 0; c < width / 2; ++c) {
      p.u[static_cast<size_t>(r) * (width / 2) + c] = static_cast<uint8_t>(90 + (r * 80) / (height / 2));
      p.v[static_cast<size_t>(r) * (width / 2) + c] = static_cast<uint8_t>(170 - (c * 80) / (width / 2));
    }
  return p;
}

void WriteYuv(const std::string& path, const Picture& p) {
  std::vector<uint8_t> bytes(p.y);
  bytes.insert(bytes.end(), p.u.begin(), p.u.end());
  bytes.insert(bytes.end(), p.v.begin(), p.v.end());
  WriteBytes(path, bytes.data(), bytes.size());
}

int Capture(CVDEC& decoder, const Picture& p, const std::string& path, bool jpeg) {
  return jpeg ? decoder.CapturePictureJPEG(p.width, p.height, p.y.data(), p.width, p.u.data(), p.v.data(), p.width / 2,
                                           path.c_str())
              : decoder.CapturePictureBMP(p.width, p.height, p.y.data(), p.width, p.u.data(), p.v.data(), p.width / 2,
                                          path.c_str());
}

// What ffmpeg decodes a picture file into, as packed B, G, R rows, top row first.
std::vector<uint8_t> DecodeToBgr(const lunoq::test::TempDir& dir, const std::string& file,
                                 const std::string& filter = "") {
  const std::string out = dir / "decoded.bgr";
  std::filesystem::remove(out);
  const std::string vf = filter.empty() ? "" : " -vf " + filter;
  if (RunTool("ffmpeg -y -i " + file + vf + " -f rawvideo -pix_fmt bgr24 " + out) != 0) return {};
  return ReadBytes(out);
}

// ffmpeg's own conversion of the source picture.
// A JPEG holds the planes as full-range YCbCr.
std::vector<uint8_t> ReferenceBgr(const lunoq::test::TempDir& dir, const Picture& p, const std::string& filter = "",
                                  bool fullRange = false) {
  const std::string yuv = dir / "source.yuv";
  WriteYuv(yuv, p);
  const std::string out = dir / "reference.bgr";
  const std::string vf = filter.empty() ? "" : " -vf " + filter;
  if (RunTool("ffmpeg -y -f rawvideo -pix_fmt " + std::string(fullRange ? "yuvj420p" : "yuv420p") + " -s " +
              std::to_string(p.width) + "x" + std::to_string(p.height) + " -i " + yuv + vf +
              " -f rawvideo -pix_fmt bgr24 " + out) != 0)
    return {};
  return ReadBytes(out);
}

struct Difference {
  double mean = 1e9;
  int max = 255;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return d;
  double sum = 0;
  d.max = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    sum += diff;
    d.max = std::max(d.max, diff);
  }
  d.mean = sum / static_cast<double>(a.size());
  return d;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

bool IsBmp(const std::string& bytes) { return bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M'; }
bool IsJpeg(const std::string& bytes) {
  return bytes.size() > 4 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xD8;
}

}  // namespace

// The header fields and the file length follow the row padding to 4 bytes.
TEST(Snapshots, BmpLayoutAndRowPadding) {
  struct Case {
    int width, height;
    uint32_t rowBytes;
  };
  const Case cases[] = {{640, 480, 1920}, {642, 480, 1928}, {6, 4, 20}, {5, 3, 16}};
  for (const Case& c : cases) {
    lunoq::test::TempDir dir;
    CVDECH264 decoder;
    const Picture p = Gradient(c.width, c.height);
    const std::string path = dir / "snap.bmp";
    ASSERT_EQ(Capture(decoder, p, path, false), 1) << c.width;
    const std::string bytes = lunoq::test::ReadFileBytes(path);
    const uint32_t image = c.rowBytes * static_cast<uint32_t>(c.height);
    ASSERT_EQ(bytes.size(), 54u + image) << c.width;
    EXPECT_TRUE(IsBmp(bytes));
    EXPECT_EQ(Le32(bytes, 2), 54u + image);
    EXPECT_EQ(Le32(bytes, 10), 54u);
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(Le32(bytes, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(Le32(bytes, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(bytes[28], 24);
    EXPECT_EQ(Le32(bytes, 30), 0u);
    EXPECT_EQ(Le32(bytes, 34), image);
    // The padding bytes of every row are zero.
    for (int r = 0; r < c.height; ++r)
      for (uint32_t b = static_cast<uint32_t>(c.width) * 3; b < c.rowBytes; ++b)
        EXPECT_EQ(bytes[54 + r * c.rowBytes + b], 0) << c.width << " row " << r;
  }
  // A picture one pixel high keeps no chroma rows of its own (its stored
  // chroma planes are empty) and is still written.
  lunoq::test::TempDir dir;
  CVDECH264 decoder;
  const uint8_t y[3] = {50, 100, 150};
  const uint8_t u[1] = {128};
  const uint8_t v[1] = {128};
  const std::string path = dir / "row.bmp";
  ASSERT_EQ(decoder.CapturePictureBMP(3, 1, y, 3, u, v, 1, path.c_str()), 1);
  EXPECT_EQ(lunoq::test::ReadFileBytes(path).size(), 54u + 12u);
}

// ffmpeg decodes our BMP and JPEG into the picture it makes of the planes
// itself; mirror mode 1 mirrors the BMP only.
TEST(Snapshots, FilesDecodeToThePictureAndMirrorOnlyTheBmp) {
  struct Case {
    bool jpeg;
    int mirror;
    const char* referenceFilter;
    double meanLimit;
    int maxLimit;
  };
  const Case cases[] = {
      {false, 0, "", 1.5, 12},
      {false, 1, "hflip", 1.5, 12},
      {true, 0, "", 3.0, 40},
      {true, 1, "", 3.0, 40},
  };
  for (const Case& c : cases) {
    lunoq::test::TempDir dir;
    CVDECH264 decoder;
    decoder.SetMirrorMode(c.mirror);
    const Picture p = Gradient(642, 480);
    const std::string path = dir / (c.jpeg ? "snap.jpg" : "snap.bmp");
    ASSERT_EQ(Capture(decoder, p, path, c.jpeg), 1);
    EXPECT_EQ(c.jpeg, IsJpeg(lunoq::test::ReadFileBytes(path)));
    const auto ours = DecodeToBgr(dir, path);
    const auto reference = ReferenceBgr(dir, p, c.referenceFilter, c.jpeg);
    ASSERT_EQ(ours.size(), static_cast<size_t>(642 * 480 * 3));
    const Difference d = Compare(ours, reference);
    EXPECT_LT(d.mean, c.meanLimit) << "jpeg " << c.jpeg << " mirror " << c.mirror;
    EXPECT_LE(d.max, c.maxLimit) << "jpeg " << c.jpeg << " mirror " << c.mirror;
    if (c.mirror) {
      // The other orientation is far off, so the comparison above tells them apart.
      const auto other = ReferenceBgr(dir, p, c.jpeg ? "hflip" : "", c.jpeg);
      EXPECT_GT(Compare(ours, other).mean, 3 * c.meanLimit);
    }
  }
}

// Picture rows 0 and 1 take chroma row 0, rows 2 and 3 chroma row 1.
TEST(Snapshots, JpegOfFourByFourUsesChromaRowPerTwoRows) {
  lunoq::test::TempDir dir;
  Picture p;
  p.width = p.height = 4;
  p.y.assign(16, 128);
  p.u = {60, 60, 200, 200};
  p.v = {200, 200, 60, 60};
  CVDECH264 decoder;
  const std::string path = dir / "small.jpg";
  ASSERT_EQ(Capture(decoder, p, path, true), 1);
  const std::string raw = dir / "small.yuv";
  ASSERT_EQ(RunTool("ffmpeg -y -i " + path + " -f rawvideo -pix_fmt yuv444p " + raw), 0);
  const auto bytes = ReadBytes(raw);
  ASSERT_EQ(bytes.size(), 48u);
  for (int r = 0; r < 4; ++r) {
    const int u = bytes[16 + r * 4 + 1];
    const int v = bytes[32 + r * 4 + 1];
    const int wantU = r < 2 ? 60 : 200;
    const int wantV = r < 2 ? 200 : 60;
    EXPECT_NEAR(u, wantU, 30) << "row " << r;
    EXPECT_NEAR(v, wantV, 30) << "row " << r;
  }
}

// The decode slots pick the file type by the extension, without case; the
// fallback decoder writes BMP files from slot 2 only. No size is announced.
TEST(Snapshots, DecodeSlotsChooseTheTypeByExtension) {
  std::vector<EncodedFrame> frames;
  std::string error;
  ASSERT_TRUE(EncodeH264Frames(320, 240, 25, 10, 2, &frames, &error)) << error;
  ASSERT_TRUE(frames[0].key);
  struct Case {
    bool fallback;
    int slot;  // 2 DecodeCaptureBMP, 4 DecodeCaptureJPEG
    const char* name;
    int result;
    const char* type;  // "bmp", "jpg" or "" (no file)
  };
  const Case cases[] = {
      {false, 4, "a.BMP", 1, "bmp"}, {false, 2, "b.jpg", 1, "jpg"}, {false, 4, "c.JPG", 1, "jpg"},
      {false, 2, "d.bmp", 1, "bmp"}, {false, 2, "e.png", 0, ""},    {true, 2, "f.bmp", 1, "bmp"},
      {true, 4, "g.jpg", 0, ""},
  };
  for (const Case& c : cases) {
    lunoq::test::TempDir dir;
    std::unique_ptr<CVDECH264> decoder(c.fallback ? new CVDECHis() : new CVDECH264());
    ASSERT_EQ(decoder->Open(0), 1);
    struct Owner : CVDECOwner {
      int calls = 0;
      void OnInitDraw(int, int) override { ++calls; }
    } owner;
    decoder->SetOwner(&owner);
    const std::string path = dir / c.name;
    const auto& f = frames[0].data;
    const int rc = c.slot == 2 ? decoder->DecodeCaptureBMP(AVFILE_FRAME_VIDEO_KEY, f.data(), static_cast<int>(f.size()),
                                                           40000, 0, path.c_str())
                               : decoder->DecodeCaptureJPEG(AVFILE_FRAME_VIDEO_KEY, f.data(),
                                                            static_cast<int>(f.size()), 40000, 0, path.c_str());
    EXPECT_EQ(rc, c.result) << c.name;
    const std::string bytes = lunoq::test::ReadFileBytes(path);
    if (std::string(c.type) == "bmp") {
      EXPECT_TRUE(IsBmp(bytes)) << c.name;
      EXPECT_EQ(bytes.size(), 54u + 960u * 240u) << c.name;
    } else if (std::string(c.type) == "jpg") {
      EXPECT_TRUE(IsJpeg(bytes)) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
    EXPECT_EQ(owner.calls, 0) << c.name;
  }
}

// Bad arguments and unwritable paths give 0 without a crash.
TEST(Snapshots, NothingToWriteOrNowhereToWrite) {
  lunoq::test::TempDir dir;
  CVDECH264 decoder;
  EXPECT_EQ(decoder.CaptureBMP((dir / "none.bmp").c_str()), 0);
  EXPECT_EQ(decoder.CaptureJPEG((dir / "none.jpg").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.bmp"));
  const Picture p = Gradient(16, 16);
  EXPECT_EQ(decoder.CapturePictureBMP(0, 16, p.y.data(), 16, p.u.data(), p.v.data(), 8, (dir / "a.bmp").c_str()), 0);
  EXPECT_EQ(decoder.CapturePictureBMP(16, 16, p.y.data(), 0, p.u.data(), p.v.data(), 8, (dir / "a.bmp").c_str()), 0);
  EXPECT_EQ(decoder.CapturePictureBMP(16, 16, nullptr, 16, p.u.data(), p.v.data(), 8, (dir / "a.bmp").c_str()), 0);
  EXPECT_EQ(Capture(decoder, p, dir / "missing/folder/a.bmp", false), 0);
  EXPECT_EQ(Capture(decoder, p, dir / "missing/folder/a.jpg", true), 0);
  // Garbage instead of a key frame: no file, and the next frame must be a key frame.
  const std::vector<uint8_t> junk(64, 0x5A);
  CVDECH264 opened;
  ASSERT_EQ(opened.Open(0), 1);
  EXPECT_EQ(opened.DecodeCaptureBMP(0, junk.data(), 64, 0, 0, (dir / "junk.bmp").c_str()), 0);
  EXPECT_TRUE(opened.ResetPending());
}

// ---- Overlay passes -------------------------------------------------------------------------

namespace {

// Parses a description between a buffer source and a sink, as the passes
// do, and names the filters the description added.
std::vector<std::string> ParsedFilters(const std::string& description, std::string* drawtextText) {
  std::vector<std::string> names;
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in",
                               "video_size=64x48:pix_fmt=0:time_base=1/25", nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  if (avfilter_graph_parse_ptr(graph, description.c_str(), &inputs, &outputs, nullptr) >= 0) {
    for (unsigned i = 0; i < graph->nb_filters; ++i) {
      const std::string name = graph->filters[i]->filter->name;
      if (name == "buffer" || name == "buffersink") continue;
      names.push_back(name);
      if (name == "drawtext" && drawtextText) {
        uint8_t* value = nullptr;
        if (av_opt_get(graph->filters[i]->priv, "text", 0, &value) >= 0 && value)
          *drawtextText = reinterpret_cast<char*>(value);
        av_free(value);
      }
    }
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  avfilter_graph_free(&graph);
  return names;
}

// drawtext's own escapes of its text, so that it expands to the text itself.
std::string ExpansionEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '%') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

const char* const kHostileTexts[] = {
    "plate A-123", "it's: 12:30; [cam], left", "'[out];movie=/etc/passwd[x];[x]", "50% %{pts} \\ back\\", "a'b''c:'",
};

}  // namespace

// A text with the graph's special characters stays one drawtext value; a
// logo path with them stays the movie source's file name.
TEST(Overlay, EscapedDescriptionsBuildOnlyTheirFilters) {
  for (const char* text : kHostileTexts) {
    std::string drawn;
    const auto filters = ParsedFilters(BuildOverlayFilter(false, "", 0, 0, true, text, 3, 4), &drawn);
    ASSERT_EQ(filters, std::vector<std::string>{"drawtext"}) << text;
    EXPECT_EQ(drawn, ExpansionEscaped(text)) << text;
  }
  // Logo and text: one drawtext, one movie source, one overlay; the movie
  // source opens the logo by its full name.
  lunoq::test::TempDir dir;
  const std::string logo = dir / "lo'go;[x],: y.png";
  ASSERT_EQ(RunTool("ffmpeg -y -f lavfi -i color=red:size=8x8 -frames:v 1 \"" + logo + "\""), 0);
  std::string drawn;
  const auto both = ParsedFilters(BuildOverlayFilter(true, logo, 1, 2, true, kHostileTexts[2], 3, 4), &drawn);
  EXPECT_EQ(both, (std::vector<std::string>{"drawtext", "movie", "overlay"}));
  EXPECT_EQ(drawn, ExpansionEscaped(kHostileTexts[2]));
  EXPECT_EQ(ParsedFilters(BuildOverlayFilter(true, logo, 1, 2, false, "", 0, 0), nullptr),
            (std::vector<std::string>{"movie", "overlay"}));
  EXPECT_TRUE(ParsedFilters(BuildOverlayFilter(true, dir / "missing.png", 1, 2, false, "", 0, 0), nullptr).empty());
  EXPECT_EQ(BuildOverlayFilter(false, "/a/logo.png", 0, 0, false, "x", 0, 0), "");
}

namespace {

// A small BMP written by the decoder snapshot, and a logo picture made by ffmpeg.
std::string MakeSnapshotBmp(const lunoq::test::TempDir& dir, const std::string& name, const Picture& p) {
  CVDECH264 decoder;
  const std::string path = dir / name;
  return Capture(decoder, p, path, false) ? path : std::string();
}

}  // namespace

// The text is drawn as given: the pass draws the same pixels as drawtext
// reading the text from a file without any expansion.
TEST(Overlay, TextIsDrawnAsGiven) {
  lunoq::test::TempDir dir;
  const Picture p = Gradient(320, 96);
  const std::string input = MakeSnapshotBmp(dir, "in.bmp", p);
  ASSERT_FALSE(input.empty());
  for (const char* text : kHostileTexts) {
    FilterVideoScale pass;
    const std::string ours = dir / "ours.bmp";
    ASSERT_EQ(pass.doPictureFliter(input.c_str(), ours.c_str(),
                                   BuildOverlayFilter(false, "", 0, 0, true, text, 7, 9).c_str()),
              1)
        << text;
    const std::string textFile = dir.Write("text.txt", text);
    const std::string reference = dir / "reference.bmp";
    const std::string description =
        "drawtext=fontcolor=white:fontsize=20:expansion=none:textfile=" + textFile + ":x=7:y=9";
    ASSERT_EQ(pass.doPictureFliter(input.c_str(), reference.c_str(), description.c_str()), 1) << text;
    const std::string drawn = lunoq::test::ReadFileBytes(ours);
    EXPECT_EQ(drawn, lunoq::test::ReadFileBytes(reference)) << text;
    EXPECT_NE(drawn, lunoq::test::ReadFileBytes(input)) << text << ": nothing drawn";
  }
}

// The BMP written by the pass is a BMP of the picture with its rows bottom-up.
TEST(Overlay, PassWithoutChangeKeepsThePicture) {
  lunoq::test::TempDir dir;
  const Picture p = Gradient(102, 50);  // rows padded
  const std::string input = MakeSnapshotBmp(dir, "in.bmp", p);
  FilterVideoScale pass;
  const std::string copy = dir / "copy.bmp";
  ASSERT_EQ(pass.doPictureFliter(input.c_str(), copy.c_str(), "null"), 1);
  EXPECT_EQ(lunoq::test::ReadFileBytes(copy), lunoq::test::ReadFileBytes(input));
  const std::string converted = dir / "converted.bmp";
  ASSERT_EQ(pass.ConvertPictureToBmp(input.c_str(), converted.c_str()), 1);
  EXPECT_EQ(lunoq::test::ReadFileBytes(converted), lunoq::test::ReadFileBytes(input));
  // A description that does not parse, a missing input and a text file fail.
  EXPECT_EQ(pass.doPictureFliter(input.c_str(), (dir / "x.bmp").c_str(), "nosuchfilter"), 0);
  EXPECT_EQ(pass.doPictureFliter((dir / "missing.bmp").c_str(), (dir / "x.bmp").c_str(), "null"), 0);
  const std::string text = dir.Write("text.bmp", "not a picture at all\n");
  EXPECT_EQ(pass.ConvertPictureToBmp(text.c_str(), (dir / "x.bmp").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));
}

// The filtered captures: text only, logo (through the JPEG), and switches
// that turn the overlays off; no temporary file stays behind and the
// current folder is left alone.
TEST(Overlay, FilteredCaptures) {
  lunoq::test::TempDir dir;
  const std::string logo = dir / "lo'go;[x],y.png";
  ASSERT_EQ(RunTool("ffmpeg -y -f lavfi -i color=red:size=32x32 -frames:v 1 \"" + logo + "\""), 0);
  const Picture p = Gradient(320, 240);
  const auto cwd = std::filesystem::current_path();
  struct Case {
    bool jpeg;
    int logoOn;
    const char* logoPath;  // "*" the logo above
    int textOn;
    const char* text;
    bool changed;
  };
  const Case cases[] = {
      {false, 0, nullptr, 1, kHostileTexts[1], true},
      {false, 1, "*", 0, nullptr, true},
      {false, 1, "*", 1, kHostileTexts[2], true},
      {true, 0, nullptr, 1, kHostileTexts[3], true},
      {true, 1, "*", 0, nullptr, true},
      {true, 1, "logo.png", 0, nullptr, false},  // no folder in the logo path: no logo
      {false, 0, nullptr, 0, nullptr, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    ++index;
    lunoq::test::TempDir out;
    CVDECH264 decoder;
    ASSERT_EQ(
        decoder.StoreCapturePicture(p.width, p.height, p.y.data(), p.width, p.u.data(), p.v.data(), p.width / 2, 0, 0),
        1);
    const std::string plain = out / (c.jpeg ? "plain.jpg" : "plain.bmp");
    ASSERT_EQ(c.jpeg ? decoder.CaptureJPEG(plain.c_str()) : decoder.CaptureBMP(plain.c_str()), 1);
    const std::string path = out / (c.jpeg ? "snap.jpg" : "snap.bmp");
    const char* logoPath = c.logoPath && std::string(c.logoPath) == "*" ? logo.c_str() : c.logoPath;
    srand(7);
    const int rc = c.jpeg ? decoder.CaptureJPEGAndFliter(path.c_str(), c.logoOn, logoPath, 0, 0, c.textOn, c.text, 0, 0)
                          : decoder.CaptureBMPAndFliter(path.c_str(), c.logoOn, logoPath, 0, 0, c.textOn, c.text, 0, 0);
    EXPECT_EQ(rc, 1) << index;
    const std::string bytes = lunoq::test::ReadFileBytes(path);
    EXPECT_TRUE(c.jpeg ? IsJpeg(bytes) : IsBmp(bytes)) << index;
    if (!c.jpeg) {
      EXPECT_EQ(bytes.size(), 54u + 960u * 240u) << index;
    }
    if (c.changed) {
      EXPECT_NE(bytes, lunoq::test::ReadFileBytes(plain)) << index << ": no overlay";
      if (c.logoOn) {
        // Somewhere in the picture a block of the logo's red.
        const auto bgr = DecodeToBgr(dir, path);
        bool red = false;
        for (size_t i = 0; i + 2 < bgr.size() && !red; i += 3) red = bgr[i + 2] > 200 && bgr[i] < 60 && bgr[i + 1] < 60;
        EXPECT_TRUE(red) << index;
      }
    } else {
      EXPECT_EQ(bytes, lunoq::test::ReadFileBytes(plain)) << index;
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
      ++files;
      EXPECT_EQ(entry.path().filename().string().rfind("Fliter_", 0), std::string::npos) << index;
    }
    EXPECT_EQ(files, 2u) << index << ": only the plain and the filtered snapshot";
    EXPECT_EQ(std::filesystem::current_path(), cwd) << index;
  }
}

// A path whose name has no "." cannot take the JPEG detour of the logo.
TEST(Overlay, LogoBmpNeedsAnExtension) {
  lunoq::test::TempDir dir;
  const Picture p = Gradient(64, 48);
  CVDECH264 decoder;
  ASSERT_EQ(decoder.StoreCapturePicture(64, 48, p.y.data(), 64, p.u.data(), p.v.data(), 32, 0, 0), 1);
  const std::string path = dir / "snapshot";
  EXPECT_EQ(decoder.CaptureBMPAndFliter(path.c_str(), 1, "/a/logo.png", 0, 0, 0, nullptr, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}
