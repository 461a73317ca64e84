// The general helpers of the main program that draw, measure text or move
// windows: fonts and text widths, window regions, simple fills and frames,
// fitting a window into a rectangle, bitmap files drawn stretched, and the
// desktop work area. The painter stands for the device context; every
// helper leaves it as it found it (pen, brush, font, hints restored).
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <string>

#include "platform/WindowHandle.h"  // RECT
#include "LunoqPlayer/skin/SkinColor.h"

class QPainter;
class QWidget;

// The system's UI font with a character height of `height` pixels and the weight.
QFont CreateUIFontOfHeight(int height, int weight);
// The width of the first count characters in the font (count < 0: all);
// 0, and *height untouched, for a null or empty text or a count of 0.
int GetTextWidth(const QFont& font, const QString& text, int count, int* height = nullptr);
int GetCStringWidth(const QFont& font, const QString& text, int* height = nullptr);
// GetTextWidth in CreateUIFontOfHeight(fontHeight, 400).
int GetTextWidthWithFont(int fontHeight, const QString& text, int count, int* height = nullptr);

// False: the Linux build is no Windows 7, and the few places that ask take
// their newer-system path.
bool IsWindows7();

// The text of a language id (the current language file's UTF-8 text),
// empty when the file has none: every window takes its texts from here.
QString LangText(int id);

// A custom window's accessible name: the language text of that id (the name
// a screen reader reads for the window's role).
void SetAccessibleNameText(QWidget* window, int textId);

// The primary screen's work area; when the screen tells none, its full size
// less 40 pixels at the bottom (all 0 without a screen).
void GetWorkArea(RECT* area);

// The window's region becomes the round rectangle (right and bottom outside).
void SetRoundRectRgn(QWidget* window, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
// SetRoundRectRgn over the client rectangle; nothing for a null window.
void SetRoundClientRgn(QWidget* window, int cornerWidth, int cornerHeight);

void FillRectFast(QPainter* painter, const QRect& rect, COLORREF colour);
// Round rectangle filled with the colour and outlined with the painter's pen.
void FillRoundRect(QPainter* painter, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight,
                   COLORREF colour);
// Round-rectangle outline, 1 pixel, no fill.
void FrameRoundRect(QPainter* painter, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight,
                    COLORREF colour);
// Rectangle outline of the pen width, its left and top moved inwards by
// width / 2, right and bottom kept (rect's right and bottom lie outside).
void DrawFrameRectWidth(QPainter* painter, RECT rect, COLORREF colour, int width);
void DrawFrameRect(QPainter* painter, RECT rect, COLORREF colour);
// Arc of the circle around (x, y): start and sweep in degrees,
// counter-clockwise from the x axis as AngleArc counts them (the line from
// a current position that AngleArc also draws has no place here).
void DrawArc(QPainter* painter, COLORREF colour, int x, int y, int radius, float startAngle, float sweepAngle);

// Moves the window into (left, top, right, bottom): mode 1 fills it; modes
// 3 (4:3) and 2 (16:9) and any other mode (the rectangle's own ratio) keep
// the ratio, centred. Nothing for a null window or an empty rectangle.
void FitWindowToRect(QWidget* window, int left, int top, int right, int bottom, int mode);
// The geometry FitWindowToRect gives (empty for an empty rectangle).
QRect FitRectForMode(int left, int top, int right, int bottom, int mode);

// Draws the .bmp file stretched (smoothly) into the rectangle; nothing when
// the file does not load.
void DrawBitmapFile(QPainter* painter, const std::string& path, const QRect& rect);
