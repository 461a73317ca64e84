// The on-screen text font and the text rasteriser shared by the back-ends.
// The font file is chosen once through fontconfig, preferring a face that
// covers Chinese as well as Latin text. SDL_ttf and FreeType are not safe to
// drive from several threads at once, so every text call of the library goes
// through one process-wide lock (FontLock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helper/Lock.h"

typedef struct _TTF_Font TTF_Font;

namespace avrender {

// Full path of the OSD font file (at most 259 characters); chosen on the
// first call and kept for the life of the library. Empty when none was found.
const char* SelectOSDFontFile();

// The lock around every SDL_ttf call.
CMutexLock& FontLock();

// Starts and stops SDL_ttf (counted; safe to pair from several users).
bool TextEngineStart();
void TextEngineStop();

// Text rendered to 32-bit pixels 0xAARRGGBB (alpha = coverage).
struct TextBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// A font of one point size, opened lazily from SelectOSDFontFile.
class TextRaster {
 public:
  TextRaster() = default;
  ~TextRaster();
  TextRaster(const TextRaster&) = delete;
  TextRaster& operator=(const TextRaster&) = delete;

  // Opens the font at pointSize unless it is already open at that size.
  bool SetPointSize(int pointSize);
  int PointSize() const { return m_pointSize; }
  bool IsOpen() const { return m_pFont != nullptr; }
  // Renders UTF-8 text in colour (0x00RRGGBB), wrapped at wrapWidth pixels
  // when that is above 0; false when nothing could be rendered.
  bool Render(const char* text, uint32_t rgb, int wrapWidth, TextBitmap* out);
  // Height of one line of text in pixels; 0 without a font.
  int LineHeight();
  void Close();

 private:
  TTF_Font* m_pFont = nullptr;
  int m_pointSize = 0;
  bool m_bEngine = false;
};

// Blends a text bitmap onto 32-bit B,G,R,X pixels at (x, y), clipped.
void BlendText(const TextBitmap& text, int x, int y, uint8_t* bits, int pitch, int width, int height);

}  // namespace avrender
