// A format plug-in for the engine's tests. One build is copied under several
// names; each copy learns its own file name and takes its answers from
// environment variables named after it:
//   LUNOQ_TESTPLUG_<stem>_CHECK   answer of AVFILE_CheckFile (default: 0 for "*.rec", else 1)
//   LUNOQ_TESTPLUG_<stem>_FOLDER  answer of AVFILE_CheckFolder (default 1)
//   LUNOQ_TESTPLUG_<stem>_OPEN    answer of AVFILE_FEOpenFile when not 0 (default 0)
//   LUNOQ_TESTPLUG_TRACE          a file to which every copy appends "<stem>:<call>"
// Recordings are text files of "kind pts size" lines; recorder folders hold
// day folders "YYYY-MM-DD" with recordings "YYYYMMDD-HHMMSS_chN.rec".
// Built with TESTPLUG_PARTIAL it lacks AVFILE_FEReadFrame and AVFILE_HasWaterMark.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recplug_common/AVFileDefine.h"

// Fakes a recording format with small text files, so the engine can search, open and read without
// real media. Searches walk the disk through List and Groups and pass each result to the caller's
// callback. Opening parses the whole recording into a heap File, whose address is the handle that
// later calls cast back, until AVFILE_FECloseFile deletes it. Answers and the trace path are read
// from the environment at each call, so a test can change them while the plug-in stays loaded.
// EXPORT gives the functions unmangled C names and keeps them visible to a lookup by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Asks the loader which shared object holds this very function, so each copy finds its own file. A
// path such as "/tmp/p/recplug_a.so" gives "recplug_a".
std::string Stem() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&Stem), &info);
  std::string path = info.dli_fname ? info.dli_fname : "";
  // With no slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
  std::string name = path.substr(path.rfind('/') + 1);
  return name.substr(0, name.rfind('.'));
}

// Opens the file for appending and closes it again at each call, so several copies can share one
// trace and the line is written out before the call goes on.
void Trace(const char* call) {
  const char* trace = getenv("LUNOQ_TESTPLUG_TRACE");
  if (!trace) return;
  std::ofstream(trace, std::ios::app) << Stem() << ":" << call << "\n";
}

// For the copy recplug_a.so, "CHECK" is looked up as LUNOQ_TESTPLUG_recplug_a_CHECK. A value that
// is not a number counts as 0, not as the fallback.
int Answer(const char* what, int fallback) {
  const std::string key = "LUNOQ_TESTPLUG_" + Stem() + "_" + what;
  const char* value = getenv(key.c_str());
  return value ? atoi(value) : fallback;
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first, because the subtraction would wrap around for a text shorter than
  // its ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives bare names, either the folders or everything else. A folder that cannot be opened gives an
// empty list, the same as an empty one.
std::vector<std::string> List(const std::string& folder, bool folders) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      // Both are folders too: kept, they would make Groups list the folder itself and its parent
      // as days.
      if (name == "." || name == "..") continue;
      if ((e->d_type == DT_DIR) == folders) names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting keeps the results the same on every machine.
  std::sort(names.begin(), names.end());
  return names;
}

// An empty folder stays empty, as adding a slash would turn it into the root folder.
std::string Slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Recordings under folder (one level of day folders), grouped by start time.
std::map<std::string, std::vector<std::string>> Groups(const std::string& folder) {
  // The keys are fixed-width digits, so the map's text order is also the order of time.
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string> paths;
  for (const auto& name : List(folder, false)) paths.push_back(Slash(folder) + name);
  for (const auto& day : List(folder, true))
    for (const auto& name : List(Slash(folder) + day, false)) paths.push_back(Slash(folder) + day + "/" + name);
  for (const auto& path : paths) {
    const std::string name = path.substr(path.rfind('/') + 1);
    // 19 is the 15 characters of the start time plus ".rec", so the key below never takes in part
    // of the ending.
    if (!EndsWith(name, ".rec") || name.size() < 19) continue;
    // "20230915-101500_ch2.rec" goes under "20230915-101500", together with the other channels
    // that began in that second.
    groups[name.substr(0, 15)].push_back(path);
  }
  return groups;
}

// Builds one group and hands it to the callback. The group is deleted right afterwards, so a
// callback must copy what it wants to keep. The start must have the layout of the keys made by
// Groups, since the date is cut out by position.
int32_t Report(const std::string& start, const std::vector<std::string>& files, intptr_t user,
               AVFILESearchFileCallBack fn) {
  auto* group = new AVFILEGroupItem_S{};
  // At most 16 files go into a group; further ones are left out.
  for (size_t i = 0; i < files.size() && i < 16; ++i) {
    snprintf(group->szFiles[i], sizeof(group->szFiles[i]), "%s", files[i].c_str());
    // Searches from the end, so a "_ch" in a folder name does not win over the one in the file
    // name. atoi then stops at the dot: "_ch2.rec" gives 2. Without the mark the channel is 0.
    const size_t ch = files[i].rfind("_ch");
    group->nChannels[i] = ch == std::string::npos ? 0 : atoi(files[i].c_str() + ch + 3);
    ++group->nCount;
  }
  group->stStart.wYear = static_cast<uint16_t>(atoi(start.substr(0, 4).c_str()));
  group->stStart.wMonth = static_cast<uint16_t>(atoi(start.substr(4, 2).c_str()));
  group->stStart.wDay = static_cast<uint16_t>(atoi(start.substr(6, 2).c_str()));
  // The hour starts at index 9, behind the dash: "20230915-101500" gives 10.
  group->stStart.wHour = static_cast<uint16_t>(atoi(start.substr(9, 2).c_str()));
  const int32_t result = fn(group, user);
  delete group;
  return result;
}

// One open recording. data holds the bytes of the frame read last, and next is the index of the
// frame to read next.
struct File {
  std::vector<AVFILEFrame_S> frames;
  std::vector<uint8_t> data;
  size_t next = 0;
  int channel = 0;
};

}  // namespace

EXPORT int AVFILE_Initialize(void) { return 0; }
EXPORT int AVFILE_UnInitialize(void) {
  Trace("UnInitialize");
  return 0;
}

// Goes by the name alone and has no environment override, unlike AVFILE_CheckFile.
EXPORT int AVFILE_CheckFileName(const char* path) {
  Trace("CheckFileName");
  return path && EndsWith(path, ".rec") ? 0 : 1;
}

EXPORT int AVFILE_CheckFolder(const char*, AVFILEPassword_S*, int, int, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
  Trace("CheckFolder");
  return Answer("FOLDER", 1);
}

// The file is not opened, so a path that does not exist can still be accepted.
EXPORT int AVFILE_CheckFile(const char* path, AVFILEPassword_S*, int, int, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
  Trace("CheckFile");
  return Answer("CHECK", path && EndsWith(path, ".rec") ? 0 : 1);
}

EXPORT int AVFILE_SearchDay(const char* root, intptr_t user, AVFILESearchDayCallBack fn) {
  Trace("SearchDay");
  for (const auto& day : List(root, true)) {
    AVFILEDayItem_S item{};
    // Folders whose names do not begin with three numbers joined by dashes are skipped. %d reads
    // decimal, so "09" is month 9.
    if (sscanf(day.c_str(), "%d-%d-%d", &item.nYear, &item.nMonth, &item.nDay) != 3) continue;
    snprintf(item.szPath, sizeof(item.szPath), "%s%s", Slash(root).c_str(), day.c_str());
    fn(&item, user);
  }
  return 0;
}

// The callback's result does not end the search, and finding no group still gives 0.
EXPORT int AVFILE_SearchFile(const char* folder, intptr_t user, AVFILESearchFileCallBack fn) {
  Trace("SearchFile");
  for (const auto& [start, files] : Groups(folder)) Report(start, files, user, fn);
  return 0;
}

// Reports the whole group that the recording belongs to, or gives 1 when there is none. Paths are
// compared as text, so "/a//x.rec" does not match the "/a/x.rec" that Groups builds.
EXPORT int AVFILE_SearchMatchFile(const char* path, intptr_t user, AVFILESearchFileCallBack fn) {
  Trace("SearchMatchFile");
  const std::string text = path;
  for (const auto& [start, files] : Groups(text.substr(0, text.rfind('/')))) {
    if (std::find(files.begin(), files.end(), text) != files.end()) {
      Report(start, files, user, fn);
      return 0;
    }
  }
  return 1;
}

// Any folder with something in it yields the same single alarm start; an empty or unreadable one
// gives 1.
EXPORT int AVFILE_SearchEvent(const char* folder, intptr_t user, AVFILESearchEventCallBack fn) {
  Trace("SearchEvent");
  if (List(folder, false).empty() && List(folder, true).empty()) return 1;
  AVFILEEventItem_S event{};
  event.nKind = AVFILE_EVENT_ALARM;
  event.nState = AVFILE_EVENT_STATE_START;
  fn(&event, user);
  return 0;
}

EXPORT int AVFILE_FEOpenFile(const char* path, int channel, AVFILEPassword_S*, int, int, void** handle) {
  Trace("FEOpenFile");
  const int answer = Answer("OPEN", 0);
  // A forced answer comes before the file is touched and leaves the handle unset.
  if (answer != 0) return answer;
  std::ifstream in(path);
  if (!in) return 1;
  auto* file = new File;
  file->channel = channel;
  int kind = 0;
  long long pts = 0;
  int size = 0;
  // Stops at the first text that is not a number and keeps the frames before it. The line "1 40000
  // 100" becomes a frame of type 1, time 40000 and length 100. An empty file opens with no frames.
  while (in >> kind >> pts >> size) {
    AVFILEFrame_S frame{};
    frame.nFrameType = kind;
    frame.llTime = pts;
    frame.nLength = size;
    file->frames.push_back(frame);
  }
  *handle = file;
  return 0;
}

EXPORT int AVFILE_FECloseFile(void* handle) {
  if (!handle) return 1;
  delete static_cast<File*>(handle);
  return 0;
}

#ifndef TESTPLUG_PARTIAL
// Hands out the frames in file order and gives 1 once they are used up. The bytes belong to the
// File and stay valid only until the next read or the close.
EXPORT int AVFILE_FEReadFrame(void* handle, AVFILEFrame_S* frame, AVFILEFrame_S*) {
  auto* file = static_cast<File*>(handle);
  if (!file || !frame) return 1;
  if (file->next >= file->frames.size()) return 1;
  *frame = file->frames[file->next++];
  // A negative size becomes 0, as the cast would otherwise ask for a huge buffer. Every byte holds
  // the frame type, so the content shows which kind of frame it came from.
  file->data.assign(static_cast<size_t>(std::max(frame->nLength, 0)), static_cast<uint8_t>(frame->nFrameType));
  frame->pData = file->data.data();
  return 0;
}

EXPORT int AVFILE_HasWaterMark(void* handle) { return handle ? 0 : 1; }
#endif

// Only the handle is required; a caller may pass null for any result it does not want.
EXPORT int AVFILE_FEGetWaveFormat(void* handle, AVFILEWaveFormat_S* format, int* frameBytes, int* audioType,
                                  int* subType) {
  if (!handle) return 1;
  if (format) *format = AVFILEWaveFormat_S{1, 1, 8000, 16000, 2, 16, 0};
  if (frameBytes) *frameBytes = 324;
  if (audioType) *audioType = AVFILE_AUDIO_TYPE_G711A;
  if (subType) *subType = 1;
  return 0;
}

EXPORT int AVFILE_FEGetFileInfo(void* handle, AVFILEFileInfo_S* info) {
  auto* file = static_cast<File*>(handle);
  if (!file || !info) return 1;
  *info = AVFILEFileInfo_S{};
  info->nChannel = file->channel;
  info->dFrameRate = 25.0;
  if (!file->frames.empty()) {
    // Takes the first and last frames in file order, not the smallest and largest times. Times 0
    // and 2000000 give a duration of 2000; without frames the times and duration stay 0.
    info->llFirstTime = file->frames.front().llTime;
    info->llLastTime = file->frames.back().llTime;
    info->nDuration = static_cast<int32_t>((info->llLastTime - info->llFirstTime) / 1000);
  }
  return 0;
}

// The test recordings carry no input names.
EXPORT int AVFILE_FEGetIOName(void*, AVFILEIOName_S*) { return 1; }
EXPORT int AVFILE_FEGetTerminalInfo(void* handle, AVFILETerminalInfo_S* info) {
  if (!handle) return 1;
  if (info) *info = AVFILETerminalInfo_S{};
  return 1;
}
EXPORT int AVFILE_FEGetEncryptInfo(void* handle, AVFILEEncryptInfo_S* info) {
  if (!handle) return 1;
  if (info) *info = AVFILEEncryptInfo_S{};
  return 0;
}
EXPORT int AVFILE_FESeekBegin(void* handle) {
  if (!handle) return 1;
  // The parsed frames are kept, so starting over does not read the file again.
  static_cast<File*>(handle)->next = 0;
  return 0;
}
EXPORT int AVFILE_FESeekIFrame(void* handle, int64_t) { return handle ? 0 : 1; }
EXPORT int64_t AVFILE_FESeekIFrameAndGetPts(void* handle, int64_t time) { return handle ? time : 1; }
// The test recordings have no key-frame index.
EXPORT int AVFILE_FEBackwardIFrame(void*, AVFILEFrame_S*, AVFILEFrame_S*) { return 1; }
EXPORT int AVFILE_FEForwardIFrame(void*, AVFILEFrame_S*, AVFILEFrame_S*) { return 1; }
EXPORT int AVFILE_CheckWaterMark(const uint8_t*, int) { return 1; }
EXPORT int AVFILE_HasGPS(void* handle) { return handle ? 0 : 1; }
EXPORT int AVFILE_GetWaterMarkKeyUser(void*, char*, char*) { return 1; }
// The same picture size and rate for every recording; the rate agrees with the one in
// AVFILE_FEGetFileInfo.
EXPORT int AVFILE_FEGetVideoParam(void* handle, AVFILEVideoParam_S* param) {
  if (!handle) return 1;
  if (param) {
    *param = AVFILEVideoParam_S{};
    param->nWidth = 320;
    param->nHeight = 240;
    param->dFrameRate = 25.0;
    snprintf(param->szCodec, sizeof(param->szCodec), "H264");
  }
  return 0;
}
EXPORT int AVFILE_FEGetAudioParam(void* handle, AVFILEAudioParam_S* param) {
  if (!handle) return 1;
  if (param) *param = AVFILEAudioParam_S{16, 1, 1, 8000, 0};
  return 0;
}
// No write handle is ever made. The write calls below ignore their arguments and report success,
// so they also accept this null.
EXPORT void* AVFILE_InitWriteFile(const char*) { return nullptr; }
EXPORT int AVFILE_WriteFileVideoParam(void*, void*, int) { return 0; }
EXPORT int AVFILE_WriteFileAudioParam(void*, void*, int) { return 0; }
EXPORT int AVFILE_WriteFileHeadParam(void*, int, int) { return 0; }
EXPORT int AVFILE_WriteFileWriteFrame(void*, const uint8_t*, int, int, int64_t) { return 0; }
EXPORT int AVFILE_WriteFileCloseFile(void*) { return 0; }
