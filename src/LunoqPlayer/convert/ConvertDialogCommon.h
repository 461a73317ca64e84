// What the convert and export dialogs share: their body under the popup
// frame, the file list of a group (channel, picture size, file size, path;
// one ticked row a file), the group's time text, the range check, the
// gathering of the ticked rows into inputs, and the times of the pickers.
// Recorder times are shown as they stand (no time zone).
#pragma once

#include <QDateTime>
#include <QString>

#include <cstring>

#include "LunoqPlayer/files/GroupInfo.h"
#include "platform/SystemTime.h"

class QTreeWidget;
class QWidget;

namespace lunoq::convert {

// The bytes of a group record the dialogs copy and read.
inline constexpr size_t kGroupHeadBytes = 8816;

inline void CopyGroupHead(ST_GroupInfo* to, const ST_GroupInfo& from) {
  std::memcpy(static_cast<void*>(to), &from, kGroupHeadBytes);
}

// The text of a language id.
QString LangText(int id);

QDateTime ToDateTime(const lunoq::SystemTime& t);
lunoq::SystemTime ToSystemTime(const QDateTime& t);
// Whole seconds of a - b.
int64_t WholeSeconds(const QDateTime& a, const QDateTime& b);

// "%04d-%02d-%02d %02d:%02d:%02d - %02d:%02d:%02d".
QString GroupTimeText(const QDateTime& begin, const QDateTime& end);

// The four columns of the file list.
void SetUpFileList(QTreeWidget* list);
// One ticked row a file: " %d" of channel + 1, empty picture size, size in
// MiB, path.
void FillFileRows(QTreeWidget* list, const ST_GroupInfo& group);

// The range [begin, end] lies inside [groupBegin, groupEnd] and does not
// run backwards (an empty range passes).
bool RangeInsideGroup(const QDateTime& begin, const QDateTime& end, const QDateTime& groupBegin,
                      const QDateTime& groupEnd);

// The ticked rows in row order as inputs: paths and count into `inputs`
// (zeroed first), their channels and rows.
struct GatheredInputs {
  ST_GroupInfo inputs;
  int channels[16] = {};
  int rows[16] = {};
  int count = 0;
};
void GatherTickedRows(QTreeWidget* list, const ST_GroupInfo& group, GatheredInputs* out);

// Progress in percent of a position against a range of seconds: 0 for a
// range of 0 seconds, never above 100.
int ProgressPercent(int positionMs, int rangeSeconds);

}  // namespace lunoq::convert
