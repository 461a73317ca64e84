// The theme: which style is active ("UIStyle.ini" in the program folder),
// where its pictures lie ("Theme/<folder>/", "Theme/Common/") and the three
// colours of the popup frames ("color_config.ini" in the theme folder,
// section "COLOR", "r,g,b"); and CGlobalFont, the three fonts buttons, title
// strips and lists share. One object of each for the process, built at
// start-up (CPathManager first) and read-only afterwards.
#pragma once

#include <QFont>

#include <string>

#include "helper/StaticObject.h"
#include "LunoqPlayer/skin/SkinColor.h"

class QPainter;
class QRect;

class CPathManager : public CStaticObject<CPathManager> {
 public:
  // Reads the paths and colours below programFolder (ends with '/'); by
  // default the running program's folder.
  CPathManager();
  explicit CPathManager(const std::string& programFolder);
  ~CPathManager() override = default;

  // [CONFIG] UI_STYLE of "UIStyle.ini", default 0.
  int GetUIStyle() const;
  const std::string& GetThemeFolder() const { return m_themeFolder; }
  const std::string& GetCommonFolder() const { return m_commonFolder; }
  int UIStyle() const { return m_nUIStyle; }

  // Fills with m_dwRGBDlgPopupBase.
  void FillBackground(QPainter* painter, const QRect& rect) const;
  // Gradient from m_dwRGBWndPopoTitle[0] at the top to [1] at the bottom;
  // reversed when bottom is 1.
  void DrawTitleGradient(QPainter* painter, const QRect& rect, int bottom) const;
  // The colour stored under key in the theme's "color_config.ini"; the
  // default when the key is absent.
  COLORREF ReadColor(const char* key, COLORREF defaultColor) const;
  // "r,g,b" as ReadColor takes it: the first three comma-separated pieces as
  // decimal numbers truncated to integers (missing or non-numeric pieces 0),
  // each kept to its low 8 bits.
  static COLORREF ParseColorText(const std::string& text);

  COLORREF m_dwRGBWndPopoTitle[2] = {};
  COLORREF m_dwRGBDlgPopupBase = 0;

 private:
  void LoadPaths();
  void LoadColors();

  std::string m_programFolder;
  std::string m_themeFolder;
  std::string m_commonFolder;
  int m_nUIStyle = 0;
};

// The theme object of the process, or a default one (program folder) when
// the program made none (tests, tools).
CPathManager& ThemePaths();

class CGlobalFont : public CStaticObject<CGlobalFont> {
 public:
  // Normal: the UI font, 12 pixels; bold: the same, bold; large bold: 16
  // pixels, bold, "微软雅黑".
  CGlobalFont();
  ~CGlobalFont() override = default;

  const QFont& GetNormalFont() const { return m_normal; }
  const QFont& GetBoldFont() const { return m_bold; }
  const QFont& GetLargeBoldFont() const { return m_largeBold; }

 private:
  QFont m_normal;
  QFont m_bold;
  QFont m_largeBold;
};

// The font object of the process, or a default one when the program made none.
CGlobalFont& GlobalFonts();
