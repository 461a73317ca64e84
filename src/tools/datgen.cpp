// lunoq-datgen: writes sample .dat recordings and recorder folders.
//
//   lunoq-datgen [options] OUT.dat
//   lunoq-datgen --folder DIR [--files N] [--channels N] [--seconds N] [--size WxH] [--fps N]
//                [--password P] [--block-key K] [--start SECONDS]
//
// Options of a single recording:
//   --seconds N      length (default 4)          --size WxH     picture size (320x240)
//   --fps N          frame rate (25)             --gop N        key frame distance (25)
//   --channel N      channel byte (0)            --password P   encrypt with password P
//   --block-key K    16-character password-block key
//   --no-audio       --no-side-data              --no-ext       no extended block
//   --unclosed       leave the file as a recorder that stopped while writing
//   --truncate N     cut the finished file to N bytes
//   --repeat N       encode only N frames and repeat them (large files)
//   --start SECONDS  start time, seconds since 1970 UTC
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/DatWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: lunoq-datgen [--seconds N] [--size WxH] [--fps N] [--gop N] [--channel N]\n"
               "                    [--password P] [--block-key K] [--no-audio] [--no-side-data] [--no-ext]\n"
               "                    [--unclosed] [--truncate BYTES] [--repeat N] [--start SECONDS] OUT.dat\n"
               "       lunoq-datgen --folder DIR [--files N] [--channels N] [--seconds N] [--size WxH] [--fps N]\n"
               "                    [--password P] [--block-key K] [--start SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lunoq::datgen;
  SampleRecording sample;
  RecorderFolderSpec folderSpec;
  std::string out;
  std::string folder;
  int repeat = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lunoq-datgen: %s needs a value\n", name);
        std::exit(Usage());
      }
      return argv[++i];
    };
    if (a == "--seconds") {
      sample.seconds = folderSpec.seconds = std::atoi(next("--seconds"));
    } else if (a == "--size") {
      unsigned w = 0, h = 0;
      if (std::sscanf(next("--size"), "%ux%u", &w, &h) != 2 || w < 16 || h < 16 || (w | h) & 1) return Usage();
      sample.options.width = w;
      sample.options.height = h;
      folderSpec.width = static_cast<int>(w);
      folderSpec.height = static_cast<int>(h);
    } else if (a == "--fps") {
      sample.options.frameRate = static_cast<uint32_t>(std::atoi(next("--fps")));
      folderSpec.frameRate = static_cast<int>(sample.options.frameRate);
    } else if (a == "--gop") {
      sample.gop = std::atoi(next("--gop"));
    } else if (a == "--channel") {
      sample.options.channel = static_cast<uint8_t>(std::atoi(next("--channel")));
    } else if (a == "--password") {
      sample.options.password = folderSpec.password = next("--password");
    } else if (a == "--block-key") {
      sample.options.passwordBlockKey = folderSpec.passwordBlockKey = next("--block-key");
    } else if (a == "--no-audio") {
      sample.audio = false;
    } else if (a == "--no-side-data") {
      sample.sideData = false;
    } else if (a == "--no-ext") {
      sample.options.extInfo = false;
    } else if (a == "--unclosed") {
      sample.options.leaveUnclosed = true;
    } else if (a == "--truncate") {
      sample.options.truncateTo = std::strtoull(next("--truncate"), nullptr, 10);
    } else if (a == "--repeat") {
      repeat = std::atoi(next("--repeat"));
    } else if (a == "--start") {
      sample.startTime = folderSpec.startTime = std::atoll(next("--start")) * 1000000;
    } else if (a == "--folder") {
      folder = next("--folder");
    } else if (a == "--files") {
      folderSpec.files = std::atoi(next("--files"));
    } else if (a == "--channels") {
      folderSpec.channels = std::atoi(next("--channels"));
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "lunoq-datgen: unknown option %s\n", a.c_str());
      return Usage();
    } else {
      out = a;
    }
  }
  if (sample.options.password.size() > 16 || sample.options.passwordBlockKey.size() != 16) {
    std::fprintf(stderr, "lunoq-datgen: a password has at most 16 characters, the block key exactly 16\n");
    return 2;
  }
  std::string error;
  if (!folder.empty()) {
    if (folderSpec.files < 1 || folderSpec.channels < 1 || folderSpec.seconds < 1 || folderSpec.frameRate < 1)
      return Usage();
    if (!WriteRecorderFolder(folder, folderSpec, &error)) {
      std::fprintf(stderr, "lunoq-datgen: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (out.empty() || sample.seconds < 1 || sample.options.frameRate < 1 || sample.gop < 1) return Usage();
  std::vector<EncodedFrame> frames;
  if (repeat > 0) {
    if (!EncodeH264Frames(static_cast<int>(sample.options.width), static_cast<int>(sample.options.height),
                          static_cast<int>(sample.options.frameRate), sample.gop, repeat, &frames, &error)) {
      std::fprintf(stderr, "lunoq-datgen: %s\n", error.c_str());
      return 1;
    }
    sample.frames = &frames;
  }
  if (!WriteSampleRecording(out, sample, &error)) {
    std::fprintf(stderr, "lunoq-datgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
