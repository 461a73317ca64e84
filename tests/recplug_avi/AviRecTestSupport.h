// Shared pieces of the recording-library and plug-in tests: encoded frames
// made once, reading a whole recording back, and the outside judges.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "recplug_avi/AviRecFile.h"
#include "support/CommandOutput.h"
#include "tools/AviFixtureWriter.h"

namespace avirectest {

// Encodes one set of H.264 frames on first use and lends it to each fixture, so a test program
// runs the encoder once. Options() keeps a pointer to that static vector rather than a copy. A
// recording made from it can be read back through AviFileReadChunk, or given to ffprobe and
// ffmpeg, whose text output is parsed here line by line. Md5 writes lower-case hex like ffmpeg's,
// so its digests compare directly with those of FrameMd5. Ask HaveFfmpeg first: without the tools
// Probe and FrameMd5 come back empty.
inline const std::vector<lunoq::datgen::EncodedFrame>& SharedFrames() {
  static std::vector<lunoq::datgen::EncodedFrame> frames = [] {
    std::vector<lunoq::datgen::EncodedFrame> f;
    std::string error;
    lunoq::datgen::EncodeH264Frames(176, 144, 25, 25, 50, &f, &error);
    return f;
  }();
  return frames;
}

inline lunoq::avigen::AviFixtureOptions Options() {
  lunoq::avigen::AviFixtureOptions o;
  o.encoded = &SharedFrames();
  return o;
}

struct ReadBack {
  int type;
  int key;
  int64_t time;
  int64_t extra;
  std::vector<uint8_t> data;
};

// Every chunk AviFileReadChunk hands out, up to the end.
inline std::vector<ReadBack> ReadChunks(AviFileContext* c) {
  std::vector<ReadBack> out;
  std::vector<unsigned char> buffer(1 << 20);
  // The bound ends the loop even if the reader never returns a negative value; empty chunks use up
  // rounds too.
  for (int guard = 0; guard < 1000000; ++guard) {
    int type = -1, key = 0;
    int64_t time = 0, extra = 0;
    const int n = AviFileReadChunk(c, buffer.data(), static_cast<int>(buffer.size()), &type, &key, &time, &extra);
    // Any negative result ends the reading, so a caller learns of an early stop only from what is
    // missing in the list.
    if (n < 0) break;
    if (n == 0) continue;
    out.push_back({type, key, time, extra, {buffer.begin(), buffer.begin() + n}});
  }
  return out;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

inline bool HaveFfmpeg() {
  return lunoq::test::CommandOutput("command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null && echo yes") ==
         "yes\n";
}

// "key=value" lines of ffprobe's flat output for the file's streams.
inline std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> values;
  const std::string out =
      lunoq::test::CommandOutput("ffprobe -v error -show_streams -of flat " + Quote(path) + " 2>/dev/null");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string v = line.substr(eq + 1);
      // Text values come quoted and numbers bare: "h264" with its quotes becomes h264, while 176
      // stays as it is.
      if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
      values[line.substr(0, eq)] = v;
    }
    at = end + 1;
  }
  return values;
}

inline std::string Md5(const std::vector<uint8_t>& data) {
  unsigned char digest[16];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
  // 32 digits and the terminator; each snprintf writes two digits and a zero that the next round
  // overwrites.
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// The md5 of every packet of one stream, as ffmpeg copies them.
inline std::vector<std::string> FrameMd5(const std::string& path, int stream) {
  std::vector<std::string> out;
  // Copying hashes the packets as stored, not decoded pictures, and mapping all streams keeps
  // their numbers for the filter below.
  const std::string text = lunoq::test::CommandOutput("ffmpeg -nostdin -v error -xerror -i " + Quote(path) +
                                                      " -map 0 -c copy -f framemd5 - 2>/dev/null");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // atoi stops at the first comma, so it yields the stream number that starts the line.
    if (std::atoi(line.c_str()) != stream) continue;
    const size_t comma = line.rfind(',');
    std::string hash = line.substr(comma + 1);
    while (!hash.empty() && hash.front() == ' ') hash.erase(0, 1);
    out.push_back(hash);
  }
  return out;
}

}  // namespace avirectest
