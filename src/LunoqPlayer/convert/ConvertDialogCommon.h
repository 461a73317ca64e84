// What the convert and export dialogs share: their body under the popup
// frame, the file list of a group (channel, picture size, file size, path;
// one ticked row a file), the group's time text, the range check, the
// gathering of the ticked rows into inputs, the times of the pickers, the
// output's name, the engine's progress and end messages, and the output
// folder's buttons.
// Recorder times are shown as they stand (no time zone).
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "platform/SystemTime.h"
#include "playcore/ConvertApi.h"

class QLineEdit;
class QProgressBar;
class QTreeWidget;
class QWidget;

namespace lunoq::convert {

// The bytes of a group record the dialogs copy and read.
inline constexpr size_t kGroupHeadBytes = 8816;

inline void CopyGroupHead(ST_GroupInfo* to, const ST_GroupInfo& from) {
  std::memcpy(static_cast<void*>(to), &from, kGroupHeadBytes);
}

// A message box with the text of a language id; the button pressed.
int AskLangText(QWidget* parent, int id, unsigned type);

QDateTime ToDateTime(const lunoq::SystemTime& t);
lunoq::SystemTime ToSystemTime(const QDateTime& t);
// Whole seconds of a - b.
int64_t WholeSeconds(const QDateTime& a, const QDateTime& b);
// Where a range whose end picker shows `end` stops, in whole seconds after
// the group's begin: the picker names the last second taken, so the range
// runs to that second's end (the group's last second included).
int RangeEndSecond(const QDateTime& end, const QDateTime& groupBegin);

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

// The output's name without folder and extension: for a .dat recording the
// name of the group's time range, first file, flags and channel; else the
// title of `first` (the group's first file, renamed for the range's start).
std::string GroupOutputName(const ST_GroupInfo& group, const std::string& first);

// An engine message of a running conversion or export, on the UI thread.
// Type 0: the position in ms, shown against the range. Type 1: the end;
// value 0 is done (100 %, `stop`, 11082 and the finish sound), any other a
// failure (0 %, `stop`, FailureMessage of the reason `failure` gives; it is
// asked before `stop`, which may close the job).
void ShowConvertMessage(QWidget* dialog, QProgressBar* progress, uintptr_t type, intptr_t value, int rangeSeconds,
                        const std::function<void()>& stop, const std::function<std::string()>& failure);

// The text of a conversion that failed: 11094, and on the next line the
// engine's reason when it gave one.
QString FailureMessage(const std::string& reason);

// One line for a recording left out of a conversion because it does not
// open: 11097 with its channel (shown from 1) and path.
QString LeftOutLine(int channel, const std::string& path);
// Tells the user of the recordings the engine left out (one box listing
// them) and logs each under `who`; nothing when none was.
void TellLeftOut(QWidget* dialog, const char* who, const std::vector<ConvertLeftOutFile>& left);

// "Browse": the folder chosen from the stored output folder is shown in
// `shown` and stored; nothing changes when the user cancels.
void BrowseOutputFolder(QWidget* dialog, QLineEdit* shown);
// The folder in `folder` opened in the file manager, and the file in
// `target` shown in its folder (nothing for an empty target).
void OpenOutputFolder(const QLineEdit* folder);
void ShowTargetFile(const QLineEdit* target);

}  // namespace lunoq::convert
