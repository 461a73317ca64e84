// The software displayer on the memory output: the mode from the output's
// capabilities, the fallback to the GDI path, results, the play rectangle,
// callbacks and OSD text on the drawing context.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/FakeWindow.h"
#include "avrender/CDirectDraw.h"

using namespace avrender;

namespace {

// The output factory takes no arguments, so the script reaches it through this global. SetUp
// replaces it for each test, which then sets capabilities and failures in it and reads back what
// the output recorded.
std::shared_ptr<MemoryOutput::Script> g_out;
std::unique_ptr<ISoftwareOutput> MakeMemoryOutput() { return std::make_unique<MemoryOutput>(g_out); }

struct Frame {
  int w, h;
  std::vector<uint8_t> y, u, v;
  // The planes are tightly packed 4:2:0: 64x32 gives 2048 luma bytes and 512 in each chroma plane.
  // Chroma 128 is neutral, so yv alone sets a grey level.
  Frame(int width, int height, uint8_t yv = 126)
      : w(width), h(height), y(width * height, yv), u(width * height / 4, 128), v(width * height / 4, 128) {}
};

class SoftwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_out = std::make_shared<MemoryOutput::Script>();
    d = std::make_unique<CDirectDraw>(MakeMemoryOutput);
    d->SetHwnd(&wnd);
  }
  // Row pitches are w for luma and w / 2 for chroma, as the planes are packed. The trailing 1, 2,
  // 3 differ so that callback tests can tell them apart.
  int Draw(const Frame& f) { return d->DrawYUV420(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, 1, 2, 3); }
  lunoq::FakeWindow wnd{320, 240};
  std::unique_ptr<CDirectDraw> d;
};

TEST_F(SoftwareTest, ModeFromCapabilities) {
  struct Case {
    uint32_t caps;
    bool yv12, uyvy;
    int testBlit;
    int mode;
  } cases[] = {
      {ISoftwareOutput::kCapsBlt | ISoftwareOutput::kCapsBltFourcc, true, true, 0, kModeYV12},
      {ISoftwareOutput::kCapsBlt, true, true, 0, kModeRGB565},
      {ISoftwareOutput::kCapsBlt | ISoftwareOutput::kCapsBltFourcc, false, true, 0, kModeUYVY},
      {0, false, true, 0, kModeUYVY},
      {ISoftwareOutput::kCapsBltFourcc, false, false, 0, kModeGdi},
      {ISoftwareOutput::kCapsBltFourcc, true, true, ISoftwareOutput::kNotImplemented, kModeGdi},
  };
  for (const Case& c : cases) {
    // One displayer serves all rows, so InitDraw has to choose the mode afresh from the changed
    // script. Without kCapsBltFourcc the second row gets RGB565 although both YUV formats are
    // offered; the last row ends in GDI because of its testBlit result.
    g_out->caps = c.caps;
    g_out->yv12 = c.yv12;
    g_out->uyvy = c.uyvy;
    g_out->testBlit = c.testBlit;
    EXPECT_EQ(d->InitDraw(64, 32, 0), 0);
    EXPECT_EQ(d->Mode(), c.mode) << c.caps << " " << c.yv12 << c.uyvy;
    EXPECT_EQ(Draw(Frame(64, 32)), kSwOk);
  }
}

TEST_F(SoftwareTest, DetectionReportsDoNotPileUp) {
  d->InitDraw(64, 32, 0);
  const uint16_t a[1] = {1};
  for (int i = 0; i < 10; ++i) {
    // Each round adds one report and draws one picture, so an empty queue at the end shows that
    // drawing uses the reports up.
    d->PushAlgInfo(1, a, a, a, a, a, a, a, a, 1);
    Draw(Frame(64, 32));
  }
  EXPECT_EQ(d->AlgQueueLength(), 0u);
}

TEST_F(SoftwareTest, GdiRequestedNeverBuildsSurfaces) {
  EXPECT_EQ(d->InitDraw(64, 32, 1), 0);
  EXPECT_EQ(d->Mode(), kModeGdi);
  EXPECT_EQ(Draw(Frame(64, 32)), kSwOk);
}

TEST_F(SoftwareTest, Results) {
  EXPECT_EQ(Draw(Frame(64, 32)), kSwNotReady);  // before InitDraw
  d->InitDraw(64, 32, 0);
  EXPECT_EQ(Draw(Frame(64, 32)), kSwOk);
  g_out->failPut = true;
  EXPECT_EQ(Draw(Frame(64, 32)), kSwTransferFailed);
  g_out->failPut = false;
  d->FreeDraw();
  EXPECT_EQ(Draw(Frame(64, 32)), kSwNoSurfaces);
  d->InitDraw(64, 32, 0);
  // InitDraw has just run again, so kSwNotReady here comes from the disabled window and not from
  // the earlier FreeDraw.
  d->SetHwndEx(&wnd, 0, 0);  // disabled
  EXPECT_EQ(Draw(Frame(64, 32)), kSwNotReady);
}

TEST_F(SoftwareTest, GdiPathKeepsDrawingAfterFreeDraw) {
  d->InitDraw(64, 32, 1);
  // In surface mode the same call makes the next draw return kSwNoSurfaces; the GDI path does not
  // depend on surfaces.
  d->FreeDraw();
  EXPECT_EQ(Draw(Frame(64, 32)), kSwOk);
}

TEST_F(SoftwareTest, PlayRectangleMayTouchTheEdges) {
  d->InitDraw(640, 480, 0);
  struct Case {
    RECT rc;
    bool kept;
  } cases[] = {{{0, 0, 640, 480}, true},   {{100, 50, 640, 480}, true}, {{0, 0, 641, 480}, false},
               {{-1, 0, 100, 100}, false}, {{200, 0, 100, 100}, false}, {{10, 10, 20, 20}, true}};
  // A refused rectangle also drops the one before it: {0, 0, 641, 480} is one past the picture's
  // width and leaves HasPlayRect false right after {100, 50, 640, 480} was kept.
  for (const Case& c : cases) {
    d->SetPlayRect(&c.rc);
    EXPECT_EQ(d->HasPlayRect(), c.kept) << c.rc.left << "," << c.rc.right;
  }
  const RECT rc{100, 50, 640, 480};
  d->SetPlayRect(&rc);
  Draw(Frame(640, 480));
  EXPECT_EQ(g_out->lastSrc.left, 100);
  EXPECT_EQ(g_out->lastSrc.right, 640);
  d->SetPlayRect(nullptr);
  EXPECT_FALSE(d->HasPlayRect());
}

TEST_F(SoftwareTest, GdiPathLeavesTwoPixelsOfTheWindow) {
  wnd.SetSize(642, 482);
  d->InitDraw(640, 480, 1);
  ASSERT_EQ(Draw(Frame(640, 480)), kSwOk);
  EXPECT_EQ(g_out->lastDst.right, 640);
  EXPECT_EQ(g_out->lastDst.bottom, 480);
}

struct DecSeen {
  int format = -1, width = 0, height = 0, size = 0;
  uint32_t tag = 0;
};
int RecordDec(const uint8_t*, int size, int w, int h, uint32_t tag, int format, intptr_t user) {
  auto* s = reinterpret_cast<DecSeen*>(user);
  *s = {format, w, h, size, tag};
  return 0;
}

TEST_F(SoftwareTest, DecodeCallbackFormatCodes) {
  DecSeen seen;
  d->SetDecCB(reinterpret_cast<intptr_t>(&seen), RecordDec);
  // Blitting without FOURCC support reports format 2, and adding FOURCC makes it 3. The callback
  // is set once and stays in force across the second InitDraw.
  g_out->caps = ISoftwareOutput::kCapsBlt;
  d->InitDraw(64, 32, 0);
  Draw(Frame(64, 32));
  EXPECT_EQ(seen.format, 2);
  EXPECT_EQ(seen.tag, 2u);
  EXPECT_EQ(seen.width, 64);
  g_out->caps = ISoftwareOutput::kCapsBlt | ISoftwareOutput::kCapsBltFourcc;
  d->InitDraw(64, 32, 0);
  Draw(Frame(64, 32));
  EXPECT_EQ(seen.format, 3);
}

struct DisplaySeen {
  int calls = 0, index = -5, clientW = 0;
  uint32_t tags[2] = {0, 0};
};
// The user value carries the address of the test's DisplaySeen. The square is four rows of 16
// bytes, four pixels at four bytes each, with rows stepped by the context's pitch.
int DrawOver(int index, HDC dc, int, int, uint32_t t2, uint32_t t3, int cw, int, int, intptr_t user) {
  auto* s = reinterpret_cast<DisplaySeen*>(user);
  ++s->calls;
  s->index = index;
  s->clientW = cw;
  s->tags[0] = t2;
  s->tags[1] = t3;
  // The host draws a white square at the top-left corner.
  for (int r = 0; r < 4; ++r) memset(dc->bits + r * dc->pitch, 0xFF, 16);
  return 0;
}

TEST_F(SoftwareTest, HostDrawsOverThePicture) {
  DisplaySeen seen;
  d->SetDisplayCB(reinterpret_cast<intptr_t>(&seen), DrawOver);
  wnd.SetSize(64, 32);
  for (int gdi : {0, 1}) {
    d->InitDraw(64, 32, gdi);
    // Luma 16 with neutral chroma is black in video range, so a zero byte at column 30, row 20
    // shows that the picture is intact outside the host's square.
    ASSERT_EQ(Draw(Frame(64, 32, 16)), kSwOk);
    EXPECT_EQ(seen.index, 0);  // this back-end starts its index at 0
    EXPECT_EQ(seen.tags[0], 2u);
    EXPECT_EQ(seen.tags[1], 3u);
    const uint8_t* frame = g_out->frame.data();
    EXPECT_EQ(frame[0], 0xFF);                           // the host's square
    EXPECT_EQ(frame[(20 * g_out->frameW + 30) * 4], 0);  // black picture
  }
  EXPECT_EQ(seen.calls, 2);
}

// The host's drawing callback waits for the host's thread, which meanwhile
// sets an OSD line and the callback itself: both return, since the
// displayer holds none of its locks while host code runs.
struct HostThreadGate {
  std::mutex lock;
  std::condition_variable changed;
  // Guarded by lock while both threads run: entered counts callbacks begun, returned holds the
  // last round whose setters finished, and missed counts callbacks that gave up waiting.
  int entered = 0, returned = 0, missed = 0;
  bool abandoned = false;
};
int WaitForHostThread(int, HDC, int, int, uint32_t, uint32_t, int, int, int, intptr_t user) {
  auto* g = reinterpret_cast<HostThreadGate*>(user);
  std::unique_lock<std::mutex> l(g->lock);
  const int round = ++g->entered;
  g->changed.notify_all();
  // Waiting releases the gate's lock so that the host thread can record its round. The seventh
  // callback, for example, goes on once returned reaches 7.
  if (!g->changed.wait_for(l, std::chrono::seconds(5), [&] { return g->abandoned || g->returned >= round; }))
    ++g->missed;
  return 0;
}

TEST_F(SoftwareTest, HostCallbackMayWaitForTheHostsSetters) {
  constexpr int kRounds = 1000;
  HostThreadGate gate;
  const intptr_t user = reinterpret_cast<intptr_t>(&gate);
  d->SetDisplayCB(user, WaitForHostThread);
  wnd.SetSize(64, 32);
  ASSERT_EQ(d->InitDraw(64, 32, 0), 0);
  const Frame frame(64, 32);
  std::thread drawing([&] {
    for (int i = 0; i < kRounds; ++i) Draw(frame);
  });
  int round = 1;
  for (; round <= kRounds; ++round) {
    {
      std::unique_lock<std::mutex> l(gate.lock);
      if (!gate.changed.wait_for(l, std::chrono::seconds(5), [&] { return gate.entered >= round; })) break;
      if (gate.missed) break;
    }
    // The setters run with the gate unlocked while this round's callback still waits. If either
    // needed a lock held by the drawing thread, returned would not advance and the callback would
    // time out.
    d->SetOSDText(0, "host", 1, 1, 0, 0xFFFFFF);
    d->SetDisplayCB(user, WaitForHostThread);
    std::lock_guard<std::mutex> l(gate.lock);
    gate.returned = round;
    gate.changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> l(gate.lock);
    // After an early break the drawing thread may have rounds left; this lets their callbacks
    // return at once instead of after five seconds each, so join ends soon.
    gate.abandoned = true;
    gate.changed.notify_all();
  }
  drawing.join();
  EXPECT_EQ(gate.missed, 0);
  EXPECT_EQ(round, kRounds + 1);
}

// Rows of the frame that hold any bright pixel.
std::vector<int> BrightRows(const MemoryOutput::Script& s) {
  std::vector<int> rows;
  for (int r = 0; r < s.frameH; ++r)
    for (int c = 0; c < s.frameW; ++c)
      if (s.frame[(r * s.frameW + c) * 4 + 1] > 128) {
        // One bright pixel lists the row once, and rows come in ascending order, so front() is the
        // top of the text and back() its bottom.
        rows.push_back(r);
        break;
      }
  return rows;
}

TEST_F(SoftwareTest, OsdLinesSplitAtLineFeeds) {
  wnd.SetSize(640, 480);
  d->InitDraw(640, 480, 0);
  d->SetOSDText(0, "a\nb", 10, 40, 1, 0xFFFFFF);
  ASSERT_EQ(Draw(Frame(640, 480, 16)), kSwOk);
  // The picture is black, so the bright rows come from the text. Row 464 lies 24 rows below the
  // start of "a", which leaves room for the first line.
  const std::vector<int> rows = BrightRows(*g_out);
  ASSERT_FALSE(rows.empty()) << "no OSD text drawn";
  EXPECT_GE(rows.front(), 440);  // "a" starts at 480 - 40
  EXPECT_GT(rows.back(), 464);   // "b" one text line lower
}

}  // namespace
