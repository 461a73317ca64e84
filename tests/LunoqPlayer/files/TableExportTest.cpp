// The workbook export of a report list: the cells read back by an outside
// reader (Python's openpyxl) are the list's texts, unchanged; the sheet
// name rules; and a workbook that cannot be written leaves nothing behind.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LunoqPlayer/files/TableExport.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Runs a program with its arguments (no shell); its exit status, -1 when
// it could not be started.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A Python that has openpyxl (the system's first: Debian's python3-openpyxl
// belongs to it); empty when there is none.
std::string FindWorkbookReader() {
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (RunProgram({python, "-c", "import openpyxl"}) == 0) return python;
  return {};
}

// Every sheet's title and cells as JSON: [{"title":..., "rows":[[...],...]}].
constexpr const char* kReadBack = R"(import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = [{"title": s.title,
        "rows": [["" if v is None else v for v in row] for row in s.iter_rows(values_only=True)],
        "types": sorted({c.data_type for row in s.iter_rows() for c in row})}
       for s in book.worksheets]
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(out, f, ensure_ascii=False)
)";

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader = FindWorkbookReader();
    if (reader.empty()) GTEST_SKIP() << "python3 with openpyxl (Debian python3-openpyxl) is not installed";
    dir.Write("read.py", kReadBack);
  }
  // The workbook's sheets as openpyxl reads them.
  QJsonArray ReadBack(const std::string& book) {
    const std::string json = dir / "cells.json";
    unlink(json.c_str());
    EXPECT_EQ(RunProgram({reader, dir / "read.py", book, json}), 0) << book;
    return QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(json))).array();
  }
  static std::vector<std::vector<std::string>> Rows(const QJsonObject& sheet) {
    std::vector<std::vector<std::string>> rows;
    for (const QJsonValue& row : sheet["rows"].toArray()) {
      rows.emplace_back();
      for (const QJsonValue& cell : row.toArray()) rows.back().push_back(cell.toString().toStdString());
    }
    return rows;
  }

  lunoq::test::TempDir dir;
  std::string reader;
};

TEST_F(WorkbookTest, ThousandLogRowsReadBackAsTheSameCells) {
  // Cells of the kinds a log list holds, and those a careless writer would
  // change: quotes, markup, formulas, numbers with leading zeros, spaces at
  // the ends, Chinese text, tabs and line breaks, empty cells.
  const std::vector<std::string> odd = {
      "it's",         "say \"hi\"",         "<b>&amp;</b>", "=1+2", "007",         "  padded  ",
      "报警 IO_IN_1", "line one\nline two", "a\tb",         "",     "'); DROP --", "[bracket]",
  };
  CExtendListCtrl list;
  const std::vector<std::string> titles = {"No.", "Time", "Type", "Description"};
  for (int c = 0; c < 4; ++c) list.InsertColumn(c, QString::fromStdString(titles[c]), HDF_LEFT, 80);
  std::vector<std::vector<std::string>> expected = {titles};
  for (int r = 0; r < 1000; ++r) {
    char time[32];
    snprintf(time, sizeof time, "2024-03-05 %02d:%02d:%02d", r / 3600 % 24, r / 60 % 60, r % 60);
    std::vector<std::string> row = {std::to_string(r + 1), time, r % 3 ? "Operation log" : "Alarm log",
                                    odd[static_cast<size_t>(r) % odd.size()]};
    list.InsertItem(r, QString::fromStdString(row[0]));
    for (int c = 1; c < 4; ++c) list.SetItemText(r, c, QString::fromStdString(row[static_cast<size_t>(c)]));
    expected.push_back(row);
  }

  const std::string book = dir / "log.xlsx";
  dir.Write("log.xlsx", "an older file of other content");
  ASSERT_TRUE(ExportTableToWorkbook(book, list, "描述"));
  EXPECT_EQ(ReadAll(book).substr(0, 2), "PK");
  const QJsonArray sheets = ReadBack(book);
  ASSERT_EQ(sheets.size(), 1);
  const QJsonObject sheet = sheets[0].toObject();
  EXPECT_EQ(sheet["title"].toString().toStdString(), "描述");
  // Every cell is text ("s"; an empty cell reads as no value, "n").
  for (const QJsonValue& type : sheet["types"].toArray())
    EXPECT_TRUE(type == "s" || type == "n") << type.toString().toStdString();
  const auto rows = Rows(sheet);
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r], expected[r]) << "row " << r;
  // Only the workbook is left in the folder.
  EXPECT_EQ(FolderNames(dir.Path()).size(), 3u);  // log.xlsx, read.py, cells.json
}

TEST_F(WorkbookTest, AWorkbookThatCannotBeWrittenLeavesNothing) {
  CExtendListCtrl list;
  list.InsertColumn(0, "No.", HDF_LEFT, 60);
  list.InsertItem(0, "1");
  // A folder that does not exist, and a cell longer than a workbook cell holds.
  EXPECT_FALSE(ExportTableToWorkbook(dir / "missing/out.xlsx", list, "t"));
  list.SetItemText(0, 0, QString(40000, 'x'));
  EXPECT_FALSE(ExportTableToWorkbook(dir / "long.xlsx", list, "t"));
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"read.py"});
}

TEST(SheetNameTest, ForbiddenCharactersLengthAndQuotes) {
  struct Case {
    std::string table;
    std::string sheet;
  } cases[] = {
      {"描述", "描述"},
      {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
      {"'quoted'", "quoted"},
      {"", "Sheet1"},
      {"''", "Sheet1"},
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901"},
      // 31 characters, not 31 bytes.
      {QString(40, QChar(0x65E5)).toStdString(), QString(31, QChar(0x65E5)).toStdString()},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSheetName(c.table), c.sheet);
}

TEST(TableExportFlowTest, AListWithoutRowsAsksAndShowsNothing) {
  CExtendListCtrl list;
  list.InsertColumn(0, "No.", HDF_LEFT, 60);
  int asked = 0;
  const auto chooser = [&asked](const std::string&, const std::string&) { return ++asked, std::string("/x"); };
  EXPECT_EQ(ExportTableToExcel(nullptr, list, "t", chooser), TableExportResult::kEmpty);
  EXPECT_EQ(asked, 0);
  // A cancelled choice writes nothing either.
  list.InsertItem(0, "1");
  EXPECT_EQ(
      ExportTableToExcel(nullptr, list, "t", [](const std::string&, const std::string&) { return std::string(); }),
      TableExportResult::kCancelled);
}

}  // namespace
