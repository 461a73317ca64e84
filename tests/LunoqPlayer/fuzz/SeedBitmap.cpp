// Writes small bitmap files of each supported layout into the folder given.
#include <cstdint>
#include <fstream>
#include <string>

namespace {

// Builds uncompressed bitmap files byte by byte: Put appends a number's low bytes in little-endian
// order, Bitmap strings the headers, an optional grey palette and the pixel rows together from
// them, and main writes one file per layout, seed0.bmp to seed3.bmp.
void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

std::string Bitmap(int width, int height, int bpp) {
  // Each row is padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, rounded up to
  // 96, so 12 bytes.
  int stride = (width * bpp + 31) / 32 * 4;
  int palette = bpp == 8 ? 1024 : 0;
  std::string s = "BM";
  Put(s, static_cast<uint32_t>(54 + palette + stride * height), 4);
  Put(s, 0, 4);
  Put(s, static_cast<uint32_t>(54 + palette), 4);
  Put(s, 40, 4);
  Put(s, static_cast<uint32_t>(width), 4);
  Put(s, static_cast<uint32_t>(height), 4);
  Put(s, 1, 2);
  Put(s, static_cast<uint32_t>(bpp), 2);
  for (int i = 0; i < 6; ++i) Put(s, 0, 4);
  for (int i = 0; i < palette / 4; ++i) Put(s, static_cast<uint32_t>(i) * 0x010101u, 4);
  for (int i = 0; i < stride * height; ++i) s += static_cast<char>(i * 7);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string dir = argv[1];
  const int layouts[][3] = {{3, 2, 24}, {4, 4, 32}, {5, 3, 8}, {1, 1, 24}};
  int n = 0;
  for (const auto& l : layouts) {
    std::ofstream(dir + "/seed" + std::to_string(n++) + ".bmp", std::ios::binary) << Bitmap(l[0], l[1], l[2]);
  }
  return 0;
}
