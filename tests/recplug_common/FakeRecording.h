// A recording format for tests of the plug-in framework: file objects that
// deliver a given list of frames, and a search class over names that carry
// their start time ("name-YYYYMMDD-hhmmss.rec").
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "recplug_common/RecSearch.h"

namespace lunoq::test {

// The tallies cover all CFakeFile objects of the process together, so a test that expects exact
// values has to set them back to zero first, as the Cache fixture does in SetUp.
struct FakeCounters {
  int opened = 0;
  int closed = 0;
  int deleted = 0;
};

// A static inside an inline function is one object for the whole test program, even when several
// test sources include this header.
inline FakeCounters& Counters() {
  static FakeCounters c;
  return c;
}

class CFakeFile : public CRecFile {
 public:
  // A non-zero openResult makes OpenFile fail with that code, which lets a test play a damaged
  // file without touching the disk.
  explicit CFakeFile(std::vector<AVFILEFrame_S> frames = {}, int openResult = AVFILE_OK)
      : m_frames(std::move(frames)), m_nOpenResult(openResult) {}
  // Counts the deletion only and does not call CloseFile, so "closed" and "deleted" can differ,
  // for instance after a failed open.
  ~CFakeFile() override { ++Counters().deleted; }

  // The call is counted even if it then fails. The duration is copied here, so SetDuration has an
  // effect only when called before the open.
  int OpenFile(const char* path, int channel, const AVFILEPassword_S*, int, int) override {
    ++Counters().opened;
    CopyBounded(m_szPath, sizeof m_szPath, path);
    m_fileInfo.nChannel = channel;
    m_fileInfo.nDuration = m_nDuration;
    return m_nOpenResult;
  }
  int CloseFile() override {
    ++Counters().closed;
    return 0;
  }
  int SeekBegin() override {
    m_nNext = 0;
    return 0;
  }
  // At the end of the list it answers 1 and leaves *frame as it was; after SeekBegin the same
  // frames are delivered again.
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S*) override {
    if (m_nNext >= m_frames.size()) return 1;
    *frame = m_frames[m_nNext++];
    return 0;
  }
  // Key-frame seeking is refused in both directions, so code under test can reach frames only by
  // SeekBegin and ReadFrame.
  int SeekIFrame(int64_t, int) override { return 1; }
  int BackwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int ForwardIFrame(AVFILEFrame_S*, AVFILEFrame_S*) override { return 1; }
  int64_t SeekIFrameAndGetPts(int64_t time) override { return time; }

  void SetDuration(int32_t ms) { m_nDuration = ms; }
  void SetEncrypted() { m_encryptInfo.byFlags = AVFILE_ENCRYPT_FLAG_ENCRYPTED; }
  // Fills only the first row, bounded to its 20 bytes, and raises the flag that marks the terminal
  // data as present.
  void SetTerminalText(const char* text) {
    CopyBounded(m_terminalInfo.szText[0], 20, text);
    m_bHasTerminalInfo = 1;
  }

 private:
  std::vector<AVFILEFrame_S> m_frames;
  size_t m_nNext = 0;
  int m_nOpenResult;
  int32_t m_nDuration = 0;
};

class CFakeSearch : public CRecSearch {
 public:
  explicit CFakeSearch(const RecSearchRules& rules = RecSearchRules::BuildB()) : CRecSearch(rules) {}
  // On success the caller owns the returned object. On failure the object is deleted here, nullptr
  // comes back and *result holds the open code.
  CRecFile* CreateRecFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count,
                          int checkPassword, int* result) override {
    // Thrown before the object is allocated, so nothing leaks and *result is not written.
    if (std::string(path).find("throw") != std::string::npos) throw std::runtime_error("damaged");
    auto* file = new CFakeFile({}, m_nOpenResult);
    auto duration = m_durations.find(lunoq::FileNamePart(path));
    file->SetDuration(duration == m_durations.end() ? m_nDuration : duration->second);
    if (m_bEncrypted) file->SetEncrypted();
    file->SetTerminalText("terminal");
    *result = file->OpenFile(path, channel, passwords, count, checkPassword);
    if (*result != AVFILE_OK) {
      delete file;
      return nullptr;
    }
    return file;
  }
  // The extension is lowered first, so ".REC" passes too; "badname" is looked for in the whole
  // path, folders included.
  bool CheckFileName(const char* path) override {
    if (std::string(path).find("badname") != std::string::npos) throw std::logic_error("name");
    return lunoq::LowerExtension(path) == ".rec";
  }
  // Adds at most one channel; a name not in m_channels leaves the list unchanged. The lookup is
  // case-sensitive.
  bool GetFileChannels(const char* path, std::vector<int>* channels) override {
    auto it = m_channels.find(lunoq::FileNamePart(path));
    if (it == m_channels.end()) return false;
    channels->push_back(it->second);
    return true;
  }
  bool IsAlarmFile(const char* path) override { return std::string(path).find("alarm") != std::string::npos; }
  bool GetFileTime(const char* path, lunoq::SystemTime* time) override {
    return ParseDateTimeFromName(lunoq::FileNamePart(path), time);
  }

  void SetReadFileInfo(int on) { m_nIsReadFileInfo = on; }

  std::map<std::string, int> m_channels;
  std::map<std::string, int32_t> m_durations;  // by file name; others take m_nDuration
  int m_nOpenResult = AVFILE_OK;
  int32_t m_nDuration = 0;
  bool m_bEncrypted = false;
};

// A file record as a folder search makes it.
inline AVFILEFileItem_S Item(const std::string& path, int channel) {
  // Zeroed first because only the path, start time and channel are set below; the result of the
  // name parser is not looked at.
  AVFILEFileItem_S item{};
  CopyBounded(item.szPath, sizeof item.szPath, path);
  ParseDateTimeFromName(lunoq::FileNamePart(path), &item.stStart);
  item.nChannel = channel;
  return item;
}

}  // namespace lunoq::test
