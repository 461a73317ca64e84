/*
 * Cuts a GIF held in memory into single-frame GIFs without decoding any pixels. WalkGif reads the
 * header, then calls ExtractFrame from the first byte after the global colour table until it
 * fails. Each call runs WalkFrame, which identifies a block with KindAt, measures it with
 * BlockLength and steps over it. The read position travels through the pos pointer and changes
 * only when a whole frame was passed.
 */
#include "LunoqPlayer/skin/GifWalker.h"

#include "LunoqPlayer/skin/SkinColor.h"

namespace {

uint8_t At(const QByteArray& d, qsizetype i) { return static_cast<uint8_t>(d[i]); }
int U16(const QByteArray& d, qsizetype i) { return At(d, i) | (At(d, i + 1) << 8); }

// Length of the sub-block chain at pos (with its final 0), or -1 when it
// runs past the end.
qsizetype ChainLength(const QByteArray& d, qsizetype pos) {
  qsizetype p = pos;
  while (p < d.size()) {
    const int n = At(d, p);
    p += 1 + n;
    if (n == 0) return p - pos;
  }
  return -1;
}

enum class Block { kApplication, kComment, kControl, kPlainText, kImage, kTrailer, kUnknown };

Block KindAt(const QByteArray& d, qsizetype pos) {
  if (pos >= d.size()) return Block::kUnknown;
  const uint8_t b = At(d, pos);
  if (b == 0x2C) return Block::kImage;
  if (b == 0x3B) return Block::kTrailer;
  if (b != 0x21 || pos + 1 >= d.size()) return Block::kUnknown;
  switch (At(d, pos + 1)) {
    case 0xFF:
      return Block::kApplication;
    case 0xFE:
      return Block::kComment;
    case 0xF9:
      return Block::kControl;
    case 0x01:
      return Block::kPlainText;
    default:
      return Block::kUnknown;
  }
}

// Length of the block at pos, or -1 when it is damaged or passes the end.
qsizetype BlockLength(const QByteArray& d, qsizetype pos, Block kind) {
  // Adds a block's fixed part to the sub-block chain behind it. The fixed part must fit in the
  // data before the chain is read.
  auto chained = [&](qsizetype fixed) -> qsizetype {
    if (pos + fixed > d.size()) return -1;
    const qsizetype chain = ChainLength(d, pos + fixed);
    return chain < 0 ? -1 : fixed + chain;
  };
  switch (kind) {
    case Block::kApplication:
      return chained(14);
    case Block::kComment:
      return chained(2);
    case Block::kControl:
      return pos + 8 <= d.size() ? 8 : -1;
    case Block::kPlainText:
      return chained(15);
    case Block::kImage: {
      if (pos + 10 > d.size()) return -1;
      const uint8_t packed = At(d, pos + 9);
      // The low three bits give the table size: a value of 7 means 256 colours, or 768 bytes.
      const qsizetype table = (packed & 0x80) ? 3 * (qsizetype{1} << ((packed & 7) + 1)) : 0;
      return chained(10 + table + 1);  // descriptor, local table, LZW code size
    }
    case Block::kTrailer:
      return 1;
    default:
      return -1;
  }
}

// Walks one frame from *pos; fills the frame's facts when asked.
bool WalkFrame(const QByteArray& d, qsizetype* pos, qsizetype* frameStart, ST_GifFrame* frame) {
  qsizetype p = *pos;
  for (;;) {
    const Block kind = KindAt(d, p);
    // Application and comment blocks ahead of a frame are passed before frameStart is set, so they
    // stay out of the extracted GIF.
    if (kind != Block::kApplication && kind != Block::kComment) break;
    const qsizetype n = BlockLength(d, p, kind);
    if (n <= 0 || p + n > d.size()) return false;
    p += n;
  }
  if (frameStart) *frameStart = p;
  for (;;) {
    const Block kind = KindAt(d, p);
    if (kind == Block::kTrailer || kind == Block::kUnknown) return false;
    const qsizetype n = BlockLength(d, p, kind);
    if (n <= 0 || p + n > d.size()) return false;
    if (frame && kind == Block::kControl) {
      // Disposal sits in bits 2 to 4 of the packed byte, so 0x09 gives 2.
      frame->disposal = (At(d, p + 3) >> 2) & 7;
      frame->delay = U16(d, p + 4);
    }
    if (frame && kind == Block::kImage) {
      frame->left = U16(d, p + 1);
      frame->top = U16(d, p + 3);
      frame->width = U16(d, p + 5);
      frame->height = U16(d, p + 7);
    }
    p += n;
    // A plain text block ends a frame as an image does, but leaves the frame's size and position
    // at 0.
    if (kind == Block::kImage || kind == Block::kPlainText) break;
  }
  *pos = p;
  return true;
}

}  // namespace

bool ReadGifHeader(const QByteArray& data, ST_GifInfo* info) {
  *info = ST_GifInfo{};
  if (data.size() < 13 || !data.startsWith("GIF")) return false;
  info->isGif = true;
  info->width = U16(data, 6);
  info->height = U16(data, 8);
  const uint8_t packed = At(data, 10);
  if (packed & 0x80) {
    info->globalTableSize = 3 * (1 << ((packed & 7) + 1));
    const qsizetype entry = 13 + 3 * qsizetype{At(data, 11)};
    // A table or entry that passes the end of the data leaves the background at 0.
    if (entry + 3 <= data.size() && 13 + info->globalTableSize <= data.size()) {
      info->background = RGB(At(data, entry), At(data, entry + 1), At(data, entry + 2));
    }
  }
  return true;
}

bool SkipToNextFrame(const QByteArray& data, qsizetype* pos) { return WalkFrame(data, pos, nullptr, nullptr); }

bool ExtractFrame(const QByteArray& data, const ST_GifInfo& info, qsizetype* pos, ST_GifFrame* frame) {
  *frame = ST_GifFrame{};
  qsizetype start = *pos;
  // Walking on a copy leaves the caller's position alone on failure; the frame has been reset by
  // then.
  qsizetype p = *pos;
  if (!WalkFrame(data, &p, &start, frame)) return false;
  const qsizetype head = 13 + info.globalTableSize;
  if (head > data.size()) return false;
  frame->gif = data.left(head) + data.mid(start, p - start) + QByteArray(1, '\x3B');
  *pos = p;
  return true;
}

std::vector<ST_GifFrame> WalkGif(const QByteArray& data, ST_GifInfo* infoOut) {
  ST_GifInfo info;
  std::vector<ST_GifFrame> frames;
  if (ReadGifHeader(data, &info)) {
    qsizetype pos = 13 + info.globalTableSize;
    // One object serves all rounds, because ExtractFrame resets it before filling it again.
    ST_GifFrame frame;
    while (pos < data.size() && ExtractFrame(data, info, &pos, &frame)) frames.push_back(std::move(frame));
  }
  if (infoOut) *infoOut = info;
  return frames;
}

// A delay of 5 gives 50 ms, while 4 and the missing-delay value -1 both give 100 ms.
int GifFrameDelayMs(int delay) { return delay > 4 ? delay * 10 : 100; }
