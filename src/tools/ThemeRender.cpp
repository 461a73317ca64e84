// Renders one SVG picture of the theme's sources at its own size into the
// picture file the skin loads: lunoq_theme_render in.svg out.{png,jpg,gif}.
// A JPEG gets the picture over white; a PNG keeps its transparency. A GIF
// is the animated spinner of the loading box: 12 frames, the picture turned
// 30 degrees a frame over the box's dark ground, 80 ms each, looping (Qt writes no
// GIF, so the few lines of the format are here).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kGifFrames = 12;
constexpr int kGifDelay = 8;                       // hundredths of a second
constexpr QRgb kGifBackground = qRgb(28, 32, 39);  // the loading box's ground

// 16 colours from the background to the picture's blue.
std::vector<QRgb> GifPalette() {
  std::vector<QRgb> palette;
  for (int i = 0; i < 16; ++i) {
    const auto mix = [i](int a, int b) { return a + (b - a) * i / 15; };
    palette.push_back(qRgb(mix(28, 74), mix(32, 144), mix(39, 226)));
  }
  return palette;
}

uint8_t NearestIndex(QRgb colour, const std::vector<QRgb>& palette) {
  int best = 0, bestDistance = 1 << 30;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int r = qRed(colour) - qRed(palette[i]), g = qGreen(colour) - qGreen(palette[i]),
              b = qBlue(colour) - qBlue(palette[i]);
    const int d = r * r + g * g + b * b;
    if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
  }
  return static_cast<uint8_t>(best);
}

// The pixels as LZW codes that never grow past 5 bits: a clear code before
// every 12 literals keeps the decoder's table small (4-bit colour indexes).
std::vector<uint8_t> LzwLiterals(const std::vector<uint8_t>& pixels) {
  constexpr int kClear = 16, kEnd = 17, kWidth = 5, kRun = 12;
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += kWidth;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % kRun == 0) put(kClear);
    put(pixels[i]);
  }
  put(kEnd);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits & 0xFF));
  return out;
}

bool WriteSpinnerGif(QSvgRenderer& svg, const QString& path) {
  const QSize size = svg.defaultSize();
  const std::vector<QRgb> palette = GifPalette();
  std::string gif = "GIF89a";
  auto u16 = [&gif](int v) {
    gif += static_cast<char>(v & 0xFF);
    gif += static_cast<char>((v >> 8) & 0xFF);
  };
  u16(size.width());
  u16(size.height());
  gif += static_cast<char>(0xF3);  // global table of 16 colours
  gif += '\0';
  gif += '\0';
  for (QRgb c : palette) {
    gif += static_cast<char>(qRed(c));
    gif += static_cast<char>(qGreen(c));
    gif += static_cast<char>(qBlue(c));
  }
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  for (int f = 0; f < kGifFrames; ++f) {
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(kGifBackground);
    {
      QPainter painter(&frame);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(size.width() / 2.0, size.height() / 2.0);
      painter.rotate(f * 30.0);
      painter.translate(-size.width() / 2.0, -size.height() / 2.0);
      svg.render(&painter);
    }
    std::vector<uint8_t> pixels;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) pixels.push_back(NearestIndex(frame.pixel(x, y), palette));
    gif += std::string("\x21\xF9\x04\x04", 4);  // control block: keep the frame
    u16(kGifDelay);
    gif += '\0';
    gif += '\0';
    gif += ',';
    u16(0);
    u16(0);
    u16(size.width());
    u16(size.height());
    gif += '\0';
    gif += '\x04';  // minimum code size
    const std::vector<uint8_t> data = LzwLiterals(pixels);
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      gif += static_cast<char>(n);
      gif.append(reinterpret_cast<const char*>(data.data() + at), n);
    }
    gif += '\0';
  }
  gif += ';';
  std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(gif.data(), 1, gif.size(), out) == gif.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lunoq_theme_render in.svg out.png|out.jpg|out.gif\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "lunoq_theme_render: %s is not a valid SVG picture\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  if (out.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) {
    if (WriteSpinnerGif(svg, out)) return 0;
    std::fprintf(stderr, "lunoq_theme_render: cannot write %s\n", argv[2]);
    return 1;
  }
  const bool jpeg = out.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
  QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(jpeg ? Qt::white : Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
  }
  if (!image.save(out, nullptr, jpeg ? 95 : -1)) {
    std::fprintf(stderr, "lunoq_theme_render: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
