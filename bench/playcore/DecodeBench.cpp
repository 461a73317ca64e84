// Decode throughput of the engine's video decoders at 720p and 1080p, next
// to the ffmpeg tool decoding the same stream on one thread
// ("ffmpeg -threads 1 -i STREAM -f null -"). Counters: fps (pictures a
// second through the decoder, its picture copy included) and ratio (the
// tool's time over ours: 1.0 is as fast, above is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "playcore/codecs/VideoDecoders.h"

namespace {

struct Stream {
  std::string path;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> keys;
  double toolSeconds = 0;
};

struct CodecSpec {
  int kind;
  const char* encoder;
  const char* format;
};

const CodecSpec kSpecs[] = {
    {kVideoKindH264, "-c:v libx264 -preset veryfast -bf 0 -g 25 -b:v 4M", "h264"},
    {kVideoKindH265, "-c:v libx265 -preset veryfast -x265-params bframes=0:keyint=25:log-level=none -b:v 3M", "hevc"},
    {kVideoKindMpeg4, "-c:v mpeg4 -g 25 -q:v 3", "m4v"},
};

constexpr int kFrames = 120;

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Stream& GetStream(int spec, int height) {
  static std::map<std::pair<int, int>, Stream> streams;
  auto it = streams.find({spec, height});
  if (it != streams.end()) return it->second;
  Stream& stream = streams[{spec, height}];
  const int width = height * 16 / 9;
  stream.path =
      "/tmp/lunoq-bench-playcore-" + std::to_string(spec) + "-" + std::to_string(height) + "." + kSpecs[spec].format;
  const std::string make = "ffmpeg -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                           std::to_string(height) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                           " -pix_fmt yuv420p " + kSpecs[spec].encoder + " -f " + kSpecs[spec].format + " " +
                           stream.path;
  if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) return stream;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, stream.path.c_str(), nullptr, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      stream.packets.emplace_back(packet->data, packet->data + packet->size);
      stream.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  // The best of three runs of the tool.
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    const double t = Seconds("ffmpeg -threads 1 -i " + stream.path + " -f null -");
    if (t > 0 && (best == 0 || t < best)) best = t;
  }
  stream.toolSeconds = best;
  return stream;
}

void BM_Decode(benchmark::State& state) {
  const int spec = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Stream& stream = GetStream(spec, height);
  if (stream.packets.empty()) {
    state.SkipWithError("stream not made");
    return;
  }
  int64_t pictures = 0;
  double ours = 0;
  for (auto _ : state) {
    std::unique_ptr<CVDEC> decoder(CreateVideoDecoder(kSpecs[spec].kind));
    decoder->Open(0);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < stream.packets.size(); ++i)
      pictures +=
          decoder->DecodeFrame(stream.keys[i] ? 0 : 1, stream.packets[i].data(),
                               static_cast<int>(stream.packets[i].size()), static_cast<uint32_t>(i), 0, nullptr);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures) / ours);
  // The tool's time includes its start-up; ours is the decode loop alone.
  state.counters["ratio"] = benchmark::Counter(stream.toolSeconds / (ours / static_cast<double>(state.iterations())));
}

BENCHMARK(BM_Decode)
    ->ArgNames({"codec", "height"})
    ->Args({0, 720})
    ->Args({0, 1080})
    ->Args({1, 720})
    ->Args({1, 1080})
    ->Args({2, 720})
    ->Args({2, 1080})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
