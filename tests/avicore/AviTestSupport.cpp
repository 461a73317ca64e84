/*
 * Turns generated test pictures into H.264 packets with key flags, and bytes into printable MD5
 * digests. EncodeVideo leaves libavutil's process-wide log level at errors only.
 */
#include "AviTestSupport.h"

#include <cstring>

#include "tools/DatWriter.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

namespace avitest {

std::vector<Packet> EncodeVideo(const char* encoder, int width, int height, int fps, int count, int gop) {
  std::vector<Packet> out;
  if (std::strcmp(encoder, "libx264") != 0) return out;
  av_log_set_level(AV_LOG_ERROR);
  std::vector<lunoq::datgen::EncodedFrame> frames;
  std::string error;
  // A failed encode gives the same empty result as an unknown encoder; the error text is dropped.
  if (!lunoq::datgen::EncodeH264Frames(width, height, fps, gop, count, &frames, &error)) return out;
  for (lunoq::datgen::EncodedFrame& f : frames) out.push_back(Packet{std::string(f.data.begin(), f.data.end()), f.key});
  return out;
}

std::string Md5Hex(const std::string& data) {
  uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : digest) {
    // High half first, so 0x0A gives "0a".
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

}  // namespace avitest
