// The file search dialog offscreen over a temporary mount table and
// folders: the drives (CD-ROMs and loop images left out), the day folders,
// the checks of OK (11108 for a missing or empty folder, 11092 for a start
// after the end), the inputs' check boxes and names from the recordings,
// and the filter a search makes of the outcome. The dialog is also written
// as screenshots/search_file.png.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <cstring>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/files/DlgSearchFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace {

using lunoq::SystemTime;

// The date is fixed at 9 March 2024, a day none of the test folders is named after, so a result
// shows whether its date came from here or from a folder.
SystemTime Time(int h, int m, int s) {
  SystemTime t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 9;
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(m);
  t.wSecond = static_cast<uint16_t>(s);
  return t;
}

// One line in the layout of Linux's mountinfo: the mount point is the fifth field, and the file
// system type and the source follow the lone dash.
std::string MountLine(int id, const std::string& point, const std::string& type, const std::string& source) {
  return std::to_string(id) + " 1 8:1 / " + point + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

TEST(SearchDrivesTest, BlockDevicesOnlyWithoutCdromsAndLoopImages) {
  // Each line has its own reason to be kept or dropped. proc and tmpfs have no device as source,
  // the CD and DVD go by their type (/dev/sdc looks like a disk), and the snap image goes by its
  // loop device. \040 is the table's octal escape for a space. The malformed line is skipped, and
  // the second "/" must not be listed again.
  const std::string table =
      MountLine(20, "/", "ext4", "/dev/sda1") + MountLine(21, "/proc", "proc", "proc") +
      MountLine(22, "/media/cd", "iso9660", "/dev/sr0") + MountLine(23, "/media/dvd", "udf", "/dev/sdc") +
      MountLine(24, "/snap/core/1", "squashfs", "/dev/loop3") +
      MountLine(25, "/media/My\\040Disk", "vfat", "/dev/sdb1") + MountLine(26, "/tmp", "tmpfs", "tmpfs") +
      "garbage line\n" + MountLine(27, "/", "ext4", "/dev/sda1");
  std::vector<std::string> points;
  for (const SearchDrive& d : ParseSearchDrives(table)) points.push_back(d.mountPoint);
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/My Disk"}));
}

// Without the application's file check the dialog would check recordings
// without asking for their passwords: it is refused when made.
TEST(SearchFileEnvTest, TheFileCheckIsRequired) {
  // The default Env has no checkFile set.
  EXPECT_THROW(CDlgSearchFile(nullptr, CDlgSearchFile::Env{}), std::invalid_argument);
}

TEST(SearchFolderTextTest, SlashesNormalised) {
  // Backslashes become slashes, runs shrink to one and a closing slash is added. An empty text
  // stays empty: turned into "/", it would name the root folder.
  const std::pair<const char*, const char*> cases[] = {
      {"D://rec", "D:/rec/"}, {"\\media\\x", "/media/x/"}, {"/a//b/", "/a/b/"}, {"/a\\\\b", "/a/b/"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(NormaliseSearchFolder(in), out) << in;
}

TEST(SearchFilterTest, DayOfTheFolderAndAlarmTypesOfTheInputs) {
  // Inputs are counted from 0 and their alarm numbers are not one run: input 7 gives 1008, but
  // input 8 gives 1017 and input 11 gives 1020.
  std::array<int, CDlgSearchFile::kMaxNames> states{};
  states[0] = states[2] = states[7] = states[8] = states[11] = 1;
  // Only the clock times come from the two Time values. Their date is the 9th, and the filter must
  // carry the folder's 5th.
  GroupFilter f = BuildSearchFilter("/media/d/2024-03-05/", Time(10, 0, 0), Time(11, 30, 0), states, 12, false);
  ASSERT_TRUE(f.hasRange);
  EXPECT_EQ(std::vector<int>({f.begin.wYear, f.begin.wMonth, f.begin.wDay, f.begin.wHour, f.begin.wMinute}),
            std::vector<int>({2024, 3, 5, 10, 0}));
  EXPECT_EQ(std::vector<int>({f.end.wYear, f.end.wMonth, f.end.wDay, f.end.wHour, f.end.wMinute}),
            std::vector<int>({2024, 3, 5, 11, 30}));
  EXPECT_EQ(f.alarmIds, (std::vector<int>{1001, 1003, 1008, 1017, 1020}));
  // Only the inputs the dialog had; every group with the all-inputs row.
  EXPECT_EQ(BuildSearchFilter("/d/2024-03-05", Time(0, 0, 1), Time(1, 0, 0), states, 3, false).alarmIds,
            (std::vector<int>{1001, 1003}));
  EXPECT_TRUE(BuildSearchFilter("/d/2024-03-05", Time(0, 0, 1), Time(1, 0, 0), states, 12, true).alarmIds.empty());
  // A folder that names no day, or no valid day: no time range.
  for (const char* folder : {"/media/d/", "/media/d/rec", "/media/d/2024-13-40", ""})
    EXPECT_FALSE(BuildSearchFilter(folder, Time(0, 0, 1), Time(1, 0, 0), states, 12, true).hasRange) << folder;
}

class SearchFileTest : public ::testing::Test {
 protected:
  // The texts are placeholders made of T and the number, so a box reading T11108 shows that text
  // 11108 was asked for.
  SearchFileTest() : texts({{10000, 10020}, {11090, 11110}}) {
    // The settings are one shared instance; releasing it here and in the destructor keeps one
    // test's settings out of the next.
    CustomDefSettings::ReleaseInstance();
    // Answers at once, so OnOK returns without waiting for a user, and the text is kept for the
    // test.
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      boxes.push_back(r.text.toStdString());
      return IDOK;
    });
    drive = folders.root / "disk";
    // Of the four entries under disk only two are days: notaday is no date, and 2024-03-06 is a
    // file despite its name.
    folders.root.Write("disk/2024-03-05/H00000001-240305080000.dat", "x");
    folders.root.Write("disk/2024-03-04/H00000001-240304080000.dat", "x");
    folders.root.Write("disk/notaday/a", "x");
    folders.root.Write("disk/2024-03-06", "a file, not a folder");
    folders.root.Write("empty/.keep", "");
    // The file was written only to have its folder made; removing it leaves the empty folder that
    // OK must refuse.
    unlink((folders.root / "empty/.keep").c_str());
    // The test disk comes last because the dialog starts on the last drive; /boot comes before it
    // to show that the choice is not simply the first.
    env.mountTable = folders.root.Write("mountinfo", MountLine(20, "/boot", "ext4", "/dev/sda2") +
                                                         MountLine(21, "/media/cd", "iso9660", "/dev/sr0") +
                                                         MountLine(22, drive, "vfat", "/dev/sdb1"));
    // Reads ioNames and checkAnswer through this at each call, so a test can change them while a
    // dialog is open. An answer of 0 means the recording could be read and its names count.
    env.checkFile = [this](const char* path, AVFILEIOName_S* names) {
      checked.push_back(path);
      *names = ioNames;
      return checkAnswer;
    };
    for (int i = 0; i < 12; ++i) {
      names[static_cast<size_t>(i)] = "N" + std::to_string(i + 1);
      states[static_cast<size_t>(i)] = 1;
    }
  }
  ~SearchFileTest() override {
    // The handler holds this, so it must be gone before the fixture is.
    lunoq::ui::SetMessageBoxHandler(nullptr);
    CustomDefSettings::ReleaseInstance();
  }
  // Names and times are set before the dialog is shown. All twelve inputs start as states says,
  // and the range is the whole day but its first second.
  std::unique_ptr<CDlgSearchFile> Open() {
    auto dialog = std::make_unique<CDlgSearchFile>(nullptr, env);
    dialog->SetIONames(names.data(), states.data(), 12);
    dialog->SetTimeRange(Time(0, 0, 1), Time(23, 59, 59));
    dialog->show();
    return dialog;
  }
  static std::vector<std::string> Items(QComboBox* combo) {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    return out;
  }
  // One text per row, with "+" after the name when the row is checked, so name and state are
  // compared together.
  static std::vector<std::string> Rows(QTreeWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      out.push_back(list->topLevelItem(i)->text(0).toStdString() +
                    (list->topLevelItem(i)->checkState(0) == Qt::Checked ? "+" : ""));
    return out;
  }

  lunoq::test::ProgramFolders folders;
  lunoq::test::ScopedLanguage texts;
  std::string drive;
  CDlgSearchFile::Env env;
  AVFILEIOName_S ioNames{};
  int checkAnswer = 1;
  std::vector<std::string> checked, boxes;
  std::array<std::string, 12> names;
  std::array<int, 12> states{};
};

TEST_F(SearchFileTest, DrivesAndDayFoldersAndTheChecksOfOk) {
  auto dialog = Open();
  EXPECT_EQ(dialog->windowTitle().toStdString(), "T11104");
  // The CD drive is in the table but not in the list.
  EXPECT_EQ(Items(dialog->DriveCombo()), (std::vector<std::string>{"/boot", drive}));
  EXPECT_EQ(dialog->DriveCombo()->currentText().toStdString(), drive);  // the last drive
  EXPECT_EQ(Items(dialog->DayCombo()), (std::vector<std::string>{"2024-03-04", "2024-03-05"}));
  EXPECT_EQ(dialog->DayCombo()->currentText().toStdString(), "2024-03-04");

  // A start after the end.
  dialog->StartEdit()->setTime(QTime(10, 0, 0));
  dialog->EndEdit()->setTime(QTime(9, 0, 0));
  dialog->OnOK();
  EXPECT_EQ(boxes, std::vector<std::string>{"T11092"});
  // A refused OK leaves the dialog unaccepted, so the same dialog can be corrected and tried again
  // below.
  EXPECT_NE(dialog->result(), IDOK);
  dialog->EndEdit()->setTime(QTime(10, 0, 0));  // equal ends are a range

  // An empty text, a folder that does not exist, an empty folder.
  boxes.clear();
  // Blanks alone count as no folder, and all three texts lead to the same message.
  for (const std::string& text : {std::string("  "), folders.root / "nowhere", folders.root / "empty"}) {
    dialog->DriveCombo()->setEditText(QString::fromStdString(text));
    dialog->OnOK();
    EXPECT_NE(dialog->result(), IDOK) << text;
  }
  EXPECT_EQ(boxes, (std::vector<std::string>{"T11108", "T11108", "T11108"}));

  // A typed folder with doubled slashes is the folder itself.
  boxes.clear();
  const std::string typed = folders.root.Path() + "/disk";
  dialog->DriveCombo()->setEditText(QString::fromStdString(typed));
  // Setting the text from code does not emit editingFinished, which Qt sends on Enter or when the
  // field loses focus. The test emits it to have the day list read for the typed folder.
  emit dialog->DriveCombo()->lineEdit()->editingFinished();
  EXPECT_EQ(Items(dialog->DayCombo()), (std::vector<std::string>{"2024-03-04", "2024-03-05"}));
  // Chooses 2024-03-05, the day that is not preselected. Had the second editingFinished reset the
  // list, SearchFolder below would name 2024-03-04.
  dialog->DayCombo()->setCurrentIndex(1);
  // Leaving the same text again keeps the chosen day.
  emit dialog->DriveCombo()->lineEdit()->editingFinished();
  dialog->OnOK();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(dialog->result(), IDOK);
  // Folder ends with a slash and SearchFolder does not, which matters to code that appends a file
  // name.
  EXPECT_EQ(dialog->Folder(), drive + "/");
  EXPECT_EQ(dialog->SearchFolder(), drive + "/2024-03-05");
  EXPECT_EQ(dialog->Start().wHour, 10);
  // The dialog hands back the date it was given, not the chosen day; BuildSearchFilter later puts
  // in the folder's.
  EXPECT_EQ(dialog->Start().wDay, 9);  // the caller's date
}

TEST_F(SearchFileTest, WithoutDrivesOkWithAnEmptyFolderRefuses) {
  // The table must be replaced before Open, which passes env to the new dialog.
  env.mountTable = folders.root.Write("mountinfo-cd", MountLine(21, "/media/cd", "iso9660", "/dev/sr0"));
  auto dialog = Open();
  EXPECT_EQ(dialog->DriveCombo()->count(), 0);
  EXPECT_EQ(dialog->DayCombo()->count(), 0);
  dialog->OnOK();
  EXPECT_EQ(boxes, std::vector<std::string>{"T11108"});
}

TEST_F(SearchFileTest, AllInputsRowFollowsTheInputs) {
  auto dialog = Open();
  QTreeWidget* list = dialog->InputList();
  // Twelve inputs and the all-inputs row, which comes last at index 12.
  ASSERT_EQ(list->topLevelItemCount(), 13);
  QTreeWidgetItem* all = list->topLevelItem(12);
  EXPECT_EQ(all->text(0).toStdString(), "T10019");
  EXPECT_EQ(all->checkState(0), Qt::Checked);  // every input was checked
  // Unchecking one input clears the all-inputs row, but that change must not run on to the other
  // inputs as a click on the row itself would; row 4 checks this.
  list->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(all->checkState(0), Qt::Unchecked);
  EXPECT_EQ(list->topLevelItem(4)->checkState(0), Qt::Checked);
  all->setCheckState(0, Qt::Checked);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Checked) << i;
  all->setCheckState(0, Qt::Unchecked);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Unchecked) << i;
  // Inputs 0 and 9 are not next to each other, so CheckStates must keep each state at its own
  // index.
  list->topLevelItem(0)->setCheckState(0, Qt::Checked);
  list->topLevelItem(9)->setCheckState(0, Qt::Checked);
  dialog->OnOK();
  ASSERT_EQ(dialog->result(), IDOK);
  EXPECT_FALSE(dialog->AllInputs());
  EXPECT_EQ(dialog->CheckStates(), (std::array<int, 12>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));

  // Not all checked at the start: the all-inputs row starts unchecked.
  states[5] = 0;
  // The first dialog is still open; the changed states reach only the new one.
  auto second = Open();
  EXPECT_EQ(second->InputList()->topLevelItem(12)->checkState(0), Qt::Unchecked);
}

TEST_F(SearchFileTest, InputNamesComeFromTheRecordingsOfTheChosenDay) {
  // Sixteen names, the third empty: the twelve rows take the first twelve.
  for (int i = 0; i < 16; ++i) std::snprintf(ioNames.szName[i], sizeof ioNames.szName[i], "IN%d", i + 1);
  // A recording without a name for an input gets "I/O_" and the input's number counted from 1,
  // here I/O_3.
  ioNames.szName[2][0] = 0;
  // More names than rows: IN13 to IN16 must not push out the all-inputs row at index 12.
  ioNames.nCount = 16;
  checkAnswer = 0;
  auto dialog = Open();
  // Stops here if no recording was checked, as back() on an empty vector is undefined.
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(checked.back(), drive + "/2024-03-04/H00000001-240304080000.dat");
  const auto rows = Rows(dialog->InputList());
  // The recording's name replaces N1, which Open had set, while the check mark stays.
  EXPECT_EQ(rows[0], "IN1+");
  EXPECT_EQ(rows[2], "I/O_3+");
  EXPECT_EQ(rows[11], "IN12+");
  EXPECT_EQ(rows[12], "T10019+");

  // A day whose recordings cannot be opened keeps the names.
  checkAnswer = 1;
  ioNames.nCount = 0;
  // Choosing another day runs the check again on that day's recording. It now answers 1, so the
  // names read for the first day remain.
  dialog->DayCombo()->setCurrentIndex(1);
  EXPECT_EQ(checked.back(), drive + "/2024-03-05/H00000001-240305080000.dat");
  EXPECT_EQ(Rows(dialog->InputList())[0], "IN1+");
}

TEST_F(SearchFileTest, Screenshot) {
  // Real English texts replace the placeholders, so the picture shows the dialog as users see it.
  CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  const std::string shown[12] = {"I/O_1", "I/O_2", "I/O_3",           "I/O_4",          "I/O_5",    "I/O_6",
                                 "I/O_7", "I/O_8", "Emergency alarm", "G-sensor alarm", "Speeding", "Fatigue"};
  std::copy(std::begin(shown), std::end(shown), names.begin());
  // One unchecked input shows both box states in the picture, and leaves the all-inputs row
  // unchecked.
  states[2] = 0;
  auto dialog = Open();
  // Runs the event loop for a moment so that the dialog is laid out and painted before it is
  // grabbed.
  QTest::qWait(100);
  // QImage's save does not create folders, so the target must exist first.
  QDir().mkpath(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots"));
  EXPECT_TRUE(dialog->grab().toImage().save(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots/search_file.png")));
}

}  // namespace
