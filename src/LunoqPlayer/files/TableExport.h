// Exports of a report list, exactly as it is shown.
//
// The workbook: an .xlsx file (libxlsxwriter) with one sheet named after
// the table, a first row of the column titles and one row per list row,
// every cell a text cell holding the list's text unchanged. No statement of
// any query language is ever built from the titles, the table name or the
// cells: the workbook is written directly.
//
// The text form: the column titles joined by ",  ", then one line per row
// with every cell framed as " 'text' " and the cells joined by ", "; lines
// end in CR LF, texts are UTF-8, and a line that comes out empty is
// written as a single space.
//
// Both are written whole beside the target and then renamed over it, so a
// failed export leaves no partial file under the chosen name.
#pragma once

#include <functional>
#include <string>

class CXListCtrl;
class QWidget;

// The bytes of the text export of the list, exactly as written.
std::string BuildTableText(const CXListCtrl& list);
// Writes the text export to path; false (with a log line) when the file
// could not be written, in which case nothing is left at path.
bool ExportTableToText(const std::string& path, const CXListCtrl& list);

// The sheet name the workbook gets for a table name: the characters a
// sheet name cannot hold ([ ] : * ? / \) become '_', at most 31
// characters, no apostrophe at either end; "Sheet1" when nothing is left.
std::string MakeSheetName(const std::string& tableName);
// Writes the workbook to path; false (with a log line) when it could not
// be written, in which case nothing is left at path.
bool ExportTableToWorkbook(const std::string& path, const CXListCtrl& list, const std::string& tableName);

// Table names, file names and paths are UTF-8.
//
// The export file's name proposed to the user: the local time now as
// "%04d%02d%02d%02d%02d%02d" followed by "." and the extension.
std::string ProposeExportFileName(const std::string& extension);

// The save dialog of an export: (proposed name, extension without its dot)
// → the chosen path, empty when cancelled.
using ExportFileChooser = std::function<std::string(const std::string& proposed, const std::string& extension)>;
// The default chooser: a save dialog titled with language text 35051 whose
// one filter (language text 35055) is "*.<extension>".
ExportFileChooser DefaultExportFileChooser(QWidget* parent);

enum class TableExportResult { kEmpty, kCancelled, kWorkbook, kText, kFailed };

// The whole export of a list with its dialogs and messages: nothing for a
// list without rows; the workbook to the chosen file (the extension added
// when the name has none), then message 35053; when it cannot be written,
// message 35056 offers the text export (Yes: a second file is chosen and
// written; a failure there shows message 35054 with the path).
TableExportResult ExportTableToExcel(QWidget* parent, const CXListCtrl& list, const std::string& tableName,
                                     const ExportFileChooser& chooseFile);
