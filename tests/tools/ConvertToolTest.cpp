// lunoq-convert from the program folder, as a user runs it: recordings that
// ffmpeg makes with common encoders (H.264 whose first unit is SEI or an
// access-unit delimiter, with and without B-frames, H.265) converted to AVI
// and MP4 and judged by ffprobe's frame counts and ffmpeg's pictures, also
// decoded for tiles and MP4 to their last reordered picture; a
// table of failing jobs, each told with its reason and leaving no file; a
// group with a damaged channel converting the channels that open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/CommandOutput.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"
#include "tools/ToolRun.h"

namespace fs = std::filesystem;
using lunoq::test::CommandOutput;
using lunoq::test::RunProgramTool;
using lunoq::test::ToolRun;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

ToolRun Convert(const std::string& args) { return RunProgramTool("lunoq-convert", "--quiet " + args); }

// ffprobe's count of the video frames of a file (-1 when it reads none).
int VideoFrames(const std::string& path) {
  const std::string out = CommandOutput(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 " +
      Quote(path) + " 2>/dev/null");
  return out.empty() ? -1 : std::atoi(out.c_str());
}

// Frame n of a file as ffmpeg decodes it, 176x144 YUV 4:2:0.
std::vector<uint8_t> Picture(const std::string& path, int n, const std::string& scratch) {
  const std::string yuv = scratch + "picture.yuv";
  fs::remove(yuv);
  std::system(("ffmpeg -v error -y -i " + Quote(path) + " -vf \"select=eq(n\\," + std::to_string(n) +
               "),scale=176:144\" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p " + Quote(yuv) + " >/dev/null 2>&1")
                  .c_str());
  std::ifstream in(yuv, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Frame n of a file's top left 176x144 (the first channel's tile), YUV 4:2:0.
std::vector<uint8_t> FirstTile(const std::string& path, int n, const std::string& scratch) {
  const std::string yuv = scratch + "tile.yuv";
  fs::remove(yuv);
  std::system(("ffmpeg -v error -y -i " + Quote(path) + " -vf \"select=eq(n\\," + std::to_string(n) +
               "),crop=176:144:0:0\" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p " + Quote(yuv) + " >/dev/null 2>&1")
                  .c_str());
  std::ifstream in(yuv, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mean difference of the luma planes of two pictures (255 when either is missing).
double LumaDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t luma = 176 * 144;
  if (a.size() < luma || b.size() < luma) return 255;
  double sum = 0;
  for (size_t i = 0; i < luma; ++i) sum += std::abs(a[i] - b[i]);
  return sum / luma;
}

// The files below a folder, by name.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

// A recording of our .dat writer (3 s, 176x144, one channel).
std::string SampleDat(const std::string& path, uint8_t channel = 0) {
  lunoq::datgen::SampleRecording sample;
  sample.seconds = 3;
  sample.options.width = 176;
  sample.options.height = 144;
  sample.options.channel = channel;
  std::string error;
  EXPECT_TRUE(lunoq::datgen::WriteSampleRecording(path, sample, &error)) << error;
  return path;
}

}  // namespace

TEST(ConvertTool, H264AndH265FromCommonEncodersConvertEveryPicture) {
  lunoq::test::TempDir dir;
  struct Input {
    const char* name;
    const char* encoder;
  };
  // libx264 puts an SEI unit (its version text) first in every MP4 and FLV;
  // "aud=1" puts an access-unit delimiter before it.
  const Input inputs[] = {
      {"sei.mp4", "-c:v libx264 -g 25"},
      {"aud.mp4", "-c:v libx264 -g 25 -x264-params aud=1"},
      {"baseline.mp4", "-c:v libx264 -g 25 -profile:v baseline"},
      {"bframes.mp4", "-c:v libx264 -g 25 -profile:v high -bf 3"},
      {"sei.flv", "-c:v libx264 -g 25 -bf 0"},
      {"bframes.flv", "-c:v libx264 -g 25 -x264-params aud=1 -bf 2"},
      {"hevc.mp4", "-c:v libx265 -x265-params keyint=25:log-level=none"},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const std::string source = dir.Path() + input.name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 75 -pix_fmt "
                           "yuv420p " +
                           std::string(input.encoder) + " " + Quote(source) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    const int frames = VideoFrames(source);
    ASSERT_EQ(frames, 75);
    const std::vector<uint8_t> reference = Picture(source, 40, dir.Path());
    for (const char* ext : {".avi", ".mp4"}) {
      SCOPED_TRACE(ext);
      const std::string out = dir.Path() + input.name + ext;
      const ToolRun r = Convert("--output " + Quote(out) + " " + Quote(source));
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find("end 0"), std::string::npos) << r.out;
      EXPECT_EQ(VideoFrames(out), frames) << r.out;
      // The pictures are the recording's, not a decoder's garbage.
      EXPECT_LT(LumaDifference(reference, Picture(out, 40, dir.Path())), 12.0);
    }
  }
}

// Streams with reordered pictures (B-frames) decoded for a tiled or an MP4
// output: every picture is converted in its place, the last ones the
// decoder holds at the end included, and none twice.
TEST(ConvertTool, ReorderedPicturesAreConvertedToTheLast) {
  lunoq::test::TempDir dir;
  struct Input {
    const char* name;  // the raw stream's name is one the raw reader dates
    const char* second;
    const char* encoder;
  };
  const Input inputs[] = {
      {"main.mp4", "main2.mp4", "-c:v libx264 -g 25 -profile:v main -bf 3"},
      {"aud.flv", "aud2.flv", "-c:v libx264 -g 25 -bf 2 -x264-params aud=1"},
      {"CH01_20230501-100000.h264", "CH02_20230501-100000.h264", "-c:v libx264 -g 25 -profile:v high -bf 3 -f h264"},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const std::string source = dir.Path() + input.name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 75 -pix_fmt "
                           "yuv420p " +
                           std::string(input.encoder) + " " + Quote(source) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    fs::copy_file(source, dir.Path() + input.second);
    const int frames = VideoFrames(source);
    ASSERT_EQ(frames, 75);
    struct Output {
      const char* ext;
      bool both;  // two channels side by side, else the one alone
    };
    for (const Output& o : {Output{".avi", true}, Output{".mp4", true}, Output{".mp4", false}}) {
      SCOPED_TRACE(std::string(o.ext) + (o.both ? " of two" : " of one"));
      const std::string out = dir.Path() + input.name + (o.both ? ".two" : ".one") + o.ext;
      const std::string inputs =
          Quote(source) + (o.both ? " " + Quote(dir.Path() + input.second) : std::string());
      const ToolRun r = Convert("--output " + Quote(out) + " " + inputs);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(VideoFrames(out), frames) << r.out;
      // The pictures after the first reordered ones and the very last are
      // the recording's own, not neighbours shifted into their place.
      for (int n : {2, 40, frames - 1}) {
        SCOPED_TRACE(n);
        EXPECT_LT(LumaDifference(FirstTile(source, n, dir.Path()), FirstTile(out, n, dir.Path())), 3.0);
      }
    }
  }
}

TEST(ConvertTool, FailingJobsAreToldWithTheirReasonAndLeaveNoFile) {
  lunoq::test::TempDir dir;
  const std::string good = SampleDat(dir.Path() + "00000000.dat");
  const std::string garbage = dir.Path() + "garbage.dat";
  std::ofstream(garbage) << std::string(5000, 'x');
  fs::create_directories(dir.Path() + "out");
  struct Case {
    const char* what;
    std::string args;  // before the output
    std::string input;
    const char* output;  // in dir/out/
    const char* reason;
  };
  const Case cases[] = {
      {"no key frames", "--max-frame 0", good, "a.avi", "key-frame interval 0"},
      {"no key frames, MP4", "--max-frame 0", good, "a.mp4", "key-frame interval 0"},
      {"inverted range", "--begin 2000 --end 1000", good, "b.avi", "inverted"},
      {"inverted range, MP4", "--begin 2000 --end 1000", good, "b.mp4", "inverted"},
      {"the whole int range", "--begin -2147483648 --end 2147483647", good, "c.avi", "before the recording"},
      {"a range after the recording", "--begin 10000 --end 20000", good, "d.mp4", "holds nothing"},
      {"an input that does not open", "", garbage, "e.avi", "did not open"},
      {"an output folder that is not there", "", good, "none/f.mp4", "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.Path() + "out/" + c.output;
    const ToolRun r = Convert(c.args + " --output " + Quote(out) + " " + Quote(c.input));
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("end 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("output "), std::string::npos) << r.out;
    // Neither the output nor a part or pass file of it is left.
    const std::vector<std::string> left = Listing(dir.Path() + "out");
    EXPECT_TRUE(left.empty()) << left.front();
    for (const std::string& name : left) fs::remove_all(dir.Path() + "out/" + name);
  }
}

TEST(ConvertTool, ADamagedChannelIsLeftOutAndTheOthersConvert) {
  lunoq::test::TempDir dir;
  std::vector<std::string> files;
  for (uint8_t ch = 0; ch < 4; ++ch)
    files.push_back(SampleDat(dir.Path() + "0000000" + std::to_string(ch) + ".dat", ch));
  // Channel 2 loses all but its first bytes.
  fs::resize_file(files[2], 100);
  std::string inputs;
  for (const std::string& f : files) inputs += " " + Quote(f);
  for (const char* ext : {".avi", ".mp4"}) {
    SCOPED_TRACE(ext);
    const std::string out = dir.Path() + "group" + ext;
    const ToolRun r = Convert("--output " + Quote(out) + inputs);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("left out " + files[2] + " (channel 2)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("left out " + files[0]), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("end 0"), std::string::npos) << r.out;
    // Three channels of 176x144 tile a 2x2 picture; the recordings' 3 s of pictures.
    const std::string size = CommandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
        "-of csv=p=0 " +
        Quote(out) + " 2>/dev/null");
    EXPECT_EQ(size, "352,288\n");
    EXPECT_EQ(VideoFrames(out), 75);
  }
}
