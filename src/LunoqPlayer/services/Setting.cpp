/*
 * Keeps the player's settings in an ini file, through two compile-time tables that tie a key to
 * its section, name, default and, for some keys, a member. Init comes first: it chooses the file,
 * merges the shipped one into it, moves secrets out of a shared copy and ends in Load, which fills
 * the members. Set changes member and file together, while Read goes to the file at each call.
 * Secret keys are diverted to the user's private file. A lock guards the cached folders and the
 * last file name, which other threads use.
 */
#include "LunoqPlayer/services/Setting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <iterator>

#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/TextHelpers.h"  // Utf8Prefix
#include "LunoqPlayer/accounts/ProxyPassword.h"
#include "LunoqPlayer/services/UtilityEx.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Path.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "platform/SystemTime.h"
#include "platform/Thread.h"
#include "recplug_common/OverlayKeys.h"
#include "utility/StringUtil.h"

namespace {

// A value read keeps at most 259 characters, 258 in [MAP] and [LANGUAGE]
// (characters, not bytes).
constexpr size_t kValueChars = 260;
constexpr size_t kShortValueChars = 259;

// This key holds, in the file in use, the MD5 text of the shipped file that was last merged in.
// IsIniCopyNeeded compares it, and Init writes it after a successful merge.
constexpr const char* kMagicSection = "CONFIG";
constexpr const char* kMagicKey = "VERSION_MAGIC";
// CheckIniFileWritable writes its trial value into this section; MergeShippedIni leaves the
// section out so that a trial value never travels into the user's copy.
constexpr const char* kProbeSection = "CheckIniFileWritable";

CSetting* g_setting = nullptr;
bool IsRoot() { return geteuid() == 0; }
CSetting::AdminProbe g_adminProbe = &IsRoot;
// Both switches stay null until SetEngineSwitches is called; the Apply functions then do nothing
// and return 0. Load applies them once, so switches set later take effect at the next SetRGB16 or
// SetWatermark.
CSetting::EngineSwitch g_ddrawParam = nullptr;
CSetting::EngineSwitch g_videoParam = nullptr;

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path is false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever exists and is not a folder counts as a file here, devices and pipes included.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void CreateFolder(const std::string& path) { CreateDirectoryTree(path.c_str()); }
// The user's own folders (settings, secrets, the operation log) are private.
void CreatePrivateFolder(const std::string& path) { CreateDirectoryTree(path.c_str(), 0700); }

// Case-blind comparison of every character, not only the ASCII ones (paths
// and language names as the user typed them).
bool EqualsNoCaseText(const std::string& a, const std::string& b) {
  const std::wstring x = lunoq::Utf8ToWide(a), y = lunoq::Utf8ToWide(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    // towlower follows the C locale of the process, so which letters beyond ASCII are folded
    // depends on it.
    if (std::towlower(x[i]) != std::towlower(y[i])) return false;
  }
  return true;
}

}  // namespace

// An empty path becomes "/", the root. A caller for whom empty means "not set" has to test for
// that first, as Load does with the output path.
void NormalizeFolderPath(std::string& path) {
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path.back() != '/') path += '/';
}

std::string GetUserVideosDir() {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string dir;
  std::ifstream dirs(lunoq::UserConfigDir() + "user-dirs.dirs");
  // The loop runs to the end of the file, so the last usable XDG_VIDEOS_DIR line wins. A line
  // commented out with "#" does not start with the key and is passed over.
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_VIDEOS_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The file usually names folders relative to the home folder: with HOME as "/home/u", the
    // value "$HOME/Videos" becomes "/home/u/Videos".
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A value that is still not absolute is ignored, which leaves the fallback below in charge.
    if (!value.empty() && value[0] == '/') dir = value;
  }
  // Without a usable entry the folder is "Videos" under the home folder, or "/tmp/Videos" when
  // HOME is not set.
  if (dir.empty()) dir = (home.empty() ? std::string("/tmp") : home) + "/Videos";
  NormalizeFolderPath(dir);
  return dir;
}

// The result is only a path, nothing is created: "LunoqPlayer" gives
// "<videos>/LunoqPlayer/Mosaic/", and an empty name puts "Player" in its place.
std::string GetDefaultMosaicFolder(const std::string& name) {
  return GetUserVideosDir() + (name.empty() ? "Player" : name) + "/Mosaic/";
}

CSetting* CSetting::GetInstance() {
  if (!g_setting) g_setting = new CSetting();
  return g_setting;
}

void CSetting::ReleaseInstance() {
  // Pointers obtained from GetInstance are invalid from here on. The next GetInstance makes a
  // fresh object, which needs Init again before it reads a file.
  delete g_setting;
  g_setting = nullptr;
}

// A null probe brings back the check for the root user. Set the probe before the first
// GetConfigDir: that answer is cached, while IsConfigInAppDir asks the probe anew each time, and
// the two are meant to agree.
void CSetting::SetAdministratorProbe(AdminProbe probe) { g_adminProbe = probe ? probe : &IsRoot; }

void CSetting::SetEngineSwitches(EngineSwitch ddrawParam, EngineSwitch videoParam) {
  g_ddrawParam = ddrawParam;
  g_videoParam = videoParam;
}

CSetting::CSetting() = default;
CSetting::~CSetting() = default;

// ---- raw key access -------------------------------------------------------

int CSetting::ReadInt(const char* section, const char* key, int defaultValue) {
  // The file name is empty until Init has chosen one. Reads give the default until then, and
  // WriteText drops the value.
  if (m_strIniFile.empty()) return defaultValue;
  return lunoq::profile::GetInt(section, key, defaultValue, m_strIniFile);
}

std::string CSetting::ReadText(const char* section, const char* key, const char* defaultText) {
  return ReadTextFrom(m_strIniFile, section, key, defaultText);
}

std::string CSetting::ReadTextFrom(const std::string& file, const char* section, const char* key,
                                   const char* defaultText) {
  if (file.empty()) return defaultText ? defaultText : "";
  // The section decides the limit, whichever key is read. Utf8Prefix cuts by characters, so a
  // multi-byte character is not split at the limit.
  bool shortValue = lunoq::EqualsNoCase(section, "MAP") || lunoq::EqualsNoCase(section, "LANGUAGE");
  return Utf8Prefix(lunoq::profile::GetString(section, key, defaultText ? defaultText : "", file),
                    (shortValue ? kShortValueChars : kValueChars) - 1);
}

void CSetting::WriteInt(const char* section, const char* key, int value) {
  WriteText(section, key, std::to_string(value));
}

void CSetting::WriteText(const char* section, const char* key, const std::string& value) {
  if (m_strIniFile.empty()) return;
  // The result of the write is not passed on, so the setters built on this do not report a
  // failure. WriteSecret calls the profile function itself because its callers need the answer.
  lunoq::profile::WriteString(section, key, value.c_str(), m_strIniFile, kIniFileMode);
}

// ---- folders --------------------------------------------------------------

const std::string& CSetting::CachedFolder(std::string& cache, const std::function<std::string()>& make, bool private_) {
  // The lock is held while make runs, and make may come back here: GetTempDir asks for
  // GetConfigDir, which asks for GetAppDir. The lock must therefore be one that the same thread
  // can take again.
  CAutoLock guard(&m_lock);
  // A path is worked out and its folder created on the first call only. The cache is not changed
  // after that, so the returned reference stays good for the life of the object.
  if (cache.empty()) {
    std::string path = make();
    NormalizeFolderPath(path);
    if (private_) CreatePrivateFolder(path);
    else CreateFolder(path);
    cache = path;
  }
  return cache;
}

const std::string& CSetting::GetAppDir() {
  return CachedFolder(m_appDir, [] { return lunoq::ProgramDir(); });
}

const std::string& CSetting::GetUserDataDir() {
  return CachedFolder(
      m_userDataDir,
      [] {
        std::string base = lunoq::UserConfigDir();
        // Without a configuration folder for the user, the data goes below the program folder.
        if (base.empty()) base = lunoq::ProgramDir();
        NormalizeFolderPath(base);
        return base + "Player/";
      },
      true);
}

const std::string& CSetting::GetConfigDir() {
  return CachedFolder(m_configDir, [this] {
    // The program folder is used only when the probe says administrator and a trial write to the
    // ini file there works; otherwise the settings live in the user's data folder. The trial is
    // skipped for other users because && stops at the probe.
    bool writable = g_adminProbe() && CheckIniFileWritable(GetAppDir() + kIniName);
    return writable ? GetAppDir() : GetUserDataDir();
  });
}

const std::string& CSetting::GetTempDir() {
  return CachedFolder(
      m_tempDir, [this] { return GetConfigDir() + "Temp/"; }, true);
}

bool CSetting::IsConfigInAppDir() { return g_adminProbe() && GetConfigDir() == GetAppDir(); }

bool CSetting::CheckIniFileWritable(const std::string& path) {
  // The file has to exist already: the trial below must not create an ini file where there was
  // none. The length test keeps the substr that follows within the string.
  if (!IsFile(path) || path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  if (!lunoq::EqualsNoCase(ext, ".ini")) return false;
  std::string user;
  if (const char* name = std::getenv("USER"); name && *name) user = name;
  if (user.empty()) user = "Unknown";
  // The address and the tick count make a value that differs from one trial to the next, so
  // reading it back shows that this write arrived and not that an old value was still there.
  std::string token =
      FormatStdString("%p_%u", static_cast<const void*>(&g_setting), static_cast<unsigned>(lunoq::TickCount32()));
  if (!lunoq::profile::WriteString(kProbeSection, user.c_str(), token.c_str(), path)) return false;
  if (lunoq::profile::GetString(kProbeSection, user, "", path) != token) return false;
  lunoq::profile::WriteString(kProbeSection, nullptr, nullptr, path);
  return true;
}

std::string CSetting::GetFileMD5Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives "", which callers see as an ordinary text that differs from a stored
  // sum.
  if (!in) return {};
  CMD5 md5(in);
  std::string text = md5.ToString();
  // Upper case on every path, because IsIniCopyNeeded compares the stored text with a new one
  // exactly.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Decides in order: no shipped file, nothing to copy; no user file, copy; both the same file,
// nothing to do; else compare the stored sum with that of the shipped file. A change to the
// shipped file thus leads to one merge, after which the sums agree again.
bool CSetting::IsIniCopyNeeded(const std::string& shipped, const std::string& user) {
  if (!IsFile(shipped)) return false;
  if (!IsFile(user)) return true;
  if (EqualsNoCaseText(shipped, user)) return false;
  return Utf8Prefix(lunoq::profile::GetString(kMagicSection, kMagicKey, "", user), kValueChars - 1) !=
         GetFileMD5Text(shipped);
}

// Either copies the shipped file whole, when the user has none, or adds the missing keys one by
// one. Init stores the new sum only when this returns true, so a partial merge is tried again at
// the next start; keys already added are then simply found present.
bool CSetting::MergeShippedIni(const std::string& shipped, const std::string& user) {
  const std::string& from = shipped;
  const std::string& to = user;
  if (!IsFile(user)) {
    // The copy is the user's own settings file: created private, whatever the shipped file's bits.
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && lunoq::WriteFileAtomically(to, bytes, kIniFileMode, lunoq::FileModeRule::kAlways);
  }
  // The user's copy keeps every value it holds; keys new in the shipped file are added.
  bool ok = true;
  for (const std::string& section : lunoq::profile::SectionNames(from)) {
    if (lunoq::EqualsNoCase(section, kProbeSection)) continue;
    std::vector<std::string> have = lunoq::profile::KeyNames(section, to);
    for (const std::string& key : lunoq::profile::KeyNames(section, from)) {
      // The shipped file's own VERSION_MAGIC must not be copied: the key tells what was merged,
      // and Init alone sets it once the merge has succeeded.
      if (lunoq::EqualsNoCase(section, "CONFIG") && lunoq::EqualsNoCase(key, "VERSION_MAGIC")) continue;
      bool present = false;
      // Key names are compared without regard to case, so "Enable" in the user's file keeps a
      // shipped "ENABLE" from being added beside it.
      for (const std::string& k : have) present = present || lunoq::EqualsNoCase(k, key);
      if (present) continue;
      std::string value = lunoq::profile::GetString(section, key, "", from);
      // The write stands before "&& ok", so it is carried out even after an earlier failure; the
      // other way round, one failed key would stop all those after it.
      ok = lunoq::profile::WriteString(section.c_str(), key.c_str(), value.c_str(), to, kIniFileMode) && ok;
    }
  }
  return ok;
}

// ---- the keys -------------------------------------------------------------

// Every fixed key of the file. A key kept in a member is read into it by Load
// and written with it by its setter; the others are read from the file at
// each call. Keys whose names are computed (VIDEOPARAMn, CHEAKSTAT Nn, the
// language list) are read where they are named.
enum CSetting::IntKey : int {
  // These values are the indexes of kIntRows. A new key goes before kIntKeyCount and needs a row
  // in the table; without one the static_assert below stops the build.
  kHk1980,
  kMapType,
  kFixGps,
  kTrackGps,
  kMapLoadPos,
  kMapPort,
  kVehicleIconIndex,
  kLoadMapTimeout,
  kUseHttps,
  kBrowserType,
  kShowProxySettings,
  kProxyEnable,
  kProxyType,
  kProxyPort,
  kRgb16,
  kWatermark,
  kIoAlarm,
  kOsdLeft,
  kOsdTop,
  kOsdPos,
  kAcc,
  kAccOsdLeft,
  kAccOsdTop,
  kAccOsdPos,
  kDriver,
  kDriverOsdLeft,
  kDriverOsdTop,
  kDriverOsdPos,
  kGpsOsdLeft,
  kGpsOsdTop,
  kGpsOsdPos,
  kJumpTimeControl,
  kFullStreamControl,
  kPlayIFrameSeconds,
  kFilmMode,
  kWndNum,
  kShowGps,
  kShowOverlaySettings,
  kVideoConvert,
  kSaturation,
  kHue,
  kBrightness,
  kContrast,
  kMaxIFrame,
  kShowMap,
  kShowCurve,
  kVideoGroupPlayMode,
  kUseSdl,
  kSearchSameGroupVideos,
  kPlaySameGroupVideos,
  kAutoPlayNextGroup,
  kAutoPlayNextDatFile,
  kSortByChannel,
  kPlayFileByTimeDeviation,
  kIFrameForwardType,
  kPlayRateMode,
  kMaxPlayRate,
  kMinPlayRate,
  kArrangePlayWndByChannel,
  kReadGroupEachRecordDuration,
  kDiskDatUI,
  kShowMapAddParam,
  kMosaicEnable,
  kMosaicOutputQuality,
  kEnableLogoFliter,
  kLogoXPos,
  kLogoYPos,
  kEnableTextFliter,
  kTextXPos,
  kTextYPos,
  kProductVersion,
  kLanguage,
  kLanguageCount,
  kAudioPlayMode,
  kAudioMaxDelay,
  kMoniParam,
  kShowDiskInsert,
  kRunOnlyOnePlayer,
  kPickerPageCount,
  kNormalRecordColor,
  kAlarmRecordColor,
  kEncryptRecordColor,
  kAutoCheck,
  kTwoFrameDiffTime,
  kShowSelectAudio,
  kShowMute,
  kForceMute,
  kKeepEncrypted,
  kAutoSplitByFps,
  kEnableTimeZone,
  kTimeZoneValue,
  kSavePassword,
  kShowPicker,
  kHidePicker,
  kOperateLogColor,
  kAlarmLogColor,
  kSystemLogColor,
  kIntKeyCount
};

enum CSetting::TextKey : int {
  // Indexes of kTextRows, under the same rule: the count stays last and each key has its row. A
  // key that is a secret must also be added to kSecretKeys, or it is written to the ordinary file.
  kOutputPath,
  kLastFolder,
  kLastFile,
  kAdminDefaultPassword,
  kMosaicOutputFolder,
  kLogoPath,
  kTextContext,
  kMapAddr,
  kLongitude,
  kLatitude,
  kMapIp,
  kMapKey,
  kProxyAddr,
  kProxyUserName,
  kProxyPasswordKey,
  kProxyPassword,
  kRelateFileList,
  kAutoSplitByFpsThreshold,
  kScrambleKey,
  kLogLastFolder,
  kAppTitle,
  kTextKeyCount
};

namespace {

struct IntRow {
  const char* section = nullptr;
  const char* key = nullptr;
  int defaultValue = 0;
  // Null for a key that is not kept in memory; Set then writes the file only, and LoadKeptKeys
  // skips the row.
  int CSetting::*member = nullptr;
};

struct TextRow {
  const char* section = nullptr;
  const char* key = nullptr;
  // Null where the getter supplies the default itself, as GetAdminDefaultPassword does. Read
  // without such a text falls back to "" in the end.
  const char* defaultText = "";
  std::string CSetting::*member = nullptr;
};

// A key name of another module's list, copied here: the check of the rows
// below cannot take the address of another header's inline array.
template <size_t N>
struct KeyText {
  char text[N]{};
  constexpr explicit KeyText(const char (&name)[N]) {
    // N counts the terminating zero of the literal, so the copy is a complete C string.
    for (size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

namespace overlay {
// The rows keep pointers into these objects, so they have to live as long as the tables do; at
// namespace scope they last for the whole run.
constexpr KeyText kSection(lunoq::overlay::kSection);
constexpr KeyText kEnableLogo(lunoq::overlay::kEnableLogo);
constexpr KeyText kLogoPath(lunoq::overlay::kLogoPath);
constexpr KeyText kLogoX(lunoq::overlay::kLogoX);
constexpr KeyText kLogoY(lunoq::overlay::kLogoY);
constexpr KeyText kEnableText(lunoq::overlay::kEnableText);
constexpr KeyText kText(lunoq::overlay::kText);
constexpr KeyText kTextX(lunoq::overlay::kTextX);
constexpr KeyText kTextY(lunoq::overlay::kTextY);
}  // namespace overlay

// Each row is placed by its key, so the order of the lines is free. A key left out keeps the null
// section and name of a default IntRow, which EveryRowNamed finds at compile time. A fourth value
// names the member that mirrors the key.
constexpr std::array<IntRow, CSetting::kIntKeyCount> kIntRows = [] {
  using S = CSetting;
  std::array<IntRow, CSetting::kIntKeyCount> t{};
  t[S::kHk1980] = {"MAP", "HK1980", 0, &S::m_nHk1980};
  t[S::kMapType] = {"MAP", "TYPE", 0, &S::m_nMapType};
  t[S::kFixGps] = {"MAP", "FIXGPS", 0, &S::m_nFixGps};
  t[S::kTrackGps] = {"MAP", "TRACKGPS", 0, &S::m_nTrackGps};
  t[S::kMapLoadPos] = {"MAP", "MAP_LOAD_POS", 0};
  t[S::kMapPort] = {"MAP", "MAP_PORT", 80};
  t[S::kVehicleIconIndex] = {"MAP", "VehicleIconIndex", 1};
  t[S::kLoadMapTimeout] = {"MAP", "LoadMapTimeoutSeconds", 5};
  t[S::kUseHttps] = {"MAP", "IsUseHttps", 1};
  t[S::kBrowserType] = {"MAP", "BrowserType", 2};
  t[S::kShowProxySettings] = {"MAP", "IsShowProxySettings", 1};
  t[S::kProxyEnable] = {"MAP", "ProxyEnable", 0};
  t[S::kProxyType] = {"MAP", "ProxyType", 0};
  t[S::kProxyPort] = {"MAP", "ProxyPort", 8080};
  t[S::kRgb16] = {"VIDEO", "RGB16", 0, &S::m_nRgb16};
  t[S::kWatermark] = {"VIDEO", "WATERMARK", 0, &S::m_nWatermark};
  t[S::kIoAlarm] = {"VIDEO", "IOALARM", 1, &S::m_nIoAlarm};
  t[S::kOsdLeft] = {"VIDEO", "OSDLEFT", 60, &S::m_nOsdLeft};
  t[S::kOsdTop] = {"VIDEO", "OSDTOP", 70, &S::m_nOsdTop};
  t[S::kOsdPos] = {"VIDEO", "OSDPOS", 0, &S::m_nOsdPos};
  t[S::kAcc] = {"VIDEO", "ACC", 0, &S::m_nAcc};
  t[S::kAccOsdLeft] = {"VIDEO", "ACCOSDLEFT", 60, &S::m_nAccOsdLeft};
  t[S::kAccOsdTop] = {"VIDEO", "ACCOSDTOP", 70, &S::m_nAccOsdTop};
  t[S::kAccOsdPos] = {"VIDEO", "ACCOSDPOS", 0, &S::m_nAccOsdPos};
  t[S::kDriver] = {"VIDEO", "DRIVER", 0, &S::m_nDriver};
  t[S::kDriverOsdLeft] = {"VIDEO", "DRIVEROSDLEFT", 60, &S::m_nDriverOsdLeft};
  t[S::kDriverOsdTop] = {"VIDEO", "DRIVEROSDTOP", 70, &S::m_nDriverOsdTop};
  t[S::kDriverOsdPos] = {"VIDEO", "DRIVEROSDPOS", 0, &S::m_nDriverOsdPos};
  t[S::kGpsOsdLeft] = {"VIDEO", "GPSOSDLEFT", 70, &S::m_nGpsOsdLeft};
  t[S::kGpsOsdTop] = {"VIDEO", "GPSOSDTOP", 90, &S::m_nGpsOsdTop};
  t[S::kGpsOsdPos] = {"VIDEO", "GPSOSDPOS", 1, &S::m_nGpsOsdPos};
  t[S::kJumpTimeControl] = {"VIDEO", "JUMPTIME_CONTROL", 1, &S::m_nJumpTimeControl};
  t[S::kFullStreamControl] = {"VIDEO", "FULLSTREAM_CONTROL", 1, &S::m_nFullStreamControl};
  t[S::kPlayIFrameSeconds] = {"VIDEO", "PlayIFrameSeconds", 10, &S::m_nPlayIFrameSeconds};
  t[S::kFilmMode] = {"VIDEO", "FILMMODE", 1, &S::m_nFilmMode};
  t[S::kWndNum] = {"VIDEO", "WNDNUM", 2, &S::m_nWndNum};
  t[S::kShowGps] = {"VIDEO", "ShowGPS", 1};
  t[S::kShowOverlaySettings] = {"VIDEO", "IsShowOverlaySettings", 1};
  t[S::kVideoConvert] = {"VIDEO", "VIDEOCONVERT", 0};
  t[S::kSaturation] = {"VIDEO", "SATURATION", 0};
  t[S::kHue] = {"VIDEO", "HUE", 0};
  t[S::kBrightness] = {"VIDEO", "BRIGHTNESS", 0};
  t[S::kContrast] = {"VIDEO", "CONTRAST", 0};
  t[S::kMaxIFrame] = {"VIDEO", "MAXIFRAME", 250};
  t[S::kShowMap] = {"VIDEO", "ShowMap", 1};
  t[S::kShowCurve] = {"VIDEO", "ShowCurve", 1};
  t[S::kVideoGroupPlayMode] = {"VIDEO", "VideoGroupPlayMode", 1};
  t[S::kUseSdl] = {"VIDEO", "IsUseSDL", 0};
  t[S::kSearchSameGroupVideos] = {"VIDEO", "IsSearchSameGroupVideos", 1};
  t[S::kPlaySameGroupVideos] = {"VIDEO", "IsPlaySameGroupVideos", 0};
  t[S::kAutoPlayNextGroup] = {"VIDEO", "IsAutoPlayNextGroup", 1};
  t[S::kAutoPlayNextDatFile] = {"VIDEO", "IsAutoPlayNextDatFile", 0};
  t[S::kSortByChannel] = {"VIDEO", "SortByChannel", 1};
  t[S::kPlayFileByTimeDeviation] = {"VIDEO", "PlayFileByTimeDeviationSeconds", 300};
  t[S::kIFrameForwardType] = {"VIDEO", "IFrameForwardType", 0};
  t[S::kPlayRateMode] = {"VIDEO", "PlayRateMode", 0};
  t[S::kMaxPlayRate] = {"VIDEO", "MaxPlayRate", 6};
  t[S::kMinPlayRate] = {"VIDEO", "MinPlayRate", -3};
  t[S::kArrangePlayWndByChannel] = {"VIDEO", "IsArrangePlayWndByChannel", 1};
  t[S::kReadGroupEachRecordDuration] = {"VIDEO", "IsReadGroupEachRecordDuration", 0};
  t[S::kDiskDatUI] = {"UI", "IsDiskDatUI", 0, &S::m_nDiskDatUI};
  t[S::kShowMapAddParam] = {"UI", "IsShowMapAddParam", 1};
  t[S::kMosaicEnable] = {"MOSAIC", "Enable", 0, &S::m_nMosaicEnable};
  t[S::kMosaicOutputQuality] = {"MOSAIC", "VideoOutputQuality", 3, &S::m_nMosaicOutputQuality};
  // Section and key names of the logo and text overlay come from the shared overlay list, so a
  // name changed there changes here as well.
  t[S::kEnableLogoFliter] = {overlay::kSection.text, overlay::kEnableLogo.text, 0, &S::m_nEnableLogoFliter};
  t[S::kLogoXPos] = {overlay::kSection.text, overlay::kLogoX.text, 0, &S::m_nLogoXPos};
  t[S::kLogoYPos] = {overlay::kSection.text, overlay::kLogoY.text, 0, &S::m_nLogoYPos};
  t[S::kEnableTextFliter] = {overlay::kSection.text, overlay::kEnableText.text, 0, &S::m_nEnableTextFliter};
  t[S::kTextXPos] = {overlay::kSection.text, overlay::kTextX.text, 0, &S::m_nTextXPos};
  t[S::kTextYPos] = {overlay::kSection.text, overlay::kTextY.text, 0, &S::m_nTextYPos};
  t[S::kProductVersion] = {"PRODUCT", "VERSION", 1};
  t[S::kLanguage] = {"LANGUAGE", "LANG", 2};
  t[S::kLanguageCount] = {"LANGUAGE", "COUNT", 1};
  t[S::kAudioPlayMode] = {"AUDIO", "AudioPlayMode", 1};
  t[S::kAudioMaxDelay] = {"AUDIO", "AudioMaxDelayTimeMilliseconds", 0};
  t[S::kMoniParam] = {"CONFIG", "MONIPARAM", 0};
  t[S::kShowDiskInsert] = {"CONFIG", "IsShowDiskInsert", 1};
  t[S::kRunOnlyOnePlayer] = {"CONFIG", "IsRunOnlyOnePlayer", 0};
  t[S::kPickerPageCount] = {"CONFIG", "PickerPageCountPerLoad", 1};
  t[S::kNormalRecordColor] = {"COLOR", "NormalRecord", 5026082};
  t[S::kAlarmRecordColor] = {"COLOR", "AlarmRecord", 255};
  t[S::kEncryptRecordColor] = {"COLOR", "EncryptRecord", 16752233};
  t[S::kAutoCheck] = {"SYSTEM", "AUTOCHK", 1, &S::m_nAutoCheck};
  t[S::kTwoFrameDiffTime] = {"CONVERT", "TOWFRAMEDIFTIME", 300000};
  t[S::kShowSelectAudio] = {"CONVERT", "IsShowSelectAudio", 1};
  t[S::kShowMute] = {"CONVERT", "IsShowMute", 1};
  t[S::kForceMute] = {"CONVERT", "IsForceMute", 0};
  t[S::kKeepEncrypted] = {"CONVERT", "IsKeepEncrypted", 0};
  t[S::kAutoSplitByFps] = {"CONVERT", "IsAutoSplitByFps", 0};
  t[S::kEnableTimeZone] = {"TIMEZONE", "EnableTimeZone", 0};
  t[S::kTimeZoneValue] = {"TIMEZONE", "TimeZoneValue", 25};
  t[S::kSavePassword] = {"PASSWORD", "SAVE", 1};
  t[S::kShowPicker] = {"Picker", "ShowPicker", 1};
  t[S::kHidePicker] = {"Picker", "HidePicker", 0};
  t[S::kOperateLogColor] = {"LOG", "OperateLogColor", 0};
  t[S::kAlarmLogColor] = {"LOG", "AlarmLogColor", 255};
  t[S::kSystemLogColor] = {"LOG", "SystemLogColor", 2263842};
  return t;
}();

// Built like kIntRows. None of the secret keys has a member here, and that has to stay so:
// LoadKeptKeys fills members from the ordinary file, not from the secrets' file.
constexpr std::array<TextRow, CSetting::kTextKeyCount> kTextRows = [] {
  using S = CSetting;
  std::array<TextRow, CSetting::kTextKeyCount> t{};
  t[S::kOutputPath] = {"CONFIG", "OUTPUT_PATH", "", &S::m_strOutputPath};
  t[S::kLastFolder] = {"CONFIG", "LAST_FOLDER", "", &S::m_strLastFolder};
  t[S::kLastFile] = {"CONFIG", "LAST_FILE", "", &S::m_strLastFile};
  t[S::kAdminDefaultPassword] = {"CONFIG", "AdminDefaultPassword", nullptr};  // default: kDefaultAdminPassword
  t[S::kMosaicOutputFolder] = {"MOSAIC", "VideoOutputFolder", "", &S::m_strMosaicOutputFolder};
  t[S::kLogoPath] = {overlay::kSection.text, overlay::kLogoPath.text, "", &S::m_strLogoPath};
  t[S::kTextContext] = {overlay::kSection.text, overlay::kText.text, "", &S::m_strTextContext};
  t[S::kMapAddr] = {"MAP", "ADDR", ""};
  t[S::kLongitude] = {"MAP", "LONGITUDE", "138.5169759"};
  t[S::kLatitude] = {"MAP", "LATITUDE", "-34.9245035"};
  t[S::kMapIp] = {"MAP", "MAP_IP", "127.0.0.1"};
  t[S::kMapKey] = {"MAP", "MAP_KEY", ""};
  t[S::kProxyAddr] = {"MAP", "ProxyAddr", ""};
  t[S::kProxyUserName] = {"MAP", "ProxyUserName", ""};
  t[S::kProxyPasswordKey] = {"MAP", "ProxyPasswordKey", nullptr};  // default: kDefaultProxyPasswordKey
  t[S::kProxyPassword] = {"MAP", "ProxyPassword", ""};             // in the secrets' file
  t[S::kRelateFileList] = {"SYSTEM", "RELATE_FILE_LIST", ""};
  t[S::kAutoSplitByFpsThreshold] = {"CONVERT", "AutoSplitByFpsThreshold", "10.0"};
  t[S::kScrambleKey] = {"PASSWORD", "ScrambleKey", nullptr};  // default: kDefaultAuthzScrambleKey
  t[S::kLogLastFolder] = {"LOG", "LAST_FOLDER", ""};
  t[S::kAppTitle] = {"APP", "title", "Player"};
  return t;
}();

template <typename Rows>
constexpr bool EveryRowNamed(const Rows& rows) {
  // Shows only that a row exists for each key; a misspelt name or a key used twice still compiles.
  for (const auto& row : rows) {
    if (!row.section || !row.key) return false;
  }
  return true;
}
static_assert(EveryRowNamed(kIntRows) && EveryRowNamed(kTextRows), "a key without its row");

// The keys that are secrets: the map account's key, the proxy password and
// its key, the administrator's default password and the scramble key of the
// remembered passwords. They are read from and written to the user's own
// private copy only (SecretIniFile).
constexpr CSetting::TextKey kSecretKeys[] = {CSetting::kMapKey, CSetting::kProxyPasswordKey, CSetting::kProxyPassword,
                                             CSetting::kAdminDefaultPassword, CSetting::kScrambleKey};

}  // namespace

int CSetting::Read(IntKey id) {
  const IntRow& row = kIntRows[id];
  return ReadInt(row.section, row.key, row.defaultValue);
}

void CSetting::Set(IntKey id, int value) {
  const IntRow& row = kIntRows[id];
  // The member changes first and whether or not the file can be written, so this run uses the new
  // value even when it will not be there at the next start.
  if (row.member) this->*row.member = value;
  WriteInt(row.section, row.key, value);
}

std::string CSetting::Read(TextKey id, const char* defaultText) {
  const TextRow& row = kTextRows[id];
  // A text from the caller goes before the row's default. Keys with a null default in the table
  // rely on this.
  const char* fallback = defaultText ? defaultText : row.defaultText;
  if (IsSecretKey(id)) return ReadTextFrom(SecretIniFile(), row.section, row.key, fallback);
  return ReadText(row.section, row.key, fallback);
}

void CSetting::Set(TextKey id, const std::string& value) {
  const TextRow& row = kTextRows[id];
  // The result of WriteSecret is dropped here. A caller that must know whether a secret was stored
  // calls WriteSecret directly, as SetProxyPasswordValue does.
  if (IsSecretKey(id)) {
    WriteSecret(id, value);
    return;
  }
  if (row.member) this->*row.member = value;
  WriteText(row.section, row.key, value);
}

bool CSetting::IsSecretKey(TextKey id) {
  for (TextKey secret : kSecretKeys)
    if (secret == id) return true;
  return false;
}

bool CSetting::WriteSecret(TextKey id, const std::string& value) {
  const std::string file = SecretIniFile();
  // Empty before Init: with no file chosen the secret is not stored and the caller is told so.
  if (file.empty()) return false;
  // Private before the secret is in it: the replacement keeps the bits.
  if (IsFile(file) && chmod(file.c_str(), kIniFileMode) != 0) {
    GetLogFile()->WriteLog(kLogError, "CSetting::WriteSecret: %s cannot be made private", file.c_str());
    return false;
  }
  const TextRow& row = kTextRows[id];
  // The private file is written first and the shared copy cleaned after it, so a failed write
  // returns while the value is still where it was.
  if (!lunoq::profile::WriteString(row.section, row.key, value.c_str(), file, kIniFileMode)) return false;
  // One left in the shared copy by an earlier version goes.
  if (file != m_strIniFile && HasKey(m_strIniFile, row.section, row.key))
    lunoq::profile::WriteString(row.section, row.key, nullptr, m_strIniFile, kIniFileMode);
  return true;
}

bool CSetting::HasKey(const std::string& file, const char* section, const char* key) {
  if (!IsFile(file)) return false;
  // Looks for the name and not for a value, so a key that is present but empty counts. A read with
  // a default could not tell the two apart.
  for (const std::string& name : lunoq::profile::KeyNames(section, file))
    if (lunoq::EqualsNoCase(name, key)) return true;
  return false;
}

// Needs m_strIniFile, so Init calls it once the file is chosen and merged. It runs before Load,
// which already reads one of the secrets, the scramble key of the password list.
void CSetting::KeepSecretsPrivate() {
  const std::string secrets = SecretIniFile();
  if (secrets.empty()) return;
  // The two names differ only while the settings live in the program folder; otherwise the user's
  // own file serves both and just its mode needs care.
  if (secrets != m_strIniFile) {
    // The program folder's copy is read by every user: each secret an
    // earlier version or an administrator's edit left there moves to the
    // administrator's own copy (a value already there wins) and leaves.
    for (TextKey id : kSecretKeys) {
      const TextRow& row = kTextRows[id];
      if (!HasKey(m_strIniFile, row.section, row.key)) continue;
      if (HasKey(secrets, row.section, row.key))
        lunoq::profile::WriteString(row.section, row.key, nullptr, m_strIniFile, kIniFileMode);
      else WriteSecret(id, ReadText(row.section, row.key, ""));  // removes it from the shared copy
      // The shared file is asked again, so the log tells what really is in it after either branch,
      // including a WriteSecret that gave up early.
      if (!HasKey(m_strIniFile, row.section, row.key)) {
        GetLogFile()->WriteLog(kLogError, "CSetting: [%s] %s moved from %s to %s", row.section, row.key,
                               m_strIniFile.c_str(), secrets.c_str());
      } else {
        GetLogFile()->WriteLog(kLogError, "CSetting: [%s] %s could not leave %s", row.section, row.key,
                               m_strIniFile.c_str());
      }
    }
  }
  // The file that holds the secrets is the user's alone.
  struct stat st {};
  // 077 covers the bits of group and others: mode 0644 leaves 044 and is changed, 0600 leaves 0
  // and is not touched. A file that does not exist yet is skipped, as it gets its mode when it is
  // written.
  if (stat(secrets.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && chmod(secrets.c_str(), kIniFileMode) != 0)
    GetLogFile()->WriteLog(kLogError, "CSetting: %s cannot be made private", secrets.c_str());
}

void CSetting::LoadKeptKeys() {
  // Driven by the tables alone: a row with a member is loaded without further code. A value
  // missing in the file puts the row's default into the member.
  for (const IntRow& row : kIntRows) {
    if (row.member) this->*row.member = ReadInt(row.section, row.key, row.defaultValue);
  }
  // The last file is also read and written by other threads.
  CAutoLock guard(&m_lock);
  for (const TextRow& row : kTextRows) {
    if (row.member) this->*row.member = ReadText(row.section, row.key, row.defaultText);
  }
}

// ---- start-up -------------------------------------------------------------

void CSetting::Init(const std::string& commandLine) {
  // Needed first: the file associations are made with it, and ParseCommandLine compares a lone
  // argument with it.
  m_szExePath = lunoq::ExecutablePath();
  std::string shipped = GetAppDir() + kIniName;
  m_strIniFile = GetConfigDir() + kIniName;
  // When both names are the same file, as for an administrator who uses the program folder, this
  // is false and the file is left as it is.
  if (IsIniCopyNeeded(shipped, m_strIniFile)) {
    if (MergeShippedIni(shipped, m_strIniFile)) {
      // Written after the merge has succeeded and not before, so a failure leaves the old sum in
      // place and the next start merges again.
      lunoq::profile::WriteString(kMagicSection, kMagicKey, GetFileMD5Text(shipped).c_str(), m_strIniFile,
                                  kIniFileMode);
    } else {
      GetLogFile()->WriteLog(kLogError, "CSetting::Init: refresh of %s from %s failed", m_strIniFile.c_str(),
                             shipped.c_str());
    }
  }
  KeepSecretsPrivate();
  // Replaces the object that the constructor made, because the program's path is known only now.
  // Load uses it straight away for the list of related files.
  m_fileAssociations = CFileAssociations(m_szExePath, this);
  Load(commandLine);
}

// The empty name makes GetLanguageFile take the stored language and leave the setting unchanged.
void CSetting::LoadLanguage() { CLanguage::GetInstance()->SetLanguageFile(GetLanguageFile("")); }

void CSetting::Load(const std::string& commandLine) {
  // Order matters further down: LoadKeptKeys must run before the checks of the folders, the film
  // mode and the two Apply calls, since these work on members that it fills.
  LoadLanguage();
  LoadRelateFileList();
  ParseCommandLine(commandLine);
  LoadKeptKeys();

  // What the kept values need beyond the file.
  if (!m_strOutputPath.empty()) NormalizeFolderPath(m_strOutputPath);
  // A missing folder is replaced in the member only. The file keeps the user's choice, so a folder
  // on a drive that is not mounted now is used again at a later start when it is back.
  if (m_strOutputPath.empty() || !IsFolder(m_strOutputPath)) {
    m_strOutputPath = GetUserVideosDir() + "Player_Output/";
    CreateFolder(m_strOutputPath);
  }
  if (m_strMosaicOutputFolder.empty()) {
    m_strMosaicOutputFolder = GetDefaultMosaicFolder("LunoqPlayer");
    CreateFolder(m_strMosaicOutputFolder);
  }
  // Product version 3 always runs with film mode 0, whatever the file says; SetFilmMode refuses
  // changes for the same version, so the member keeps this value.
  if (GetProductVersion() == 3) m_nFilmMode = 0;
  ApplyDDrawParam();
  ApplyVideoParam();

  // The list gets its key before the file is loaded, so the key is in place when the stored
  // entries are read.
  m_authPasswords.List().SetScrambleKey(GetAuthzScrambleKey());
  m_authPasswords.Load(GetUserDataDir() + kAuthFileName);

  m_nProcessorCount = lunoq::UsableProcessorCount();
}

// Splits only where a closing quote is followed by a blank, so paths with blanks survive even
// without quotes: "/rec/a b.dat" stays one piece. Two quoted paths with a blank between them give
// two pieces.
void CSetting::SplitCommandLine(const std::string& text, std::vector<std::string>& out) {
  auto clean = [&out](std::string piece) {
    // Quotes and blanks are stripped from both ends, and a piece made of nothing else is dropped,
    // so the output holds no empty arguments.
    size_t b = piece.find_first_not_of("\" ");
    if (b == std::string::npos) return;
    size_t e = piece.find_last_not_of("\" ");
    out.push_back(piece.substr(b, e - b + 1));
  };
  size_t start = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '"' && text[i + 1] == ' ') {
      clean(text.substr(start, i + 1 - start));
      // Steps over the quote and the blank; the extra increment keeps the loop index level with
      // start.
      start = i + 2;
      ++i;
    }
  }
  if (start < text.size()) clean(text.substr(start));
}

void CSetting::ParseCommandLine(const std::string& text) {
  std::vector<std::string> args;
  SplitCommandLine(text, args);
  std::string taken;
  // A single argument may be the program's own path, which is not something to open. With two or
  // more the first is taken for the program, the second is used and the rest are ignored.
  if (args.size() == 1) {
    if (!EqualsNoCaseText(args[0], m_szExePath)) taken = args[0];
  } else if (args.size() >= 2) {
    taken = args[1];
  }
  if (taken.empty()) return;
  // Whatever is not an existing folder is kept as a file, even when it does not exist, so the code
  // that opens it has to cope with that.
  if (IsFolder(taken)) {
    m_strCmdLineFolder = taken;
  } else {
    m_strCmdLineFile = taken;
  }
}

// Asks at most once per call, at the first format that is not associated, and returns true then
// even if askUser is empty. Nothing is asked when the program was started with a file or folder or
// when the automatic check is off.
bool CSetting::CheckAssociations(const std::function<void()>& askUser) {
  if (!m_strCmdLineFolder.empty()) return false;
  if (!m_strCmdLineFile.empty() || m_nAutoCheck == 0) return false;
  for (const RecordingFileType* type : lunoq::RecordingFormatsWith(lunoq::kFormatAssociable)) {
    if (!IsFileTypeAssociated(type->extension)) {
      if (askUser) askUser();
      return true;
    }
  }
  return false;
}

// Hands over the member, not the file's value, so the member must be up to date: Load calls this
// after LoadKeptKeys, and SetRGB16 after Set.
int CSetting::ApplyDDrawParam() { return g_ddrawParam ? g_ddrawParam(m_nRgb16) : 0; }
int CSetting::ApplyVideoParam() { return g_videoParam ? g_videoParam(m_nWatermark) : 0; }

// ---- language -------------------------------------------------------------

int CSetting::GetProductVersion() { return Read(kProductVersion); }
int CSetting::GetLanguage() { return Read(kLanguage); }

std::string CSetting::GetLanguageFile(const std::string& languageFile) {
  int language = GetLanguage();
  // A name that is empty or leads to no file is ignored, and the stored language decides.
  bool fromFile = !languageFile.empty() && IsFile(languageFile);
  if (fromFile) {
    const std::string name = lunoq::profile::GetString("LANGUAGE", "LANG", "english", languageFile);
    // The file names its language as a word: "chinese" in any case gives 1, any other name and a
    // missing one give 2.
    language = EqualsNoCaseText(Utf8Prefix(name, kValueChars - 1), "chinese") ? 1 : 2;
  }
  std::string path = GetLanguageFilePath(language);
  // Stores the language only when it came from the given file; a plain question for the path
  // writes nothing.
  if (fromFile) SetLanguage(language);
  return path;
}

void CSetting::FillLanguageCombo(std::vector<std::string>& entries, int& selected) {
  entries.clear();
  selected = -1;
  int language = GetLanguage();
  // A stored 0 names no language and is changed to 2, in the file too, so that the keys built
  // below use a real number.
  if (language == 0) {
    language = 2;
    Set(kLanguage, 2);
  }
  int count = Read(kLanguageCount);
  for (int n = 1; n <= count; ++n) {
    // The key joins the current language and the entry: language 2 and entry 1 read "NAME21", the
    // name of the first language as written in the second.
    std::string key = FormatStdString("NAME%d%d", language, n);
    entries.push_back(ReadText("LANGUAGE", key.c_str(), "english"));
    // Entries count from 1 and the combo from 0. When the language lies outside 1 to count,
    // selected stays -1.
    if (n == language) selected = n - 1;
  }
}

// Returns 1 only for a real change. Setting the language already in use writes nothing, so the GPS
// correction the user chose is kept.
int CSetting::SetLanguage(int language) {
  if (language == GetLanguage()) return 0;
  Set(kLanguage, language);
  // The GPS correction follows every language change; the field tells what the file holds.
  Set(kFixGps, language == 3 ? 0 : 1);
  m_nFixGps = Read(kFixGps);
  return 1;
}

// "FILE2" names the file of language 2. A missing key gives "english", so the path always ends in
// some file name, though nothing here checks that the file exists.
std::string CSetting::GetLanguageFilePath(int language) {
  std::string key = FormatStdString("FILE%d", language);
  return GetAppDir() + "Language/" + ReadText("LANGUAGE", key.c_str(), "english");
}

std::string CSetting::GetLanguageFileName() {
  std::string key = FormatStdString("FILE%d", GetLanguage());
  return ReadText("LANGUAGE", key.c_str(), "english");
}

// Judged by the exact name of the language file, not by the language number, so an unset file name
// also counts as English.
bool CSetting::IsEnglish() { return GetLanguageFileName() == "english"; }

// ---- map ------------------------------------------------------------------

void CSetting::GetMapParam(int& kind, std::string& page, std::string& longitude, std::string& latitude) {
  kind = m_nMapType;
  page = Read(kMapAddr);
  // A stored page counts only while its file exists. Otherwise kind 0 gets the page below the
  // program folder, and other kinds get that folder alone, with no page added.
  if (page.empty() || !IsFile(page)) {
    page = GetAppDir();
    if (kind == 0) page += "Map/google/gmap.html";
  }
  longitude = Read(kLongitude);
  latitude = Read(kLatitude);
}

void CSetting::SetMapPosition(const std::string& longitude, const std::string& latitude) {
  // Each coordinate is judged by itself: an invalid one is dropped without a word and its old
  // value stays, while the other is still stored.
  if (IsValidLongitudeText(lunoq::Utf8ToWide(longitude))) Set(kLongitude, longitude);
  if (IsValidLatitudeText(lunoq::Utf8ToWide(latitude))) Set(kLatitude, latitude);
}

void CSetting::SetMapType(int kind, int track, int fix) {
  Set(kMapType, kind);
  Set(kFixGps, fix);
  Set(kTrackGps, track);
}

int CSetting::GetMapLoadPos() { return Read(kMapLoadPos); }
void CSetting::SetMapLoadPos(int v) { Set(kMapLoadPos, v); }
std::string CSetting::GetMapIP() { return Read(kMapIp); }
void CSetting::SetMapIP(const std::string& v) { Set(kMapIp, v); }
int CSetting::GetMapPort() { return Read(kMapPort); }
void CSetting::SetMapPort(int v) { Set(kMapPort, v); }
std::string CSetting::GetMapKey() { return Read(kMapKey); }
void CSetting::SetMapKey(const std::string& v) { Set(kMapKey, v); }
int CSetting::GetVehicleIconIndex() { return Read(kVehicleIconIndex); }
int CSetting::GetLoadMapTimeoutSeconds() { return Read(kLoadMapTimeout); }
bool CSetting::IsUseHttps() { return Read(kUseHttps) != 0; }
int CSetting::GetBrowserType() { return Read(kBrowserType); }
bool CSetting::IsShowProxySettings() { return Read(kShowProxySettings) != 0; }
int CSetting::GetProxyEnable() { return Read(kProxyEnable); }
void CSetting::SetProxyEnable(int v) { Set(kProxyEnable, v); }
int CSetting::GetProxyType() { return Read(kProxyType); }
void CSetting::SetProxyType(int v) { Set(kProxyType, v); }
int CSetting::GetProxyPort() { return Read(kProxyPort); }
void CSetting::SetProxyPort(int v) { Set(kProxyPort, v); }
std::string CSetting::GetProxyAddr() { return Read(kProxyAddr); }
void CSetting::SetProxyAddr(const std::string& v) { Set(kProxyAddr, v); }
std::string CSetting::GetProxyUserName() { return Read(kProxyUserName); }
void CSetting::SetProxyUserName(const std::string& v) { Set(kProxyUserName, v); }
std::string CSetting::GetProxyPasswordKey() { return Read(kProxyPasswordKey, kDefaultProxyPasswordKey); }
std::string CSetting::SecretIniFile() {
  // An empty result tells WriteSecret to fail and KeepSecretsPrivate to do nothing.
  if (m_strIniFile.empty()) return {};
  // The program folder's copy is the shipped file every user reads: a
  // secret goes to the user's own copy instead.
  return IsConfigInAppDir() ? GetUserDataDir() + kIniName : m_strIniFile;
}

std::string CSetting::GetProxyPasswordValue() { return Read(kProxyPassword); }

// Calls WriteSecret and not Set because the caller is told whether the value was stored.
bool CSetting::SetProxyPasswordValue(const std::string& value) { return WriteSecret(kProxyPassword, value); }
// The leading "::" picks the free function of the same name; without it the name would find this
// member, which does not take these arguments.
bool CSetting::SetProxyPassword(const std::string& password) { return ::SetProxyPassword(*this, password); }
std::string CSetting::GetProxyPassword() { return ::GetProxyPassword(*this); }

bool CSetting::IsShowMapAddParam() { return Read(kShowMapAddParam) != 0; }
int CSetting::GetAudioPlayMode() { return Read(kAudioPlayMode); }
void CSetting::SetAudioPlayMode(int v) { Set(kAudioPlayMode, v); }
int CSetting::GetAudioMaxDelayTime() { return Read(kAudioMaxDelay); }

// ---- video ----------------------------------------------------------------

void CSetting::SetRGB16(int v) {
  // Set goes first, as ApplyDDrawParam passes on the member that Set changes.
  Set(kRgb16, v);
  ApplyDDrawParam();
}

void CSetting::SetWatermark(int v) {
  Set(kWatermark, v);
  ApplyVideoParam();
}

void CSetting::SetIOAlarm(int v) { Set(kIoAlarm, v); }

void CSetting::SetOSDPos(int left, int top, int pos) {
  Set(kOsdLeft, left);
  Set(kOsdTop, top);
  Set(kOsdPos, pos);
}

void CSetting::SetACC(int v) { Set(kAcc, v); }

void CSetting::SetACCOSDPos(int left, int top, int pos) {
  Set(kAccOsdLeft, left);
  Set(kAccOsdTop, top);
  Set(kAccOsdPos, pos);
}

void CSetting::SetDriver(int v) { Set(kDriver, v); }

void CSetting::SetDriverOSDPos(int left, int top, int pos) {
  Set(kDriverOsdLeft, left);
  Set(kDriverOsdTop, top);
  Set(kDriverOsdPos, pos);
}

int CSetting::GetShowGPS() { return Read(kShowGps); }
void CSetting::SetShowGPS(int v) { Set(kShowGps, v); }

void CSetting::SetGPSOSDPos(int left, int top, int pos) {
  Set(kGpsOsdLeft, left);
  Set(kGpsOsdTop, top);
  Set(kGpsOsdPos, pos);
}

bool CSetting::IsShowOverlaySettings() { return Read(kShowOverlaySettings) != 0; }

void CSetting::SetFilmMode(int v) {
  // Load forces film mode 0 for this product version, so a change is ignored instead of being
  // stored without effect.
  if (GetProductVersion() == 3) return;
  Set(kFilmMode, v);
}

void CSetting::SetWndNum(int v) { Set(kWndNum, v); }

void CSetting::SetJumpTimeControl(int v) { Set(kJumpTimeControl, v); }

void CSetting::SetFullStreamControl(int v) { Set(kFullStreamControl, v); }

int CSetting::GetVideoConvert() { return Read(kVideoConvert); }
void CSetting::SetVideoConvert(int v) { Set(kVideoConvert, v); }

void CSetting::GetVideoParam(int params[16], int& saturation, int& hue, int& brightness, int& contrast) {
  // The names are computed, "VIDEOPARAM0" to "VIDEOPARAM15", and a missing one reads as 0. These
  // keys have no rows in kIntRows, so the name and the default here must match what SetVideoParam
  // writes.
  for (int i = 0; i < 16; ++i) {
    std::string key = FormatStdString("%s%d", "VIDEOPARAM", i);
    params[i] = ReadInt("VIDEO", key.c_str(), 0);
  }
  saturation = Read(kSaturation);
  hue = Read(kHue);
  brightness = Read(kBrightness);
  contrast = Read(kContrast);
}

// The caller must supply 16 values, since the array parameter is a plain pointer. Each value is
// written to the file separately, 20 writes in all.
void CSetting::SetVideoParam(const int params[16], int saturation, int hue, int brightness, int contrast) {
  for (int i = 0; i < 16; ++i) {
    std::string key = FormatStdString("%s%d", "VIDEOPARAM", i);
    WriteInt("VIDEO", key.c_str(), params[i]);
  }
  Set(kSaturation, saturation);
  Set(kHue, hue);
  Set(kBrightness, brightness);
  Set(kContrast, contrast);
}

int CSetting::GetMaxIFrame() { return Read(kMaxIFrame); }
void CSetting::SetMaxIFrame(int v) { Set(kMaxIFrame, v); }
int CSetting::GetShowMap() { return Read(kShowMap); }
void CSetting::SetShowMap(int v) { Set(kShowMap, v); }
int CSetting::GetShowCurve() { return Read(kShowCurve); }
void CSetting::SetShowCurve(int v) { Set(kShowCurve, v); }
int CSetting::GetVideoGroupPlayMode() { return Read(kVideoGroupPlayMode); }
void CSetting::SetVideoGroupPlayMode(int v) { Set(kVideoGroupPlayMode, v); }
bool CSetting::IsUseSDL() { return Read(kUseSdl) != 0; }
void CSetting::SetUseSDL(int v) { Set(kUseSdl, v); }
bool CSetting::IsSearchSameGroupVideos() { return Read(kSearchSameGroupVideos) != 0; }
void CSetting::SetSearchSameGroupVideos(int v) { Set(kSearchSameGroupVideos, v); }
bool CSetting::IsPlaySameGroupVideos() { return Read(kPlaySameGroupVideos) != 0; }
void CSetting::SetPlaySameGroupVideos(int v) { Set(kPlaySameGroupVideos, v); }
bool CSetting::IsAutoPlayNextGroup() { return Read(kAutoPlayNextGroup) != 0; }
void CSetting::SetAutoPlayNextGroup(int v) { Set(kAutoPlayNextGroup, v); }
bool CSetting::IsAutoPlayNextDatFile() { return Read(kAutoPlayNextDatFile) != 0; }
void CSetting::SetAutoPlayNextDatFile(int v) { Set(kAutoPlayNextDatFile, v); }
bool CSetting::IsSortByChannel() { return Read(kSortByChannel) != 0; }
int CSetting::GetPlayFileByTimeDeviationSeconds() { return Read(kPlayFileByTimeDeviation); }
int CSetting::GetIFrameForwardType() { return Read(kIFrameForwardType); }
void CSetting::SetIFrameForwardType(int v) { Set(kIFrameForwardType, v); }
int CSetting::GetPlayRateMode() { return Read(kPlayRateMode); }
int CSetting::GetMaxPlayRate() { return Read(kMaxPlayRate); }
int CSetting::GetMinPlayRate() { return Read(kMinPlayRate); }
bool CSetting::IsArrangePlayWndByChannel() { return Read(kArrangePlayWndByChannel) != 0; }
bool CSetting::IsReadGroupEachRecordDuration() { return Read(kReadGroupEachRecordDuration) != 0; }
void CSetting::SetReadGroupEachRecordDuration(int v) { Set(kReadGroupEachRecordDuration, v); }

// ---- config ---------------------------------------------------------------

void CSetting::SetOutputPath(const std::string& v) { Set(kOutputPath, v); }

void CSetting::SetLastFolder(const std::string& v) { Set(kLastFolder, v); }

void CSetting::SetLastFile(const std::string& v) {
  // The lock covers the member and the file, so GetLastFile on another thread sees either the old
  // or the new name and never a string in the middle of its change.
  CAutoLock guard(&m_lock);
  Set(kLastFile, v);
}

std::string CSetting::GetLastFile() {
  CAutoLock guard(&m_lock);
  // Returned by value, with the copy made before the lock is released; a reference would let the
  // caller read it unguarded.
  return m_strLastFile;
}

int CSetting::GetMoniParam() { return Read(kMoniParam); }

int CSetting::SetMoniParam(int v) {
  // Compares with the file and writes only on a difference; the result tells the caller whether
  // anything changed.
  if (GetMoniParam() == v) return 0;
  Set(kMoniParam, v);
  return 1;
}

bool CSetting::IsShowDiskInsert() { return Read(kShowDiskInsert) != 0; }
bool CSetting::IsRunOnlyOnePlayer() { return Read(kRunOnlyOnePlayer) != 0; }
int CSetting::GetPickerPageCountPerLoad() { return Read(kPickerPageCount); }
std::string CSetting::GetAdminDefaultPassword() { return Read(kAdminDefaultPassword, kDefaultAdminPassword); }

// ---- colours --------------------------------------------------------------

uint32_t CSetting::RecordColor(int index, IntKey id) {
  // Each colour is read from the file once and then kept, so a later edit of the file shows only
  // in a new CSetting. The index picks one of the cache places 0 to 2 and must stay paired with
  // its key.
  if (!m_bColorsRead[index]) {
    m_colors[index] = static_cast<uint32_t>(Read(id));
    m_bColorsRead[index] = true;
  }
  return m_colors[index];
}

uint32_t CSetting::GetNormalRecordColor() { return RecordColor(0, kNormalRecordColor); }
uint32_t CSetting::GetAlarmRecordColor() { return RecordColor(1, kAlarmRecordColor); }
uint32_t CSetting::GetEncryptRecordColor() { return RecordColor(2, kEncryptRecordColor); }

// ---- system, convert, filters, time zone, misc -----------------------------

int CSetting::GetAutoCheck() {
  // Read again at each call: the association question follows the file.
  m_nAutoCheck = Read(kAutoCheck);
  return m_nAutoCheck;
}

void CSetting::SetAutoCheck(int v) { Set(kAutoCheck, v); }

std::string CSetting::GetRelateFileList() { return Read(kRelateFileList); }

void CSetting::DeleteRelateFileList() {
  const TextRow& row = kTextRows[kRelateFileList];
  // A null value removes the key itself, where writing "" would leave an empty entry behind.
  if (!m_strIniFile.empty()) lunoq::profile::WriteString(row.section, row.key, nullptr, m_strIniFile, kIniFileMode);
}

int CSetting::GetTwoFrameDiffTime() { return Read(kTwoFrameDiffTime); }
bool CSetting::IsShowSelectAudio() { return Read(kShowSelectAudio) != 0; }
bool CSetting::IsShowMute() { return Read(kShowMute) != 0; }
bool CSetting::IsForceMute() { return Read(kForceMute) != 0; }
bool CSetting::IsKeepEncrypted() { return Read(kKeepEncrypted) != 0; }
void CSetting::SetKeepEncrypted(int v) { Set(kKeepEncrypted, v); }
bool CSetting::IsAutoSplitByFps() { return Read(kAutoSplitByFps) != 0; }
// strtod gives 0 for a text that does not start with a number, and it takes its decimal sign from
// the C locale.
double CSetting::GetAutoSplitByFpsThreshold() { return std::strtod(Read(kAutoSplitByFpsThreshold).c_str(), nullptr); }

void CSetting::SetEnableLogoFliter(int v) { Set(kEnableLogoFliter, v); }
void CSetting::SetLogoPath(const std::string& v) { Set(kLogoPath, v); }
void CSetting::SetLogoXPos(int v) {
  // A negative position is ignored, so the member and the file both keep the last valid one. The
  // other overlay positions follow the same rule.
  if (v < 0) return;
  Set(kLogoXPos, v);
}
void CSetting::SetLogoYPos(int v) {
  if (v < 0) return;
  Set(kLogoYPos, v);
}
void CSetting::SetEnableTextFliter(int v) { Set(kEnableTextFliter, v); }
void CSetting::SetTextContext(const std::string& v) { Set(kTextContext, v); }
void CSetting::SetTextXPos(int v) {
  if (v < 0) return;
  Set(kTextXPos, v);
}
void CSetting::SetTextYPos(int v) {
  if (v < 0) return;
  Set(kTextYPos, v);
}

int CSetting::GetEnableTimeZone() { return Read(kEnableTimeZone); }
void CSetting::SetEnableTimeZone(int v) { Set(kEnableTimeZone, v); }
int CSetting::GetTimeZoneValue() { return Read(kTimeZoneValue); }
void CSetting::SetTimeZoneValue(int v) {
  // Only 0 to 25 is accepted, both ends included; another value leaves the stored one as it is.
  // The table's default, 25, is the upper end.
  if (v < 0 || v > 25) return;
  Set(kTimeZoneValue, v);
}

// The name is computed, "N3" for 3, so there is no row in the table. A state that was never stored
// reads as 1, and SetCheckState must build the same name.
int CSetting::GetCheckState(int n) { return ReadInt("CHEAKSTAT", FormatStdString("N%d", n).c_str(), 1); }
void CSetting::SetCheckState(int n, int state) { WriteInt("CHEAKSTAT", FormatStdString("N%d", n).c_str(), state); }

int CSetting::GetSavePassword() { return Read(kSavePassword); }
void CSetting::SetSavePassword(int v) { Set(kSavePassword, v); }
std::string CSetting::GetAuthzScrambleKey() { return Read(kScrambleKey, kDefaultAuthzScrambleKey); }

// ---- remembered passwords --------------------------------------------------

const ST_AuthPasswordEntry* CSetting::GetAuthPasswords() const { return m_authPasswords.GetAuthPasswords(); }
int CSetting::GetAuthPasswordCount() const { return m_authPasswords.GetAuthPasswordCount(); }
// The vector belongs to the caller, so later changes to the list do not reach it.
std::vector<ST_AuthPasswordEntry> CSetting::CopyAuthPasswords() const { return m_authPasswords.CopyAuthPasswords(); }
bool CSetting::AddAuthPassword(ST_AuthPasswordEntry& entry) { return m_authPasswords.AddAuthPassword(entry); }
bool CSetting::AddAuthPasswordText(const std::string& password) {
  return m_authPasswords.AddAuthPasswordText(password);
}
bool CSetting::RemoveAuthPassword(const std::string& password) {
  return m_authPasswords.RemoveAuthPassword(password);
}
bool CSetting::ClearAuthPasswords() { return m_authPasswords.ClearAuthPasswords(); }
int CSetting::GetShowPicker() { return Read(kShowPicker); }
void CSetting::SetShowPicker(int v) { Set(kShowPicker, v); }
int CSetting::GetHidePicker() { return Read(kHidePicker); }

namespace {
// [LOG] colour keys of the operation, alarm and system logs (kinds 1 to 3).
constexpr CSetting::IntKey kLogColorKeys[] = {CSetting::kOperateLogColor, CSetting::kAlarmLogColor,
                                              CSetting::kSystemLogColor};
}  // namespace

// Kinds start at 1 and the array at 0: kind 2 reads entry 1, the alarm colour. Another kind gives
// 0 here and is ignored by SetLogColor, so the array is not read out of bounds.
int CSetting::GetLogColor(int kind) { return kind >= 1 && kind <= 3 ? Read(kLogColorKeys[kind - 1]) : 0; }

void CSetting::SetLogColor(int kind, int colour) {
  if (kind >= 1 && kind <= 3) Set(kLogColorKeys[kind - 1], colour);
}

std::string CSetting::GetLogLastFolder() { return Read(kLogLastFolder); }
void CSetting::SetLogLastFolder(const std::string& v) { Set(kLogLastFolder, v); }
std::string CSetting::GetAppTitle() { return Read(kAppTitle); }

void CSetting::SetMosaicEnable(int v) { Set(kMosaicEnable, v); }
void CSetting::SetMosaicOutputFolder(const std::string& v) { Set(kMosaicOutputFolder, v); }
void CSetting::SetMosaicOutputQuality(int v) { Set(kMosaicOutputQuality, v); }

// ---- associations ---------------------------------------------------------

bool CSetting::SetFileAssociation(const std::string& ext, const std::string& progId, const std::string& olderProgId,
                                  int flag) {
  // This and the functions below pass the work on to the object that Init puts in place, so they
  // are meant for use after Init.
  return m_fileAssociations.SetFileAssociation(ext, progId, olderProgId, flag);
}

bool CSetting::RegisterFileType(const std::string& ext, int flag) {
  return m_fileAssociations.RegisterFileType(ext, flag);
}

bool CSetting::IsFileTypeAssociated(const std::string& ext) { return m_fileAssociations.IsFileTypeAssociated(ext); }

void CSetting::LoadRelateFileList() { m_fileAssociations.LoadRelateFileList(); }
