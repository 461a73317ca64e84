// Splits an animated GIF into its frames by walking the GIF block structure
// (GIF87a/GIF89a): each frame becomes a small stand-alone GIF (the file's
// header and global colour table, the frame's blocks, the trailer) that
// Qt's image reader decodes. Every advance is checked against the end of
// the data: a truncated or damaged file ends the walk, it is never read past.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct ST_GifFrame {
  QByteArray gif;  // the frame as a GIF of its own
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  int delay = -1;    // hundredths of a second; -1 without a graphic control extension
  int disposal = 0;  // 0 to 7
};

struct ST_GifInfo {
  bool isGif = false;
  int width = 0;
  int height = 0;
  int globalTableSize = 0;  // bytes
  uint32_t background = 0;  // COLORREF of the background entry of the global table
};

// Reads the header; false when the data is not a GIF.
bool ReadGifHeader(const QByteArray& data, ST_GifInfo* info);
// From *pos, moves past one frame; false at the trailer, at an unrecognised
// block or when a block would pass the end of the data.
bool SkipToNextFrame(const QByteArray& data, qsizetype* pos);
// Like SkipToNextFrame, and hands out the frame.
bool ExtractFrame(const QByteArray& data, const ST_GifInfo& info, qsizetype* pos, ST_GifFrame* frame);
// Every frame of a GIF, in order (empty when it is not one or has none).
std::vector<ST_GifFrame> WalkGif(const QByteArray& data, ST_GifInfo* info = nullptr);
// How long a frame stays: delay x 10 ms above 4 hundredths, else 100 ms
// (frames without a graphic control extension too).
int GifFrameDelayMs(int delay);
