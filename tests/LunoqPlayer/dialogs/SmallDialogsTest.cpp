// The video information, video parameter and map parameter dialogs
// offscreen: the information rows and the bit-rate rule, the parameter
// dialog's edit rule and what it sends the grid, the map parameters' port
// range, enabling and hand-back.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QtTest/QTest>

#include <cstring>

#include "SettingsTestSupport.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/DlgVideoInfo.h"
#include "LunoqPlayer/dialogs/DlgVideoParam.h"
#include "LunoqPlayer/dialogs/MApAddParam.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::test::SettingsDialogTest;
using SmallDialogsTest = SettingsDialogTest;

// ---- video information ----

TEST(VideoBitRate, KbpsRuleWithoutDivisionByZeroOrWrap) {
  struct Case {
    uint64_t bytes;
    int32_t ms;
    int32_t audio;
    int64_t kbps;
  };
  // In the sixth row 1000 bytes give 8000 / 1024 / 60, which is 0 in whole numbers, and 0 - 64
  // would be negative, so the result stops at 0. In the last row 4,000,000,000 bytes are
  // 32,000,000,000 bits, more than 32 bits can hold; divided by 1024 over one second they give
  // 31,250,000.
  const Case cases[] = {
      {9000000, 60000, 64, 1107},  // 72,000,000 / 1024 / 60 = 1171.875 -> 1171 - 64
      {9000000, 60999, 64, 1107},  // whole seconds only
      {9000000, 999, 64, 0},       // under a second
      {9000000, 0, 0, 0},
      {9000000, -5000, 0, 0},
      {1000, 60000, 64, 0},  // the audio rate above the whole rate
      {0, 60000, 0, 0},      // an unreadable file counts as 0 bytes
      {4000000000ULL, 1000, 0, 31250000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VideoBitRateKbps(c.bytes, c.ms, c.audio), c.kbps) << c.bytes << " " << c.ms << " " << c.audio;
}

TEST_F(SmallDialogsTest, VideoInformationRows) {
  // The cases below hold pointers into this string, so it has to outlive the loop. The 9,000,000
  // bytes make the expected rate the same as in the first row of the rule test above.
  const std::string file = folders.root.Write("day/ch02_clip.avi", std::string(9000000, 'x'));
  struct Case {
    const char* path;
    int32_t ms;
    const char* duration;
    const char* rate;
  };
  // 3725000 ms is 3600 + 120 + 5 seconds, hence 01:02:05. The rate "-" is a mark for this test
  // that the rate row is not compared; the dialog is not expected to show it.
  const Case cases[] = {
      {file.c_str(), 60000, "00:01:00", "1,107 kbps"},
      {file.c_str(), 3725000, "01:02:05", "-"},
      {file.c_str(), 500, "00:00:00", "0 kbps"},
      {"/no/such/file.avi", 60000, "00:01:00", "0 kbps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    CDlgVideoInfo dlg;
    // The dialog's data is filled in before show(), because the rows are read straight afterwards
    // with no other call in between.
    dlg.m_fileInfo.nDuration = c.ms;
    // The channel is stored from 0 and shown from 1, so 0 here becomes "1" in row 2.
    dlg.m_fileInfo.nChannel = 0;
    dlg.m_videoInfo.nWidth = 1280;
    dlg.m_videoInfo.nHeight = 720;
    dlg.m_videoInfo.dFrameRate = 25.0;
    std::strcpy(dlg.m_videoInfo.szCodec, "H264");
    std::strncpy(dlg.m_videoInfo.szFilePath, c.path, sizeof dlg.m_videoInfo.szFilePath - 1);
    // The last value, 64, counts twice: row 12 shows it, and the rate in row 6 has it taken off,
    // 1171 - 64 = 1107, shown with a thousands separator.
    dlg.m_audioParam = {16, 8000, 1, 8000, 64};
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Video information");
    CXListCtrl* list = dlg.List();
    // Stops the test on a wrong row count, as the lines below read fixed rows up to 12.
    ASSERT_EQ(list->GetItemCount(), 13);
    EXPECT_EQ(list->GetItemText(0, 0), "File name");
    EXPECT_EQ(list->GetItemText(0, 1), QString(c.path).section('/', -1));
    EXPECT_EQ(list->GetItemText(1, 1), c.duration);
    EXPECT_EQ(list->GetItemText(2, 1), "1");
    EXPECT_EQ(list->GetItemText(3, 1), "1280");
    EXPECT_EQ(list->GetItemText(4, 1), "720");
    EXPECT_EQ(list->GetItemText(5, 1), "25.000");
    if (std::strcmp(c.rate, "-") != 0) {
      EXPECT_EQ(list->GetItemText(6, 1), c.rate);
    }
    EXPECT_EQ(list->GetItemText(7, 1), "H264");
    // The player's order: channels, sample rate, bits, format, bit rate.
    EXPECT_EQ(list->GetItemText(8, 0), "Audio format");
    EXPECT_EQ(list->GetItemText(11, 0), "Audio sample rate");
    EXPECT_EQ(list->GetItemText(11, 1), "8000 Hz");
    EXPECT_EQ(list->GetItemText(12, 1), "64 kbps");
  }
}

// ---- video parameters ----

// The grid as the dialog sees it: a window that, on WM_VIDEO_PARAM_CHANGED,
// reads the values back from the dialog whose handle it got.
class FakeGrid : public QWidget {
 public:
  explicit FakeGrid(CDlgVideoParam* dialog) : m_dialog(dialog) {
    // The tests count calls right after an edit without running the event loop, so the message has
    // to be handled while the dialog is still inside its change. The values are fetched back from
    // the dialog here, which means it must have taken over the new value before it sends.
    lunoq::ui::HandleOf(this)->SetHandler(WM_VIDEO_PARAM_CHANGED, [this](uintptr_t w, intptr_t) {
      EXPECT_EQ(reinterpret_cast<HWND>(w), m_dialog->Handle());
      int flags[16] = {};
      int s = -1, h = -1, b = -1, c = -1;
      m_dialog->GetVideoParams(flags, s, h, b, c);
      calls.push_back({std::vector<int>(flags, flags + 16), s, h, b, c});
      return intptr_t{0};
    });
  }
  struct Call {
    std::vector<int> flags;
    int saturation, hue, brightness, contrast;
  };
  std::vector<Call> calls;

 private:
  // Not owned. The dialog has to live at least as long as messages can arrive.
  CDlgVideoParam* m_dialog;
};

TEST_F(SmallDialogsTest, VideoParameterEditRuleAppliesAtOnce) {
  const int flags[16] = {1, 0, 1};
  // The order is saturation 5, hue 10, brightness -20, contrast 30. The 13 flags not named above
  // are 0, so channels 1 and 3 start checked.
  setting->SetVideoParam(flags, 5, 10, -20, 30);
  CDlgVideoParam dlg;
  FakeGrid grid(&dlg);
  dlg.SetNotifyWnd(lunoq::ui::HandleOf(&grid));
  dlg.show();
  EXPECT_EQ(dlg.Slider(CDlgVideoParam::kHue)->value(), 10);
  EXPECT_EQ(dlg.Edit(CDlgVideoParam::kBrightness)->text(), "-20");
  EXPECT_EQ(dlg.Channels()->count(), 16);
  EXPECT_EQ(dlg.Channels()->item(0)->text(), "Channel 1");
  EXPECT_EQ(dlg.Channels()->item(2)->checkState(), Qt::Checked);
  // Filling the controls from the settings must not count as a change, or opening the dialog would
  // already send the grid a message.
  EXPECT_TRUE(grid.calls.empty());

  // left is the edit's text afterwards, slider the slider's value, and applied tells whether the
  // grid got a message.
  struct Case {
    int value;
    const char* typed;
    const char* left;
    int slider;
    bool applied;
  };
  // The rows share one dialog, so each starts from what the rows before it left. Hue "200" is out
  // of range and falls back to 10. "-" and "" stay as typed without being applied, which lets a
  // user begin a negative number. "abc" counts as 0 and is applied. The 20-digit number fits no
  // int; the edit then shows "7", rewritten from the value, not the earlier " +7".
  const Case cases[] = {
      {CDlgVideoParam::kHue, "200", "10", 10, false},
      {CDlgVideoParam::kHue, "180", "180", 180, true},
      {CDlgVideoParam::kHue, "-180", "-180", -180, true},
      {CDlgVideoParam::kSaturation, "-128", "5", 5, false},
      {CDlgVideoParam::kContrast, "abc", "0", 0, true},
      {CDlgVideoParam::kContrast, "-", "-", 0, false},
      {CDlgVideoParam::kContrast, "", "", 0, false},
      {CDlgVideoParam::kBrightness, " +7", " +7", 7, true},
      {CDlgVideoParam::kBrightness, "99999999999999999999", "7", 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t before = grid.calls.size();
    dlg.Edit(c.value)->setText(c.typed);
    EXPECT_EQ(dlg.Edit(c.value)->text(), c.left);
    EXPECT_EQ(dlg.Slider(c.value)->value(), c.slider);
    // Exactly one message per accepted edit: moving the slider along with the edit must not send a
    // second one, and putting back a refused text must send none.
    EXPECT_EQ(grid.calls.size(), before + (c.applied ? 1 : 0));
  }
  ASSERT_FALSE(grid.calls.empty());
  const FakeGrid::Call last = grid.calls.back();
  EXPECT_EQ(last.hue, -180);
  EXPECT_EQ(last.brightness, 7);
  EXPECT_EQ(last.flags[0], 1);
  EXPECT_EQ(last.flags[1], 0);
  // Remembered in the settings as applied.
  int stored[16] = {};
  int s = 0, h = 0, b = 0, ct = 0;
  setting->GetVideoParam(stored, s, h, b, ct);
  EXPECT_EQ(h, -180);
  EXPECT_EQ(b, 7);
  // A second parser reads what the dialog shows.
  {
    // The dialog is still open here, so the values must be readable from outside before it closes.
    const auto read = ReadBackWithPython();
    const std::pair<const char*, int> values[] = {{"video/hue", CDlgVideoParam::kHue},
                                                  {"video/saturation", CDlgVideoParam::kSaturation},
                                                  {"video/brightness", CDlgVideoParam::kBrightness},
                                                  {"video/contrast", CDlgVideoParam::kContrast}};
    for (auto [key, value] : values) {
      ASSERT_TRUE(read.count(key)) << key;
      EXPECT_EQ(read.at(key), std::to_string(dlg.Slider(value)->value())) << key;
    }
    // The keys count from 0 and the labels from 1: "Channel 1" is item 0 and is stored under
    // video/videoparam0.
    for (int n = 0; n < 16; ++n) {
      const std::string key = "video/videoparam" + std::to_string(n);
      ASSERT_TRUE(read.count(key)) << key;
      EXPECT_EQ(read.at(key), dlg.Channels()->item(n)->checkState() == Qt::Checked ? "1" : "0") << key;
    }
  }

  // Unchecking a channel applies at once; the slider applies as well.
  dlg.Channels()->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(grid.calls.back().flags[0], 0);
  dlg.Slider(CDlgVideoParam::kSaturation)->setValue(-50);
  EXPECT_EQ(dlg.Edit(CDlgVideoParam::kSaturation)->text(), "-50");
  EXPECT_EQ(grid.calls.back().saturation, -50);

  // The default button: all four 0, applied.
  const size_t before = grid.calls.size();
  QTest::mouseClick(lunoq::ui::GetDlgItem(&dlg, video_param_ids::kDefault), Qt::LeftButton);
  // Hue, saturation and brightness all change here, yet the grid is told once, not once per
  // slider.
  EXPECT_EQ(grid.calls.size(), before + 1);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(dlg.Slider(v)->value(), 0);
    EXPECT_EQ(dlg.Edit(v)->text(), "0");
  }

  // Without "remember" the video changes but the settings do not.
  dlg.Check(video_param_ids::kRemember)->setChecked(false);
  // The grid gets 45 while the stored hue stays 0, the value the default button saved just before.
  dlg.Edit(CDlgVideoParam::kHue)->setText("45");
  EXPECT_EQ(grid.calls.back().hue, 45);
  setting->GetVideoParam(stored, s, h, b, ct);
  EXPECT_EQ(h, 0);

  // Once closed, the dialog hands nothing out.
  dlg.accept();
  // 7 and 99 are marks: if GetVideoParams() wrote anything after the dialog closed, they would be
  // gone.
  int after[16] = {7};
  int hs = 99, hh = 99, hb = 99, hc = 99;
  dlg.GetVideoParams(after, hs, hh, hb, hc);
  EXPECT_EQ(after[0], 7);
  EXPECT_EQ(hh, 99);
}

// ---- map parameters ----

TEST_F(SmallDialogsTest, MapParameterPortRangeEnablingAndHandBack) {
  struct Case {
    const char* port;
    bool accepted;
  };
  // Both ends of the range, 0 and 65535, are accepted; one above it and an empty text are refused.
  for (const Case& c : {Case{"65535", true}, Case{"0", true}, Case{"65536", false}, Case{"", false}}) {
    SCOPED_TRACE(c.port);
    boxes.clear();
    int mode = 0, port = 80;
    std::string address = "127.0.0.1", key = "old-key";
    CMApAddParam dlg;
    // The dialog writes through these pointers on OK, so the four variables are declared before it
    // and outlive it.
    dlg.SetTargets(&mode, &address, &port, &key);
    dlg.show();
    EXPECT_EQ(dlg.KeyEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dlg.KeyEdit()->isEnabled());
    EXPECT_FALSE(dlg.PortEdit()->isEnabled());
    EXPECT_FALSE(dlg.AddressEdit()->isEnabled());
    EXPECT_FALSE(dlg.IpAddress()->isVisible());
    // Mode 0 uses the key, mode 1 the port and the address, so the switch swaps which edits are
    // enabled.
    dlg.LoadModeCombo()->setCurrentIndex(1);
    EXPECT_FALSE(dlg.KeyEdit()->isEnabled());
    EXPECT_TRUE(dlg.PortEdit()->isEnabled());
    EXPECT_TRUE(dlg.AddressEdit()->isEnabled());
    dlg.PortEdit()->setText(c.port);
    dlg.AddressEdit()->setText("10.0.0.8");
    dlg.OnOK();
    if (c.accepted) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
      EXPECT_EQ(mode, 1);
      EXPECT_EQ(port, atoi(c.port));
      EXPECT_EQ(address, "10.0.0.8");
      EXPECT_EQ(key, "old-key");
      EXPECT_TRUE(boxes.empty());
    } else {
      // A refused port keeps the dialog open for correction. Mode and address stay untouched too,
      // although both were changed validly: the check comes before anything is handed back.
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_NE(dlg.result(), QDialog::Accepted);
      EXPECT_EQ(mode, 0);
      EXPECT_EQ(port, 80);
      EXPECT_EQ(address, "127.0.0.1");
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "Please enter a whole number between 0 and 65535.");
    }
  }
  // OK without a change, or after changing only the address, hands nothing back.
  for (bool editAddress : {false, true}) {
    int mode = 1, port = 81;
    std::string address = "1.2.3.4", key;
    CMApAddParam dlg;
    dlg.SetTargets(&mode, &address, &port, &key);
    dlg.show();
    EXPECT_EQ(dlg.LoadModeCombo()->currentIndex(), 1);
    EXPECT_EQ(dlg.PortEdit()->text(), "81");
    EXPECT_EQ(dlg.AddressEdit()->text(), "1.2.3.4");
    if (editAddress) dlg.AddressEdit()->setText("5.6.7.8");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.IsChanged());
    EXPECT_EQ(address, "1.2.3.4");
  }
  // Cancel hands nothing back.
  int mode = 0, port = 80;
  std::string address, key = "k";
  CMApAddParam dlg;
  dlg.SetTargets(&mode, &address, &port, &key);
  dlg.show();
  dlg.KeyEdit()->setText("new");
  dlg.reject();
  EXPECT_EQ(key, "k");
}

}  // namespace
