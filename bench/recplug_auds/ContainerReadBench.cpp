// Reading every frame of a large AUDS file and of a large GREC file through
// recplug_auds.so and recplug_ttx.so (AVFILE_FEOpenFile, AVFILE_FEReadFrame
// to the end), measured side by side in one run against `cat FILE >
// /dev/null` on the same file and against `ffmpeg -f h264 -i RAW -c copy -f
// null -` on the same payloads written as a raw stream; page cache warm.
// The figures are speed ratios: plug-in / cat (the goal is at least 0.8) and
// plug-in / ffmpeg, the median of alternating rounds.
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
  }
  Plugin audsPlugin, grecPlugin;
  if (!audsPlugin.Load("recplug_auds.so") || !grecPlugin.Load("recplug_ttx.so")) {
    std::fprintf(stderr, "plug-ins not found in %s\n", LUNOQ_PROGRAM_FOLDER);
    return 1;
  }
  const std::string ffmpeg = "ffmpeg -v error -f h264 -i '" + raw + "' -c copy -f null - 2>/dev/null";
  struct Case {
    const char* name;
    const Plugin* plugin;
    std::string path;
  } cases[] = {{"AUDS", &audsPlugin, auds}, {"GREC", &grecPlugin, grec}};
  for (const Case& c : cases) {
    TimeCommand("cat '" + c.path + "' > /dev/null");  // the page cache warm
    uint64_t count = 0, bytes = 0;
    std::vector<double> cat, plugin, copy;
    for (int round = 0; round < kRounds; ++round) {
      cat.push_back(TimeCommand("cat '" + c.path + "' > /dev/null"));
      plugin.push_back(TimePlugin(*c.plugin, c.path, &count, &bytes));
      copy.push_back(TimeCommand(ffmpeg));
    }
    const double tCat = Median(cat), tPlugin = Median(plugin), tCopy = Median(copy);
    std::printf(
        "%s: %.0f MiB, %llu frames (%.0f MiB of payloads): cat %.3f s, plug-in %.3f s, ffmpeg copy %.3f s; "
        "speed plug-in/cat %.2f, plug-in/ffmpeg %.2f\n",
        c.name, static_cast<double>(target) / 1048576, static_cast<unsigned long long>(count),
        static_cast<double>(bytes) / 1048576, tCat, tPlugin, tCopy, tCat / tPlugin, tCopy / tPlugin);
  }
  std::remove(auds.c_str());
  std::remove(grec.c_str());
  std::remove(raw.c_str());
  return 0;
}
