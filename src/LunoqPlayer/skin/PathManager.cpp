/*
 * Reads the active style and its colours from ini files once, in the constructor, and afterwards
 * serves paths and simple fills from the stored values. LoadPaths has to run before LoadColors,
 * which needs both the style number and the theme folder. ThemePaths and GlobalFonts return the
 * registered object when there is one and otherwise build a fallback on first need.
 */
#include "LunoqPlayer/skin/PathManager.h"

#include <QApplication>
#include <QPainter>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "helper/Helpers.h"
#include "platform/ProfileFile.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/Fonts.h"

namespace {

// The profile buffers of the theme's values: 259 characters, 258 kept.
constexpr size_t kValueChars = 259;

std::string ReadValue(const char* section, const char* key, const char* defaultText, const std::string& path) {
  char buffer[kValueChars] = {};
  lunoq::profile::GetString(section, key, defaultText, buffer, sizeof buffer, path);
  return buffer;
}

}  // namespace

CPathManager::CPathManager() : CPathManager(GetModuleFolder()) {}

CPathManager::CPathManager(const std::string& programFolder) : m_programFolder(programFolder) {
  // Paths are joined by plain concatenation, so the slash must be there. An empty folder stays
  // empty, which makes the paths relative to the working directory.
  if (!m_programFolder.empty() && m_programFolder.back() != '/') m_programFolder += '/';
  LoadPaths();
  LoadColors();
}

// Reads the file on each call, so it can differ from UIStyle(), which keeps the value found at
// construction.
int CPathManager::GetUIStyle() const {
  return lunoq::profile::GetInt("CONFIG", "UI_STYLE", 0, m_programFolder + "UIStyle.ini");
}

void CPathManager::LoadPaths() {
  const std::string ini = m_programFolder + "UIStyle.ini";
  m_nUIStyle = GetUIStyle();
  char section[32];
  // A UI_STYLE of 2 selects section "STYLE2"; without a FOLDER value there, the theme folder ends
  // in "Theme/Default/".
  std::snprintf(section, sizeof section, "STYLE%d", m_nUIStyle);
  const std::string folder = ReadValue(section, "FOLDER", "Default", ini);
  m_themeFolder = m_programFolder + "Theme/" + folder + "/";
  m_commonFolder = m_programFolder + "Theme/Common/";
}

void CPathManager::LoadColors() {
  // The style only picks the defaults; a value in the theme's colour file wins. The brackets in
  // the key names are literal text, not an index.
  const bool blue = m_nUIStyle == 2;
  m_dwRGBWndPopoTitle[0] = ReadColor("m_dwRGBWndPopoTitle[0]", blue ? RGB(30, 144, 255) : RGB(180, 180, 180));
  m_dwRGBWndPopoTitle[1] = ReadColor("m_dwRGBWndPopoTitle[1]", blue ? RGB(30, 144, 255) : RGB(255, 255, 255));
  m_dwRGBDlgPopupBase = ReadColor("m_dwRGBDlgPopupBase", blue ? RGB(15, 76, 139) : RGB(127, 127, 127));
}

COLORREF CPathManager::ParseColorText(const std::string& text) {
  int values[3] = {0, 0, 0};
  size_t start = 0;
  // For "30,144" the second piece has no comma after it and ends the loop, giving RGB(30, 144, 0).
  // In "30," start equals the size, which substr accepts, and the empty piece counts as 0.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    const size_t comma = text.find(',', start);
    const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // atof: leading blanks skipped, no number gives 0; then truncated.
    const double value = std::atof(piece.c_str());
    // Going through long long keeps the low bits of numbers too large for int: 4294967551 becomes
    // 255.
    values[i] = static_cast<int>(static_cast<long long>(value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return RGB(values[0], values[1], values[2]);
}

COLORREF CPathManager::ReadColor(const char* key, COLORREF defaultColor) const {
  char defaultText[48];
  // The default is written as text, so stored and default colours pass through the same parser:
  // RGB(30, 144, 255) becomes "30,144,255".
  std::snprintf(defaultText, sizeof defaultText, "%d,%d,%d", GetRValue(defaultColor), GetGValue(defaultColor),
                GetBValue(defaultColor));
  return ParseColorText(ReadValue("COLOR", key, defaultText, m_themeFolder + "color_config.ini"));
}

void CPathManager::FillBackground(QPainter* painter, const QRect& rect) const {
  FillRectColor(painter, rect, m_dwRGBDlgPopupBase);
}

void CPathManager::DrawTitleGradient(QPainter* painter, const QRect& rect, int bottom) const {
  const COLORREF top = m_dwRGBWndPopoTitle[bottom == 1 ? 1 : 0];
  const COLORREF low = m_dwRGBWndPopoTitle[bottom == 1 ? 0 : 1];
  GradientFillV(painter, rect, top, low);
}

CPathManager& ThemePaths() {
  if (CPathManager* own = CPathManager::GetInstance()) return *own;
  static std::unique_ptr<CPathManager> fallback = std::make_unique<CPathManager>();
  return *fallback;
}

CGlobalFont::CGlobalFont() {
  CreateUIFont(m_normal, 0, -12, 400, QString());
  CreateUIFont(m_bold, 0, -12, 700, QString());
  CreateUIFont(m_largeBold, 0, -16, 700, QStringLiteral("微软雅黑"));
}

CGlobalFont& GlobalFonts() {
  if (CGlobalFont* own = CGlobalFont::GetInstance()) return *own;
  // Built at the first call that finds no registered object. That call must come after the
  // QApplication exists, since it creates fonts.
  static std::unique_ptr<CGlobalFont> fallback = std::make_unique<CGlobalFont>();
  return *fallback;
}
