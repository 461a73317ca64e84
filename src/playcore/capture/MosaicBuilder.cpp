/*
 * Hides chosen regions of a channel's pictures and encodes the result as a stream of its own. Each
 * accepted picture is packed into one 4:2:0 buffer, by way of bottom-up RGB when there are regions
 * to cover, and goes on to the encoder, which is opened on the first one and fixes the stream's
 * size. Encoders may answer late, so time stamps wait in a queue and are paired with packets in
 * the order they went in. Finish must run before Reset or destruction, or the pictures still held
 * by the encoder never reach the writer.
 */
#include "playcore/capture/MosaicBuilder.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avrender/avrender.h"
#include "helper/LogFile.h"
#include "playcore/output/AviWriters.h"

namespace {

// Host fractions outside 0..1 (or not a number) are held to the picture.
float ClampFraction(float f) {
  // Written as a negated test because a comparison with NaN is false, so NaN ends up as 0 too.
  if (!(f >= 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

}  // namespace

// Coordinates count from the top left, while rgb is stored bottom row first with no padding
// between rows. A rectangle wholly outside the picture changes nothing and still gives true; false
// means an unusable buffer, depth or size.
bool PixelateRect(uint8_t* rgb, int width, int height, int bitsPerPixel, int left, int top, int rectWidth,
                  int rectHeight, int blockSize, int black) {
  if (!rgb || (bitsPerPixel != 24 && bitsPerPixel != 32) || width < 1 || height < 1) return false;
  const int bpp = bitsPerPixel / 8;
  const size_t rowBytes = static_cast<size_t>(width) * bpp;
  // The side of a block is three times the clamped value: 5 gives 15 pixels, and 0 gives 3, so the
  // loops below can always advance.
  const int block = 3 * std::clamp(blockSize, 1, CMosaicBuilder::kMaxBlockSize);
  // The rectangle is held to the picture; blocks start at its clipped corner.
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(left) + rectWidth, width);
  // Added in 64 bits, since the caller's offset plus size may not fit an int.
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + rectHeight, height);
  const int x0 = std::max(left, 0);
  const int y0 = std::max(top, 0);
  auto pixel = [&](int x, int y) {
    return rgb + static_cast<size_t>(height - 1 - y) * rowBytes + static_cast<size_t>(x) * bpp;
  };
  uint8_t colour[4] = {};
  for (int64_t by = y0; by < y1; by += block) {
    for (int64_t bx = x0; bx < x1; bx += block) {
      // A block takes the colour of its top-left pixel, read before the block is overwritten. With
      // black set, colour stays all zero, the fourth byte of 32-bit pixels included.
      if (!black) memcpy(colour, pixel(static_cast<int>(bx), static_cast<int>(by)), bpp);
      const int64_t yEnd = std::min<int64_t>(by + block, y1);
      const int64_t xEnd = std::min<int64_t>(bx + block, x1);
      for (int64_t y = by; y < yEnd; ++y)
        for (int64_t x = bx; x < xEnd; ++x) memcpy(pixel(static_cast<int>(x), static_cast<int>(y)), colour, bpp);
    }
  }
  return true;
}

CMosaicBuilder::~CMosaicBuilder() { m_encoder.reset(); }

// The codec is read only when an encoder is opened, so a change made while one is running waits
// until after Reset.
void CMosaicBuilder::SetCodec(const char* codec) {
  if (!codec) return;
  if (strcasecmp(codec, "H264") == 0 || strcasecmp(codec, "H265") == 0) m_codecId = kEncoderCodecH264;
  else if (strcasecmp(codec, "MPEG4") == 0) m_codecId = kEncoderCodecMpeg4;
}

void CMosaicBuilder::OnPicture(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                               int width, int height, uint32_t ptsLow, uint32_t ptsHigh, int) {
  if (!y || !u || !v || width <= 0 || height <= 0) return;
  // 4:2:0 pictures are worked on at even sizes; an odd last row or column is left out.
  const int w = width & ~1;
  const int h = height & ~1;
  if (w < 2 || h < 2 || yStride < w || uvStride < w / 2) return;
  // Once an encoder was opened, or failed to open, the size is settled until Reset. Only the first
  // mismatch is logged; the others are just counted.
  if ((m_encoder || m_encoderFailed) && (w != m_width || h != m_height)) {
    if (m_dropped++ == 0)
      GetLogFile()->WriteLog(kLogError,
                             "CMosaicBuilder::OnPicture: picture %dx%d differs from the stream's %dx%d, dropped", w, h,
                             m_width, m_height);
    return;
  }
  m_width = w;
  m_height = h;
  const size_t n = static_cast<size_t>(w) * h;
  // Joined as unsigned so that the low half is not sign-extended: high 1 and low 5 give
  // 4294967301.
  const int64_t pts = static_cast<int64_t>((static_cast<uint64_t>(ptsHigh) << 32) | ptsLow);
  // Y, U and V lie one after another without padding. For 1920x1080, n is 2073600, U starts there,
  // V at 2592000, and the whole takes 3110400 bytes; even sizes keep these divisions exact.
  std::vector<uint8_t> picture(n * 3 / 2);
  uint8_t* outY = picture.data();
  uint8_t* outU = outY + n;
  uint8_t* outV = outU + n / 4;

  MosaicRegionList list;
  // A host that leaves the list alone, or no host function, thus means no regions.
  memset(&list, 0, sizeof(list));
  if (m_messageFn) m_messageFn(kMosaicMsgRegions, &list, m_messageUser);
  const int count = std::clamp(list.count, 0, kMosaicMaxRegions);
  if (count > 0) {
    // Set as soon as the host names a region, even one that turns out empty, and kept until Reset.
    m_produced = 1;
    std::vector<uint8_t> rgb(n * 3);
    // The converter writes rows top first; the picture is worked on bottom-up.
    AVSHOW_yv12_to_rgb24_c(rgb.data(), w, y, u, v, yStride, uvStride, w, -h);
    // Regions are worked on in list order in the same buffer, so a later one that overlaps an
    // earlier one starts from pixels already covered.
    for (int i = 0; i < count; ++i) {
      const MosaicRegion& r = list.regions[i];
      // Fractions are cut down to whole pixels, with right and bottom exclusive: at a width of
      // 1920, 0.25 to 0.5 covers columns 480 to 959.
      const int left = static_cast<int>(w * ClampFraction(r.left));
      const int top = static_cast<int>(h * ClampFraction(r.top));
      const int right = static_cast<int>(w * ClampFraction(r.right));
      const int bottom = static_cast<int>(h * ClampFraction(r.bottom));
      if (right > left && bottom > top)
        PixelateRect(rgb.data(), w, h, 24, left, top, right - left, bottom - top, r.blockSize, r.flag);
      // Sent for an empty region as well, so the host gets one message per index.
      SendRegionImage(rgb.data(), w, h, left, top, right, bottom, i);
    }
    AVSHOW_rgb24_to_yv12_c(outY, outU, outV, rgb.data(), w, h, w);
  } else {
    // Without regions the planes are copied as they are, row by row to leave out the stride's
    // padding, and avoid the losses of a trip through RGB.
    for (int row = 0; row < h; ++row)
      memcpy(outY + static_cast<size_t>(row) * w, y + static_cast<size_t>(row) * yStride, w);
    for (int row = 0; row < h / 2; ++row) {
      memcpy(outU + static_cast<size_t>(row) * (w / 2), u + static_cast<size_t>(row) * uvStride, w / 2);
      memcpy(outV + static_cast<size_t>(row) * (w / 2), v + static_cast<size_t>(row) * uvStride, w / 2);
    }
  }
  Encode(picture.data(), pts);
}

void CMosaicBuilder::SendRegionImage(const uint8_t* rgb, int width, int height, int left, int top, int right,
                                     int bottom, int index) {
  MosaicRegionImage image{};
  image.bits = 24;
  image.index = index;
  if (right > left && bottom > top) {
    image.width = right - left;
    image.height = bottom - top;
    // Rows are padded to a multiple of 4 bytes, as in a BMP: 5 pixels take 15 bytes and are stored
    // in 16.
    const size_t rowBytes = (static_cast<size_t>(image.width) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t bytes = rowBytes * image.height;
    // The buffer only grows and is shared by all regions, so the next message overwrites the
    // pixels of this one.
    if (m_regionImage.size() < bytes) m_regionImage.assign(bytes, 0);
    const size_t pictureRow = static_cast<size_t>(width) * 3;
    for (int j = 0; j < image.height; ++j) {
      // Picture row top + j becomes region row j from the top, stored bottom-up.
      const uint8_t* from =
          rgb + static_cast<size_t>(height - 1 - (top + j)) * pictureRow + static_cast<size_t>(left) * 3;
      uint8_t* to = m_regionImage.data() + static_cast<size_t>(image.height - 1 - j) * rowBytes;
      memcpy(to, from, static_cast<size_t>(image.width) * 3);
      // Clears the padding, which could otherwise hold bytes of an earlier region.
      memset(to + image.width * 3, 0, rowBytes - static_cast<size_t>(image.width) * 3);
    }
    image.bytes = static_cast<int32_t>(bytes);
    image.pixels = m_regionImage.data();
  }
  if (m_messageFn) m_messageFn(kMosaicMsgRegionImage, &image, m_messageUser);
}

void CMosaicBuilder::Encode(const uint8_t* picture, int64_t pts) {
  // Opening is tried once per stream; after a failure the pictures are let go here until Reset.
  // The frame rate is passed as a whole number, so 29.97 becomes 29.
  if (!m_encoder && !m_encoderFailed) {
    m_encoder = std::make_unique<CFfmpegEncore>();
    if (!m_encoder->Open(m_width, m_height, 255, static_cast<int>(m_frameRate), m_codecId, m_bitRate)) {
      GetLogFile()->WriteLog(kLogError, "CMosaicBuilder::OnPicture: encoder %d for %dx%d did not open", m_codecId,
                             m_width, m_height);
      m_encoder.reset();
      m_encoderFailed = true;
    }
  }
  if (!m_encoder) return;
  m_output.resize(static_cast<size_t>(m_width) * m_height * 2);
  // Queued before the call, because the packet that comes back may belong to this picture or to an
  // older one.
  m_pendingPts.push_back(pts);
  int key = 0;
  int size = 0;
  if (m_encoder->EncFrame(picture, m_width, m_output.data(), static_cast<int>(m_output.size()), &key, &size, 0))
    WritePacket(m_output.data(), size, key);
  else if (m_pendingPts.size() > kMaxPendingPictures)
    m_pendingPts.pop_front();  // a failing encoder does not pile up stamps
}

void CMosaicBuilder::WritePacket(const uint8_t* data, int size, int key) {
  int64_t pts = 0;
  // The stamp is taken off even when there is no writer or the packet is empty, which keeps the
  // queue in step with the encoder.
  if (!m_pendingPts.empty()) {
    pts = m_pendingPts.front();
    m_pendingPts.pop_front();
  }
  if (m_writer && size > 0) m_writer->WriteFrame(data, size, key, pts);
}

void CMosaicBuilder::Finish() {
  if (!m_encoder) return;
  int key = 0;
  int size = 0;
  // m_output already has its size here, since an encoder exists only after Encode has run.
  while (m_encoder->Flush(m_output.data(), static_cast<int>(m_output.size()), &key, &size))
    WritePacket(m_output.data(), size, key);
}

// The writer, the host function, the codec and the rates are kept for the next stream.
void CMosaicBuilder::Reset() {
  m_encoder.reset();
  m_encoderFailed = false;
  m_width = m_height = 0;
  m_pendingPts.clear();
  m_produced = 0;
  m_dropped = 0;
}
