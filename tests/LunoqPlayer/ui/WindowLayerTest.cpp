// The Qt window layer offscreen: handles of widgets, message tables fed from
// other threads, sends served while the UI thread waits, timers, the message
// box entry point, dialog units and the font stand-ins.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/Fonts.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/ui/WindowTimers.h"

using namespace lunoq::ui;
using lunoq::test::SpinUntil;
using lunoq::test::Watchdog;

namespace {

constexpr uint32_t kMsgA = 0x1464;  // one number, two meanings
constexpr uint32_t kMsgAsk = 0x1442;

// Records the parameters of kMsgA in order of arrival and answers with its tag, so the result of a
// send tells which of two windows handled it.
class Receiver : public QWidget {
 public:
  explicit Receiver(int tag) : m_tag(tag) { AddMessage(this, kMsgA, &Receiver::OnMsgA); }
  intptr_t OnMsgA(uintptr_t w, intptr_t l) {
    seen.emplace_back(static_cast<int>(w), static_cast<int>(l));
    return m_tag;
  }
  std::vector<std::pair<int, int>> seen;

 private:
  int m_tag;
};

// Shared by the whole program, so a test that counts with it sets it to 0 first. The count shows
// that a payload was freed exactly once, not merely that it was freed.
std::atomic<int> g_freed{0};
void FreeInt(intptr_t p) {
  delete reinterpret_cast<int*>(p);
  ++g_freed;
}

// Both windows register the same number, and the second parameter names the window meant (1 or 2).
// A message that went to the wrong window would therefore show up in the recorded pairs.
TEST(WindowLayer, PostedMessagesReachTheirOwnWindowInOrderFromAnyThread) {
  Receiver one(1), two(2);
  HWND h1 = HandleOf(&one), h2 = HandleOf(&two);
  ASSERT_TRUE(h1 && h2);
  EXPECT_EQ(HandleOf(&one), h1);  // one handle per widget
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      EXPECT_TRUE(PostMessage(h1, kMsgA, i, 1));
      EXPECT_TRUE(PostMessage(h2, kMsgA, i, 2));
    }
  });
  // A bare join is enough here because a post returns without waiting for the UI thread. All 400
  // messages are posted before this thread runs its events.
  worker.join();
  ASSERT_TRUE(SpinUntil([&] { return one.seen.size() == 200 && two.seen.size() == 200; }));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(one.seen[i], std::make_pair(i, 1));
    EXPECT_EQ(two.seen[i], std::make_pair(i, 2));
  }
  // A number without an entry in the table changes nothing and answers 0.
  EXPECT_EQ(SendMessage(h1, 0x1499, 0, 0), 0);
  // The answer is the handler's own return value, here the tag of the second window.
  EXPECT_EQ(SendMessage(h2, kMsgA, 7, 8), 2);
}

TEST(WindowLayer, ADestroyedWindowDropsItsMessagesAndFreesTheirPayloads) {
  g_freed = 0;
  auto* widget = new Receiver(1);
  HWND h = HandleOf(widget);
  EXPECT_TRUE(PostMessageOwned(h, kMsgA, 1, reinterpret_cast<intptr_t>(new int(1)), FreeInt));
  // No events have run since the post, so the message is still queued. The count of 1 right after
  // the delete shows that destroying the window frees the payload, without waiting for the event
  // loop.
  delete widget;  // before the message is delivered
  EXPECT_EQ(g_freed.load(), 1);
  EXPECT_FALSE(IsWindow(h));
  // A refused post still takes ownership: the payload is freed before the call returns, so the
  // caller must not free it again.
  EXPECT_FALSE(PostMessageOwned(h, kMsgA, 1, reinterpret_cast<intptr_t>(new int(2)), FreeInt));
  EXPECT_EQ(g_freed.load(), 2);
  EXPECT_FALSE(PostMessage(h, kMsgA, 1, 0));
  // Sends to a destroyed window answer 0 or false, and the old handle value may still be passed
  // in.
  EXPECT_EQ(SendMessage(h, kMsgA, 1, 0), 0);
  EXPECT_FALSE(SendMessageTimeoutSafe(h, kMsgA, 1, 0, 100));
  QCoreApplication::processEvents();
}

TEST(WindowLayer, WmCloseClosesTheWindowAsTheSystemCloseWould) {
  QWidget widget;
  widget.show();
  HWND h = HandleOf(&widget);
  ASSERT_TRUE(SpinUntil([&] { return h->IsVisible(); }));
  // The posting thread has ended before the UI thread runs its events, so the close happens inside
  // the SpinUntil below.
  std::thread([&] { PostMessage(h, kWmClose, 0, 0); }).join();
  EXPECT_TRUE(SpinUntil([&] { return !widget.isVisible(); }));
  EXPECT_FALSE(h->IsVisible());
}

TEST(WindowLayer, TheShadowOnAnotherThreadEqualsWhatTheUiThreadSees) {
  QWidget widget;
  widget.resize(333, 177);
  widget.show();
  HWND h = HandleOf(&widget);
  ASSERT_TRUE(SpinUntil([&] { return h->IsVisible(); }));
  // No events run between this resize and the reading thread, so the handle must hold the new size
  // by the time resize() returns.
  widget.resize(401, 203);
  int w = 0, hgt = 0;
  bool visible = false;
  std::thread([&] {
    h->GetClientSize(&w, &hgt);
    visible = h->IsVisible();
  }).join();
  EXPECT_EQ(w, widget.width());
  EXPECT_EQ(hgt, widget.height());
  EXPECT_TRUE(visible);
}

TEST(WindowLayer, AWorkerSendingWhileTheUiThreadWaitsForItToStopNeverDeadlocks) {
  // Covers all 1000 rounds together, while the wait inside the loop limits a single round to 20 s.
  Watchdog dog(120, "the UI thread waiting for a sending worker");
  QWidget window;
  CQtWindowHandle* h = HandleOf(&window);
  int handled = 0;
  // Runs on the UI thread from inside PumpingWait, which is why a plain int can do the counting.
  // Writing through l is valid only because the sender stays blocked, with its local variable
  // alive, until the answer comes back.
  h->SetHandler(kMsgAsk, [&](uintptr_t w, intptr_t l) {
    *reinterpret_cast<int*>(l) = static_cast<int>(w) * 3;  // the sender's stack
    ++handled;
    return intptr_t{1};
  });
  for (int round = 0; round < 1000; ++round) {
    std::atomic<bool> stopped{false};
    std::thread worker([&, round] {
      int password = 0;
      // Both ways back are checked: the result 1 and the value written through the pointer, for
      // example 15 in round 5.
      EXPECT_EQ(SendMessage(h, kMsgAsk, round, reinterpret_cast<intptr_t>(&password)), 1);
      EXPECT_EQ(password, round * 3);
      stopped = true;
    });
    // The UI thread stops the worker with the layer's wait, not a bare join.
    ASSERT_TRUE(PumpingWait([&] { return stopped.load(); }, 20000)) << "round " << round;
    // The worker has already set stopped and has no sends left, so a bare join can no longer wait
    // on this thread.
    worker.join();
  }
  EXPECT_EQ(handled, 1000);
}

TEST(WindowLayer, SendMessageTimeoutToABusyUiThreadReturnsOnTimeAndIsNeverDeliveredLater) {
  QWidget window;
  CQtWindowHandle* h = HandleOf(&window);
  std::atomic<int> handled{0};
  h->SetHandler(0x1450, [&](uintptr_t, intptr_t l) {
    // Adds the payload instead of counting calls: the first send carries 1 and the second 2, so a
    // final total of 2 proves that only the second was delivered.
    handled += *reinterpret_cast<int*>(l);
    return intptr_t{1};
  });
  std::atomic<bool> done{false};
  long long took = 0;
  intptr_t sent = -1;
  std::thread worker([&] {
    int payload = 1;
    const auto start = std::chrono::steady_clock::now();
    sent = SendMessageTimeout(h, 0x1450, 1, reinterpret_cast<intptr_t>(&payload), SMTO_ABORTIFHUNG, 80, nullptr);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    done = true;
  });
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // busy: no events
  // From here on the first payload no longer exists, as it lived on the worker's stack. Delivering
  // that message later would read dead memory.
  worker.join();
  EXPECT_EQ(sent, 0);
  // Leaves 5 ms of slack below the 80 ms timeout.
  EXPECT_GE(took, 75);
  EXPECT_LT(took, 30000);  // gave up, not waited for the UI thread
  // Gives a message left behind in the queue the chance to arrive; the total must still be 0
  // afterwards.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(handled.load(), 0);
  // A UI thread that runs its events answers in time.
  std::thread quick([&] {
    int payload = 2;
    EXPECT_TRUE(SendMessageTimeoutSafe(h, 0x1450, 1, reinterpret_cast<intptr_t>(&payload), 5000));
  });
  // Running events here is what serves the second send; joining first would leave it unanswered
  // until its 5 s ran out.
  ASSERT_TRUE(SpinUntil([&] { return handled.load() == 2; }));
  quick.join();
}

TEST(WindowTimers, FireByIdAndStop) {
  QObject owner;
  std::vector<uintptr_t> fired;
  CWindowTimers timers(&owner, [&](uintptr_t id) { fired.push_back(id); });
  timers.SetTimer(7, 10);
  timers.SetTimer(9, 10);
  // Two firings of each id show that the timers repeat and do not stop after the first.
  ASSERT_TRUE(SpinUntil([&] {
    return std::count(fired.begin(), fired.end(), 7) >= 2 && std::count(fired.begin(), fired.end(), 9) >= 2;
  }));
  // The result tells whether the timer was set, so killing it a second time answers false.
  EXPECT_TRUE(timers.KillTimer(7));
  EXPECT_FALSE(timers.KillTimer(7));
  EXPECT_FALSE(timers.IsSet(7));
  fired.clear();
  // Timer 9 serves as the clock: with the same 10 ms interval, timer 7 would have fired during
  // these three firings if it were still running.
  SpinUntil([&] { return std::count(fired.begin(), fired.end(), 9) >= 3; });
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 7), 0);
  timers.KillAll();
  fired.clear();
  // Six intervals of 10 ms without a firing.
  lunoq::test::Spin(60);
  EXPECT_TRUE(fired.empty());
}

TEST(MessageBox, ScriptedAnswersAndTheRequestSeen) {
  std::vector<MessageBoxRequest> asked;
  MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    asked.push_back(r);
    // The low four bits hold the button set and the icon lies above them, so the mask is needed to
    // recognise MB_YESNO when MB_ICONQUESTION is set too.
    return (r.type & 0xF) == MB_YESNO ? IDNO : IDOK;
  });
  EXPECT_EQ(ShowMessageBox(nullptr, "删除文件?", "Lunoq", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(ShowMessageBox(nullptr, "Done", "Lunoq"), IDOK);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, QString::fromUtf8("删除文件?"));
  EXPECT_EQ(asked[0].type, MB_YESNO | MB_ICONQUESTION);
  // The scripted handler refers to the local list, so it must be replaced before the test returns.
  SetMessageBoxHandler(previous);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
  // The classic 8-point dialog font: base 6 x 13.
  const CDialogUnits du(6, 13);
  // Horizontal units are quarters of the base width, vertical ones eighths of the base height. In
  // the second case the vertical edges are 7*13/8 = 11.375, rounded to 11, and 8*13/8 = 13, giving
  // height 2; rounding the size alone would also give 2, but the width shows the difference: edges
  // 11 and 12 give 1, where 1*6/4 = 1.5 would give 2.
  struct {
    int x, y, cx, cy;
    QRect px;
  } cases[] = {
      {0, 0, 50, 14, QRect(0, 0, 75, 23)},  // 14*13/8 = 22.75
      {7, 7, 1, 1, QRect(11, 11, 1, 2)},    // 10.5 rounds up; edges, not sizes, are converted
      {186, 170, 50, 14, QRect(279, 276, 75, 23)},
  };
  for (const auto& c : cases) EXPECT_EQ(du.ToPixels(c.x, c.y, c.cx, c.cy), c.px) << c.x << "," << c.y;
  QFont font(QStringLiteral("MS Shell Dlg"));
  font.setPixelSize(12);
  const CDialogUnits fromFont(font);
  // Ranges instead of exact values, because the base units come from the metrics of whichever font
  // stands in.
  EXPECT_GE(fromFont.BaseX(), 5);
  EXPECT_LE(fromFont.BaseX(), 9);
  EXPECT_GE(fromFont.BaseY(), 12);
}

TEST(Fonts, WindowsFacesResolveToInstalledFonts) {
  struct {
    const char* windowsFace;
    const char* installed;
  } cases[] = {
      {"微软雅黑", "WenQuanYi Micro Hei"}, {"宋体", "WenQuanYi Micro Hei"}, {"Microsoft YaHei", "WenQuanYi Micro Hei"},
      {"Tahoma", "DejaVu Sans"},           {"Arial", "DejaVu Sans"},        {"MS Shell Dlg", "DejaVu Sans"}};
  for (const auto& c : cases) {
    const QString face = QString::fromUtf8(c.windowsFace);
    // Checks the substitution table, while the QFontInfo below checks what Qt really picks. A
    // table entry naming a font that is not installed would pass here and fail there.
    EXPECT_EQ(FontSubstitutesFor(face).front(), QString::fromUtf8(c.installed)) << c.windowsFace;
    const QFontInfo info(QFont(face, 10));
    // The installed fonts are part of the set-up (scripts/deps.sh).
    EXPECT_EQ(info.family(), QString::fromUtf8(c.installed)) << c.windowsFace;
  }
}

}  // namespace
