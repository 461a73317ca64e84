// Decode throughput of the engine's video decoders (H.264, H.265, MPEG-4 at
// 720p and 1080p, testsrc2 content) against libavcodec driven as
// `ffmpeg -threads 1 -i STREAM -f null -` drives it: the same packets, one
// thread, every picture received and let go. Both loops run in this process
// on packets already in memory, so neither carries a process start, probing
// or output; they alternate in pairs (yardstick, then ours) so that a loaded
// machine slows both alike. Each pair gives a wall and a CPU (thread time)
// ratio, yardstick / ours: 1.0 is as fast, above is faster. With display 1
// our decoder draws each picture through a channel's CDraw (the SDL displayer
// on SDL's dummy driver, no window), so the hand-over to the display counts
// too; with 0 it has no display. Printed: each
// pair, then the minimum and median of both ratios; the counters carry the
// medians and our pictures a second.
//
//   bench_playcore [--benchmark_filter=...]   LUNOQ_BENCH_PAIRS=N (default 5)
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "playcore/codecs/VideoDecoders.h"
#include "playcore/output/Bridges.h"
#include "support/PairedRuns.h"

namespace {

struct Stream {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<bool> keys;
  int codecId = 0;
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

constexpr int kFrames = 250;

int Pairs() {
  const char* n = std::getenv("LUNOQ_BENCH_PAIRS");
  return n && std::atoi(n) >= 3 ? std::atoi(n) : 5;
}

Stream& GetStream(int spec, int height) {
  static std::map<std::pair<int, int>, Stream> streams;
  auto it = streams.find({spec, height});
  if (it != streams.end()) return it->second;
  Stream& stream = streams[{spec, height}];
  const int width = height * 16 / 9;
  const std::string path =
      "/tmp/lunoq-bench-playcore-" + std::to_string(spec) + "-" + std::to_string(height) + "." + kSpecs[spec].format;
  const std::string make = "ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                           std::to_string(height) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                           " -pix_fmt yuv420p " + kSpecs[spec].encoder + " -f " + kSpecs[spec].format + " " + path;
  if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) return stream;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0)
      stream.codecId = format->streams[0]->codecpar->codec_id;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      stream.packets.emplace_back(packet->data, packet->data + packet->size);
      stream.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  std::remove(path.c_str());
  return stream;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
  int64_t pictures = 0;
};

// libavcodec as the ffmpeg tool runs it: each packet from the demuxer's own
// padded buffer, the pictures received and unreferenced. The packets are
// put into padded buffers before the clock starts, as the demuxer hands them.
Timing Yardstick(const Stream& stream) {
  Timing t;
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(stream.codecId));
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context) return t;
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return t;
  }
  std::vector<AVPacket*> packets;
  for (const auto& p : stream.packets) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, static_cast<int>(p.size()));
    std::copy(p.begin(), p.end(), packet->data);
    packets.push_back(packet);
  }
  AVFrame* frame = av_frame_alloc();
  const double cpu0 = ThreadCpuSeconds();
  t.wall = lunoq::bench::SecondsOf([&] {
    for (AVPacket* packet : packets) {
      if (avcodec_send_packet(context, packet) < 0) continue;
      while (avcodec_receive_frame(context, frame) == 0) {
        ++t.pictures;
        av_frame_unref(frame);
      }
    }
  });
  t.cpu = ThreadCpuSeconds() - cpu0;
  av_frame_free(&frame);
  for (AVPacket*& packet : packets) av_packet_free(&packet);
  avcodec_free_context(&context);
  return t;
}

// The engine's decoder on the caller's frames, as a channel hands them on.
Timing Ours(const Stream& stream, int kind, bool display) {
  Timing t;
  std::unique_ptr<CVDEC> decoder(CreateVideoDecoder(kind));
  if (!decoder->Open(0)) return t;
  std::unique_ptr<CDraw> draw;
  if (display) {
    draw = std::make_unique<CDraw>();
    if (!draw->Handle()) return t;
    decoder->SetDisplay(draw.get());
  }
  const double cpu0 = ThreadCpuSeconds();
  t.wall = lunoq::bench::SecondsOf([&] {
    for (size_t i = 0; i < stream.packets.size(); ++i)
      t.pictures +=
          decoder->DecodeFrame(stream.keys[i] ? 0 : 1, stream.packets[i].data(),
                               static_cast<int>(stream.packets[i].size()), static_cast<uint32_t>(i), 0, nullptr);
  });
  t.cpu = ThreadCpuSeconds() - cpu0;
  decoder.reset();
  return t;
}

void BM_Decode(benchmark::State& state) {
  const int spec = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool display = state.range(2) != 0;
  const Stream& stream = GetStream(spec, height);
  if (stream.packets.empty() || stream.codecId == 0) {
    state.SkipWithError("stream not made");
    return;
  }
  std::vector<double> wall, cpu, fps;
  for (auto _ : state) {
    Ours(stream, kSpecs[spec].kind, display);  // warms the caches and the allocator
    for (int pair = 0; pair < Pairs(); ++pair) {
      const Timing base = Yardstick(stream);
      const Timing ours = Ours(stream, kSpecs[spec].kind, display);
      if (base.wall <= 0 || ours.wall <= 0 || ours.pictures == 0) {
        state.SkipWithError("decoding failed");
        return;
      }
      wall.push_back(base.wall / ours.wall);
      cpu.push_back(base.cpu / ours.cpu);
      fps.push_back(static_cast<double>(ours.pictures) / ours.wall);
      std::fprintf(
          stderr,
          "%s %dp display %d pair %d: libavcodec %.3f s (cpu %.3f), ours %.3f s (cpu %.3f), %lld/%lld pictures\n",
          kSpecs[spec].format, height, display ? 1 : 0, pair + 1, base.wall, base.cpu, ours.wall, ours.cpu,
          static_cast<long long>(ours.pictures), static_cast<long long>(base.pictures));
    }
    state.SetIterationTime(lunoq::bench::MedianOf(fps) > 0 ? kFrames / lunoq::bench::MedianOf(fps) : 0);
  }
  std::fprintf(
      stderr,
      "%s %dp display %d, %zu alternated pairs, speed libavcodec-time/ours: wall min %.3f median %.3f; cpu min %.3f "
      "median %.3f (goal >= 0.98)\n",
      kSpecs[spec].format, height, display ? 1 : 0, wall.size(), lunoq::bench::MinOf(wall),
      lunoq::bench::MedianOf(wall), lunoq::bench::MinOf(cpu), lunoq::bench::MedianOf(cpu));
  state.counters["fps"] = lunoq::bench::MedianOf(fps);
  state.counters["wall_ratio"] = lunoq::bench::MedianOf(wall);
  state.counters["cpu_ratio"] = lunoq::bench::MedianOf(cpu);
}

BENCHMARK(BM_Decode)
    ->ArgNames({"codec", "height", "display"})
    ->ArgsProduct({{0, 1, 2}, {720, 1080}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The displayers find no window system.
const bool g_dummyVideo = [] {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
