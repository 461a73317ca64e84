/*
 * Decodes 8, 24 and 32 bit bitmap files into one form: rows from top to bottom, each pixel a 32
 * bit value with opaque alpha. LoadBitmapFile reads the whole file and hands the bytes to
 * LoadBitmapFromMemory, which checks sizes and offsets before it allocates or reads pixels.
 * Refusals go through Fail, which logs the reason and returns null.
 */
#include "LunoqPlayer/services/BitmapFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "helper/LogFile.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr int32_t kMaxSide = 32768;                   // larger than any picture the program draws
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;  // 256 MiB of decoded pixels at most
constexpr uint64_t kMaxFileBytes = 512ull * 1024 * 1024;
constexpr uint32_t kRgb = 0, kBitFields = 3;

// Bytes are joined low byte first, so neither the alignment of p nor the host's byte order
// matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

HBITMAPIMAGE Fail(const char* why, long long value) {
  GetLogFile()->WriteLog(kLogError, "LoadBitmapFile: %s (%lld)", why, value);
  return nullptr;
}

}  // namespace

HBITMAPIMAGE LoadBitmapFromMemory(const uint8_t* data, size_t size) {
  // These 54 bytes cover every fixed header field read below.
  if (!data || size < kFileHeaderBytes + kInfoHeaderBytes) return Fail("file too short", static_cast<long long>(size));
  if (data[0] != 'B' || data[1] != 'M') return Fail("not a bitmap file", 0);
  uint32_t pixelOffset = U32(data + 10);
  const uint8_t* info = data + kFileHeaderBytes;
  uint32_t infoSize = U32(info);
  if (infoSize < kInfoHeaderBytes || infoSize > size - kFileHeaderBytes) return Fail("bad info header size", infoSize);
  int32_t width = static_cast<int32_t>(U32(info + 4));
  int32_t rawHeight = static_cast<int32_t>(U32(info + 8));
  uint16_t planes = U16(info + 12);
  uint16_t bpp = U16(info + 14);
  uint32_t compression = U32(info + 16);
  uint32_t colorsUsed = U32(info + 32);
  if (planes != 1) return Fail("bad plane count", planes);
  // INT32_MIN has no positive counterpart, so it must be refused before the height is negated.
  if (rawHeight == INT32_MIN) return Fail("bad height", rawHeight);
  bool topDown = rawHeight < 0;
  int32_t height = topDown ? -rawHeight : rawHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
    return Fail("bad size", static_cast<long long>(width) * 100000 + height);
  // Sides within the limit can still multiply to too much: 32768 x 32768 is 16 times kMaxPixels.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return Fail("picture too large", static_cast<long long>(width) * height);
  if (bpp != 8 && bpp != 24 && bpp != 32) return Fail("unsupported bit depth", bpp);
  if (!(compression == kRgb || (compression == kBitFields && bpp == 32)))
    return Fail("unsupported compression", compression);

  std::vector<uint32_t> palette;
  if (bpp == 8) {
    // A count of zero stands for the full 256 entries.
    uint32_t count = colorsUsed == 0 ? 256 : colorsUsed;
    if (count > 256) return Fail("bad palette size", count);
    size_t at = kFileHeaderBytes + infoSize;
    if (at + static_cast<size_t>(count) * 4 > size) return Fail("palette past end", count);
    for (uint32_t i = 0; i < count; ++i) palette.push_back(0xFF000000u | (U32(data + at + i * 4) & 0xFFFFFF));
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
  uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
  // The offset is tested first, otherwise size - pixelOffset could wrap to a huge value.
  if (pixelOffset > size || stride * static_cast<uint64_t>(height) > size - pixelOffset)
    return Fail("pixel data past end", pixelOffset);

  auto image = std::make_shared<CBitmapImage>();
  image->width = width;
  image->height = height;
  image->bitsPixel = bpp;
  image->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with 10 rows, output row 0 reads
    // stored row 9.
    const uint8_t* row = data + pixelOffset + stride * static_cast<uint64_t>(topDown ? y : height - 1 - y);
    uint32_t* out = image->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      if (bpp == 8) {
        uint8_t index = row[x];
        // The palette may hold fewer than 256 colours; an index beyond it becomes opaque black.
        out[x] = index < palette.size() ? palette[index] : 0xFF000000u;
      } else if (bpp == 24) {
        const uint8_t* p = row + x * 3;
        out[x] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
      } else {
        out[x] = 0xFF000000u | (U32(row + x * 4) & 0xFFFFFF);
      }
    }
  }
  return image;
}

HBITMAPIMAGE LoadBitmapFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open file", 0);
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  // A failed tellg gives -1 and is refused here too, before the length sizes the buffer.
  if (length <= 0 || static_cast<uint64_t>(length) > kMaxFileBytes) return Fail("bad file size", length);
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  in.read(reinterpret_cast<char*>(bytes.data()), length);
  if (in.gcount() != length) return Fail("short read", in.gcount());
  return LoadBitmapFromMemory(bytes.data(), bytes.size());
}

// bmBits points into the image's own pixels, so the caller must keep the bitmap alive while using
// it. The depth is given as 32 whatever the source file had, and rows have no padding. A null
// bitmap gives a zeroed result.
BitmapInfo GetBitmapInfo(const HBITMAPIMAGE& bitmap) {
  BitmapInfo info{};
  if (!bitmap) return info;
  info.bmWidth = bitmap->width;
  info.bmHeight = bitmap->height;
  info.bmWidthBytes = bitmap->width * 4;
  info.bmPlanes = 1;
  info.bmBitsPixel = 32;
  info.bmBits = bitmap->pixels.data();
  return info;
}
