// The source selector and the file panel offscreen: the 28 type boxes and
// their flags, the channel boxes, the range check of a search and the
// commands it posts, volume arrival from a fake mount table, the switch
// between the group list and the date list, the layout, and the panel's
// arrangement of its children.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/DlgFileListDate.h"
#include "LunoqPlayer/files/DlgFileList.h"
#include "LunoqPlayer/files/DlgFileType.h"
#include "LunoqPlayer/files/DlgPanelFile.h"
#include "LunoqPlayer/files/VolumeWatch.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPreview.h"
#include "playback/PlaybackPageSupport.h"
#include "helper/Helpers.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/windows/WndCalendar.h"
#include "support/ScopedEnv.h"

namespace {

using lunoq::test::MessageSink;
using lunoq::test::ScopedSettingsFile;
using lunoq::test::TempDir;

// The shipped English texts for one test.
struct EnglishTexts {
  EnglishTexts() {
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
  }
  ~EnglishTexts() { CLanguage::ReleaseInstance(); }
};

// Message boxes answered at once, their texts kept.
struct BoxRecorder {
  BoxRecorder() {
    m_old = lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      texts.push_back(r.text.toStdString());
      return IDOK;
    });
  }
  ~BoxRecorder() { lunoq::ui::SetMessageBoxHandler(m_old); }
  std::vector<std::string> texts;
  lunoq::ui::MessageBoxHandler m_old;
};

lunoq::SystemTime Time(int y, int mo, int d, int h, int mi, int s) {
  return lunoq::SystemTime{uint16_t(y), uint16_t(mo), 0, uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s), 0};
}

void SetRange(CDlgFileType& dlg, const lunoq::SystemTime& b, const lunoq::SystemTime& e) {
  dlg.Picker(CDlgFileType::kIdStartDate)->setDate(QDate(b.wYear, b.wMonth, b.wDay));
  dlg.Picker(CDlgFileType::kIdStartTime)->setTime(QTime(b.wHour, b.wMinute, b.wSecond));
  dlg.Picker(CDlgFileType::kIdEndDate)->setDate(QDate(e.wYear, e.wMonth, e.wDay));
  dlg.Picker(CDlgFileType::kIdEndTime)->setTime(QTime(e.wHour, e.wMinute, e.wSecond));
}

std::vector<int> SelectedIds(const CDlgFileType& dlg) {
  int ids[64];
  int n = -1;
  dlg.GetSelectedIds(ids, &n);
  return std::vector<int>(ids, ids + n);
}

std::vector<bool> Checks(const CDlgFileType& dlg) {
  std::vector<bool> out;
  for (int i = 0; i < CDlgFileType::kTypeButtons; ++i) out.push_back(dlg.TypeButton(i)->isChecked());
  return out;
}

class FileTypeTest : public ::testing::Test {
 protected:
  ScopedSettingsFile settings{"[CONFIG]\nIsShowDiskInsert=1\n"};
  EnglishTexts texts;
};

const std::vector<int> kStartupIds = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1017, 1018,
                                      1019, 1020, 1101, 1102, 1103, 1104, 1105, 1106, 1107};

TEST_F(FileTypeTest, TypeBoxesAndTheirFlags) {
  CDlgFileType dlg;
  // 28 boxes, ids 301..328; the start-up list (all types and 19 alarm types)
  // labels and shows the first 20.
  for (int i = 0; i < CDlgFileType::kTypeButtons; ++i) {
    ASSERT_NE(dlg.TypeButton(i), nullptr);
    EXPECT_EQ(lunoq::ui::ControlId(dlg.TypeButton(i)), 301 + i);
    EXPECT_EQ(dlg.TypeButton(i)->isHidden(), i >= 20) << i;
  }
  EXPECT_EQ(dlg.TypeButton(0)->text().toStdString(), "Type");
  EXPECT_EQ(dlg.AlarmTypes().size(), 20u);
  EXPECT_TRUE(SelectedIds(dlg).empty());

  // A click on a box reports itself; the box's state is the selector's own.
  QTest::mouseClick(dlg.TypeButton(3), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_TRUE(dlg.TypeButton(3)->isChecked());
  EXPECT_EQ(dlg.TypeFlags()[3], 1);
  EXPECT_EQ(SelectedIds(dlg), std::vector<int>{1003});
  dlg.OnTypeButton(304);
  EXPECT_FALSE(dlg.TypeButton(3)->isChecked());
  // A screen reader's toggle action sets the state without a click: the
  // flags follow, for one box and for the all-types box.
  dlg.TypeButton(3)->toggle();
  EXPECT_EQ(SelectedIds(dlg), std::vector<int>{1003});
  dlg.TypeButton(3)->toggle();
  EXPECT_TRUE(SelectedIds(dlg).empty());
  dlg.TypeButton(0)->toggle();
  EXPECT_EQ(SelectedIds(dlg).size(), 19u);
  EXPECT_EQ(Checks(dlg), std::vector<bool>(28, true));
  dlg.TypeButton(0)->toggle();
  EXPECT_TRUE(SelectedIds(dlg).empty());
  EXPECT_EQ(Checks(dlg), std::vector<bool>(28, false));

  struct Step {
    int id;
    bool all;         // box 0 and flag 0 afterwards
    size_t selected;  // GetSelectedIds count afterwards
  };
  const Step steps[] = {
      {301, true, 19},   // all types: every box and all 28 flags, hidden ones too
      {305, false, 18},  // one unchecked: box 0 goes off
      {305, true, 19},   // the last visible one checked again: box 0 back on
      {301, false, 0},   // all types off: everything off
  };
  for (const Step& s : steps) {
    dlg.OnTypeButton(s.id);
    EXPECT_EQ(dlg.TypeButton(0)->isChecked(), s.all) << s.id;
    EXPECT_EQ(dlg.TypeFlags()[0], s.all ? 1 : 0) << s.id;
    EXPECT_EQ(SelectedIds(dlg).size(), s.selected) << s.id;
  }
  dlg.OnTypeButton(301);
  for (int i = 0; i < CDlgFileType::kTypeButtons; ++i) EXPECT_EQ(dlg.TypeFlags()[i], 1) << i;
  for (int i = CDlgFileType::kTypeButtons; i < CDlgFileType::kTypeFlags; ++i) EXPECT_EQ(dlg.TypeFlags()[i], 0);
  EXPECT_EQ(SelectedIds(dlg), kStartupIds);  // never the all-types id -1
  dlg.ClearTypeSelection();
  EXPECT_EQ(Checks(dlg), std::vector<bool>(28, false));
  EXPECT_TRUE(SelectedIds(dlg).empty());
}

TEST_F(FileTypeTest, FolderResultReplacesTheTypes) {
  CDlgFileType dlg;
  dlg.OnTypeButton(301);
  dlg.ApplyFolderResult({{1105, "Overspeed"}, {1002, "车门"}});
  ASSERT_EQ(dlg.AlarmTypes().size(), 3u);
  EXPECT_EQ(dlg.AlarmTypes()[0].nAlarmType, -1);
  EXPECT_EQ(dlg.TypeButton(1)->text().toStdString(), "车门");  // ascending type id
  EXPECT_EQ(dlg.TypeButton(2)->text().toStdString(), "Overspeed");
  EXPECT_TRUE(dlg.TypeButton(3)->isHidden());
  EXPECT_EQ(Checks(dlg), std::vector<bool>(28, false));  // the selection is cleared
  dlg.OnTypeButton(303);
  EXPECT_EQ(SelectedIds(dlg), std::vector<int>{1105});

  // A list as long as the boxes: all 28 are placed, 27 ids at most.
  std::map<int, std::string> many;
  for (int i = 0; i < 40; ++i) many[2000 + i] = "T" + std::to_string(i);
  dlg.ApplyFolderResult(many);
  dlg.OnTypeButton(301);
  EXPECT_EQ(SelectedIds(dlg).size(), 27u);
  EXPECT_GT(dlg.TypeButton(27)->width(), 0);
}

TEST_F(FileTypeTest, LayoutOfChannelsAndTypes) {
  CDlgFileType dlg;
  dlg.resize(330, 760);
  dlg.LayoutControls();
  // 19 alarm types: two columns of 10 rows, the second holding 9.
  const int x0 = dlg.TypeButton(1)->x();
  for (int b = 2; b <= 10; ++b) {
    EXPECT_EQ(dlg.TypeButton(b)->x(), x0) << b;
    EXPECT_EQ(dlg.TypeButton(b)->y() - dlg.TypeButton(b - 1)->y(), 25) << b;
  }
  EXPECT_GT(dlg.TypeButton(11)->x(), x0);
  EXPECT_EQ(dlg.TypeButton(11)->y(), dlg.TypeButton(1)->y());
  EXPECT_EQ(dlg.TypeButton(19)->y(), dlg.TypeButton(9)->y());
  const QRect group = dlg.TypeGroup()->geometry();
  EXPECT_EQ(dlg.TypeButton(0)->y(), group.top());  // on the group's top edge
  EXPECT_EQ(group.top() + group.height(), dlg.TypeButton(10)->y() + 20 + 5);
  EXPECT_EQ(dlg.SearchButton()->y(), group.top() + group.height() + 5);
  const int typeTop = group.top();

  // Channels come before the types and push them down.
  const std::vector<int> channels{0, 2, 5, 6, 9};
  dlg.NotifySearchDone(&channels);
  ASSERT_EQ(dlg.ChannelButtons().size(), 5u);
  ASSERT_NE(dlg.ChannelGroup(), nullptr);
  EXPECT_EQ(dlg.ChannelButtons()[4]->y() - dlg.ChannelButtons()[0]->y(), 25);  // the second row
  EXPECT_EQ(dlg.ChannelButtons()[1]->y(), dlg.ChannelButtons()[0]->y());
  const QRect cg = dlg.ChannelGroup()->geometry();
  EXPECT_EQ(dlg.AllChannelsButton()->y(), cg.top());
  EXPECT_EQ(dlg.TypeGroup()->y(), cg.top() + cg.height() + 5);
  EXPECT_GT(dlg.TypeGroup()->y(), typeTop);
  // An empty list removes them again and the types move back up.
  const std::vector<int> none;
  dlg.NotifySearchDone(&none);
  EXPECT_EQ(dlg.ChannelGroup(), nullptr);
  EXPECT_EQ(dlg.AllChannelsButton(), nullptr);
  EXPECT_EQ(dlg.TypeGroup()->y(), typeTop);

  // No alarm type found: all-types box, its group, then the search button.
  dlg.ApplyFolderResult({});
  const QRect g2 = dlg.TypeGroup()->geometry();
  EXPECT_GE(g2.top() + g2.height(), dlg.TypeButton(0)->y() + 20);
  EXPECT_GT(dlg.SearchButton()->y(), g2.top() + g2.height());
  // The lists fill the rest below the search button.
  const QRect list = dlg.FileList()->geometry();
  EXPECT_EQ(list.top(), dlg.SearchButton()->y() + dlg.SearchButton()->height() + 5);
  EXPECT_EQ(list.width(), 328);
  EXPECT_EQ(list.top() + list.height(), 760);
  EXPECT_EQ(dlg.DateList()->geometry(), list);
}

TEST_F(FileTypeTest, ChannelBoxes) {
  CDlgFileType dlg;
  const std::vector<int> channels{0, 3, 7};
  dlg.NotifySearchDone(&channels);  // sent to itself: the boxes exist at once
  ASSERT_EQ(dlg.ChannelButtons().size(), 3u);
  // The channel text and number, or "CH<n>" where the box is too narrow for it.
  const std::string caption = dlg.ChannelButtons()[1]->text().toStdString();
  EXPECT_TRUE(caption == "Channel 4" || caption == "CH4") << caption;
  EXPECT_EQ(lunoq::ui::ControlId(dlg.ChannelButtons()[2]), 804);
  std::vector<int> checked;
  dlg.GetCheckedChannels(checked);
  EXPECT_TRUE(checked.empty());
  QTest::mouseClick(dlg.AllChannelsButton(), Qt::LeftButton, {}, QPoint(5, 10));
  dlg.GetCheckedChannels(checked);
  EXPECT_EQ(checked, channels);
  QTest::mouseClick(dlg.ChannelButtons()[0], Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_FALSE(dlg.AllChannelsButton()->isChecked());
  QTest::mouseClick(dlg.ChannelButtons()[0], Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_TRUE(dlg.AllChannelsButton()->isChecked());
  dlg.NotifySearchDone(nullptr);  // nothing
  EXPECT_EQ(dlg.ChannelButtons().size(), 3u);
}

TEST_F(FileTypeTest, SearchChecksTheRangeAndPostsTheFilter) {
  MessageSink main({WM_FILE_SOURCE_COMMAND});
  CDlgFileType dlg;
  dlg.SetMainWnd(main.Handle());
  struct Case {
    lunoq::SystemTime begin, end;
    bool accepted;
  };
  const Case cases[] = {
      {Time(2024, 5, 6, 10, 0, 0), Time(2024, 5, 6, 9, 0, 0), false},
      {Time(2024, 5, 6, 0, 0, 1), Time(2024, 5, 5, 23, 59, 59), false},
      {Time(2024, 5, 6, 10, 0, 0), Time(2024, 5, 6, 10, 0, 0), true},
      {Time(2020, 12, 31, 23, 0, 0), Time(2021, 1, 1, 1, 0, 0), true},
  };
  for (const Case& c : cases) {
    BoxRecorder boxes;
    main.Entries().clear();
    dlg.EnableControls(true);
    SetRange(dlg, c.begin, c.end);
    dlg.OnSearch();
    main.Pump();
    if (c.accepted) {
      EXPECT_TRUE(boxes.texts.empty());
      ASSERT_EQ(main.Entries().size(), 1u);
      EXPECT_EQ(main.Entries()[0].wParam, 1032u);
      EXPECT_FALSE(main.Entries()[0].sent);
      EXPECT_FALSE(dlg.SearchButton()->isEnabled());
      EXPECT_FALSE(dlg.TypeButton(1)->isEnabled());
    } else {
      EXPECT_EQ(boxes.texts, std::vector<std::string>{"The end time is before the start time."});
      EXPECT_TRUE(main.Entries().empty());
      EXPECT_TRUE(dlg.SearchButton()->isEnabled());
    }
    lunoq::SystemTime b{}, e{};
    dlg.GetTimeRange(&b, &e);
    EXPECT_EQ(CompareDateTime(b, c.begin), 0);
    EXPECT_EQ(CompareDateTime(e, c.end), 0);
  }
}

TEST_F(FileTypeTest, StartsWithTodayAndTakesTheSearchDates) {
  CDlgFileType dlg;
  lunoq::SystemTime b{}, e{};
  dlg.GetTimeRange(&b, &e);
  const QDate today = QDate::currentDate();
  EXPECT_EQ(b.wYear, today.year());
  EXPECT_EQ(e.wDay, today.day());
  EXPECT_EQ((std::vector<int>{b.wHour, b.wMinute, b.wSecond, e.wHour, e.wMinute, e.wSecond}),
            (std::vector<int>{0, 0, 0, 23, 59, 59}));
  dlg.SetDateRange(Time(2023, 9, 15, 10, 20, 30), Time(2023, 9, 17, 8, 0, 0));
  dlg.GetTimeRange(&b, &e);
  EXPECT_EQ((std::vector<int>{b.wYear, b.wMonth, b.wDay, b.wHour, e.wDay, e.wHour}),
            (std::vector<int>{2023, 9, 15, 0, 17, 23}));
}

TEST_F(FileTypeTest, SourceButtonsPostTheMainWindowsCommands) {
  MessageSink main({lunoq::ui::kWmCommand, WM_OPEN_FILE_DIALOG});
  CDlgFileType dlg;
  dlg.SetMainWnd(main.Handle());
  QTest::mouseClick(dlg.SelFolderButton(), Qt::LeftButton);
  QTest::mouseClick(dlg.SelFileButton(), Qt::LeftButton);
  main.Pump();
  ASSERT_EQ(main.Entries().size(), 2u);
  EXPECT_EQ(main.Entries()[0].message, lunoq::ui::kWmCommand);
  EXPECT_EQ(main.Entries()[0].wParam, 57601u);
  EXPECT_EQ(main.Entries()[0].lParam, 0);
  EXPECT_EQ(main.Entries()[1].message, WM_OPEN_FILE_DIALOG);
  EXPECT_FALSE(main.Entries()[1].sent);
}

// What the main window gets for a device event (the mount point sent with
// WM_DISK_INSERTED) and what the removal writes.
struct DeviceOutcome {
  std::vector<std::string> inserted;
  std::string removal;
};

DeviceOutcome Deliver(CDlgFileType& dlg, MessageSink& main, uint32_t event, const DEV_BROADCAST_HDR* header) {
  DeviceOutcome out;
  std::FILE* file = std::tmpfile();
  dlg.SetRemovalOutput(file);
  lunoq::ui::HandleOf(&main)->SetHandler(WM_DISK_INSERTED, [&out](uintptr_t w, intptr_t) {
    out.inserted.push_back(reinterpret_cast<const char*>(w));  // valid during the send
    return intptr_t{1};
  });
  EXPECT_EQ(dlg.OnDeviceChange(event, header), 0);
  std::rewind(file);
  char buffer[256] = {};
  out.removal = std::fgets(buffer, sizeof buffer, file) ? buffer : "";
  std::fclose(file);
  dlg.SetRemovalOutput(nullptr);
  return out;
}

TEST_F(FileTypeTest, DeviceEvents) {
  MessageSink main({});
  CDlgFileType dlg;
  dlg.SetMainWnd(main.Handle());
  DEV_BROADCAST_VOLUME volume;
  volume.strMountPoint = "/media/user/REC E";
  DEV_BROADCAST_HDR device;
  device.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  struct Case {
    const char* settings;
    uint32_t event;
    const DEV_BROADCAST_HDR* header;
    std::vector<std::string> inserted;
    std::string removal;
  };
  const Case cases[] = {
      {"", DBT_DEVICEARRIVAL, &volume, {"/media/user/REC E"}, ""},
      {"[CONFIG]\nIsShowDiskInsert=0\n", DBT_DEVICEARRIVAL, &volume, {}, ""},
      {"", DBT_DEVICEREMOVECOMPLETE, &volume, {}, "remove /media/user/REC E\r\n"},
      {"", DBT_DEVICEARRIVAL, &device, {}, ""},
      {"", DBT_DEVICEARRIVAL, nullptr, {}, ""},
      {"", 0x0007, &volume, {}, ""},
  };
  for (const Case& c : cases) {
    ScopedSettingsFile file(c.settings);
    const DeviceOutcome got = Deliver(dlg, main, c.event, c.header);
    EXPECT_EQ(got.inserted, c.inserted) << c.settings << c.event;
    EXPECT_EQ(got.removal, c.removal) << c.event;
  }
}

TEST(MountTableTest, MountPoints) {
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/user/REC\\040E rw - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "\n"
      "41 22 0:5 / relative rw - tmpfs none rw\n";
  EXPECT_EQ(ParseMountPoints(table), (std::set<std::string>{"/", "/media/user/REC E"}));
  EXPECT_TRUE(ParseMountPoints("").empty());
}

// LUNOQ_MOUNT_TABLE names the table the program reads; unset or empty, the
// kernel's. The watch made without a path reads that table.
TEST(MountTableTest, TableFromTheEnvironment) {
  TempDir dir;
  const std::string table = dir.Write("mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  const struct {
    const char* value;  // nullptr: unset
    std::string path;
  } cases[] = {{nullptr, CVolumeWatch::kMountInfo}, {"", CVolumeWatch::kMountInfo}, {table.c_str(), table}};
  for (const auto& c : cases) {
    lunoq::test::ScopedEnv env("LUNOQ_MOUNT_TABLE", c.value ? c.value : "");
    if (!c.value) unsetenv("LUNOQ_MOUNT_TABLE");
    EXPECT_EQ(CVolumeWatch::MountTablePath(), c.path) << (c.value ? c.value : "(unset)");
  }
  MessageSink main({});
  {
    lunoq::test::ScopedEnv env("LUNOQ_MOUNT_TABLE", table + ".missing");
    CVolumeWatch watch;
    EXPECT_FALSE(watch.Start(main.Handle())) << "the named table, not the kernel's, is read";
  }
  lunoq::test::ScopedEnv env("LUNOQ_MOUNT_TABLE", table);
  CVolumeWatch watch;
  EXPECT_TRUE(watch.Start(main.Handle()));
}

// A mount table of the test's own: a new mount reaches the main window as
// WM_DISK_INSERTED with its mount point, its removal as the "remove" line.
TEST_F(FileTypeTest, VolumeArrivalFromTheMountTable) {
  TempDir dir;
  const std::string base = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string table = dir.Write("mountinfo", base);

  MessageSink main({});
  CDlgFileType dlg;
  dlg.SetMainWnd(main.Handle());
  std::vector<std::string> inserted;
  lunoq::ui::HandleOf(&main)->SetHandler(WM_DISK_INSERTED, [&inserted](uintptr_t w, intptr_t) {
    inserted.push_back(reinterpret_cast<const char*>(w));
    return intptr_t{1};
  });
  std::FILE* removal = std::tmpfile();
  dlg.SetRemovalOutput(removal);
  // The main window's device-change handler: the header goes to the selector.
  lunoq::ui::HandleOf(&main)->SetHandler(WM_DEVICECHANGE, [&dlg](uintptr_t w, intptr_t l) {
    std::unique_ptr<DEV_BROADCAST_HDR> header(reinterpret_cast<DEV_BROADCAST_HDR*>(l));
    return dlg.OnDeviceChange(static_cast<uint32_t>(w), header.get());
  });

  CVolumeWatch watch(table, 20);
  ASSERT_TRUE(watch.Start(main.Handle()));
  main.Pump();
  EXPECT_TRUE(inserted.empty());  // what was mounted at the start is no arrival
  auto waitFor = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      main.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  // Each new table replaces the old one whole, as the kernel's table reads.
  auto replace = [&](const std::string& text) {
    std::ofstream(table + ".new") << text;
    std::rename((table + ".new").c_str(), table.c_str());
  };
  replace(base + "40 22 8:17 / /media/user/REC\\040E rw - vfat /dev/sdb1 rw\n");
  ASSERT_TRUE(waitFor([&] { return !inserted.empty(); }));
  EXPECT_EQ(inserted, std::vector<std::string>{"/media/user/REC E"});
  replace(base);
  std::string line;
  ASSERT_TRUE(waitFor([&] {
    std::rewind(removal);
    char buffer[128] = {};
    line = std::fgets(buffer, sizeof buffer, removal) ? buffer : "";
    return !line.empty();
  }));
  EXPECT_EQ(line, "remove /media/user/REC E\r\n");
  watch.Stop();
  EXPECT_EQ(inserted.size(), 1u);
  std::fclose(removal);
  dlg.SetRemovalOutput(nullptr);

  // A table that cannot be read starts no watch.
  CVolumeWatch missing(dir / "none", 20);
  EXPECT_FALSE(missing.Start(main.Handle()));
}

TEST(FileTypeViewTest, GroupListOrDateList) {
  struct Case {
    bool flag;
    const char* plugin;
    bool dateListAfter;  // from the group list shown
  };
  const Case cases[] = {
      {false, "recplug_avi.so", false},   {true, "recplug_avi.so", false}, {false, "recplug_dat.so", true},
      {true, "recplug_diskdat.so", true}, {true, nullptr, false},          {false, nullptr, false},
  };
  {
    ScopedSettingsFile settings("[UI]\nIsDiskDatUI=1\n");
    for (const Case& c : cases) {
      CDlgFileType dlg;
      EXPECT_TRUE(dlg.FileList()->isHidden());  // the disk-data interface starts on the date list
      dlg.UpdateDiskDatUI(true, "recplug_avi.so");
      EXPECT_FALSE(dlg.FileList()->isHidden());
      dlg.UpdateDiskDatUI(c.flag, c.plugin);
      EXPECT_EQ(dlg.DateList()->isHidden(), !c.dateListAfter) << c.flag << (c.plugin ? c.plugin : "null");
      EXPECT_EQ(dlg.FileList()->isHidden(), c.dateListAfter);
    }
  }
  ScopedSettingsFile settings("");
  CDlgFileType dlg;
  dlg.UpdateDiskDatUI(false, "recplug_dat.so");  // off: nothing changes
  EXPECT_FALSE(dlg.FileList()->isHidden());
  EXPECT_TRUE(dlg.DateList()->isHidden());
}

TEST(FilePanelTest, ChildrenFollowThePanel) {
  ScopedSettingsFile settings;
  CDlgPanelFile panel;
  const int w = panel.FileType()->width();
  ASSERT_GT(w, 100);
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{1366, 700}, Case{1000, 500}, Case{900, 150}}) {
    panel.resize(c.width, c.height);
    panel.LayoutChildren();
    EXPECT_EQ(panel.FileType()->geometry(), QRect(0, 0, w, c.height));
    EXPECT_EQ(panel.ChannelStrip()->geometry(), QRect(w, 0, c.width - w, 200));
    EXPECT_EQ(panel.Preview()->geometry(), QRect(w, 200, c.width - w, std::max(0, c.height - 200)));
  }
  EXPECT_TRUE(panel.Calendar()->isHidden());
  EXPECT_EQ(lunoq::ui::ControlId(panel.Calendar()), 401);
  // The panel's enable reaches the selector's search button.
  panel.EnableControls(false);
  EXPECT_FALSE(panel.FileType()->SearchButton()->isEnabled());
  panel.EnableControls(true);
  EXPECT_TRUE(panel.FileType()->SearchButton()->isEnabled());
}

}  // namespace
