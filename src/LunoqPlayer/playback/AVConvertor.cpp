/*
 * Wraps the engine's conversion handles for single-group, export and multi-segment jobs. Opening
 * runs each input through CheckInputs, collects the remembered passwords and passes both on to the
 * engine; the handle it gives back is what the setters, start, stop and close calls work on. The
 * calls follow the order open, set, start, stop, close, and the destructors do the last two.
 * Application hooks, shared by all instances under a lock, can replace the input check, the
 * password source and the user name. Wide-path starts convert to UTF-8 and go through the narrow
 * ones.
 */
#include "LunoqPlayer/playback/AVConvertor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "playcore/EngineApi.h"

namespace {

std::mutex g_hooksLock;
ConvertorHooks g_hooks;

// Hands out a copy, so a hook runs with the lock released: it may take long, or call
// SetConvertorHooks itself, without blocking or deadlocking on g_hooksLock.
ConvertorHooks Hooks() {
  std::lock_guard<std::mutex> guard(g_hooksLock);
  return g_hooks;
}

std::vector<AVFILEPassword_S> RememberedPasswords() {
  std::vector<AVFILEPassword_S> out;
  // A password hook replaces the settings wholly; the two lists are never merged.
  if (const ConvertorHooks hooks = Hooks(); hooks.passwords) return hooks.passwords();
  CSetting* setting = CSetting::GetInstance();
  if (!setting) return out;
  for (const ST_AuthPasswordEntry& entry : setting->CopyAuthPasswords()) {
    AVFILEPassword_S p = {};
    // The entry was zeroed above and strnlen stops at the end of the source field, so a text that
    // fills its field without a terminator is not read past its end.
    std::memcpy(p.szPassword, entry.text, strnlen(entry.text, sizeof(entry.text)));
    out.push_back(p);
  }
  return out;
}

int CheckInput(const char* path) {
  if (const ConvertorHooks hooks = Hooks(); hooks.checkFile) return hooks.checkFile(path);
  std::vector<AVFILEPassword_S> passwords = RememberedPasswords();
  CSetting* setting = CSetting::GetInstance();
  const int flag = setting ? setting->m_nCheckPasswordFlag : 1;
  char plugin[48] = {};
  // The plug-in name the engine reports is not used here; an empty password list goes as null with
  // a count of 0.
  return PlayEngine().AVPLAY_CheckFile(path, passwords.empty() ? nullptr : passwords.data(),
                                       static_cast<int>(passwords.size()), flag, plugin, nullptr, nullptr);
}

// Every input in turn. A password the user did not give (2) ends the
// checks and is the answer. An input no plug-in reads (1) goes on to the
// engine, which leaves it out and says so, as long as another input
// passes; 1 when none does (or for no inputs).
int CheckInputs(const char (*files)[260], int count) {
  // Results of 1, 0 give 0, since one input passed; 1, 1 give 1; and 0, 2 give 2, because a
  // missing password outweighs an input that already passed.
  if (count <= 0 || !files) return 1;
  int refusal = 0;
  bool passed = false;
  for (int i = 0; i < count; ++i) {
    const int r = CheckInput(files[i]);
    if (r == 0) {
      passed = true;
      continue;
    }
    // The precision keeps the log from reading beyond the 260-byte field when a path fills it
    // without a terminator.
    GetLogFile()->WriteLog(kLogError, "CAVConvertor: %.260s refused by its check (%d)", files[i], r);
    if (r == 2) return r;
    // Keeps the first refusal, which is the answer only if nothing passes.
    if (refusal == 0) refusal = r;
  }
  return passed ? 0 : refusal;
}

// Asks twice: first with no buffer for the number of entries, then with a buffer of that size. The
// second answer is clamped to 0..n, so a count that changed in between can neither grow the list
// past what was written nor turn a negative result into a huge size.
std::vector<ConvertLeftOutFile> LeftOutOf(CAVConvertMulti* handle) {
  std::vector<ConvertLeftOutFile> left;
  const int n = handle ? PlayEngine().AVPLAY_GetConvertLeftOut(handle, nullptr, 0) : 0;
  if (n <= 0) return left;
  left.resize(static_cast<size_t>(n));
  left.resize(static_cast<size_t>(std::clamp(PlayEngine().AVPLAY_GetConvertLeftOut(handle, left.data(), n), 0, n)));
  return left;
}

// An empty string stands for no handle as well as for an engine that has no failure to tell.
std::string FailureOf(CAVConvertMulti* handle) {
  char text[512] = {};
  if (!handle || PlayEngine().AVPLAY_GetConvertFailure(handle, text, sizeof text) != 0) return {};
  return text;
}

// The logged-in user's name in 260 zeroed bytes (empty when it does not fit).
void CurrentUserName(char (&out)[260]) {
  std::memset(out, 0, sizeof(out));
  std::string name;
  // The hook comes first; without one and without an account manager the name stays empty.
  if (const ConvertorHooks hooks = Hooks(); hooks.userName) name = hooks.userName();
  else if (CUserMgr* users = CUserMgr::GetInstance()) name = users->GetCurrentUserName();
  lunoq::CopyToField(out, name);
}

}  // namespace

void SetConvertorHooks(ConvertorHooks hooks) {
  std::lock_guard<std::mutex> guard(g_hooksLock);
  g_hooks = std::move(hooks);
}

// ---- CAVConvertor -------------------------------------------------------------------------

CAVConvertor::~CAVConvertor() {
  // Stopped before it is closed, so a job still running is told to end while its handle is valid.
  // Both calls do nothing when no job is open.
  StopConvert();
  CloseConvert();
}

// The common path of OpenConvert and OpenExportConvert, which differ just in the engine function
// passed as open. Both have already limited count to AVFILE_MAX_GROUP_FILES, the size of the
// channel array below.
int CAVConvertor::Open(OpenFn open, const char* plugin, const char (*files)[260], const int* channels, int count,
                       int encMp4, int audioFile, int* widths, int* heights, int maxFrame) {
  if (const int r = CheckInputs(files, count); r != 0) return r;
  // Read after the checks: passwords given during them reach the engine.
  std::vector<AVFILEPassword_S> passwords = RememberedPasswords();
  int localChannels[AVFILE_MAX_GROUP_FILES] = {};
  // Without a channel list each file gets its own position as channel: three files get 0, 1, 2.
  for (int i = 0; i < count && i < AVFILE_MAX_GROUP_FILES; ++i) localChannels[i] = channels ? channels[i] : i;
  CAVConvertMulti* handle = nullptr;
  const int r =
      open(plugin, files, localChannels, count, encMp4, audioFile, passwords.empty() ? nullptr : passwords.data(),
           static_cast<int>(passwords.size()), widths, heights, maxFrame, &handle);
  // The handle is kept only on success, so a failed first open leaves IsOpen false and the other
  // methods idle.
  if (r == 0) m_hConvert = handle;
  return r;
}

int CAVConvertor::OpenConvert(const char* plugin, const char (*files)[260], const int* channels, int count, int encMp4,
                              int audioFile, int* widths, int* heights, int maxFrame) {
  // Refused before any check runs, so the user is not asked for passwords for a group that cannot
  // be opened.
  if (count > AVFILE_MAX_GROUP_FILES) return 1;
  return Open(PlayEngine().AVPLAY_OpenConvert, plugin, files, channels, count, encMp4, audioFile, widths, heights,
              maxFrame);
}

int CAVConvertor::OpenExportConvert(const char* plugin, const char (*files)[260], const int* channels, int count,
                                    int encMp4, int audioFile, int* widths, int* heights, int maxFrame) {
  if (count > AVFILE_MAX_GROUP_FILES) return 1;
  return Open(PlayEngine().AVPLAY_OpenExportConvert, plugin, files, channels, count, encMp4, audioFile, widths, heights,
              maxFrame);
}

void CAVConvertor::CloseConvert() {
  if (!m_hConvert) return;
  PlayEngine().AVPLAY_CloseConvert(m_hConvert);
  // Cleared so that a second close, or the one in the destructor, does not hand the engine a
  // closed handle.
  m_hConvert = nullptr;
}

// Returns 1 whether or not there was a job to stop; the result says nothing about the engine.
int CAVConvertor::StopConvert() {
  if (m_hConvert) PlayEngine().AVPLAY_StopConvert(m_hConvert);
  return 1;
}

int CAVConvertor::SetConvertToolTip(int value) {
  if (m_hConvert)
    PlayEngine().AVPLAY_SetConvertToolTip(static_cast<int>(reinterpret_cast<intptr_t>(m_hConvert)), value);
  return 1;
}

int CAVConvertor::SetConvertUserName(const char* name) {
  if (m_hConvert) PlayEngine().AVPLAY_SetConvertUserName(m_hConvert, name);
  return 1;
}

int CAVConvertor::SetConvertCallBack(void* user, ConvertCallback fn) {
  if (m_hConvert) PlayEngine().AVPLAY_SetConvertCallBack(m_hConvert, user, fn);
  return 1;
}

int CAVConvertor::SetConvertVideoParam(int a, int b, int c, int d, int e) {
  // Kept for the calling order; the engine does nothing with the values.
  if (m_hConvert) PlayEngine().AVPLAY_SetConvertVideoParam(a, 0, b, c, d, e);
  return 1;
}

// Unlike the setters above, this one reports the engine: 1 needs both a handle and an engine
// result of 0.
int CAVConvertor::SetConvertAutoSplitByFps(double threshold) {
  return m_hConvert && PlayEngine().AVPLAY_SetConvertAutoSplitByFps(m_hConvert, threshold) == 0 ? 1 : 0;
}

int CAVConvertor::StartConvert(int beginMs, int endMs, const char* outputPath) {
  // strnlen never looks past 260 bytes: a path of 259 characters passes, and one with no
  // terminator in the first 260 is refused.
  if (!m_hConvert || !outputPath || strnlen(outputPath, 260) >= 260) return 0;
  char user[260];
  // Fetched at the start and not at the open, so the job carries the user logged in now; a name
  // set earlier through SetConvertUserName is replaced.
  CurrentUserName(user);
  SetConvertUserName(user);
  return PlayEngine().AVPLAY_StartConvert(m_hConvert, beginMs, endMs, outputPath, 0, 0) == 0 ? 1 : 0;
}

int CAVConvertor::StartConvertW(int beginMs, int endMs, const wchar_t* outputPath) {
  char path[260] = {};
  // A path cut to fit would name another file: refuse it instead.
  if (!outputPath || !lunoq::CopyToField(path, lunoq::WideToUtf8(outputPath))) {
    GetLogFile()->WriteLog(kLogError, "CAVConvertor::StartConvertW: output path does not fit %zu bytes",
                           sizeof(path) - 1);
    return 0;
  }
  return StartConvert(beginMs, endMs, path);
}

int CAVConvertor::StartExportConvert(int beginMs, int endMs, const char* outputPath) {
  if (!m_hConvert || !outputPath || strnlen(outputPath, 260) >= 260) return 0;
  // An export sends a zeroed name field where StartConvert sends the logged-in user, and this too
  // replaces a name set earlier.
  char user[260] = {};
  SetConvertUserName(user);
  return PlayEngine().AVPLAY_StartExportConvert(m_hConvert, beginMs, endMs, outputPath) == 0 ? 1 : 0;
}

int CAVConvertor::StartExportConvertW(int beginMs, int endMs, const wchar_t* outputPath) {
  char path[260] = {};
  // CopyToField reports whether the whole UTF-8 text went in. The limit counts bytes, not
  // characters, so a path of 100 characters at three bytes each (300) is refused.
  if (!outputPath || !lunoq::CopyToField(path, lunoq::WideToUtf8(outputPath))) {
    GetLogFile()->WriteLog(kLogError, "CAVConvertor::StartExportConvertW: output path does not fit %zu bytes",
                           sizeof(path) - 1);
    return 0;
  }
  return StartExportConvert(beginMs, endMs, path);
}

int CAVConvertor::SetExportConvertType(int type) {
  return m_hConvert && PlayEngine().AVPLAY_SetExportConvertType(m_hConvert, type) == 0 ? 1 : 0;
}

// Both arguments are ignored; the result tells only whether a job is open.
int CAVConvertor::SetExportFileDataCallBack(void* /*user*/, void* /*fn*/) {
  // The engine keeps nothing of it.
  return m_hConvert ? 1 : 0;
}

int CAVConvertor::EnAbleLogoFliter(int enable) {
  // Passes the engine's result through, so here 0 is success, the reverse of the start calls; the
  // same holds for the three methods that follow.
  return m_hConvert ? PlayEngine().AVPLAY_EnAbleLogoFliter(m_hConvert, enable) : 1;
}

int CAVConvertor::SetLogoFliterInfo(const char* logoPicturePath) {
  return m_hConvert ? PlayEngine().AVPLAY_SetLogoFliterInfo(m_hConvert, logoPicturePath) : 1;
}

int CAVConvertor::EnAbleTextFliter(int enable) {
  return m_hConvert ? PlayEngine().AVPLAY_EnAbleTextFliter(m_hConvert, enable) : 1;
}

int CAVConvertor::SetTextFliterInfo(const char* text) {
  return m_hConvert ? PlayEngine().AVPLAY_SetTextFliterInfo(m_hConvert, text) : 1;
}

std::vector<ConvertLeftOutFile> CAVConvertor::LeftOut() const { return LeftOutOf(m_hConvert); }

std::string CAVConvertor::FailureText() const { return FailureOf(m_hConvert); }

// ---- CAVConvertorMulti --------------------------------------------------------------------

CAVConvertorMulti::~CAVConvertorMulti() {
  // Same order as in CAVConvertor: stop first, while the handle is still valid.
  StopMultiConvert();
  CloseMultiConvert();
}

int CAVConvertorMulti::OpenMultiConvert(const char* plugin, const char (*files)[260], const int* channels, int count,
                                        int encMp4, int audioFile, int* widths, int* heights, int maxFrame,
                                        int* outSegment) {
  // One handle serves all segments, so later calls add to the same job. It is made before the
  // inputs are checked, so HasHandle can be true although no segment was accepted.
  if (!m_hConvert) m_hConvert = PlayEngine().AVPLAY_NewMultiConvert();
  if (count > AVFILE_MAX_GROUP_FILES) return 1;
  if (const int r = CheckInputs(files, count); r != 0) return r;
  // Read after the checks, as in CAVConvertor::Open, so that passwords entered during them are
  // included.
  std::vector<AVFILEPassword_S> passwords = RememberedPasswords();
  int localChannels[AVFILE_MAX_GROUP_FILES] = {};
  // Needs no second bound, since count was limited above.
  for (int i = 0; i < count; ++i) localChannels[i] = channels ? channels[i] : i;
  return PlayEngine().AVPLAY_OpenMultiConvert(m_hConvert, plugin, files, localChannels, count, encMp4, audioFile,
                                              passwords.empty() ? nullptr : passwords.data(),
                                              static_cast<int>(passwords.size()), widths, heights, maxFrame,
                                              outSegment);
}

void CAVConvertorMulti::MultiConvertSetRanges(int segment, const int* beginMs, const int* endMs) {
  // The casts only meet the engine's parameter types, which are not const.
  if (m_hConvert)
    PlayEngine().AVPLAY_MultiConvertSetRanges(m_hConvert, segment, const_cast<int*>(beginMs), const_cast<int*>(endMs));
}

void CAVConvertorMulti::SetMultiConvertAutoSplitByFps(double threshold) {
  if (m_hConvert) PlayEngine().AVPLAY_SetMultiConvertAutoSplitByFps(m_hConvert, threshold);
}

int CAVConvertorMulti::SetConvertMultiCallBack(void* user, ConvertCallback fn) {
  if (m_hConvert) PlayEngine().AVPLAY_SetConvertMultiCallBack(m_hConvert, user, fn);
  return 1;
}

int CAVConvertorMulti::MultiConvertSetKeepEncrypted(int keep) {
  // Here a missing handle gives 0, unlike the callback and user-name setters, which return 1
  // either way.
  if (!m_hConvert) return 0;
  PlayEngine().AVPLAY_MultiConvertSetKeepEncrypted(m_hConvert, keep);
  return 1;
}

int CAVConvertorMulti::MultiConvertSetOutputQuality(int quality) {
  if (!m_hConvert) return 0;
  PlayEngine().AVPLAY_MultiConvertSetOutputQuality(m_hConvert, quality);
  return 1;
}

int CAVConvertorMulti::SetMultiConvertUserName(const char* name) {
  if (m_hConvert) PlayEngine().AVPLAY_SetMultiConvertUserName(m_hConvert, name);
  return 1;
}

int CAVConvertorMulti::StartMultiConvert(const char* outputPath) {
  if (!m_hConvert || !outputPath || strnlen(outputPath, 260) >= 260) return 0;
  char user[260];
  CurrentUserName(user);
  // As in StartConvert, the name is set right before the start and overrides an earlier one.
  SetMultiConvertUserName(user);
  return PlayEngine().AVPLAY_StartMultiConvert(m_hConvert, outputPath) == 0 ? 1 : 0;
}

int CAVConvertorMulti::StartMultiConvertW(const wchar_t* outputPath) {
  char path[260] = {};
  if (!outputPath || !lunoq::CopyToField(path, lunoq::WideToUtf8(outputPath))) {
    GetLogFile()->WriteLog(kLogError, "CAVConvertorMulti::StartMultiConvertW: output path does not fit %zu bytes",
                           sizeof(path) - 1);
    return 0;
  }
  return StartMultiConvert(path);
}

int CAVConvertorMulti::StopMultiConvert() {
  if (m_hConvert) PlayEngine().AVPLAY_StopMultiConvert(m_hConvert);
  return 1;
}

// Ends the whole job with all its segments; the next OpenMultiConvert makes a new handle.
void CAVConvertorMulti::CloseMultiConvert() {
  if (!m_hConvert) return;
  PlayEngine().AVPLAY_CloseMultiConvert(m_hConvert);
  m_hConvert = nullptr;
}

std::vector<ConvertLeftOutFile> CAVConvertorMulti::LeftOut() const { return LeftOutOf(m_hConvert); }

std::string CAVConvertorMulti::FailureText() const { return FailureOf(m_hConvert); }
