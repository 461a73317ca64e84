// Writes seeds for the MP4 and FLV plug-in fuzz targets with ffmpeg: short,
// small recordings of its test pattern in the codecs the readers take.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed CORPUS_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::string src = "-f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 ";
  const std::string tone = "-f lavfi -i sine=duration=0.5:sample_rate=8000 ";
  const char* made[][2] = {
#ifdef LUNOQ_SEED_FLV
      {"seed-h264.flv", "-c:v libx264 -g 3 -c:a aac"},
      {"seed-mp3.flv", "-c:v libx264 -g 3 -c:a libmp3lame -ar 22050"},  // FLV takes MP3 at 44.1/22.05/11.025 kHz
#else
      {"seed-h264.mp4", "-c:v libx264 -g 3 -c:a aac"},
      {"seed-h265.mp4", "-c:v libx265 -x265-params log-level=none:keyint=3"},
      {"seed-mpeg4.mp4", "-c:v mpeg4 -g 3"},
      {"seed-picture.mp4", "-c:v mjpeg -frames:v 1 -f mp4"},
#endif
  };
  int failed = 0;
  for (const auto& m : made) {
    const std::string command =
        "ffmpeg -v error -y " + src + tone + "-pix_fmt yuv420p " + m[1] + " '" + dir + m[0] + "' >/dev/null 2>&1";
    failed += std::system(command.c_str()) != 0;
  }
  return failed ? 1 : 0;
}
