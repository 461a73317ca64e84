/*
 * Takes a recording group through a conversion dialog: its files become ticked rows, the rows
 * still ticked are gathered as the conversion's inputs, the time range is tested against the
 * group, and progress, the end and left-out files are shown to the user. The functions keep no
 * state of their own and work on the widgets passed in. Between FillFileRows and GatherTickedRows
 * the rows must stay in the group's file order, because the row index is the only link back to the
 * group's arrays.
 */
#include "LunoqPlayer/convert/ConvertDialogCommon.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>

#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace lunoq::convert {

int AskLangText(QWidget* parent, int id, unsigned type) {
  return lunoq::ui::ShowMessageBox(parent, LangText(id), QString(), type);
}

// The clock fields are labelled UTC without being shifted, so no local daylight-saving change can
// move or invalidate a recording time. Milliseconds are dropped.
QDateTime ToDateTime(const lunoq::SystemTime& t) {
  return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond), Qt::UTC);
}

// Gives back the fields of ToDateTime only for a value labelled UTC; one in local time is shifted
// by toUTC() first.
lunoq::SystemTime ToSystemTime(const QDateTime& t) {
  const QDateTime u = t.toUTC();
  return SecondsTime(u.toSecsSinceEpoch());
}

// Computes a minus b, so a positive result means a is later: 1500 ms gives 2, -1500 ms gives -2,
// 400 ms gives 0.
int64_t WholeSeconds(const QDateTime& a, const QDateTime& b) {
  const double ms = static_cast<double>(b.msecsTo(a));
  // Rounded to the nearest second, halves away from zero.
  return static_cast<int64_t>(ms / 1000.0 + (ms >= 0 ? 0.5 : -0.5));
}

// One past the offset of end within the group: a group beginning at 10:00:00 and an end of
// 10:00:10 give 11.
int RangeEndSecond(const QDateTime& end, const QDateTime& groupBegin) {
  return static_cast<int>(WholeSeconds(end, groupBegin)) + 1;
}

// The end's date is not shown, so a range over midnight reads like "2024-01-05 23:50:00 -
// 00:10:00".
QString GroupTimeText(const QDateTime& begin, const QDateTime& end) {
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d - %02d:%02d:%02d", begin.date().year(), begin.date().month(),
                           begin.date().day(), begin.time().hour(), begin.time().minute(), begin.time().second(),
                           end.time().hour(), end.time().minute(), end.time().second());
}

void SetUpFileList(QTreeWidget* list) {
  list->setColumnCount(4);
  list->setHeaderLabels({LangText(10004), LangText(10023), LangText(11096), LangText(11087)});
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->header()->resizeSection(0, 60);
  list->header()->resizeSection(1, 80);
  list->header()->resizeSection(2, 80);
  list->header()->resizeSection(3, 360);
}

// Rows are appended and the list is not cleared here, so a caller showing another group must empty
// it first, or the row indexes no longer match the group.
void FillFileRows(QTreeWidget* list, const ST_GroupInfo& group) {
  // Keeps a negative or too large count from indexing outside the 16 entries read here.
  const int count = std::clamp(group.item.nCount, 0, 16);
  for (int i = 0; i < count; ++i) {
    auto* row = new QTreeWidgetItem(list);
    row->setText(0, QString::asprintf(" %d", group.item.nChannels[i] + 1));
    const std::string path(group.item.szFiles[i], strnlen(group.item.szFiles[i], 259));
    row->setText(3, QString::fromStdString(path));
    const auto bytes = static_cast<double>(::GetRecordFileSize(path));
    row->setText(2, QString::asprintf("%.2fMB", bytes / 1048576.0));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Checked);
  }
}

// Compares rounded seconds, so an end 400 ms past the group's end still passes while one 500 ms
// past it does not. Equal begin and end pass too.
bool RangeInsideGroup(const QDateTime& begin, const QDateTime& end, const QDateTime& groupBegin,
                      const QDateTime& groupEnd) {
  return WholeSeconds(begin, end) <= 0 && WholeSeconds(groupBegin, begin) <= 0 && WholeSeconds(end, groupEnd) <= 0;
}

// Packs the ticked files without gaps: with rows 0 and 2 ticked of three, inputs holds two files
// and rows is {0, 2}. Channels go to out->channels, not into inputs, whose channel fields stay
// zero. Entries of channels and rows from count on are not reset and must not be read.
void GatherTickedRows(QTreeWidget* list, const ST_GroupInfo& group, GatheredInputs* out) {
  std::memset(static_cast<void*>(&out->inputs), 0, sizeof(out->inputs));
  out->count = 0;
  for (int i = 0; i < list->topLevelItemCount() && i < 16; ++i) {
    if (list->topLevelItem(i)->checkState(0) != Qt::Checked) continue;
    const int k = out->count++;
    std::memcpy(out->inputs.item.szFiles[k], group.item.szFiles[i], sizeof(group.item.szFiles[i]));
    out->inputs.item.szFiles[k][259] = 0;
    out->channels[k] = group.item.nChannels[i];
    out->rows[k] = i;
  }
  out->inputs.item.nCount = out->count;
}

// 30000 ms of a 120 s range gives 25. The product is taken in double because positionMs * 100
// would overflow an int after about six hours.
int ProgressPercent(int positionMs, int rangeSeconds) {
  if (rangeSeconds <= 0 || positionMs <= 0) return 0;
  const int percent = static_cast<int>(positionMs * 100.0 / (rangeSeconds * 1000.0));
  return std::min(percent, 100);
}

// The argument first only decides the kind of name; a .dat name is built from the group's start,
// its duration in milliseconds cut to whole seconds, and its first entry.
std::string GroupOutputName(const ST_GroupInfo& group, const std::string& first) {
  if (first.find(".dat") == std::string::npos) return GetFileTitle(first, false);
  const lunoq::SystemTime end = AddSeconds(group.item.stStart, group.item.nDuration / 1000);
  return MakeDatOutputName(group.item.stStart, end, std::string(group.item.szFiles[0]), group.item.nFlags[0],
                           group.item.nChannels[0]);
}

// Type 0 carries a position in milliseconds, type 1 the end with 0 for success; other types are
// ignored.
void ShowConvertMessage(QWidget* dialog, QProgressBar* progress, uintptr_t type, intptr_t value, int rangeSeconds,
                        const std::function<void()>& stop, const std::function<std::string()>& failure) {
  if (type == 0) {
    progress->setValue(ProgressPercent(static_cast<int>(value), rangeSeconds));
    return;
  }
  if (type != 1) return;
  const bool done = value == 0;
  progress->setValue(done ? 100 : 0);
  // A stop by the user has no reason to give.
  const std::string reason = done || value == static_cast<intptr_t>(ConvertEnd::kStopped) ? std::string() : failure();
  // Runs after failure() has been asked, so the reason does not depend on what stop() tears down,
  // and before the message box, so the conversion is not left waiting for the user's answer.
  stop();
  if (done) {
    AskLangText(dialog, 11082, MB_OK);
    ConvertHost()->PlaySoundSync(CSetting::GetInstance()->GetAppDir() + "finish.wav");
    return;
  }
  // A stop by the user arrives here too and shows the general text without a reason.
  lunoq::ui::ShowMessageBox(dialog, FailureMessage(reason), QString(), MB_OK);
}

QString FailureMessage(const std::string& reason) {
  QString text = LangText(11094);
  if (!reason.empty()) text += QStringLiteral("\n") + QString::fromStdString(reason);
  return text;
}

// The placeholders are replaced by hand, so a translation may order them freely or omit one. The
// path goes in last, so a "%d" inside a file name is not mistaken for the channel's place. Channel
// 3 is shown as 4.
QString LeftOutLine(int channel, const std::string& path) {
  QString text = LangText(11097);
  const qsizetype at = text.indexOf(QStringLiteral("%d"));
  if (at >= 0) text.replace(at, 2, QString::number(channel + 1));
  const qsizetype pathAt = text.indexOf(QStringLiteral("%s"));
  if (pathAt >= 0) text.replace(pathAt, 2, QString::fromStdString(path));
  return text;
}

// Gathers the files into one box instead of one each; the open's result code goes only to the log.
void TellLeftOut(QWidget* dialog, const char* who, const std::vector<ConvertLeftOutFile>& left) {
  if (left.empty()) return;
  QStringList lines;
  for (const ConvertLeftOutFile& f : left) {
    const std::string path(f.path, strnlen(f.path, sizeof f.path));
    GetLogFile()->WriteLog(kLogError, "%s: channel %d (%s) left out of the conversion, its open answered %d", who,
                           f.channel + 1, path.c_str(), f.result);
    lines << LeftOutLine(f.channel, path);
  }
  lunoq::ui::ShowMessageBox(dialog, lines.join(QStringLiteral("\n")), QString(), MB_OK | MB_ICONWARNING);
}

void BrowseOutputFolder(QWidget* dialog, QLineEdit* shown) {
  CSetting* setting = CSetting::GetInstance();
  std::string folder = ConvertHost()->BrowseFolder(dialog, setting->m_strOutputPath);
  // An empty answer leaves both the field and the stored setting as they were.
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  shown->setText(QString::fromStdString(folder));
  setting->SetOutputPath(folder);
}

void OpenOutputFolder(const QLineEdit* folder) {
  // Qt stacks override cursors, so each set needs its restore.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ConvertHost()->ShowInFileManager(folder->text().toStdString(), false);
  QApplication::restoreOverrideCursor();
}

void ShowTargetFile(const QLineEdit* target) {
  const QString path = target->text();
  if (!path.isEmpty()) ConvertHost()->ShowInFileManager(path.toStdString(), true);
}

}  // namespace lunoq::convert
