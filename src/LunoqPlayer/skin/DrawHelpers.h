// The drawing and layout helpers the skinned controls and the dialogs share:
// a two-colour vertical gradient, solid fills and lines, the rounded window
// region of the popup frames, moving a window keeping its size, widening a
// control to fit its text, the bottom button row of dialogs, and fonts made
// from the system's UI font. The painter stands for the device context; a
// null painter or an empty rectangle draws nothing. Windows are QWidgets,
// positions in their parent's client coordinates.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <initializer_list>

#include "LunoqPlayer/skin/SkinColor.h"

class QPainter;
class QWidget;

// Vertical gradient from top (first row) to bottom (last row).
void GradientFillV(QPainter* painter, const QRect& rect, COLORREF top, COLORREF bottom);
// A 1-pixel line; the end point itself is not drawn.
void DrawLine(QPainter* painter, QPoint from, QPoint to, COLORREF colour);
void FillRectColor(QPainter* painter, const QRect& rect, COLORREF colour);
void FillClientRect(QPainter* painter, QWidget* window, COLORREF colour);

// The region of CreateRoundRectRgn(left, top, right, bottom, w, h): right and
// bottom lie outside, the corners are cut along w x h ellipses.
QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
// The window's region becomes the rounded rectangle (0, 0, client width + 1,
// client height + 1) with 6 x 6 corner ellipses (QWidget::setMask).
void SetRoundWindowRgn(QWidget* window);
// Moves the window to (x, y), keeping its size, and repaints it.
void MoveWindowTo(int x, int y, QWidget* window);
// When the text's one-line width t (in the window's font) exceeds the
// window's width w, the width becomes w + margin + (t - w) / 4; position and
// height stay.
void FitWindowWidthToText(QWidget* window, const QString& text, int margin);
// Centres the windows side by side at the bottom of the parent: gap 15 for
// three windows, else 30; bottoms at parent height - margin. Nothing moves
// when the row does not fit.
void ArrangeButtonRow(QWidget* const* items, int count, QWidget* parent, int bottomMargin);
// ArrangeButtonRow with bottom margin 12.
void ArrangeButtons(QWidget* parent, std::initializer_list<QWidget*> items);
// The system's UI font with the given pixel height (negative: character
// height, as LOGFONT gives it), weight (400 normal, 700 bold) and face (at
// most 31 characters). The character set is the platform's concern.
void CreateUIFont(QFont& font, int charset, int height, int weight, const QString& face);
// A LOGFONT weight (100..900) in Qt's terms.
QFont::Weight WeightFromLogFont(int weight);
