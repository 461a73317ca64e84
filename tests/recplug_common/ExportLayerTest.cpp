// The export layer linked into a test program with a fake format: results
// and calling order of the AVFILE_ exports, exceptions turned into results,
// releases through the cache, and the writer sub-interface of a plug-in
// that writes.
#include <gtest/gtest.h>

#include "recplug_common/AVFileExport.h"
#include "recplug_common/FakeRecording.h"
#include "recplug_common/RecPlugin.h"

using namespace lunoq::test;

namespace {

// Calls the exports as a host program would, while RecPluginSearch hands them a search object
// defined here. The handles hide the objects behind them, and those are gone after closing, so the
// tests judge by counters that outlive them: Counters() for files and g_writer for writers. These
// counters and the search object are shared by all tests, and SetUp puts them back before each
// one.
struct WriterLog {
  int video = 0, audio = 0, head = 0, frames = 0, closed = 0, deleted = 0;
};
WriterLog g_writer;

class CFakeWriter : public CRecFileWriter {
 public:
  // Counting here shows whether the export layer, which receives the writer from CreateWriter,
  // also deletes it.
  ~CFakeWriter() override { ++g_writer.deleted; }
  // The comma counts the call and then returns 0, the success result; the other methods do the
  // same.
  int SetVideoParam(const void*, int) override { return ++g_writer.video, 0; }
  int SetAudioParam(const void*, int) override { return ++g_writer.audio, 0; }
  int WriteHead(int, int) override { return ++g_writer.head, 0; }
  int WriteFrame(const uint8_t*, int, int, int64_t) override { return ++g_writer.frames, 0; }
  int Close() override { return ++g_writer.closed, 0; }
};

class CWritingSearch : public CFakeSearch {
 public:
  bool CanWrite() const override { return m_bWrites; }
  CRecFileWriter* CreateWriter(const char*) override { return new CFakeWriter(); }
  // Throws on every call, to see that the exception does not leave the export.
  int ExportSearchFile(const char*, intptr_t, AVFILESearchFileCallBack) override {
    throw std::runtime_error("search failed");
  }
  bool m_bWrites = false;
};

// One object built on first use, so a result set by a test is what the exports see on their next
// call.
CWritingSearch& Search() {
  static CWritingSearch search;
  return search;
}

}  // namespace

// Stands outside the unnamed namespace because the export layer must find it at link time.
CRecSearch* RecPluginSearch() { return &Search(); }

namespace {

class ExportLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    Counters() = {};
    Search().m_nOpenResult = AVFILE_OK;
    Search().m_bWrites = false;
    g_writer = {};
  }
};

// Channel 2 must travel from the open call to the file's info. The handle holds the one reference,
// so closing it deletes the file.
TEST_F(ExportLayer, OpenHandsOutTheFileAndCloseReleasesIt) {
  AVFILEHANDLE h = nullptr;
  EXPECT_EQ(AVFILE_FEOpenFile("/r/a-20230915-102030.rec", 2, nullptr, 0, 1, &h), 0);
  ASSERT_NE(h, nullptr);
  AVFILEFileInfo_S info{};
  EXPECT_EQ(AVFILE_FEGetFileInfo(h, &info), 0);
  EXPECT_EQ(info.nChannel, 2);
  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(AVFILE_FEGetTerminalInfo(h, &terminal), 0);
  EXPECT_STREQ(terminal.szText[0], "terminal");
  EXPECT_EQ(AVFILE_FESeekIFrameAndGetPts(h, 77), 77);
  EXPECT_EQ(AVFILE_FECloseFile(h), 0);
  EXPECT_EQ(Counters().deleted, 1);
}

TEST_F(ExportLayer, PasswordAnswerWritesNoHandle) {
  Search().m_nOpenResult = AVFILE_NEED_PASSWORD;
  // A recognisable value instead of null, so that even a null written on refusal would be noticed.
  AVFILEHANDLE h = reinterpret_cast<AVFILEHANDLE>(0x1234);
  EXPECT_EQ(AVFILE_FEOpenFile("/r/a.rec", 0, nullptr, 0, 1, &h), 2);
  EXPECT_EQ(h, reinterpret_cast<AVFILEHANDLE>(0x1234));
  EXPECT_EQ(AVFILE_CheckFile("/r/a.rec", nullptr, 0, 1, nullptr, nullptr), 2);
  EXPECT_EQ(AVFILE_FEOpenFile(nullptr, 0, nullptr, 0, 1, &h), 1);
  EXPECT_EQ(AVFILE_FEOpenFile("/r/a.rec", 0, nullptr, 0, 1, nullptr), 1);
}

TEST_F(ExportLayer, ExceptionsBecomeResults) {
  AVFILEHANDLE h = nullptr;
  EXPECT_EQ(AVFILE_FEOpenFile("/r/throw.rec", 0, nullptr, 0, 1, &h), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(AVFILE_CheckFile("/r/throw.rec", nullptr, 0, 1, nullptr, nullptr), 1);
  EXPECT_EQ(AVFILE_CheckFileName("/r/badname.rec"), 1);
  // This export answers 0 where the ones above answer 1, so its 0 does not prove that a listing
  // was made.
  EXPECT_EQ(AVFILE_SearchFile("/r", 0, nullptr), 0);
}

TEST_F(ExportLayer, CheckFileWithoutTheFlagStillOpensTheFile) {
  // The name says which plug-in may read the file, its opening whether it is a recording.
  EXPECT_EQ(AVFILE_CheckFile("/r/a.rec", nullptr, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Counters().opened, 1);
  EXPECT_EQ(Counters().deleted, 1) << "the checked file is released";
  // The name is refused first, so the file is not opened and the count stays at 1.
  EXPECT_EQ(AVFILE_CheckFile("/r/a.avi", nullptr, 0, 0, nullptr, nullptr), 1);
  EXPECT_EQ(Counters().opened, 1);
  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(AVFILE_CheckFile("/r/a.rec", nullptr, 0, 0, &terminal, nullptr), 0);
  EXPECT_STREQ(terminal.szText[0], "terminal");
  EXPECT_EQ(Counters().opened, 2);
  Search().m_nOpenResult = AVFILE_FAIL;
  EXPECT_EQ(AVFILE_CheckFile("/r/a.rec", nullptr, 0, 0, nullptr, nullptr), 1) << "a file that does not open is not one";
}

// Closing both closes and deletes the writer, so the handle must not be used afterwards. Null
// handles give 1, and a null path gives a null handle.
TEST_F(ExportLayer, WriterExportsOfAPluginThatWrites) {
  Search().m_bWrites = true;
  AVFILEWRITERHANDLE w = AVFILE_InitWriteFile("/r/out.avi");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(AVFILE_WriteFileVideoParam(w, nullptr, 0), 0);
  EXPECT_EQ(AVFILE_WriteFileAudioParam(w, nullptr, 0), 0);
  EXPECT_EQ(AVFILE_WriteFileHeadParam(w, 1, 2), 0);
  EXPECT_EQ(AVFILE_WriteFileWriteFrame(w, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(AVFILE_WriteFileCloseFile(w), 0);
  EXPECT_EQ(g_writer.video + g_writer.audio + g_writer.head + g_writer.frames, 4);
  EXPECT_EQ(g_writer.closed, 1);
  EXPECT_EQ(g_writer.deleted, 1);
  EXPECT_EQ(AVFILE_WriteFileHeadParam(nullptr, 1, 2), 1);
  EXPECT_EQ(AVFILE_WriteFileCloseFile(nullptr), 1);
  EXPECT_EQ(AVFILE_InitWriteFile(nullptr), nullptr);
}

}  // namespace
