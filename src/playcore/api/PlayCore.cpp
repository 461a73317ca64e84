// The engine library's entry: its start and end in the process, and the
// AVPLAY_ exports that need no player.
#include "playcore/playcore.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "avrender/avrender.h"
#include "helper/LogFile.h"
#include "platform/Path.h"
#include "platform/ProgramDir.h"
#include "playcore/api/AVFileMgr.h"
#include "playcore/api/EngineSettings.h"
#include "playcore/output/LibAvi.h"
#include "playcore/players/PlayerExtras.h"
#include "playcore/codecs/VideoEncoders.h"

LUNOQ_LOG_MODULE("playcore");

namespace {

// A plug-in that never reports the end of a recording cannot keep the
// export running for ever.
constexpr int64_t kMaxExportFrames = 100000000;

// What the library does when the process loads it, and undoes at unload.
struct LibraryLifetime {
  // As g_lifetime is a namespace-scope object, this runs with the static initialisation of the
  // library, and the settings are read before a host normally gets to call AVPLAY_Initialize.
  LibraryLifetime() {
    TheEngineSettings().Load(lunoq::ProgramDir() + "Player.ini");
    XvidGlobalInit();
    CLibAviNormal::Instance();
    CLibAviSpecial::Instance();
  }
  ~LibraryLifetime() { ReleaseLogFile(); }
};
const LibraryLifetime g_lifetime;

// Checks the file with flag 1 and opens it through the plug-in that accepts it.
std::unique_ptr<CAVFile> OpenAccepted(const char* path, AVFILEPassword_S* passwords, int count, int* result) {
  char plugin[kPluginNameBytes] = {};
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S ioName{};
  CAVFileMgr* manager = CAVFileMgr::GetInstance();
  *result = manager->CheckFile(path, passwords, count, 1, plugin, &terminal, &ioName);
  // A missing password does not end the attempt: OpenFile is still tried with the same passwords
  // and its result replaces this one. Other results mean no open is tried, and the caller finds
  // the cause in *result.
  if (*result != AVFILE_OK && *result != AVFILE_NEED_PASSWORD) return nullptr;
  // Starts as a failure, so that an OpenFile that reports nothing is not taken for success.
  int open = 1;
  std::unique_ptr<CAVFile> file(manager->OpenFile(plugin, path, 0, passwords, count, 1, &open));
  *result = open;
  return file;
}

}  // namespace

int PlayCoreWaterMarkCheck() { return WaterMarkSwitch(); }

// The answer is 0 whatever the two steps do.
int AVPLAY_Initialize(void) {
  AVSHOW_Initialize();
  CAVFileMgr::GetInstance()->Load();
  return 0;
}

int AVPLAY_InitializeEx(int useSDL) {
  AVSHOW_InitializeEx(useSDL);
  CAVFileMgr::GetInstance()->Load();
  return 0;
}

int AVPLAY_UnInitialize(void) {
  // An open recording (of a player still open, or of a channel kept for a
  // thread left running) calls into its plug-in: none is unloaded under it.
  const int open = CAVFile::LiveCount();
  // One open recording is enough to refuse: the call gives 1 and releases nothing, so it can be
  // repeated after the last one is closed.
  if (open > 0) {
    GetLogFile()->WriteLog(kLogError, "AVPLAY_UnInitialize: %d recordings are still open; the plug-ins stay loaded",
                           open);
    return 1;
  }
  CAVFileMgr::Release();
  return 0;
}

// The value sets the watermark switch and no other video setting.
int AVPLAY_SetVideoParam(int enable) {
  SetWaterMarkSwitch(enable);
  return 0;
}

int AVPLAY_SetDDrawParam(int) { return 0; }

int AVPLAY_CheckFileName(const char* path, char* outPluginName) {
  if (!path) return 1;
  return CAVFileMgr::GetInstance()->CheckFileName(path, outPluginName);
}

int AVPLAY_CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName,
                     AVFILETerminalInfo_S* terminalOut, AVFILEIOName_S* ioNameOut) {
  if (!path) return 1;
  return CAVFileMgr::GetInstance()->CheckFile(path, passwords, count, flag, outPluginName, terminalOut, ioNameOut);
}

int AVPLAY_CheckFolder(const char* folder, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName,
                       AVFILETerminalInfo_S* terminalOut, AVFILEIOName_S* ioNameOut) {
  if (!folder) return 1;
  return CAVFileMgr::GetInstance()->CheckFolder(folder, passwords, count, flag, outPluginName, terminalOut, ioNameOut);
}

// Returns the number of plug-ins that CheckFolderAll names, even when outNames is too small: 5
// names with maxNames 2 fill two rows and give 5. A null outNames only counts. Since the result is
// a number, a null folder gives 0 and not 1. Names longer than 47 characters are cut to fit their
// row.
int AVPLAY_CheckFolderPlugins(const char* folder, AVFILEPassword_S* passwords, int count, int flag,
                              char (*outNames)[48], int maxNames) {
  if (!folder) return 0;
  const std::vector<std::string> names = CAVFileMgr::GetInstance()->CheckFolderAll(folder, passwords, count, flag);
  for (int i = 0; outNames && i < maxNames && i < static_cast<int>(names.size()); ++i)
    std::snprintf(outNames[i], sizeof outNames[i], "%s", names[i].c_str());
  return static_cast<int>(names.size());
}

// Builds the set of paths the caller can already read and hands it to the search with the
// callback. The set holds views, not copies, so the caller's strings and the vector below must
// both stay alive and unchanged until SearchUnreadable returns.
int AVPLAY_SearchUnreadable(const char* path, const char* const* readable, int readableCount, intptr_t user,
                            AVPLAY_UnreadableCallBack fn) {
  if (!path || !*path) return 0;
  // The caller's paths are looked up where they lie; only those that are
  // not normal yet are copied.
  const size_t count = readable && readableCount > 0 ? static_cast<size_t>(readableCount) : 0;
  std::vector<std::string> normalised;
  normalised.reserve(count);  // never moves: the set holds views of them
  std::unordered_set<std::string_view> known;
  known.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!readable[i]) continue;
    const std::string_view given = readable[i];
    // A path counts as normal when it has neither a backslash nor a doubled slash: "/rec/a.avi" is
    // used in place, "/rec//a.avi" goes through NormalizePath first.
    if (given.find('\\') == std::string_view::npos && given.find("//") == std::string_view::npos) {
      known.insert(given);
    } else {
      normalised.push_back(lunoq::NormalizePath(given));
      known.insert(normalised.back());
    }
  }
  return CAVFileMgr::GetInstance()->SearchUnreadable(path, known, user, fn);
}

int AVPLAY_SearchDay(const char* root, const char* pluginName, intptr_t user, AVFILESearchDayCallBack fn) {
  if (!root || !fn) return 1;
  return CAVFileMgr::GetInstance()->SearchDay(root, pluginName, user, fn);
}

int AVPLAY_SearchFile(const char* folder, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn) {
  if (!folder || !fn) return 1;
  return CAVFileMgr::GetInstance()->SearchFile(folder, pluginName, user, fn);
}

int AVPLAY_SearchMatchFile(const char* path, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn) {
  if (!path || !fn) return 1;
  return CAVFileMgr::GetInstance()->SearchMatchFile(path, pluginName, user, fn);
}

int AVPLAY_SearchEvent(const char* folder, const char* pluginName, intptr_t user, AVFILESearchEventCallBack fn) {
  if (!folder || !fn) return 1;
  return CAVFileMgr::GetInstance()->SearchEvent(folder, pluginName, user, fn);
}

int AVPLAY_ReadFileInfo(const char* path, AVFILEPassword_S* passwords, int count, AVFILEFileInfo_S* out) {
  if (!path || !out) return 1;
  int result = 1;
  std::unique_ptr<CAVFile> file = OpenAccepted(path, passwords, count, &result);
  // No file together with AVFILE_OK would read as success while out was not filled, so that case
  // becomes 1; other codes, such as AVFILE_NEED_PASSWORD, reach the caller as they are.
  if (!file) return result == AVFILE_OK ? 1 : result;
  result = file->GetFileInfo(out);
  file->Close();
  return result;
}

// Writes one text line for each frame read, such as "type=1, pts=40000, size=512", and returns 0
// only if at least one line was written. Unlike AVPLAY_ReadFileInfo it gives up when CheckFile
// asks for a password.
int AVPLAY_ExportPTS(const char* path, const char* textPath, AVFILEPassword_S* passwords, int count) {
  if (!path || !textPath) return 1;
  char plugin[kPluginNameBytes] = {};
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S ioName{};
  CAVFileMgr* manager = CAVFileMgr::GetInstance();
  if (manager->CheckFile(path, passwords, count, 1, plugin, &terminal, &ioName) != AVFILE_OK) return 1;
  int open = 1;
  std::unique_ptr<CAVFile> file(manager->OpenFile(plugin, path, 0, passwords, count, 1, &open));
  if (!file) return 1;
  // Opened only after the recording is, because "w+" empties an existing file: a recording that
  // cannot be opened leaves the old text as it was.
  FILE* text = fopen(textPath, "w+");
  int64_t lines = 0;
  AVFILEFrame_S frame{};
  AVFILEFrame_S second{};
  while (lines < kMaxExportFrames && file->ReadFrame(&frame, &second) == 0) {
    if (!text) continue;
    char line[1024];
    const int n = snprintf(line, sizeof(line), "type=%d, pts=%lld, size=%d\n", frame.nFrameType,
                           static_cast<long long>(frame.llTime), frame.nLength);
    // Only lines written in full are counted, and this count is what kMaxExportFrames limits.
    if (n > 0 && fwrite(line, 1, static_cast<size_t>(n), text) == static_cast<size_t>(n)) ++lines;
  }
  if (text) fclose(text);
  file->Close();
  return lines > 0 ? 0 : 1;
}
