// Reading every frame of a large AUDS file and of a large GREC file through
// recplug_auds.so and recplug_ttx.so (AVFILE_FEOpenFile, AVFILE_FEReadFrame
// to the end), measured side by side in one run against `cat FILE` (spawned
// directly, output to /dev/null) on the same file and against ffmpeg
// demuxing the same pictures and sound blocks from a Matroska file
// (`ffmpeg -i MKV -map 0 -c copy -f null -`: a container demuxer, as the
// plug-ins are); page cache warm. The figures are speed ratios of each
// alternated round (cat, plug-in, ffmpeg): plug-in / cat (the goal is at
// least 0.9) and plug-in / ffmpeg, minimum and median.
//
// The files (LUNOQ_BENCH_CONTAINER_MB MiB each, default 500) are written by
// our writers into LUNOQ_BENCH_DIR (default: the current folder) and
// deleted at the end.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recplug_common/AVFileExport.h"
#include "support/PairedRuns.h"
#include "tools/ContainerWriters.h"

using namespace lunoq::datgen;

namespace {

constexpr int kRounds = 5;
constexpr int64_t kStart = 1682935200LL * 1000000;

struct Plugin {
  void* module = nullptr;
  AVFILE_FEOpenFile_Fn open = nullptr;
  AVFILE_FEReadFrame_Fn read = nullptr;
  AVFILE_FECloseFile_Fn close = nullptr;
  bool Load(const std::string& name) {
    module = dlopen((std::string(LUNOQ_PROGRAM_FOLDER) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    open = reinterpret_cast<AVFILE_FEOpenFile_Fn>(dlsym(module, "AVFILE_FEOpenFile"));
    read = reinterpret_cast<AVFILE_FEReadFrame_Fn>(dlsym(module, "AVFILE_FEReadFrame"));
    close = reinterpret_cast<AVFILE_FECloseFile_Fn>(dlsym(module, "AVFILE_FECloseFile"));
    return open && read && close;
  }
};

double Seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeCommand(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(t0);
}

double TimePlugin(const Plugin& p, const std::string& path, uint64_t* frames, uint64_t* bytes) {
  const auto t0 = std::chrono::steady_clock::now();
  AVFILEHANDLE h = nullptr;
  if (p.open(path.c_str(), 0, nullptr, 0, 0, &h) != 0) return -1;
  AVFILEFrame_S frame{}, side{};
  *frames = *bytes = 0;
  while (p.read(h, &frame, &side) == 0) {
    ++*frames;
    *bytes += static_cast<uint64_t>(frame.nLength);
  }
  p.close(h);
  return Seconds(t0);
}

using lunoq::bench::MedianOf;
using lunoq::bench::MinOf;

}  // namespace

int main() {
  const char* dir = std::getenv("LUNOQ_BENCH_DIR");
  const char* mb = std::getenv("LUNOQ_BENCH_CONTAINER_MB");
  const std::string base = std::string(dir && *dir ? dir : ".") + "/";
  const uint64_t target = (mb && *mb ? std::strtoull(mb, nullptr, 10) : 500) * 1048576;
  const std::string tag = std::to_string(getpid());
  const std::string auds = base + "CAM-A1-100000-230501-ABCy0Z.h264";
  const std::string grec = base + "GRECDEV0-230501-100000-000000-0050100.grec";
  const std::string raw = base + "bench-" + tag + "-raw.h264";
  const std::string sound = base + "bench-" + tag + "-raw.alaw";
  const std::string mkv = base + "bench-" + tag + ".mkv";

  std::vector<EncodedFrame> frames;
  std::string error;
  if (!EncodeH264Frames(1280, 720, 25, 25, 50, &frames, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The same payloads in all three files, repeated to the size asked for.
  std::vector<EncodedFrame> stream;
  {
    CAudsWriter a;
    CGrecWriter g;
    AudsHeaderSpec header;
    header.start = lunoq::MicrosToUtc(kStart);
    if (!a.Open(auds, header) || !g.Open(grec, GrecSpec{})) return 1;
    const std::vector<uint8_t> audio(320, 0x55);
    AudsExtension ext;
    ext.fix = true;
    for (int64_t i = 0; a.Offset() < target; ++i) {
      const EncodedFrame& f = frames[static_cast<size_t>(i) % frames.size()];
      const int64_t t = kStart + i * 40000;
      if (!a.WriteVideo(f.data.data(), f.data.size(), t, f.key, ext) || !a.WriteAudio(audio.data(), audio.size()) ||
          !g.WriteVideo(f.data.data(), f.data.size(), t, f.key) || !g.WriteAudio(audio.data(), audio.size(), t)) {
        return 1;
      }
      stream.push_back(f);
    }
    if (!a.Close(true) || !g.Close(true) || !WriteRawH264(raw, stream)) return 1;
    // The 320-byte blocks are 40 ms of 8 kHz G.711, one after every picture.
    FILE* out = std::fopen(sound.c_str(), "wb");
    if (!out) return 1;
    for (size_t i = 0; i < stream.size(); ++i) std::fwrite(audio.data(), 1, audio.size(), out);
    if (std::fclose(out) != 0) return 1;
  }
  if (TimeCommand("ffmpeg -nostdin -v error -y -framerate 25 -f h264 -i '" + raw + "' -f alaw -ar 8000 -ac 1 -i '" +
                  sound + "' -map 0 -map 1 -c copy '" + mkv + "'") < 0) {
    std::fprintf(stderr, "ffmpeg did not write %s\n", mkv.c_str());
    return 1;
  }
  std::remove(raw.c_str());
  std::remove(sound.c_str());
  Plugin audsPlugin, grecPlugin;
  if (!audsPlugin.Load("recplug_auds.so") || !grecPlugin.Load("recplug_ttx.so")) {
    std::fprintf(stderr, "plug-ins not found in %s\n", LUNOQ_PROGRAM_FOLDER);
    return 1;
  }
  const std::string ffmpeg = "ffmpeg -nostdin -v error -i '" + mkv + "' -map 0 -c copy -f null - 2>/dev/null";
  struct Case {
    const char* name;
    const Plugin* plugin;
    std::string path;
  } cases[] = {{"AUDS", &audsPlugin, auds}, {"GREC", &grecPlugin, grec}};
  for (const Case& c : cases) {
    lunoq::bench::Cat(c.path);  // the page cache warm
    lunoq::bench::Cat(mkv);
    uint64_t count = 0, bytes = 0;
    std::vector<double> cat, plugin, copy, vsCat, vsFfmpeg;
    for (int round = 0; round < kRounds; ++round) {
      cat.push_back(lunoq::bench::SecondsOf([&] { lunoq::bench::Cat(c.path); }));
      plugin.push_back(TimePlugin(*c.plugin, c.path, &count, &bytes));
      copy.push_back(TimeCommand(ffmpeg));
      if (plugin.back() <= 0 || copy.back() <= 0) return 1;
      vsCat.push_back(cat.back() / plugin.back());
      vsFfmpeg.push_back(copy.back() / plugin.back());
    }
    std::printf(
        "%s: %.0f MiB, %llu frames (%.0f MiB of payloads), %d alternated rounds: cat median %.3f s, plug-in median "
        "%.3f s, ffmpeg demuxing the Matroska file median %.3f s; speed plug-in/cat min %.2f median %.2f, "
        "plug-in/ffmpeg min %.2f median %.2f\n",
        c.name, static_cast<double>(target) / 1048576, static_cast<unsigned long long>(count),
        static_cast<double>(bytes) / 1048576, kRounds, MedianOf(cat), MedianOf(plugin), MedianOf(copy), MinOf(vsCat),
        MedianOf(vsCat), MinOf(vsFfmpeg), MedianOf(vsFfmpeg));
  }
  std::remove(auds.c_str());
  std::remove(grec.c_str());
  std::remove(mkv.c_str());
  return 0;
}
