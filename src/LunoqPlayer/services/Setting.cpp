#include "LunoqPlayer/services/Setting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <thread>

#include "LunoqPlayer/services/Language.h"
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
#include "recplug_common/OverlayKeys.h"
#include "utility/StringUtil.h"

namespace {

// A value read keeps at most 259 characters, 258 in [MAP] and [LANGUAGE].
constexpr size_t kValueChars = 260;
constexpr size_t kShortValueChars = 259;

constexpr const wchar_t* kMagicSection = L"CONFIG";
constexpr const wchar_t* kMagicKey = L"VERSION_MAGIC";
constexpr const wchar_t* kProbeSection = L"CheckIniFileWritable";

CSetting* g_setting = nullptr;
bool IsRoot() { return geteuid() == 0; }
CSetting::AdminProbe g_adminProbe = &IsRoot;
CSetting::EngineSwitch g_ddrawParam = nullptr;
CSetting::EngineSwitch g_videoParam = nullptr;

bool IsFolder(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(lunoq::WideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::wstring& path) {
  struct stat st {};
  return !path.empty() && stat(lunoq::WideToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void CreateFolder(const std::wstring& path) { CreateDirectoryTree(lunoq::WideToUtf8(path).c_str()); }
// The user's own folders (settings, secrets, the operation log) are private.
void CreatePrivateFolder(const std::wstring& path) { CreateDirectoryTree(lunoq::WideToUtf8(path).c_str(), 0700); }

bool EqualsNoCaseW(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

}  // namespace

void NormalizeFolderPath(std::wstring& path) {
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  if (path.empty() || path.back() != L'/') path += L'/';
}

std::wstring GetUserVideosDir() {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string dir;
  std::ifstream dirs(lunoq::UserConfigDir() + "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_VIDEOS_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') dir = value;
  }
  if (dir.empty()) dir = (home.empty() ? std::string("/tmp") : home) + "/Videos";
  std::wstring out = lunoq::Utf8ToWide(dir);
  NormalizeFolderPath(out);
  return out;
}

std::wstring GetDefaultMosaicFolder(const std::wstring& name) {
  return GetUserVideosDir() + (name.empty() ? L"Player" : name) + L"/Mosaic/";
}

CSetting* CSetting::GetInstance() {
  if (!g_setting) g_setting = new CSetting();
  return g_setting;
}

void CSetting::ReleaseInstance() {
  delete g_setting;
  g_setting = nullptr;
}

void CSetting::SetAdministratorProbe(AdminProbe probe) { g_adminProbe = probe ? probe : &IsRoot; }

void CSetting::SetEngineSwitches(EngineSwitch ddrawParam, EngineSwitch videoParam) {
  g_ddrawParam = ddrawParam;
  g_videoParam = videoParam;
}

CSetting::CSetting() = default;
CSetting::~CSetting() = default;

// ---- raw key access -------------------------------------------------------

int CSetting::ReadInt(const wchar_t* section, const wchar_t* key, int defaultValue) {
  if (m_strIniFile.empty()) return defaultValue;
  return lunoq::profile::GetInt(section, key, defaultValue, m_strIniFile);
}

std::wstring CSetting::ReadText(const wchar_t* section, const wchar_t* key, const wchar_t* defaultText) {
  return ReadTextFrom(m_strIniFile, section, key, defaultText);
}

std::wstring CSetting::ReadTextFrom(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                                    const wchar_t* defaultText) {
  if (file.empty()) return defaultText ? defaultText : L"";
  bool shortValue = EqualsNoCaseW(section, L"MAP") || EqualsNoCaseW(section, L"LANGUAGE");
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(section, key, defaultText ? defaultText : L"", buffer,
                                       shortValue ? kShortValueChars : kValueChars, file);
  return std::wstring(buffer, n);
}

void CSetting::WriteInt(const wchar_t* section, const wchar_t* key, int value) {
  WriteText(section, key, std::to_wstring(value));
}

void CSetting::WriteText(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
  if (m_strIniFile.empty()) return;
  lunoq::profile::WriteString(section, key, value.c_str(), m_strIniFile, kIniFileMode);
}

// ---- folders --------------------------------------------------------------

const std::wstring& CSetting::CachedFolder(std::wstring& cache, const std::function<std::wstring()>& make,
                                           bool private_) {
  CAutoLock guard(&m_lock);
  if (cache.empty()) {
    std::wstring path = make();
    NormalizeFolderPath(path);
    if (private_) CreatePrivateFolder(path);
    else CreateFolder(path);
    cache = path;
  }
  return cache;
}

const std::wstring& CSetting::GetAppDir() {
  return CachedFolder(m_appDir, [] { return lunoq::Utf8ToWide(lunoq::ProgramDir()); });
}

const std::wstring& CSetting::GetUserDataDir() {
  return CachedFolder(
      m_userDataDir,
      [] {
        std::wstring base = lunoq::Utf8ToWide(lunoq::UserConfigDir());
        if (base.empty()) base = lunoq::Utf8ToWide(lunoq::ProgramDir());
        NormalizeFolderPath(base);
        return base + L"Player/";
      },
      true);
}

const std::wstring& CSetting::GetConfigDir() {
  return CachedFolder(m_configDir, [this] {
    bool writable = g_adminProbe() && CheckIniFileWritable(GetAppDir() + kIniName);
    return writable ? GetAppDir() : GetUserDataDir();
  });
}

const std::wstring& CSetting::GetTempDir() {
  return CachedFolder(
      m_tempDir, [this] { return GetConfigDir() + L"Temp/"; }, true);
}

bool CSetting::IsConfigInAppDir() { return g_adminProbe() && GetConfigDir() == GetAppDir(); }

bool CSetting::CheckIniFileWritable(const std::wstring& path) {
  if (!IsFile(path) || path.size() < 4) return false;
  std::wstring ext = path.substr(path.size() - 4);
  for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  if (ext != L".ini") return false;
  std::wstring user;
  if (const char* name = std::getenv("USER"); name && *name) user = lunoq::Utf8ToWide(name);
  if (user.empty()) user = L"Unknown";
  std::wstring token =
      FormatStdWString(L"%p_%u", static_cast<const void*>(&g_setting), static_cast<unsigned>(lunoq::TickCount32()));
  if (!lunoq::profile::WriteString(kProbeSection, user.c_str(), token.c_str(), path)) return false;
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(kProbeSection, user.c_str(), L"", buffer, kValueChars, path);
  if (std::wstring(buffer, n) != token) return false;
  lunoq::profile::WriteString(kProbeSection, nullptr, nullptr, path);
  return true;
}

std::wstring CSetting::GetFileMD5Text(const std::wstring& path) {
  std::ifstream in(lunoq::WideToUtf8(path), std::ios::binary);
  if (!in) return {};
  CMD5 md5(in);
  std::wstring text = lunoq::Utf8ToWide(md5.ToString());
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

bool CSetting::IsIniCopyNeeded(const std::wstring& shipped, const std::wstring& user) {
  if (!IsFile(shipped)) return false;
  if (!IsFile(user)) return true;
  if (EqualsNoCaseW(shipped, user)) return false;
  wchar_t buffer[kValueChars] = {};
  size_t n = lunoq::profile::GetString(kMagicSection, kMagicKey, L"", buffer, kValueChars, user);
  return std::wstring(buffer, n) != GetFileMD5Text(shipped);
}

bool CSetting::MergeShippedIni(const std::wstring& shipped, const std::wstring& user) {
  std::string from = lunoq::WideToUtf8(shipped), to = lunoq::WideToUtf8(user);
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
    if (lunoq::EqualsNoCase(section, lunoq::WideToUtf8(kProbeSection))) continue;
    std::vector<std::string> have = lunoq::profile::KeyNames(section, to);
    for (const std::string& key : lunoq::profile::KeyNames(section, from)) {
      if (lunoq::EqualsNoCase(section, "CONFIG") && lunoq::EqualsNoCase(key, "VERSION_MAGIC")) continue;
      bool present = false;
      for (const std::string& k : have) present = present || lunoq::EqualsNoCase(k, key);
      if (present) continue;
      std::string value = lunoq::profile::GetString(section, key, "", from);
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
  const wchar_t* section = nullptr;
  const wchar_t* key = nullptr;
  int defaultValue = 0;
  int CSetting::*member = nullptr;
};

struct TextRow {
  const wchar_t* section = nullptr;
  const wchar_t* key = nullptr;
  const wchar_t* defaultText = L"";
  std::wstring CSetting::*member = nullptr;
};

// A key name of another module's list in the wide form of the rows.
template <size_t N>
struct WideKey {
  wchar_t text[N]{};
  constexpr explicit WideKey(const char (&name)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = static_cast<wchar_t>(name[i]);
  }
};

namespace overlay {
constexpr WideKey kSection(lunoq::overlay::kSection);
constexpr WideKey kEnableLogo(lunoq::overlay::kEnableLogo);
constexpr WideKey kLogoPath(lunoq::overlay::kLogoPath);
constexpr WideKey kLogoX(lunoq::overlay::kLogoX);
constexpr WideKey kLogoY(lunoq::overlay::kLogoY);
constexpr WideKey kEnableText(lunoq::overlay::kEnableText);
constexpr WideKey kText(lunoq::overlay::kText);
constexpr WideKey kTextX(lunoq::overlay::kTextX);
constexpr WideKey kTextY(lunoq::overlay::kTextY);
}  // namespace overlay

constexpr std::array<IntRow, CSetting::kIntKeyCount> kIntRows = [] {
  using S = CSetting;
  std::array<IntRow, CSetting::kIntKeyCount> t{};
  t[S::kHk1980] = {L"MAP", L"HK1980", 0, &S::m_nHk1980};
  t[S::kMapType] = {L"MAP", L"TYPE", 0, &S::m_nMapType};
  t[S::kFixGps] = {L"MAP", L"FIXGPS", 0, &S::m_nFixGps};
  t[S::kTrackGps] = {L"MAP", L"TRACKGPS", 0, &S::m_nTrackGps};
  t[S::kMapLoadPos] = {L"MAP", L"MAP_LOAD_POS", 0};
  t[S::kMapPort] = {L"MAP", L"MAP_PORT", 80};
  t[S::kVehicleIconIndex] = {L"MAP", L"VehicleIconIndex", 1};
  t[S::kLoadMapTimeout] = {L"MAP", L"LoadMapTimeoutSeconds", 5};
  t[S::kUseHttps] = {L"MAP", L"IsUseHttps", 1};
  t[S::kBrowserType] = {L"MAP", L"BrowserType", 2};
  t[S::kShowProxySettings] = {L"MAP", L"IsShowProxySettings", 1};
  t[S::kProxyEnable] = {L"MAP", L"ProxyEnable", 0};
  t[S::kProxyType] = {L"MAP", L"ProxyType", 0};
  t[S::kProxyPort] = {L"MAP", L"ProxyPort", 8080};
  t[S::kRgb16] = {L"VIDEO", L"RGB16", 0, &S::m_nRgb16};
  t[S::kWatermark] = {L"VIDEO", L"WATERMARK", 0, &S::m_nWatermark};
  t[S::kIoAlarm] = {L"VIDEO", L"IOALARM", 1, &S::m_nIoAlarm};
  t[S::kOsdLeft] = {L"VIDEO", L"OSDLEFT", 60, &S::m_nOsdLeft};
  t[S::kOsdTop] = {L"VIDEO", L"OSDTOP", 70, &S::m_nOsdTop};
  t[S::kOsdPos] = {L"VIDEO", L"OSDPOS", 0, &S::m_nOsdPos};
  t[S::kAcc] = {L"VIDEO", L"ACC", 0, &S::m_nAcc};
  t[S::kAccOsdLeft] = {L"VIDEO", L"ACCOSDLEFT", 60, &S::m_nAccOsdLeft};
  t[S::kAccOsdTop] = {L"VIDEO", L"ACCOSDTOP", 70, &S::m_nAccOsdTop};
  t[S::kAccOsdPos] = {L"VIDEO", L"ACCOSDPOS", 0, &S::m_nAccOsdPos};
  t[S::kDriver] = {L"VIDEO", L"DRIVER", 0, &S::m_nDriver};
  t[S::kDriverOsdLeft] = {L"VIDEO", L"DRIVEROSDLEFT", 60, &S::m_nDriverOsdLeft};
  t[S::kDriverOsdTop] = {L"VIDEO", L"DRIVEROSDTOP", 70, &S::m_nDriverOsdTop};
  t[S::kDriverOsdPos] = {L"VIDEO", L"DRIVEROSDPOS", 0, &S::m_nDriverOsdPos};
  t[S::kGpsOsdLeft] = {L"VIDEO", L"GPSOSDLEFT", 70, &S::m_nGpsOsdLeft};
  t[S::kGpsOsdTop] = {L"VIDEO", L"GPSOSDTOP", 90, &S::m_nGpsOsdTop};
  t[S::kGpsOsdPos] = {L"VIDEO", L"GPSOSDPOS", 1, &S::m_nGpsOsdPos};
  t[S::kJumpTimeControl] = {L"VIDEO", L"JUMPTIME_CONTROL", 1, &S::m_nJumpTimeControl};
  t[S::kFullStreamControl] = {L"VIDEO", L"FULLSTREAM_CONTROL", 1, &S::m_nFullStreamControl};
  t[S::kPlayIFrameSeconds] = {L"VIDEO", L"PlayIFrameSeconds", 10, &S::m_nPlayIFrameSeconds};
  t[S::kFilmMode] = {L"VIDEO", L"FILMMODE", 1, &S::m_nFilmMode};
  t[S::kWndNum] = {L"VIDEO", L"WNDNUM", 2, &S::m_nWndNum};
  t[S::kShowGps] = {L"VIDEO", L"ShowGPS", 1};
  t[S::kShowOverlaySettings] = {L"VIDEO", L"IsShowOverlaySettings", 1};
  t[S::kVideoConvert] = {L"VIDEO", L"VIDEOCONVERT", 0};
  t[S::kSaturation] = {L"VIDEO", L"SATURATION", 0};
  t[S::kHue] = {L"VIDEO", L"HUE", 0};
  t[S::kBrightness] = {L"VIDEO", L"BRIGHTNESS", 0};
  t[S::kContrast] = {L"VIDEO", L"CONTRAST", 0};
  t[S::kMaxIFrame] = {L"VIDEO", L"MAXIFRAME", 250};
  t[S::kShowMap] = {L"VIDEO", L"ShowMap", 1};
  t[S::kShowCurve] = {L"VIDEO", L"ShowCurve", 1};
  t[S::kVideoGroupPlayMode] = {L"VIDEO", L"VideoGroupPlayMode", 1};
  t[S::kUseSdl] = {L"VIDEO", L"IsUseSDL", 0};
  t[S::kSearchSameGroupVideos] = {L"VIDEO", L"IsSearchSameGroupVideos", 1};
  t[S::kPlaySameGroupVideos] = {L"VIDEO", L"IsPlaySameGroupVideos", 0};
  t[S::kAutoPlayNextGroup] = {L"VIDEO", L"IsAutoPlayNextGroup", 1};
  t[S::kAutoPlayNextDatFile] = {L"VIDEO", L"IsAutoPlayNextDatFile", 0};
  t[S::kSortByChannel] = {L"VIDEO", L"SortByChannel", 1};
  t[S::kPlayFileByTimeDeviation] = {L"VIDEO", L"PlayFileByTimeDeviationSeconds", 300};
  t[S::kIFrameForwardType] = {L"VIDEO", L"IFrameForwardType", 0};
  t[S::kPlayRateMode] = {L"VIDEO", L"PlayRateMode", 0};
  t[S::kMaxPlayRate] = {L"VIDEO", L"MaxPlayRate", 6};
  t[S::kMinPlayRate] = {L"VIDEO", L"MinPlayRate", -3};
  t[S::kArrangePlayWndByChannel] = {L"VIDEO", L"IsArrangePlayWndByChannel", 1};
  t[S::kReadGroupEachRecordDuration] = {L"VIDEO", L"IsReadGroupEachRecordDuration", 0};
  t[S::kDiskDatUI] = {L"UI", L"IsDiskDatUI", 0, &S::m_nDiskDatUI};
  t[S::kShowMapAddParam] = {L"UI", L"IsShowMapAddParam", 1};
  t[S::kMosaicEnable] = {L"MOSAIC", L"Enable", 0, &S::m_nMosaicEnable};
  t[S::kMosaicOutputQuality] = {L"MOSAIC", L"VideoOutputQuality", 3, &S::m_nMosaicOutputQuality};
  t[S::kEnableLogoFliter] = {overlay::kSection.text, overlay::kEnableLogo.text, 0, &S::m_nEnableLogoFliter};
  t[S::kLogoXPos] = {overlay::kSection.text, overlay::kLogoX.text, 0, &S::m_nLogoXPos};
  t[S::kLogoYPos] = {overlay::kSection.text, overlay::kLogoY.text, 0, &S::m_nLogoYPos};
  t[S::kEnableTextFliter] = {overlay::kSection.text, overlay::kEnableText.text, 0, &S::m_nEnableTextFliter};
  t[S::kTextXPos] = {overlay::kSection.text, overlay::kTextX.text, 0, &S::m_nTextXPos};
  t[S::kTextYPos] = {overlay::kSection.text, overlay::kTextY.text, 0, &S::m_nTextYPos};
  t[S::kProductVersion] = {L"PRODUCT", L"VERSION", 1};
  t[S::kLanguage] = {L"LANGUAGE", L"LANG", 2};
  t[S::kLanguageCount] = {L"LANGUAGE", L"COUNT", 1};
  t[S::kAudioPlayMode] = {L"AUDIO", L"AudioPlayMode", 1};
  t[S::kAudioMaxDelay] = {L"AUDIO", L"AudioMaxDelayTimeMilliseconds", 0};
  t[S::kMoniParam] = {L"CONFIG", L"MONIPARAM", 0};
  t[S::kShowDiskInsert] = {L"CONFIG", L"IsShowDiskInsert", 1};
  t[S::kRunOnlyOnePlayer] = {L"CONFIG", L"IsRunOnlyOnePlayer", 0};
  t[S::kPickerPageCount] = {L"CONFIG", L"PickerPageCountPerLoad", 1};
  t[S::kNormalRecordColor] = {L"COLOR", L"NormalRecord", 5026082};
  t[S::kAlarmRecordColor] = {L"COLOR", L"AlarmRecord", 255};
  t[S::kEncryptRecordColor] = {L"COLOR", L"EncryptRecord", 16752233};
  t[S::kAutoCheck] = {L"SYSTEM", L"AUTOCHK", 1, &S::m_nAutoCheck};
  t[S::kTwoFrameDiffTime] = {L"CONVERT", L"TOWFRAMEDIFTIME", 300000};
  t[S::kShowSelectAudio] = {L"CONVERT", L"IsShowSelectAudio", 1};
  t[S::kShowMute] = {L"CONVERT", L"IsShowMute", 1};
  t[S::kForceMute] = {L"CONVERT", L"IsForceMute", 0};
  t[S::kKeepEncrypted] = {L"CONVERT", L"IsKeepEncrypted", 0};
  t[S::kAutoSplitByFps] = {L"CONVERT", L"IsAutoSplitByFps", 0};
  t[S::kEnableTimeZone] = {L"TIMEZONE", L"EnableTimeZone", 0};
  t[S::kTimeZoneValue] = {L"TIMEZONE", L"TimeZoneValue", 25};
  t[S::kSavePassword] = {L"PASSWORD", L"SAVE", 1};
  t[S::kShowPicker] = {L"Picker", L"ShowPicker", 1};
  t[S::kHidePicker] = {L"Picker", L"HidePicker", 0};
  t[S::kOperateLogColor] = {L"LOG", L"OperateLogColor", 0};
  t[S::kAlarmLogColor] = {L"LOG", L"AlarmLogColor", 255};
  t[S::kSystemLogColor] = {L"LOG", L"SystemLogColor", 2263842};
  return t;
}();

constexpr std::array<TextRow, CSetting::kTextKeyCount> kTextRows = [] {
  using S = CSetting;
  std::array<TextRow, CSetting::kTextKeyCount> t{};
  t[S::kOutputPath] = {L"CONFIG", L"OUTPUT_PATH", L"", &S::m_strOutputPath};
  t[S::kLastFolder] = {L"CONFIG", L"LAST_FOLDER", L"", &S::m_strLastFolder};
  t[S::kLastFile] = {L"CONFIG", L"LAST_FILE", L"", &S::m_strLastFile};
  t[S::kAdminDefaultPassword] = {L"CONFIG", L"AdminDefaultPassword", kDefaultAdminPassword};
  t[S::kMosaicOutputFolder] = {L"MOSAIC", L"VideoOutputFolder", L"", &S::m_strMosaicOutputFolder};
  t[S::kLogoPath] = {overlay::kSection.text, overlay::kLogoPath.text, L"", &S::m_strLogoPath};
  t[S::kTextContext] = {overlay::kSection.text, overlay::kText.text, L"", &S::m_strTextContext};
  t[S::kMapAddr] = {L"MAP", L"ADDR", L""};
  t[S::kLongitude] = {L"MAP", L"LONGITUDE", L"138.5169759"};
  t[S::kLatitude] = {L"MAP", L"LATITUDE", L"-34.9245035"};
  t[S::kMapIp] = {L"MAP", L"MAP_IP", L"127.0.0.1"};
  t[S::kMapKey] = {L"MAP", L"MAP_KEY", L""};
  t[S::kProxyAddr] = {L"MAP", L"ProxyAddr", L""};
  t[S::kProxyUserName] = {L"MAP", L"ProxyUserName", L""};
  t[S::kProxyPasswordKey] = {L"MAP", L"ProxyPasswordKey", nullptr};  // default: kDefaultProxyPasswordKey
  t[S::kProxyPassword] = {L"MAP", L"ProxyPassword", L""};            // in the secrets' file
  t[S::kRelateFileList] = {L"SYSTEM", L"RELATE_FILE_LIST", L""};
  t[S::kAutoSplitByFpsThreshold] = {L"CONVERT", L"AutoSplitByFpsThreshold", L"10.0"};
  t[S::kScrambleKey] = {L"PASSWORD", L"ScrambleKey", nullptr};  // default: kDefaultAuthzScrambleKey
  t[S::kLogLastFolder] = {L"LOG", L"LAST_FOLDER", L""};
  t[S::kAppTitle] = {L"APP", L"title", L"Player"};
  return t;
}();

template <typename Rows>
constexpr bool EveryRowNamed(const Rows& rows) {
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
  if (row.member) this->*row.member = value;
  WriteInt(row.section, row.key, value);
}

std::wstring CSetting::Read(TextKey id, const wchar_t* defaultText) {
  const TextRow& row = kTextRows[id];
  const wchar_t* fallback = defaultText ? defaultText : row.defaultText;
  if (IsSecretKey(id)) return ReadTextFrom(SecretIniFile(), row.section, row.key, fallback);
  return ReadText(row.section, row.key, fallback);
}

void CSetting::Set(TextKey id, const std::wstring& value) {
  const TextRow& row = kTextRows[id];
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

bool CSetting::WriteSecret(TextKey id, const std::wstring& value) {
  const std::wstring file = SecretIniFile();
  if (file.empty()) return false;
  // Private before the secret is in it: the replacement keeps the bits.
  const std::string narrow = lunoq::WideToUtf8(file);
  if (IsFile(file) && chmod(narrow.c_str(), kIniFileMode) != 0) {
    GetLogFile()->WriteLog(kLogError, "CSetting::WriteSecret: %s cannot be made private", narrow.c_str());
    return false;
  }
  const TextRow& row = kTextRows[id];
  if (!lunoq::profile::WriteString(row.section, row.key, value.c_str(), file, kIniFileMode)) return false;
  // One left in the shared copy by an earlier version goes.
  if (file != m_strIniFile && HasKey(m_strIniFile, row.section, row.key))
    lunoq::profile::WriteString(row.section, row.key, nullptr, m_strIniFile, kIniFileMode);
  return true;
}

bool CSetting::HasKey(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  if (!IsFile(file)) return false;
  const std::string wanted = lunoq::WideToUtf8(key);
  for (const std::string& name : lunoq::profile::KeyNames(lunoq::WideToUtf8(section), lunoq::WideToUtf8(file)))
    if (lunoq::EqualsNoCase(name, wanted)) return true;
  return false;
}

void CSetting::KeepSecretsPrivate() {
  const std::wstring secrets = SecretIniFile();
  if (secrets.empty()) return;
  if (secrets != m_strIniFile) {
    // The program folder's copy is read by every user: each secret an
    // earlier version or an administrator's edit left there moves to the
    // administrator's own copy (a value already there wins) and leaves.
    for (TextKey id : kSecretKeys) {
      const TextRow& row = kTextRows[id];
      if (!HasKey(m_strIniFile, row.section, row.key)) continue;
      if (HasKey(secrets, row.section, row.key))
        lunoq::profile::WriteString(row.section, row.key, nullptr, m_strIniFile, kIniFileMode);
      else WriteSecret(id, ReadText(row.section, row.key, L""));  // removes it from the shared copy
      if (!HasKey(m_strIniFile, row.section, row.key)) {
        GetLogFile()->WriteLog(kLogError, "CSetting: [%s] %s moved from %s to %s",
                               lunoq::WideToUtf8(row.section).c_str(), lunoq::WideToUtf8(row.key).c_str(),
                               lunoq::WideToUtf8(m_strIniFile).c_str(), lunoq::WideToUtf8(secrets).c_str());
      } else {
        GetLogFile()->WriteLog(kLogError, "CSetting: [%s] %s could not leave %s",
                               lunoq::WideToUtf8(row.section).c_str(), lunoq::WideToUtf8(row.key).c_str(),
                               lunoq::WideToUtf8(m_strIniFile).c_str());
      }
    }
  }
  // The file that holds the secrets is the user's alone.
  struct stat st {};
  const std::string narrow = lunoq::WideToUtf8(secrets);
  if (stat(narrow.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && chmod(narrow.c_str(), kIniFileMode) != 0)
    GetLogFile()->WriteLog(kLogError, "CSetting: %s cannot be made private", narrow.c_str());
}

void CSetting::LoadKeptKeys() {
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

void CSetting::Init(const std::wstring& commandLine) {
  m_szExePath = lunoq::Utf8ToWide(lunoq::ExecutablePath());
  std::wstring shipped = GetAppDir() + kIniName;
  m_strIniFile = GetConfigDir() + kIniName;
  if (IsIniCopyNeeded(shipped, m_strIniFile)) {
    if (MergeShippedIni(shipped, m_strIniFile)) {
      lunoq::profile::WriteString(kMagicSection, kMagicKey, GetFileMD5Text(shipped).c_str(), m_strIniFile,
                                  kIniFileMode);
    } else {
      GetLogFile()->WriteLog(kLogError, "CSetting::Init: refresh of %s from %s failed",
                             lunoq::WideToUtf8(m_strIniFile).c_str(), lunoq::WideToUtf8(shipped).c_str());
    }
  }
  KeepSecretsPrivate();
  m_fileAssociations = CFileAssociations(m_szExePath, this);
  Load(commandLine);
}

void CSetting::LoadLanguage() { CLanguage::GetInstance()->SetLanguageFile(lunoq::WideToUtf8(GetLanguageFile(L""))); }

void CSetting::Load(const std::wstring& commandLine) {
  LoadLanguage();
  LoadRelateFileList();
  ParseCommandLine(commandLine);
  LoadKeptKeys();

  // What the kept values need beyond the file.
  if (!m_strOutputPath.empty()) NormalizeFolderPath(m_strOutputPath);
  if (m_strOutputPath.empty() || !IsFolder(m_strOutputPath)) {
    m_strOutputPath = GetUserVideosDir() + L"Player_Output/";
    CreateFolder(m_strOutputPath);
  }
  if (m_strMosaicOutputFolder.empty()) {
    m_strMosaicOutputFolder = GetDefaultMosaicFolder(L"LunoqPlayer");
    CreateFolder(m_strMosaicOutputFolder);
  }
  if (GetProductVersion() == 3) m_nFilmMode = 0;
  ApplyDDrawParam();
  ApplyVideoParam();

  m_authPasswords.List().SetScrambleKey(GetAuthzScrambleKey());
  m_authPasswords.Load(GetUserDataDir() + lunoq::Utf8ToWide(kAuthFileName));

  m_nProcessorCount = static_cast<int>(std::thread::hardware_concurrency());
  if (m_nProcessorCount <= 0) m_nProcessorCount = 1;
}

void CSetting::SplitCommandLine(const std::wstring& text, std::vector<std::wstring>& out) {
  auto clean = [&out](std::wstring piece) {
    size_t b = piece.find_first_not_of(L"\" ");
    if (b == std::wstring::npos) return;
    size_t e = piece.find_last_not_of(L"\" ");
    out.push_back(piece.substr(b, e - b + 1));
  };
  size_t start = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'"' && text[i + 1] == L' ') {
      clean(text.substr(start, i + 1 - start));
      start = i + 2;
      ++i;
    }
  }
  if (start < text.size()) clean(text.substr(start));
}

void CSetting::ParseCommandLine(const std::wstring& text) {
  std::vector<std::wstring> args;
  SplitCommandLine(text, args);
  std::wstring taken;
  if (args.size() == 1) {
    if (!EqualsNoCaseW(args[0], m_szExePath)) taken = args[0];
  } else if (args.size() >= 2) {
    taken = args[1];
  }
  if (taken.empty()) return;
  if (IsFolder(taken)) {
    m_strCmdLineFolder = taken;
  } else {
    m_strCmdLineFile = taken;
  }
}

bool CSetting::CheckAssociations(const std::function<void()>& askUser) {
  if (!m_strCmdLineFolder.empty()) return false;
  if (!m_strCmdLineFile.empty() || m_nAutoCheck == 0) return false;
  for (const RecordingFileType* type : lunoq::RecordingFormatsWith(lunoq::kFormatAssociable)) {
    if (!IsFileTypeAssociated(lunoq::Utf8ToWide(type->extension))) {
      if (askUser) askUser();
      return true;
    }
  }
  return false;
}

int CSetting::ApplyDDrawParam() { return g_ddrawParam ? g_ddrawParam(m_nRgb16) : 0; }
int CSetting::ApplyVideoParam() { return g_videoParam ? g_videoParam(m_nWatermark) : 0; }

// ---- language -------------------------------------------------------------

int CSetting::GetProductVersion() { return Read(kProductVersion); }
int CSetting::GetLanguage() { return Read(kLanguage); }

std::wstring CSetting::GetLanguageFile(const std::wstring& languageFile) {
  int language = GetLanguage();
  bool fromFile = !languageFile.empty() && IsFile(languageFile);
  if (fromFile) {
    wchar_t buffer[kValueChars] = {};
    size_t n = lunoq::profile::GetString(L"LANGUAGE", L"LANG", L"english", buffer, kValueChars, languageFile);
    language = EqualsNoCaseW(std::wstring(buffer, n), L"chinese") ? 1 : 2;
  }
  std::wstring path = GetLanguageFilePath(language);
  if (fromFile) SetLanguage(language);
  return path;
}

void CSetting::FillLanguageCombo(std::vector<std::wstring>& entries, int& selected) {
  entries.clear();
  selected = -1;
  int language = GetLanguage();
  if (language == 0) {
    language = 2;
    Set(kLanguage, 2);
  }
  int count = Read(kLanguageCount);
  for (int n = 1; n <= count; ++n) {
    std::wstring key = FormatStdWString(L"NAME%d%d", language, n);
    entries.push_back(ReadText(L"LANGUAGE", key.c_str(), L"english"));
    if (n == language) selected = n - 1;
  }
}

int CSetting::SetLanguage(int language) {
  if (language == GetLanguage()) return 0;
  Set(kLanguage, language);
  // The GPS correction follows every language change; the field tells what the file holds.
  Set(kFixGps, language == 3 ? 0 : 1);
  m_nFixGps = Read(kFixGps);
  return 1;
}

std::wstring CSetting::GetLanguageFilePath(int language) {
  std::wstring key = FormatStdWString(L"FILE%d", language);
  return GetAppDir() + L"Language/" + ReadText(L"LANGUAGE", key.c_str(), L"english");
}

std::wstring CSetting::GetLanguageFileName() {
  std::wstring key = FormatStdWString(L"FILE%d", GetLanguage());
  return ReadText(L"LANGUAGE", key.c_str(), L"english");
}

bool CSetting::IsEnglish() { return GetLanguageFileName() == L"english"; }

// ---- map ------------------------------------------------------------------

void CSetting::GetMapParam(int& kind, std::wstring& page, std::wstring& longitude, std::wstring& latitude) {
  kind = m_nMapType;
  page = Read(kMapAddr);
  if (page.empty() || !IsFile(page)) {
    page = GetAppDir();
    if (kind == 0) page += L"Map/google/gmap.html";
  }
  longitude = Read(kLongitude);
  latitude = Read(kLatitude);
}

void CSetting::SetMapPosition(const std::wstring& longitude, const std::wstring& latitude) {
  if (IsValidLongitudeText(longitude)) Set(kLongitude, longitude);
  if (IsValidLatitudeText(latitude)) Set(kLatitude, latitude);
}

void CSetting::SetMapType(int kind, int track, int fix) {
  Set(kMapType, kind);
  Set(kFixGps, fix);
  Set(kTrackGps, track);
}

int CSetting::GetMapLoadPos() { return Read(kMapLoadPos); }
void CSetting::SetMapLoadPos(int v) { Set(kMapLoadPos, v); }
std::wstring CSetting::GetMapIP() { return Read(kMapIp); }
void CSetting::SetMapIP(const std::wstring& v) { Set(kMapIp, v); }
int CSetting::GetMapPort() { return Read(kMapPort); }
void CSetting::SetMapPort(int v) { Set(kMapPort, v); }
std::wstring CSetting::GetMapKey() { return Read(kMapKey); }
void CSetting::SetMapKey(const std::wstring& v) { Set(kMapKey, v); }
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
std::wstring CSetting::GetProxyAddr() { return Read(kProxyAddr); }
void CSetting::SetProxyAddr(const std::wstring& v) { Set(kProxyAddr, v); }
std::wstring CSetting::GetProxyUserName() { return Read(kProxyUserName); }
void CSetting::SetProxyUserName(const std::wstring& v) { Set(kProxyUserName, v); }
std::string CSetting::GetProxyPasswordKey() {
  return lunoq::WideToUtf8(Read(kProxyPasswordKey, lunoq::Utf8ToWide(kDefaultProxyPasswordKey).c_str()));
}
std::wstring CSetting::SecretIniFile() {
  if (m_strIniFile.empty()) return {};
  // The program folder's copy is the shipped file every user reads: a
  // secret goes to the user's own copy instead.
  return IsConfigInAppDir() ? GetUserDataDir() + kIniName : m_strIniFile;
}

std::wstring CSetting::GetProxyPasswordValue() { return Read(kProxyPassword); }

bool CSetting::SetProxyPasswordValue(const std::wstring& value) { return WriteSecret(kProxyPassword, value); }
bool CSetting::SetProxyPassword(const std::wstring& password) { return ::SetProxyPassword(*this, password); }
std::wstring CSetting::GetProxyPassword() { return ::GetProxyPassword(*this); }

bool CSetting::IsShowMapAddParam() { return Read(kShowMapAddParam) != 0; }
int CSetting::GetAudioPlayMode() { return Read(kAudioPlayMode); }
void CSetting::SetAudioPlayMode(int v) { Set(kAudioPlayMode, v); }
int CSetting::GetAudioMaxDelayTime() { return Read(kAudioMaxDelay); }

// ---- video ----------------------------------------------------------------

void CSetting::SetRGB16(int v) {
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
  if (GetProductVersion() == 3) return;
  Set(kFilmMode, v);
}

void CSetting::SetWndNum(int v) { Set(kWndNum, v); }

void CSetting::SetJumpTimeControl(int v) { Set(kJumpTimeControl, v); }

void CSetting::SetFullStreamControl(int v) { Set(kFullStreamControl, v); }

int CSetting::GetVideoConvert() { return Read(kVideoConvert); }
void CSetting::SetVideoConvert(int v) { Set(kVideoConvert, v); }

void CSetting::GetVideoParam(int params[16], int& saturation, int& hue, int& brightness, int& contrast) {
  for (int i = 0; i < 16; ++i) {
    std::wstring key = FormatStdWString(L"%s%d", L"VIDEOPARAM", i);
    params[i] = ReadInt(L"VIDEO", key.c_str(), 0);
  }
  saturation = Read(kSaturation);
  hue = Read(kHue);
  brightness = Read(kBrightness);
  contrast = Read(kContrast);
}

void CSetting::SetVideoParam(const int params[16], int saturation, int hue, int brightness, int contrast) {
  for (int i = 0; i < 16; ++i) {
    std::wstring key = FormatStdWString(L"%s%d", L"VIDEOPARAM", i);
    WriteInt(L"VIDEO", key.c_str(), params[i]);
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

void CSetting::SetOutputPath(const std::wstring& v) { Set(kOutputPath, v); }

void CSetting::SetLastFolder(const std::wstring& v) { Set(kLastFolder, v); }

void CSetting::SetLastFile(const std::wstring& v) {
  CAutoLock guard(&m_lock);
  Set(kLastFile, v);
}

std::wstring CSetting::GetLastFile() {
  CAutoLock guard(&m_lock);
  return m_strLastFile;
}

int CSetting::GetMoniParam() { return Read(kMoniParam); }

int CSetting::SetMoniParam(int v) {
  if (GetMoniParam() == v) return 0;
  Set(kMoniParam, v);
  return 1;
}

bool CSetting::IsShowDiskInsert() { return Read(kShowDiskInsert) != 0; }
bool CSetting::IsRunOnlyOnePlayer() { return Read(kRunOnlyOnePlayer) != 0; }
int CSetting::GetPickerPageCountPerLoad() { return Read(kPickerPageCount); }
std::wstring CSetting::GetAdminDefaultPassword() { return Read(kAdminDefaultPassword); }

// ---- colours --------------------------------------------------------------

uint32_t CSetting::RecordColor(int index, IntKey id) {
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

std::wstring CSetting::GetRelateFileList() { return Read(kRelateFileList); }

void CSetting::DeleteRelateFileList() {
  const TextRow& row = kTextRows[kRelateFileList];
  if (!m_strIniFile.empty()) lunoq::profile::WriteString(row.section, row.key, nullptr, m_strIniFile, kIniFileMode);
}

int CSetting::GetTwoFrameDiffTime() { return Read(kTwoFrameDiffTime); }
bool CSetting::IsShowSelectAudio() { return Read(kShowSelectAudio) != 0; }
bool CSetting::IsShowMute() { return Read(kShowMute) != 0; }
bool CSetting::IsForceMute() { return Read(kForceMute) != 0; }
bool CSetting::IsKeepEncrypted() { return Read(kKeepEncrypted) != 0; }
void CSetting::SetKeepEncrypted(int v) { Set(kKeepEncrypted, v); }
bool CSetting::IsAutoSplitByFps() { return Read(kAutoSplitByFps) != 0; }
double CSetting::GetAutoSplitByFpsThreshold() { return std::wcstod(Read(kAutoSplitByFpsThreshold).c_str(), nullptr); }

void CSetting::SetEnableLogoFliter(int v) { Set(kEnableLogoFliter, v); }
void CSetting::SetLogoPath(const std::wstring& v) { Set(kLogoPath, v); }
void CSetting::SetLogoXPos(int v) {
  if (v < 0) return;
  Set(kLogoXPos, v);
}
void CSetting::SetLogoYPos(int v) {
  if (v < 0) return;
  Set(kLogoYPos, v);
}
void CSetting::SetEnableTextFliter(int v) { Set(kEnableTextFliter, v); }
void CSetting::SetTextContext(const std::wstring& v) { Set(kTextContext, v); }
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
  if (v < 0 || v > 25) return;
  Set(kTimeZoneValue, v);
}

int CSetting::GetCheckState(int n) { return ReadInt(L"CHEAKSTAT", FormatStdWString(L"N%d", n).c_str(), 1); }
void CSetting::SetCheckState(int n, int state) { WriteInt(L"CHEAKSTAT", FormatStdWString(L"N%d", n).c_str(), state); }

int CSetting::GetSavePassword() { return Read(kSavePassword); }
void CSetting::SetSavePassword(int v) { Set(kSavePassword, v); }
std::string CSetting::GetAuthzScrambleKey() {
  return lunoq::WideToUtf8(Read(kScrambleKey, lunoq::Utf8ToWide(kDefaultAuthzScrambleKey).c_str()));
}

// ---- remembered passwords --------------------------------------------------

const ST_AuthPasswordEntry* CSetting::GetAuthPasswords() const { return m_authPasswords.GetAuthPasswords(); }
int CSetting::GetAuthPasswordCount() const { return m_authPasswords.GetAuthPasswordCount(); }
std::vector<ST_AuthPasswordEntry> CSetting::CopyAuthPasswords() const { return m_authPasswords.CopyAuthPasswords(); }
bool CSetting::AddAuthPassword(ST_AuthPasswordEntry& entry) { return m_authPasswords.AddAuthPassword(entry); }
bool CSetting::AddAuthPasswordText(const std::wstring& password) {
  return m_authPasswords.AddAuthPasswordText(password);
}
bool CSetting::RemoveAuthPassword(const std::wstring& password) { return m_authPasswords.RemoveAuthPassword(password); }
bool CSetting::ClearAuthPasswords() { return m_authPasswords.ClearAuthPasswords(); }
int CSetting::GetShowPicker() { return Read(kShowPicker); }
void CSetting::SetShowPicker(int v) { Set(kShowPicker, v); }
int CSetting::GetHidePicker() { return Read(kHidePicker); }

namespace {
// [LOG] colour keys of the operation, alarm and system logs (kinds 1 to 3).
constexpr CSetting::IntKey kLogColorKeys[] = {CSetting::kOperateLogColor, CSetting::kAlarmLogColor,
                                              CSetting::kSystemLogColor};
}  // namespace

int CSetting::GetLogColor(int kind) { return kind >= 1 && kind <= 3 ? Read(kLogColorKeys[kind - 1]) : 0; }

void CSetting::SetLogColor(int kind, int colour) {
  if (kind >= 1 && kind <= 3) Set(kLogColorKeys[kind - 1], colour);
}

std::wstring CSetting::GetLogLastFolder() { return Read(kLogLastFolder); }
void CSetting::SetLogLastFolder(const std::wstring& v) { Set(kLogLastFolder, v); }
std::wstring CSetting::GetAppTitle() { return Read(kAppTitle); }

void CSetting::SetMosaicEnable(int v) { Set(kMosaicEnable, v); }
void CSetting::SetMosaicOutputFolder(const std::wstring& v) { Set(kMosaicOutputFolder, v); }
void CSetting::SetMosaicOutputQuality(int v) { Set(kMosaicOutputQuality, v); }

// ---- associations ---------------------------------------------------------

bool CSetting::SetFileAssociation(const std::wstring& ext, const std::wstring& progId, const std::wstring& olderProgId,
                                  int flag) {
  return m_fileAssociations.SetFileAssociation(ext, progId, olderProgId, flag);
}

bool CSetting::RegisterFileType(const std::wstring& ext, int flag) {
  return m_fileAssociations.RegisterFileType(ext, flag);
}

bool CSetting::IsFileTypeAssociated(const std::wstring& ext) { return m_fileAssociations.IsFileTypeAssociated(ext); }

void CSetting::LoadRelateFileList() { m_fileAssociations.LoadRelateFileList(); }
