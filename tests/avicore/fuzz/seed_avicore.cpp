// Writes the seed corpus of fuzz_avicore into the folder given as the one
// argument: files of our own writer (closed, unfinished, several tracks,
// damaged) and, when the ffmpeg tool is there, small files that ffmpeg makes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "avicore/avicore.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Video frames that look like H.264 access units, audio blocks, side data.
void WriteOurs(const std::string& path, int frames, int tracks, bool close, double fps = 25.0) {
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  if (!h) return;
  AW_Set_Video(h, 64, 48, fps, "H264");
  for (int t = 0; t < tracks; ++t) AW_Set_Audio(h, 1, 8000, t == 1 ? 16 : 8, t == 1 ? 1 : 6, 64);
  const int64_t t0 = 1700000000000000;
  for (int i = 0; i < frames; ++i) {
    bool key = i % 10 == 0;
    std::string v(40 + (i * 37) % 300, static_cast<char>(i));
    v[0] = v[1] = v[2] = 0;
    v[3] = 1;
    v[4] = key ? 0x65 : 0x41;
    int64_t t = t0 + i * 40000;
    AW_WriteFrame(h, v.data(), static_cast<int>(v.size()), 0, key, t, t);
    for (int k = 0; k < tracks; ++k) {
      std::string a(21 + k, static_cast<char>(0xD5 + i));
      AW_WriteFrame(h, a.data(), static_cast<int>(a.size()), 1, k, t, t);
    }
    if (i % 7 == 3) {
      std::string side(16, static_cast<char>(i));
      AW_WriteFrame(h, side.data(), static_cast<int>(side.size()), 2, 0, t, t);
    }
  }
  if (close) {
    AW_CloseFile(h);
    return;
  }
  // An unfinished file: what is on disk while the writer is still open.
  std::string snapshot = ReadAll(path);
  AW_CloseFile(h);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << snapshot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  WriteOurs(dir + "seed-video.avi", 30, 0, true);
  WriteOurs(dir + "seed-one-track.avi", 40, 1, true);
  WriteOurs(dir + "seed-three-tracks.avi", 20, 3, true, 29.97);
  WriteOurs(dir + "seed-unfinished.avi", 2000, 1, false);
  // The unfinished one is large because the write cache must have reached the
  // file; keep its first 40 KB as the seed.
  std::string big = ReadAll(dir + "seed-unfinished.avi");
  std::ofstream(dir + "seed-unfinished.avi", std::ios::binary | std::ios::trunc) << big.substr(0, 40000);
  std::string closed = ReadAll(dir + "seed-one-track.avi");
  if (closed.size() > 3000) {
    std::string cut = closed.substr(0, closed.size() - 100);  // index cut short
    std::ofstream(dir + "seed-index-cut.avi", std::ios::binary) << cut;
  }
  if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
    const char* combos[][2] = {{"libx264", "pcm_alaw"}, {"mpeg4", "pcm_s16le"}, {"mpeg4", "libmp3lame"}};
    for (auto& c : combos) {
      std::string out = dir + "seed-ffmpeg-" + c[0] + "-" + c[1] + ".avi";
      std::string cmd = std::string("ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=size=64x48:rate=25 ") +
                        "-f lavfi -i sine=sample_rate=22050 -t 1 -c:v " + c[0] + " -g 10 -bf 0 -c:a " + c[1] +
                        " -ac 1 '" + out + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) unlink(out.c_str());
    }
  }
  return 0;
}
