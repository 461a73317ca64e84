// Pixelation of the program's own pictures (the magnifier's still, the
// mosaic editor's preview) through the engine's PixelateRect, and the
// private folder where decoded pictures of recordings are kept while shown.
#pragma once

#include <QImage>
#include <QRect>

#include <string>

#include "playcore/playcore.h"

// Converts the picture to 24-bit rows bottom-up, pixelates the rectangle
// (picture pixels, from the top) with the block size and fill mode, and
// writes the result back into the picture (then RGB32). False when the
// picture is empty or the engine refused the buffer; the picture is then
// unchanged.
bool PixelateImage(QImage* image, const QRect& rect, int blockSize, int fillMode);

// The region's pixel rectangle on a picture of width x height: the four
// fractions multiplied in single precision and truncated.
QRect RegionPixelRect(const MosaicRegion& region, int width, int height);

// The folder, ending in "/", for decoded pictures of recordings written to
// files while they are shown (the magnifier's still): made with mode 0700,
// refused (empty) when it exists but is not a folder owned by this user; a
// folder of ours with a wider mode is narrowed to 0700. base is the
// settings' temporary folder.
std::string PrivatePictureFolder(const std::string& base);
