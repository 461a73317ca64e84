/*
 * Converts between seconds of the day and pixels, and paints the ruler from the same state. The
 * zoom calls and SetCursorTime rebuild the window from the level through FitToCursor, while
 * SetRange works the other way and derives the level from the window. The scroll calls go through
 * ShiftRange, which moves both ends together and keeps the length. Pixel results depend on m_rect,
 * so SetRulerRect or Draw has to run before XToTime or TimeToX give anything but 0.
 */
#include "LunoqPlayer/windows/DrawTimeScale.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <cstdint>

#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/SkinColor.h"

namespace {

// Rows go from the shortest span to the longest, and each span divides evenly by its divisions, so
// MajorStep loses nothing: 10800 / 9 = 1200 seconds. Each step is also a whole number of minutes,
// which "hh:mm" labels can name exactly. LevelForSpan repeats these spans as literals, so the two
// must change together.
const CDrawTimeScale::Level kLevels[CDrawTimeScale::kLevelCount] = {
    {300, 5, 6, "5M"},    {600, 10, 6, "10M"}, {1800, 10, 6, "30M"},  {3600, 10, 6, "1H"},
    {10800, 9, 10, "3H"}, {21600, 6, 6, "6H"}, {43200, 12, 6, "12H"}, {86400, 12, 2, "24H"},
};

constexpr double kEpsilon = 1e-6;

bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// A level out of range is clamped to the nearest row, so the returned reference is valid for any
// argument.
const CDrawTimeScale::Level& CDrawTimeScale::LevelInfo(int level) {
  if (level < 0) level = 0;
  if (level >= kLevelCount) level = kLevelCount - 1;
  return kLevels[level];
}

// The fallback is 1 rather than 0 because GetFirstTick takes a remainder by this value.
int CDrawTimeScale::MajorStep(int level) {
  if (level < 0 || level >= kLevelCount) return 1;
  return kLevels[level].span / kLevels[level].divisions;
}

// The comparisons are strict, so a length equal to a span keeps that span's level. Zero or
// negative lengths give 0.
int CDrawTimeScale::LevelForSpan(int seconds) {
  if (seconds > 43200) return 7;
  if (seconds > 21600) return 6;
  if (seconds > 10800) return 5;
  if (seconds > 3600) return 4;
  if (seconds > 1800) return 3;
  if (seconds > 600) return 2;
  if (seconds > 300) return 1;
  return 0;
}

// Makes the window 2 * half long, the level's full span since all spans are even, and keeps it
// inside the day by moving both ends. At level 3 with the cursor at 86000 the end would be 89600,
// so the window becomes 82800..86400. A level outside the table gives a window of length zero.
void CDrawTimeScale::FitToCursor(int level) {
  const int half = (level >= 0 && level < kLevelCount) ? kLevels[level].span / 2 : 0;
  if (m_nCursor < half) {
    m_dBegin = 0;
    m_dEnd = 2.0 * half;
    return;
  }
  m_dBegin = m_nCursor;
  m_dEnd = static_cast<double>(m_nCursor) + 2.0 * half;
  if (m_dEnd > kDaySeconds) {
    m_dBegin = kDaySeconds - 2.0 * half;
    m_dEnd = kDaySeconds;
  }
}

// A lower level means a shorter window. At level 0 the call returns before FitToCursor, so the
// window stays where it was.
void CDrawTimeScale::ZoomIn() {
  if (m_nLevel - 1 < 0) return;
  --m_nLevel;
  FitToCursor(m_nLevel);
}

void CDrawTimeScale::ZoomOut() {
  if (m_nLevel + 1 >= kLevelCount) return;
  ++m_nLevel;
  FitToCursor(m_nLevel);
}

// Moves the window along with the cursor, unlike SetCursorValue and SetCursorFromX, which leave
// the window alone.
void CDrawTimeScale::SetCursorTime(int seconds) {
  m_nCursor = seconds;
  FitToCursor(m_nLevel);
}

void CDrawTimeScale::SetCursorFromX(const QPoint* point) {
  if (point) m_nCursor = static_cast<int>(XToTime(point->x()));
}

// Linear and not clamped: with a ruler of 0..1000 and a window of 0..3600, x = 250 gives 900, and
// an x left of the ruler gives a time before the window.
double CDrawTimeScale::XToTime(int x) const {
  if (IsEmptyRect(m_rect)) return 0;
  return m_dBegin + (x - m_rect.left) * ((m_dEnd - m_dBegin) / (m_rect.right - m_rect.left));
}

int CDrawTimeScale::TimeToX() const {
  // An empty window or ruler would make the division meaningless, so it yields 0. A cursor outside
  // the window still maps, to an x outside the ruler.
  if (m_dBegin > m_dEnd || IsEmptyRect(m_rect) || m_dEnd == m_dBegin) return 0;
  return static_cast<int>(m_rect.left + (m_rect.right - m_rect.left) * (m_nCursor - m_dBegin) / (m_dEnd - m_dBegin));
}

void CDrawTimeScale::GetRange(int* begin, int* end) const {
  if (begin) *begin = static_cast<int>(m_dBegin);
  if (end) *end = static_cast<int>(m_dEnd);
}

void CDrawTimeScale::SetRange(double begin, double end) {
  // A bad range is refused whole and changes nothing. Written as a negated condition, the test
  // also refuses NaN, which fails each comparison.
  if (!(begin >= 0 && end <= kDaySeconds && begin < end)) return;
  m_dBegin = begin;
  m_dEnd = end;
  m_nLevel = LevelForSpan(static_cast<int>(end - begin));
}

// The window keeps its old length until a later zoom or SetCursorTime refits it. A span of 3600500
// ms is cut to 3600 seconds and gives level 3.
void CDrawTimeScale::ZoomLevelForSpan(double fromMs, double toMs) {
  if (!(toMs > fromMs)) return;
  m_nLevel = LevelForSpan(static_cast<int>((toMs - fromMs) / 1000));
}

void CDrawTimeScale::ZoomLevelForSeconds(double from, double to) {
  if (!(to > from)) return;
  m_nLevel = LevelForSpan(static_cast<int>(to - from));
}

// Moves the window by delta seconds, stopping at either end of the day without shortening it. A
// window of 82000..85600 shifted by 1000 would end at 86600, so it becomes 82800..86400.
void CDrawTimeScale::ShiftRange(int delta) {
  const double length = m_dEnd - m_dBegin;
  double begin = m_dBegin + delta;
  double end = m_dEnd + delta;
  if (begin < kEpsilon) {
    begin = 0;
    end = length;
  } else if (end > kDaySeconds) {
    begin = kDaySeconds - length;
    end = kDaySeconds;
  }
  if (std::fabs(begin - m_dBegin) > kEpsilon || std::fabs(end - m_dEnd) > kEpsilon) {
    m_dBegin = begin;
    m_dEnd = end;
  }
}

// One step is a tenth of the window, cut to whole seconds: 360 for an hour. Level 7 stands for the
// whole day and does not scroll.
void CDrawTimeScale::ScrollForward() {
  if (m_nLevel == 7) return;
  ShiftRange(static_cast<int>(0.1 * (m_dEnd - m_dBegin)));
}

void CDrawTimeScale::ScrollBack() {
  if (m_nLevel == 7) return;
  ShiftRange(-static_cast<int>(0.1 * (m_dEnd - m_dBegin)));
}

// Brings the window's end to the given second. If that would put the start before midnight,
// ShiftRange settles on 0..length instead.
void CDrawTimeScale::ScrollToEnd(int seconds) { ShiftRange(static_cast<int>(seconds - m_dEnd)); }

bool CDrawTimeScale::IsAtEdge(bool atBegin) const { return atBegin ? m_dBegin <= 0 : m_dEnd >= kDaySeconds; }

QString CDrawTimeScale::GetLevelLabel() const { return QString::fromUtf8(LevelInfo(m_nLevel).label); }

QString CDrawTimeScale::FormatMinuteLabel(double seconds) {
  // Rounds to the nearest second first, so 3599.7 reads "01:00" and not "00:59".
  const int64_t s = static_cast<int64_t>(seconds + 0.5);
  return QString::asprintf("%02d:%02d", static_cast<int>(s / 3600), static_cast<int>((s % 3600) / 60));
}

QString CDrawTimeScale::FormatSecondLabel(unsigned s) {
  return QString::asprintf("%02u:%02u:%02u", s / 3600, (s % 3600) / 60, s % 60);
}

void CDrawTimeScale::GetFirstTick(int* time, int* x) const {
  const int step = MajorStep(m_nLevel);
  const int end = static_cast<int>(m_dEnd);
  int t = static_cast<int>(m_dBegin);
  // Rounds up to the next multiple of the step: 1000 with step 360 has remainder 280, so 80 is
  // added to give 1080. The second remainder keeps the result right for a negative t.
  if (t % step != 0) t += step - ((t % step) + step) % step;
  if (t > end) t = end;
  if (time) *time = t;
  if (x) {
    const double length = m_dEnd - m_dBegin;
    *x = length > 0 ? static_cast<int>(m_rect.left + (m_rect.right - m_rect.left) * (t - m_dBegin) / length)
                    : m_rect.left;
  }
}

// On refusal the previous m_rect stays, so mapping goes on with the last usable ruler. A rectangle
// one pixel wide is refused, as nothing is left after the edge moves in.
bool CDrawTimeScale::SetRulerRect(const RECT* rect) {
  if (!rect) return false;
  RECT r = *rect;
  r.right -= 1;
  if (IsEmptyRect(r)) return false;
  m_rect = r;
  return true;
}

void CDrawTimeScale::Draw(QPainter* painter, const RECT* rect) {
  if (!painter || !rect) return;
  if (!SetRulerRect(rect)) return;
  const RECT r = m_rect;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(ToQColor(0x7B7B7B), 0));
  painter->setFont(CreateUIFontOfHeight(12, 400));
  auto line = [painter](double x1, double y1, double x2, double y2) {
    painter->drawLine(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2));
  };
  line(r.left, r.bottom, r.right, r.bottom);

  const Level& level = LevelInfo(m_nLevel);
  const int majors = level.divisions;
  const int minors = level.minor;
  // Spacing follows the level's divisions, so ticks agree with XToTime when the window is as long
  // as the level's span. A ruler 720 pixels wide at "1H" gives w = 72 and v = 12.
  const double w = static_cast<double>(r.right - r.left) / majors;
  const double v = w / minors;
  const int step = MajorStep(m_nLevel);
  int t0 = 0, x0 = 0;
  GetFirstTick(&t0, &x0);

  bool stop = false;
  // Runs to k = majors inclusive, because a window that begins on a step has a tick at both ends.
  // Each x is computed from x0, so rounding does not add up.
  for (int k = 0; k <= majors && !stop; ++k) {
    const double x = x0 + k * w;
    if (x > r.right) break;
    line(x, r.bottom, x, r.bottom - 10);
    // Centres a box one major step wide on the tick: x = 144 and w = 72 give 108..179. The extra 1
    // is there because QRect corners are inclusive.
    const int shift = static_cast<int>(w / 2);
    const QRect box(QPoint(static_cast<int>(x) - shift, rect->top - 8),
                    QPoint(static_cast<int>(x + w) - shift - 1, r.bottom - 10 - 1));
    painter->drawText(box, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                      FormatMinuteLabel(static_cast<double>(t0) + static_cast<double>(k) * step));
    if (k < majors) {
      for (int j = 1; j < minors; ++j) {
        const double mx = x + j * v;
        if (mx > r.right) {
          stop = true;
          break;
        }
        line(mx, r.bottom, mx, r.bottom - 5);
      }
    }
  }
  // The window may begin in the middle of a step, so the minor ticks before the first major one
  // are drawn leftwards from it.
  for (int j = 1; j < minors; ++j) {
    const double mx = x0 - j * v;
    if (mx < r.left) break;
    line(mx, r.bottom, mx, r.bottom - 5);
  }
  painter->restore();
}
