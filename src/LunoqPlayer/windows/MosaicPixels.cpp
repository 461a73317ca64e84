/*
 * Passes pictures through the engine's pixelation by way of a raw byte buffer, turns fractional
 * regions into pixel rectangles, and prepares a private picture folder. The three functions share
 * no state, and each reports failure through its return value or, for the folder, an empty string.
 */
#include "LunoqPlayer/windows/MosaicPixels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "helper/LogFile.h"
#include "playcore/EngineApi.h"

bool PixelateImage(QImage* image, const QRect& rect, int blockSize, int fillMode) {
  if (!image || image->isNull()) return false;
  const QImage rgb = image->convertToFormat(QImage::Format_RGB888);
  const int w = rgb.width(), h = rgb.height();
  // Buffer rows are packed with no padding, while QImage aligns its scan lines to 4 bytes, so rows
  // are copied one at a time.
  const size_t row = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> buffer(row * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgb.constScanLine(y);
    uint8_t* dst = buffer.data() + static_cast<size_t>(h - 1 - y) * row;
    for (int x = 0; x < w; ++x) {  // blue, green, red as the engine's converters lay them
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
  }
  // The engine works on the copy, which is why a refusal leaves the caller's picture as it was.
  if (!PlayEngine().PixelateRect(buffer.data(), w, h, 24, rect.left(), rect.top(), rect.width(), rect.height(),
                                 blockSize, fillMode))
    return false;
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = buffer.data() + static_cast<size_t>(h - 1 - y) * row;
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
  }
  *image = std::move(out);
  return true;
}

QRect RegionPixelRect(const MosaicRegion& region, int width, int height) {
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  // Edges are truncated first and the size taken from their difference, so regions sharing a
  // fraction meet without a gap: on width 101, 0..0.5 and 0.5..1 give 50 and 51 pixels.
  const int left = static_cast<int>(fw * region.left), top = static_cast<int>(fh * region.top);
  const int right = static_cast<int>(fw * region.right), bottom = static_cast<int>(fh * region.bottom);
  return QRect(left, top, right - left, bottom - top);
}

std::string PrivatePictureFolder(const std::string& base) {
  if (base.empty()) return {};
  std::string folder = base;
  if (folder.back() != '/') folder += '/';
  folder += "pictures/";
  // The slash is dropped because lstat on a path ending in one would follow a symbolic link.
  const std::string path = folder.substr(0, folder.size() - 1);
  // An existing entry is accepted here and judged by the checks below. A missing base makes mkdir
  // fail, since it creates one level only.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    GetLogFile()->WriteLog(kLogError, "PrivatePictureFolder: cannot make %s (errno %d)", path.c_str(), errno);
    return {};
  }
  struct stat st;
  // lstat describes a link itself, so a link to a folder fails the S_ISDIR test.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    GetLogFile()->WriteLog(kLogError, "PrivatePictureFolder: %s is not a folder of this user", path.c_str());
    return {};
  }
  if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
    GetLogFile()->WriteLog(kLogError, "PrivatePictureFolder: cannot narrow %s to 0700", path.c_str());
    return {};
  }
  return folder;
}
