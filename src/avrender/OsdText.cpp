/*
 * Finds one font file through fontconfig, renders UTF-8 text with it into 32-bit coverage bitmaps
 * and blends those onto B,G,R,X pictures. SetPointSize has to succeed before Render or LineHeight
 * can give a result: it starts SDL_ttf on first use, has the font file chosen and opens it.
 * FontLock covers the SDL_ttf calls and the count of engine users, and it is taken in nested
 * calls, as Close and SetPointSize hold it while they stop or start the engine. BlendText works on
 * plain memory and takes no lock.
 */
#include "avrender/OsdText.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "helper/LogFile.h"

namespace avrender {

namespace {

char g_fontFile[260] = {0};
std::once_flag g_fontOnce;

bool IsFile(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The file fontconfig offers for a pattern, when it exists.
bool MatchFont(const char* pattern, char* out, size_t size) {
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!pat) return false;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  // fontconfig answers with its nearest face even when the wanted family or language is absent, so
  // a match proves little until the checks below.
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  bool found = false;
  if (match) {
    FcChar8* file = nullptr;
    FcBool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    FcLangSet* langs = nullptr;
    // Only faces that really cover Chinese count for the CJK patterns.
    bool wantsChinese = strstr(pattern, "lang=zh") != nullptr;
    // A match that carries no language set is let through; one that does is refused only on
    // FcLangDifferentLang.
    if (ok && wantsChinese && FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangDifferentLang)
      ok = false;
    const char* path = reinterpret_cast<const char*>(file);
    // The path belongs to match, so it is copied before FcPatternDestroy; one that would not fit
    // whole is refused rather than cut.
    if (ok && IsFile(path) && strlen(path) < size) {
      snprintf(out, size, "%s", path);
      found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return found;
}

void ChooseFontFile() {
  // A face with Chinese and Latin glyphs first, then any sans face.
  static const char* const kPatterns[] = {"WenQuanYi Micro Hei:lang=zh-cn", "sans-serif:lang=zh-cn", "sans-serif",
                                          "DejaVu Sans"};
  if (!FcInit()) {
    GetLogFile()->WriteLog(kLogError, "SelectOSDFontFile: FcInit failed");
    return;
  }
  for (const char* p : kPatterns)
    if (MatchFont(p, g_fontFile, sizeof g_fontFile)) break;
  if (!g_fontFile[0]) GetLogFile()->WriteLog(kLogError, "SelectOSDFontFile: no font file found");
  else GetLogFile()->WriteLog(kLogInfo, "SelectOSDFontFile: %s", g_fontFile);
}

// Counts successful TTF_Init calls, so that a surplus TextEngineStop never reaches TTF_Quit.
int g_engineUsers = 0;

}  // namespace

const char* SelectOSDFontFile() {
  // Later callers wait here until the first choice is finished; after that the buffer is not
  // written again, so the pointer can be read without FontLock.
  std::call_once(g_fontOnce, ChooseFontFile);
  return g_fontFile;
}

CMutexLock& FontLock() {
  static CMutexLock lock;
  return lock;
}

bool TextEngineStart() {
  CAutoLock guard(&FontLock());
  if (TTF_Init() != 0) {
    GetLogFile()->WriteLog(kLogError, "TextEngineStart: TTF_Init failed: %s", TTF_GetError());
    return false;
  }
  ++g_engineUsers;
  return true;
}

void TextEngineStop() {
  CAutoLock guard(&FontLock());
  if (g_engineUsers > 0) {
    --g_engineUsers;
    TTF_Quit();
  }
}

TextRaster::~TextRaster() { Close(); }

void TextRaster::Close() {
  CAutoLock guard(&FontLock());
  // The font has to go before TextEngineStop, since the last TTF_Quit shuts down the library
  // behind it.
  if (m_pFont) TTF_CloseFont(m_pFont);
  m_pFont = nullptr;
  m_pointSize = 0;
  if (m_bEngine) {
    m_bEngine = false;
    TextEngineStop();
  }
}

bool TextRaster::SetPointSize(int pointSize) {
  if (pointSize < 1) pointSize = 1;
  CAutoLock guard(&FontLock());
  if (m_pFont && pointSize == m_pointSize) return true;
  if (!m_bEngine) {
    if (!TextEngineStart()) return false;
    m_bEngine = true;
  }
  if (m_pFont) TTF_CloseFont(m_pFont);
  // The size is kept even if the open below fails; the null font then makes the next call with the
  // same size try again.
  m_pointSize = pointSize;
  const char* file = SelectOSDFontFile();
  m_pFont = file[0] ? TTF_OpenFont(file, pointSize) : nullptr;
  return m_pFont != nullptr;
}

int TextRaster::LineHeight() {
  CAutoLock guard(&FontLock());
  return m_pFont ? TTF_FontLineSkip(m_pFont) : 0;
}

bool TextRaster::Render(const char* text, uint32_t rgb, int wrapWidth, TextBitmap* out) {
  if (!text || !*text || !out) return false;
  CAutoLock guard(&FontLock());
  if (!m_pFont) return false;
  SDL_Color colour{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 255};
  SDL_Surface* s = wrapWidth > 0 ? TTF_RenderUTF8_Blended_Wrapped(m_pFont, text, colour, static_cast<Uint32>(wrapWidth))
                                 : TTF_RenderUTF8_Blended(m_pFont, text, colour);
  if (!s) return false;
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!conv) return false;
  out->width = conv->w;
  out->height = conv->h;
  out->pixels.resize(static_cast<size_t>(conv->w) * conv->h);
  SDL_LockSurface(conv);
  // Rows are copied one by one because the surface's pitch may exceed width * 4, while out->pixels
  // is packed without gaps.
  for (int r = 0; r < conv->h; ++r)
    memcpy(&out->pixels[static_cast<size_t>(r) * conv->w],
           static_cast<const uint8_t*>(conv->pixels) + static_cast<size_t>(r) * conv->pitch,
           static_cast<size_t>(conv->w) * 4);
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return true;
}

void BlendText(const TextBitmap& text, int x, int y, uint8_t* bits, int pitch, int width, int height) {
  if (!bits) return;
  for (int r = 0; r < text.height; ++r) {
    const int py = y + r;
    if (py < 0 || py >= height) continue;
    uint8_t* row = bits + static_cast<size_t>(py) * pitch;
    for (int c = 0; c < text.width; ++c) {
      const int px = x + c;
      if (px < 0 || px >= width) continue;
      const uint32_t p = text.pixels[static_cast<size_t>(r) * text.width + c];
      const uint32_t a = p >> 24;
      if (!a) continue;
      uint8_t* d = row + static_cast<size_t>(px) * 4;
      const uint32_t src[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};  // B, G, R
      // Mean weighted by coverage: 200 over 100 with a = 128 gives (25600 + 12700) / 255 = 150.
      // The fourth byte keeps its value.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((src[k] * a + d[k] * (255 - a)) / 255);
    }
  }
}

}  // namespace avrender
