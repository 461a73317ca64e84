// Hand-made GIF files for the tests: a global colour table, frames with or
// without a graphic control extension, each frame's pixels LZW-coded with
// literal codes only (a clear code every 100 pixels keeps the code width).
#pragma once

#include <QByteArray>
#include <QRgb>

#include <cstdint>
#include <vector>

namespace gif_fixture {

struct FrameSpec {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<uint8_t> pixels;  // colour indexes, row by row
  bool control = true;          // with a graphic control extension
  int delay = 10;               // hundredths of a second
  int disposal = 0;
  int transparent = -1;  // transparent colour index, -1 none
};

inline void Put16(QByteArray& d, int v) {
  d += char(v & 0xFF);
  d += char((v >> 8) & 0xFF);
}

inline QByteArray Lzw(const std::vector<uint8_t>& pixels) {
  constexpr int kMin = 7, kClear = 1 << kMin, kEnd = kClear + 1, kWidth = kMin + 1;
  QByteArray bytes;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    bits += kWidth;
    while (bits >= 8) {
      bytes += char(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 100 == 0) put(kClear);
    put(pixels[i]);
  }
  put(kEnd);
  if (bits > 0) bytes += char(acc & 0xFF);
  QByteArray out;
  out += char(kMin);
  for (qsizetype at = 0; at < bytes.size(); at += 255) {
    const QByteArray piece = bytes.mid(at, 255);
    out += char(piece.size());
    out += piece;
  }
  out += char(0);
  return out;
}

inline QByteArray Frame(const FrameSpec& f) {
  QByteArray d;
  if (f.control) {
    d += QByteArray::fromHex("21f904");
    d += char((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0));
    Put16(d, f.delay);
    d += char(f.transparent >= 0 ? f.transparent : 0);
    d += char(0);
  }
  d += char(0x2C);
  Put16(d, f.left);
  Put16(d, f.top);
  Put16(d, f.width);
  Put16(d, f.height);
  d += char(0);
  d += Lzw(f.pixels);
  return d;
}

// A GIF89a of the screen size with a global table of the colours (padded to
// a power of two, at most 128) and the frames, ended by the trailer.
inline QByteArray Make(int width, int height, std::vector<QRgb> colours, const std::vector<FrameSpec>& frames,
                       int background = 0) {
  int k = 0;
  while ((2 << k) < int(colours.size())) ++k;
  colours.resize(2 << k, 0);
  QByteArray d("GIF89a", 6);
  Put16(d, width);
  Put16(d, height);
  d += char(0x80 | k);
  d += char(background);
  d += char(0);
  for (QRgb c : colours) {
    d += char(qRed(c));
    d += char(qGreen(c));
    d += char(qBlue(c));
  }
  for (const FrameSpec& f : frames) d += Frame(f);
  d += char(0x3B);
  return d;
}

// A frame of one colour index over its whole rectangle.
inline FrameSpec Solid(int left, int top, int width, int height, uint8_t index) {
  FrameSpec f;
  f.left = left, f.top = top, f.width = width, f.height = height;
  f.pixels.assign(size_t(width) * height, index);
  return f;
}

}  // namespace gif_fixture
