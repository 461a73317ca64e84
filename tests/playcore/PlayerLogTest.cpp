// The group and channel players' level-1 log lines: this program runs with a
// program folder of its own whose LOG.INI asks for level 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "helper/LogFile.h"
#include "playcore/players/MulPlay.h"
#include "support/TempDir.h"

namespace {

// Before any logger of this program is made: its own program folder with LOG.INI at level 1.
lunoq::test::TempDir* g_program = nullptr;
__attribute__((constructor(101))) void UseProgramFolderAtLevelOne() {
  g_program = new lunoq::test::TempDir;
  g_program->Write("LOG.INI", "[LOG]\nLEVEL=1\n");
  setenv("LUNOQ_PROGRAM_DIR", g_program->Path().c_str(), 1);
}
__attribute__((destructor(101))) void RemoveProgramFolder() { delete g_program; }

constexpr int64_t kBegin = 1694773230LL * 1000000;  // 2023-09-15 10:20:30 UTC

// Four frames: a key picture, a picture 40 ms later, audio without a time stamp and side data.
class FourFrames : public IChannelSource {
 public:
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override {
    static const int kKinds[] = {AVFILE_FRAME_VIDEO_KEY, AVFILE_FRAME_VIDEO, AVFILE_FRAME_AUDIO, AVFILE_FRAME_SIDEDATA};
    static const int64_t kPts[] = {kBegin, kBegin + 40000, 0, kBegin + 40000};
    static const int kLengths[] = {16, 12, 164, 48};
    if (m_pos >= 4) return 1;
    *frame = {};
    frame->nFrameType = kKinds[m_pos];
    frame->llTime = kPts[m_pos];
    frame->nLength = kLengths[m_pos];
    frame->pData = m_bytes;
    *second = {};
    ++m_pos;
    return 0;
  }
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override { return ReadFrame(frame, second); }
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int SeekBegin() override {
    m_pos = 0;
    return 0;
  }
  int64_t SeekIFrameAndGetPts(int64_t) override {
    m_pos = 0;
    return kBegin;
  }
  int GetFileInfo(AVFILEFileInfo_S* info) override {
    *info = {};
    info->llFirstTime = kBegin;
    info->nDuration = 80;
    info->dFrameRate = 25.0;
    return 0;
  }
  int GetVideoParam(AVFILEVideoParam_S* param) override {
    *param = {};
    param->nWidth = 176;
    param->nHeight = 144;
    return 0;
  }

 private:
  int m_pos = 0;
  uint8_t m_bytes[164] = {};
};

class NullOutput : public IChannelOutput {
 public:
  bool ShowFrame(int, const uint8_t*, int, int64_t) override { return true; }
  void Redraw() override {}
  void Reset() override {}
};

std::string LogText() {
  std::ifstream in(GetLogFile()->CurrentFileName(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(PlayerLog, NextFileAndEveryFrameReadAreLoggedAtLevelOne) {
  ASSERT_EQ(GetLogFile()->Level(), 1);
  CTestPlayClock clock;
  CMulPlay play(&clock);
  std::vector<ChannelOpen> open;
  open.push_back({std::make_unique<FourFrames>(), std::make_unique<NullOutput>(), "/rec/a.dat"});
  ASSERT_EQ(play.OpenFile(std::move(open)), 0);
  // The next file is read at once: its four frames are logged as they are queued.
  ASSERT_EQ(play.OpenNextFile(0, std::make_unique<FourFrames>(), "/rec/b.dat", 2), 0);
  const std::string log = LogText();
  for (const char* line : {
           " 00000 CMulPlay::OpenNextFile nFileIndex:0, nChn:2, file:/rec/b.dat",
           " 11111 CMulPlay::OpenNextFile nFileIndex:0, nChn:2, file:/rec/b.dat",
           "CPlayer::AppendFrame I Frame fileName: /rec/b.dat, timeStamp:1694773230000000, len:16, "
           "diff:1694773230000000, date:2023-09-15 10:20:30.000",
           "CPlayer::AppendFrame P Frame fileName: /rec/b.dat, timeStamp:1694773230040000, len:12, diff:40000, "
           "date:2023-09-15 10:20:30.040",
           // Audio without a time stamp takes the last one read.
           "CPlayer::AppendFrame A Frame fileName: /rec/b.dat, timeStamp:1694773230040000, len:164, "
           "date:2023-09-15 10:20:30.040",
           "CPlayer::AppendFrame F Frame fileName: /rec/b.dat, timeStamp:1694773230040000, len:48, "
           "date:2023-09-15 10:20:30.040",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // An empty slot logs the first line only.
  EXPECT_EQ(play.OpenNextFile(5, std::make_unique<FourFrames>(), "/rec/c.dat", 1), 1);
  EXPECT_NE(LogText().find(" 00000 CMulPlay::OpenNextFile nFileIndex:5, nChn:1, file:/rec/c.dat"), std::string::npos);
  EXPECT_EQ(LogText().find(" 11111 CMulPlay::OpenNextFile nFileIndex:5"), std::string::npos);
}
