// Helpers of the AVI library's tests: outside tools, encoded frames, file bytes.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avicore/avicore.h"
#include "support/TempDir.h"

namespace avitest {

// Runs a shell command; its standard output and error go to the strings.
inline int Run(const std::string& command, std::string* out = nullptr, std::string* err = nullptr) {
  lunoq::test::TempDir dir;
  std::string o = dir / "out.txt", e = dir / "err.txt";
  int status = std::system((command + " >" + o + " 2>" + e + " </dev/null").c_str());
  if (out) *out = lunoq::test::ReadFileBytes(o);
  if (err) *err = lunoq::test::ReadFileBytes(e);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline bool HaveTool(const char* name) { return Run(std::string("command -v ") + name) == 0; }

// Shell-quoted text.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(sep, start);
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

inline uint32_t U32(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}
inline uint16_t U16(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) | (static_cast<unsigned char>(b[off + 1]) << 8));
}
inline int64_t I64(const std::string& b, size_t off) {
  return static_cast<int64_t>(static_cast<uint64_t>(U32(b, off)) | (static_cast<uint64_t>(U32(b, off + 4)) << 32));
}
inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
inline std::string Le16(uint32_t v) { return Le32(v).substr(0, 2); }

// A chunk: code, length, data and the pad byte.
inline std::string Chunk(const std::string& code, const std::string& data) {
  std::string c = code + Le32(static_cast<uint32_t>(data.size())) + data;
  if (data.size() & 1) c += '\0';
  return c;
}
inline std::string List(const std::string& type, const std::string& contents) {
  return "LIST" + Le32(static_cast<uint32_t>(contents.size() + 4)) + type + contents;
}

// One encoded or made-up frame.
struct Packet {
  std::string data;
  bool key = false;
};

// Encodes count frames of a moving test picture with a libavcodec encoder
// (our .dat writer's libx264 encoder); empty for another encoder or when it is missing.
std::vector<Packet> EncodeVideo(const char* encoder, int width, int height, int fps, int count, int gop);

// MD5 of the bytes as 32 lower-case hex digits.
std::string Md5Hex(const std::string& data);

// A frame read back by the reader.
struct ReadFrame {
  int type = -1;
  int key = -1;
  int64_t time = 0;
  int64_t second = 0;
  std::string data;
  int64_t pos = 0;
};

// Reads every frame of an open reader (stops at the first negative result).
inline std::vector<ReadFrame> ReadAll(AVIHandle_S* h, int* last = nullptr, size_t cap = 1000000) {
  std::vector<ReadFrame> frames;
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int r = 0;
  while (frames.size() < cap) {
    ReadFrame f;
    r = AR_ReadFrame(h, buffer.data(), &f.type, &f.key, &f.time, &f.second);
    if (r < 0) break;
    if (r == 0) continue;
    f.data.assign(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(r));
    f.pos = AR_GetLastPos(h);
    frames.push_back(std::move(f));
  }
  if (last) *last = r;
  return frames;
}

}  // namespace avitest
