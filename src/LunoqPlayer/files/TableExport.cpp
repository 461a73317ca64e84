/*
 * Writes the titles and cells of a list control to an .xlsx workbook or a text file and leads the
 * user through it. ExportTableToExcel drives the rest: it asks for a path, tries the workbook, and
 * offers the text form only after the workbook has failed. Both forms read the list at the time of
 * writing, row by row in its present order. The workbook is built under a temporary name and takes
 * the chosen one only when complete.
 */
#include "LunoqPlayer/files/TableExport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "helper/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr const char* kLineEnd = "\r\n";
// Language texts of the export.
enum : int {
  kTextTitle = 35051,
  kTextDone = 35053,
  kTextNotWritten = 35054,
  kTextFilter = 35055,
  kTextOfferText = 35056
};
// What a sheet name may hold (the workbook format's rule).
constexpr int kMaxSheetNameChars = 31;
constexpr const char* kForbiddenSheetChars = "[]:*?/\\";

// A line is empty only when there are no columns or a single column has no title; a row with one
// empty cell still gives " '' ".
void EndLine(std::string& out, const std::string& line) {
  out += line.empty() ? std::string(" ") : line;
  out += kLineEnd;
}

std::string ColumnTitle(const CXListCtrl& list, int column) {
  return list.model()->headerData(column, Qt::Horizontal).toString().toStdString();
}

// A new, empty file beside the target that no one else has opened, made
// with the ordinary file mode (less the umask); empty when none can be made.
std::string CreateTempBeside(const std::string& path) {
  // Shared by all calls in the process and atomic, so exports running at once get different
  // numbers; the process id keeps other processes apart.
  static std::atomic<unsigned> s_counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[48];
    // For "/out/a.xlsx", process 4711 and counter 0 this gives "/out/a.xlsx.4711-0.part".
    snprintf(suffix, sizeof suffix, ".%d-%u.part", static_cast<int>(getpid()), s_counter.fetch_add(1));
    std::string temp = path + suffix;
    // O_EXCL makes creation fail when the name exists, so a file already there is never opened or
    // emptied.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Only the reserved name is needed, as the workbook library opens the file itself by path.
      close(fd);
      return temp;
    }
    // Only a taken name is worth another try; a missing folder or a denied permission would fail
    // the same way with the next number.
    if (errno != EEXIST) break;
  }
  return {};
}

// Writes the sheet's cells; false at the first cell the library refuses.
bool WriteSheet(lxw_worksheet* sheet, const CXListCtrl& list, std::string* failure) {
  const int columns = list.GetColumnCount();
  auto put = [&](int row, int column, const std::string& text) {
    // Written as a string, so "007" keeps its zeros and "=A1" does not become a formula. The
    // library refuses a cell beyond the sheet's limits, such as a text of more than 32,767
    // characters.
    lxw_error rc = worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                          text.c_str(), nullptr);
    if (rc != LXW_NO_ERROR) {
      char where[64];
      // The numbers are the sheet's, counted from 0 with the titles in row 0, so list row 0 is
      // reported as row 1.
      snprintf(where, sizeof where, "row %d column %d: ", row, column);
      *failure = where + std::string(lxw_strerror(rc));
      return false;
    }
    return true;
  };
  for (int c = 0; c < columns; ++c)
    if (!put(0, c, ColumnTitle(list, c))) return false;
  for (int r = 0; r < list.GetItemCount(); ++r)
    for (int c = 0; c < columns; ++c)
      if (!put(r + 1, c, list.GetItemText(r, c).toStdString())) return false;
  return true;
}

// Any extension counts, not just the proposed one. "/a.b/report" has none because its dot lies
// before the last slash, and "/out/.hidden" has none because the dot starts the name.
bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

std::string BuildTableText(const CXListCtrl& list) {
  const int columns = list.GetColumnCount();
  std::string out;
  std::string line;
  for (int c = 0; c < columns; ++c) {
    if (c) line += ",  ";
    line += ColumnTitle(list, c);
  }
  EndLine(out, line);
  for (int r = 0; r < list.GetItemCount(); ++r) {
    line.clear();
    for (int c = 0; c < columns; ++c) {
      if (c) line += ", ";
      // Two cells 1 and 2 come out as " '1' ,  '2' ": the frame's own blanks add to those of the
      // separator.
      line += " '" + list.GetItemText(r, c).toStdString() + "' ";
    }
    EndLine(out, line);
  }
  return out;
}

bool ExportTableToText(const std::string& path, const CXListCtrl& list) {
  if (path.empty()) return false;
  if (!lunoq::WriteFileAtomically(path, BuildTableText(list), 0644, lunoq::FileModeRule::kNewFileOnly)) {
    GetLogFile()->WriteLog(kLogError, "ExportTableToText: %s not written: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

std::string MakeSheetName(const std::string& tableName) {
  QString name = QString::fromStdString(tableName);
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    // The range test comes before strchr, which would also match a zero character against the
    // string's end; the cast to char is sound only below 0x80.
    if (u < 0x20 || (u < 0x80 && std::strchr(kForbiddenSheetChars, static_cast<char>(u)))) c = QChar('_');
  }
  // Whole characters, never half of a surrogate pair.
  QString cut;
  // Counts a surrogate pair as one character, so cut may hold more than 31 UTF-16 units.
  int chars = 0;
  for (int i = 0; i < name.size() && chars < kMaxSheetNameChars; ++i, ++chars) {
    cut += name[i];
    if (name[i].isHighSurrogate() && i + 1 < name.size()) cut += name[++i];
  }
  while (cut.startsWith('\'')) cut.remove(0, 1);
  while (cut.endsWith('\'')) cut.chop(1);
  // Apostrophes are removed after the cut, since shortening can bring one to the end. "'Daily'"
  // becomes "Daily", and a name of blanks falls through to the default.
  cut = cut.trimmed();
  return cut.isEmpty() ? std::string("Sheet1") : cut.toStdString();
}

// An existing file at path is replaced only by the final rename; after any failure before that it
// is still there unchanged.
bool ExportTableToWorkbook(const std::string& path, const CXListCtrl& list, const std::string& tableName) {
  if (path.empty()) return false;
  const std::string temp = CreateTempBeside(path);
  if (temp.empty()) {
    GetLogFile()->WriteLog(kLogError, "ExportTableToWorkbook: no file beside %s: %s", path.c_str(),
                           std::strerror(errno));
    return false;
  }
  std::string failure;
  lxw_workbook* book = workbook_new(temp.c_str());
  lxw_worksheet* sheet = book ? workbook_add_worksheet(book, MakeSheetName(tableName).c_str()) : nullptr;
  // A missing book or sheet leaves ok false with failure empty, which the log line below tells
  // apart.
  bool ok = sheet && WriteSheet(sheet, list, &failure);
  if (book) {
    // Runs even after a refused cell, because this call also frees the book.
    lxw_error rc = workbook_close(book);  // writes the file and frees the book
    if (rc != LXW_NO_ERROR) {
      // The first error is kept, as the refused cell says more than a later error on closing.
      if (failure.empty()) failure = lxw_strerror(rc);
      ok = false;
    }
  }
  // The temporary file lies in the target's folder, so the rename stays on one file system and
  // swaps the file in a single step.
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    failure = std::string("rename: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    GetLogFile()->WriteLog(kLogError, "ExportTableToWorkbook: %s not written: %s", path.c_str(),
                           failure.empty() ? (book ? "no sheet" : "no workbook") : failure.c_str());
  }
  return ok;
}

std::string ProposeExportFileName(const std::string& extension) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  // Fourteen digits and the terminator fit easily: 26 March 2011, 08:05:09 gives "20110326080509".
  strftime(name, sizeof name, "%Y%m%d%H%M%S", &local);
  return std::string(name) + "." + extension;
}

ExportFileChooser DefaultExportFileChooser(QWidget* parent) {
  // Only the pointer is captured, so parent must still exist whenever the chooser is called.
  return [parent](const std::string& proposed, const std::string& extension) {
    const QString pattern = "*." + QString::fromStdString(extension);
    return QFileDialog::getSaveFileName(parent, LangText(kTextTitle), QString::fromStdString(proposed),
                                        LangText(kTextFilter) + " (" + pattern + ")")
        .toStdString();
  };
}

TableExportResult ExportTableToExcel(QWidget* parent, const CXListCtrl& list, const std::string& tableName,
                                     const ExportFileChooser& chooseFile) {
  if (list.GetItemCount() <= 0) return TableExportResult::kEmpty;
  auto choose = [&](const std::string& extension) {
    // An empty chooser function acts like a cancelled dialog.
    std::string path = chooseFile ? chooseFile(ProposeExportFileName(extension), extension) : std::string();
    // "/out/report" becomes "/out/report.xlsx", while "/out/report.dat" is kept as typed.
    if (!path.empty() && !HasExtension(path)) path += "." + extension;
    return path;
  };
  const std::string book = choose("xlsx");
  if (book.empty()) return TableExportResult::kCancelled;
  if (ExportTableToWorkbook(book, list, tableName)) {
    lunoq::ui::ShowMessageBox(parent, LangText(kTextDone), QString(), MB_OK | MB_ICONINFORMATION);
    return TableExportResult::kWorkbook;
  }
  if (lunoq::ui::ShowMessageBox(parent, LangText(kTextOfferText) + "\n" + QString::fromStdString(book), QString(),
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
    return TableExportResult::kFailed;
  const std::string text = choose("txt");
  // Cancelling here is a failure, not kCancelled, because the workbook the user asked for has
  // already failed.
  if (text.empty()) return TableExportResult::kFailed;
  // A text export that succeeds shows no message; the result value alone tells the caller.
  if (ExportTableToText(text, list)) return TableExportResult::kText;
  lunoq::ui::ShowMessageBox(parent, LangText(kTextNotWritten) + "\n" + QString::fromStdString(text), QString(),
                            MB_OK | MB_ICONWARNING);
  return TableExportResult::kFailed;
}
