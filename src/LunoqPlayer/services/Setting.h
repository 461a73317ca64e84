// The main program's store of user settings, "Player.ini". It decides which
// folder holds the file (the program folder for root when that copy is
// writable, else "Player/" in the XDG config folder), brings the user's copy
// up to date with the shipped copy, reads the start-up values into public
// fields and offers one getter and one setter per key. Every read and write
// goes to the file at once; field-backed getters answer from their field.
// A new settings file is created with mode 0600. The secrets among the keys
// (the map key, the proxy password and its key, the administrator's default
// password, the scramble key of "authz.dat") live only in the user's own
// private copy: when the settings are the program folder's copy, which every
// user reads, they go to the administrator's copy in the XDG config folder.
//
// Paths and texts are UTF-8; the overrides of IAccountSettings keep that
// interface's wide texts.
//
// It is the settings of the account services (IAccountSettings), owns the
// remembered recording passwords ("authz.dat" in the user data folder) and
// the file associations, and forwards its calls of both to them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "LunoqPlayer/accounts/AccountSettings.h"
#include "LunoqPlayer/accounts/FileAssociation.h"
#include "LunoqPlayer/accounts/RememberedPasswords.h"
#include "LunoqPlayer/services/UtilityEx.h"  // IsValidLongitudeText, IsValidLatitudeText
#include "helper/Lock.h"

class CSetting : public IAccountSettings {
 public:
  static constexpr const char* kIniName = "Player.ini";

  static CSetting* GetInstance();
  static void ReleaseInstance();

  // Mode of a settings file this store creates.
  static constexpr unsigned kIniFileMode = 0600;

  CSetting();
  ~CSetting() override;
  CSetting(const CSetting&) = delete;
  CSetting& operator=(const CSetting&) = delete;

  // Start-up: executable path, choice and refresh of the settings file, Load.
  void Init(const std::string& commandLine);
  // Start-up check of the file associations. When the command line named no
  // folder and no file and AUTOCHK is on, the first recording extension not
  // associated with this program makes it call askUser (the association
  // question) and return true.
  bool CheckAssociations(const std::function<void()>& askUser = {});

  // Who counts as the administrator (root by default); tests replace it.
  using AdminProbe = bool (*)();
  static void SetAdministratorProbe(AdminProbe probe);
  // The engine switches RGB16 and WATERMARK are handed to (none until the
  // engine registers them).
  using EngineSwitch = int (*)(int);
  static void SetEngineSwitches(EngineSwitch ddrawParam, EngineSwitch videoParam);

  // Folders, each ending in "/", created and computed once.
  const std::string& GetAppDir();
  const std::string& GetUserDataDir();
  const std::string& GetConfigDir();
  const std::string& GetTempDir();
  bool IsConfigInAppDir();
  static bool CheckIniFileWritable(const std::string& path);
  // 32 upper-case hexadecimal digits of the file's MD5; empty when unreadable.
  static std::string GetFileMD5Text(const std::string& path);
  static bool IsIniCopyNeeded(const std::string& shipped, const std::string& user);
  // Brings the user's file up to the shipped one: a missing user file becomes
  // a copy; an existing one keeps every value and gains only the keys it lacks.
  static bool MergeShippedIni(const std::string& shipped, const std::string& user);

  static void SplitCommandLine(const std::string& text, std::vector<std::string>& out);
  void ParseCommandLine(const std::string& text);

  int ApplyDDrawParam();
  int ApplyVideoParam();
  int GetProcessorCount() const { return m_nProcessorCount; }

  // [PRODUCT]
  int GetProductVersion();
  // [LANGUAGE]
  int GetLanguage();
  std::string GetLanguageFile(const std::string& languageFile);
  // The entries of the language list and the one to select (-1 for none).
  void FillLanguageCombo(std::vector<std::string>& entries, int& selected);
  int SetLanguage(int language);
  std::string GetLanguageFilePath(int language);
  std::string GetLanguageFileName();
  bool IsEnglish();
  // [MAP]
  void GetMapParam(int& kind, std::string& page, std::string& longitude, std::string& latitude);
  void SetMapPosition(const std::string& longitude, const std::string& latitude);
  void SetMapType(int kind, int track, int fix);
  int GetMapLoadPos();
  void SetMapLoadPos(int v);
  std::string GetMapIP();
  void SetMapIP(const std::string& v);
  int GetMapPort();
  void SetMapPort(int v);
  std::string GetMapKey();
  void SetMapKey(const std::string& v);
  int GetVehicleIconIndex();
  int GetLoadMapTimeoutSeconds();
  bool IsUseHttps();
  int GetBrowserType();
  bool IsShowProxySettings();
  int GetProxyEnable();
  void SetProxyEnable(int v);
  int GetProxyType();
  void SetProxyType(int v);
  int GetProxyPort();
  void SetProxyPort(int v);
  std::string GetProxyAddr();
  void SetProxyAddr(const std::string& v);
  std::string GetProxyUserName();
  void SetProxyUserName(const std::string& v);
  // The key text in UTF-8, default kDefaultProxyPasswordKey.
  std::string GetProxyPasswordKey() override;
  // [MAP] ProxyPassword as stored (32 hexadecimal digits or empty).
  std::string GetProxyPasswordValue() override;
  bool SetProxyPasswordValue(const std::string& value) override;
  // The proxy password encrypted into [MAP] ProxyPassword; false, with
  // nothing written, for a password of more than 16 bytes or an unusable key.
  bool SetProxyPassword(const std::string& password);
  std::string GetProxyPassword();
  // [UI]
  bool IsShowMapAddParam();
  // [AUDIO]
  int GetAudioPlayMode();
  void SetAudioPlayMode(int v);
  int GetAudioMaxDelayTime();
  // [VIDEO]
  void SetRGB16(int v);
  void SetWatermark(int v);
  void SetIOAlarm(int v);
  void SetOSDPos(int left, int top, int pos);
  void SetACC(int v);
  void SetACCOSDPos(int left, int top, int pos);
  void SetDriver(int v);
  void SetDriverOSDPos(int left, int top, int pos);
  int GetShowGPS();
  void SetShowGPS(int v);
  void SetGPSOSDPos(int left, int top, int pos);
  bool IsShowOverlaySettings();
  int GetFilmMode() const { return m_nFilmMode; }
  void SetFilmMode(int v);
  int GetWndNum() const { return m_nWndNum; }
  void SetWndNum(int v);
  int GetPlayIFrameSeconds() const { return m_nPlayIFrameSeconds; }
  int GetJumpTimeControl() const { return m_nJumpTimeControl; }
  void SetJumpTimeControl(int v);
  int GetFullStreamControl() const { return m_nFullStreamControl; }
  void SetFullStreamControl(int v);
  int GetVideoConvert();
  void SetVideoConvert(int v);
  void GetVideoParam(int params[16], int& saturation, int& hue, int& brightness, int& contrast);
  void SetVideoParam(const int params[16], int saturation, int hue, int brightness, int contrast);
  int GetMaxIFrame();
  void SetMaxIFrame(int v);
  int GetShowMap();
  void SetShowMap(int v);
  int GetShowCurve();
  void SetShowCurve(int v);
  int GetVideoGroupPlayMode();
  void SetVideoGroupPlayMode(int v);
  bool IsUseSDL();
  void SetUseSDL(int v);
  bool IsSearchSameGroupVideos();
  void SetSearchSameGroupVideos(int v);
  bool IsPlaySameGroupVideos();
  void SetPlaySameGroupVideos(int v);
  bool IsAutoPlayNextGroup();
  void SetAutoPlayNextGroup(int v);
  bool IsAutoPlayNextDatFile();
  void SetAutoPlayNextDatFile(int v);
  bool IsSortByChannel();
  int GetPlayFileByTimeDeviationSeconds();
  int GetIFrameForwardType();
  void SetIFrameForwardType(int v);
  int GetPlayRateMode();
  int GetMaxPlayRate();
  int GetMinPlayRate();
  bool IsArrangePlayWndByChannel();
  bool IsReadGroupEachRecordDuration();
  void SetReadGroupEachRecordDuration(int v);
  // [CONFIG]
  void SetOutputPath(const std::string& v);
  void SetLastFolder(const std::string& v);
  void SetLastFile(const std::string& v);
  std::string GetLastFile();
  int GetMoniParam();
  int SetMoniParam(int v);
  bool IsShowDiskInsert();
  bool IsRunOnlyOnePlayer();
  int GetPickerPageCountPerLoad();
  std::string GetAdminDefaultPassword() override;
  // [COLOR], read once and kept
  uint32_t GetNormalRecordColor();
  uint32_t GetAlarmRecordColor();
  uint32_t GetEncryptRecordColor();
  // [SYSTEM]
  int GetAutoCheck();
  void SetAutoCheck(int v);
  std::string GetRelateFileList() override;
  void DeleteRelateFileList() override;
  // [CONVERT]
  int GetTwoFrameDiffTime();
  bool IsShowSelectAudio();
  bool IsShowMute();
  bool IsForceMute();
  bool IsKeepEncrypted();
  void SetKeepEncrypted(int v);
  bool IsAutoSplitByFps();
  double GetAutoSplitByFpsThreshold();
  // [FLITER], field-backed
  int GetEnableLogoFliter() const { return m_nEnableLogoFliter; }
  void SetEnableLogoFliter(int v);
  std::string GetLogoPath() const { return m_strLogoPath; }
  void SetLogoPath(const std::string& v);
  int GetLogoXPos() const { return m_nLogoXPos; }
  void SetLogoXPos(int v);
  int GetLogoYPos() const { return m_nLogoYPos; }
  void SetLogoYPos(int v);
  int GetEnableTextFliter() const { return m_nEnableTextFliter; }
  void SetEnableTextFliter(int v);
  std::string GetTextContext() const { return m_strTextContext; }
  void SetTextContext(const std::string& v);
  int GetTextXPos() const { return m_nTextXPos; }
  void SetTextXPos(int v);
  int GetTextYPos() const { return m_nTextYPos; }
  void SetTextYPos(int v);
  // [TIMEZONE]
  int GetEnableTimeZone();
  void SetEnableTimeZone(int v);
  int GetTimeZoneValue();
  void SetTimeZoneValue(int v);
  // [CHEAKSTAT]
  int GetCheckState(int n);
  void SetCheckState(int n, int state);
  // [PASSWORD]
  int GetSavePassword() override;
  void SetSavePassword(int v);
  // The 40-character scramble key of "authz.dat", default kDefaultAuthzScrambleKey.
  std::string GetAuthzScrambleKey() override;

  // The remembered recording passwords. Additions and removals reach
  // "authz.dat" only while [PASSWORD] SAVE is non-zero; clearing always
  // deletes the file. Each change returns false when the file could not be
  // written.
  const ST_AuthPasswordEntry* GetAuthPasswords() const;
  int GetAuthPasswordCount() const;
  // A copy taken under the list's lock, for threads other than the UI thread.
  std::vector<ST_AuthPasswordEntry> CopyAuthPasswords() const;
  bool AddAuthPassword(ST_AuthPasswordEntry& entry);
  bool AddAuthPasswordText(const std::string& password);
  bool RemoveAuthPassword(const std::string& password);
  bool ClearAuthPasswords();
  // [Picker]
  int GetShowPicker();
  void SetShowPicker(int v);
  int GetHidePicker();
  // [LOG]
  int GetLogColor(int kind);
  void SetLogColor(int kind, int colour);
  std::string GetLogLastFolder();
  void SetLogLastFolder(const std::string& v);
  // [APP]
  std::string GetAppTitle();
  // [MOSAIC], field-backed
  int GetMosaicEnable() const { return m_nMosaicEnable; }
  void SetMosaicEnable(int v);
  std::string GetMosaicOutputFolder() const { return m_strMosaicOutputFolder; }
  void SetMosaicOutputFolder(const std::string& v);
  int GetMosaicOutputQuality() const { return m_nMosaicOutputQuality; }
  void SetMosaicOutputQuality(int v);

  // File associations of the recording extensions (CFileAssociations for
  // this program): only the recording extensions are ever written, and an
  // association is removed only when it is ours.
  bool SetFileAssociation(const std::string& ext, const std::string& progId, const std::string& olderProgId, int flag);
  bool RegisterFileType(const std::string& ext, int flag);
  bool IsFileTypeAssociated(const std::string& ext);
  // Associates the extensions of [SYSTEM] RELATE_FILE_LIST once and deletes
  // the key; pieces that are not recording extensions are skipped.
  void LoadRelateFileList();

  // The file's fixed keys, listed with their sections, defaults and members
  // in one table in Setting.cpp.
  enum IntKey : int;
  enum TextKey : int;

  // Raw key access with the store's rules (default when no file is set).
  int ReadInt(const char* section, const char* key, int defaultValue);
  std::string ReadText(const char* section, const char* key, const char* defaultText);
  static std::string ReadTextFrom(const std::string& file, const char* section, const char* key,
                                  const char* defaultText);
  void WriteInt(const char* section, const char* key, int value);
  void WriteText(const char* section, const char* key, const std::string& value);

  std::string m_strIniFile;
  int m_nMapType = 0;
  int m_nFixGps = 0;
  int m_nTrackGps = 0;
  int m_nRgb16 = 0;
  int m_nWatermark = 0;
  std::string m_strOutputPath;
  int m_nIoAlarm = 0;
  int m_nOsdPos = 0, m_nOsdTop = 70, m_nOsdLeft = 30;
  int m_nAcc = 0;
  int m_nAccOsdPos = 1, m_nAccOsdTop = 70, m_nAccOsdLeft = 30;
  int m_nDriver = 0;
  int m_nDriverOsdPos = 1, m_nDriverOsdTop = 110, m_nDriverOsdLeft = 30;
  int m_nGpsOsdPos = 1, m_nGpsOsdTop = 150, m_nGpsOsdLeft = 30;
  std::string m_strLastFolder;
  std::string m_strCmdLineFolder;
  std::string m_strCmdLineFile;
  std::string m_strLastFile;
  std::string m_strMosaicOutputFolder;
  int m_nMosaicEnable = 0;
  int m_nMosaicOutputQuality = 0;
  int m_nAutoCheck = 0;
  std::string m_szExePath;
  int m_nFilmMode = 0;
  int m_nWndNum = 2;
  int m_bRestart = 0;
  int m_nPlayIFrameSeconds = 10;
  int m_nCheckPasswordFlag = 1;
  CRememberedPasswords m_authPasswords{this};
  int m_nHk1980 = 0;
  int m_nEnableLogoFliter = 0;
  std::string m_strLogoPath;
  int m_nLogoXPos = 0, m_nLogoYPos = 0;
  int m_nEnableTextFliter = 0;
  std::string m_strTextContext;
  int m_nTextXPos = 0, m_nTextYPos = 0;
  int m_nDiskDatUI = 0;
  int m_nJumpTimeControl = 1;
  int m_nFullStreamControl = 1;
  int m_nProcessorCount = 0;
  CMutexLock m_lock;

 private:
  void Load(const std::string& commandLine);
  void LoadLanguage();
  // Reads every key kept in a member into it.
  void LoadKeptKeys();
  // A key from the file (its table default, or defaultText when given), and
  // a key written to the file and to its member when it has one.
  int Read(IntKey id);
  void Set(IntKey id, int value);
  std::string Read(TextKey id, const char* defaultText = nullptr);
  void Set(TextKey id, const std::string& value);
  uint32_t RecordColor(int index, IntKey id);
  // Computes, normalises and creates a folder once; a private one is created 0700.
  const std::string& CachedFolder(std::string& cache, const std::function<std::string()>& make, bool private_ = false);
  // The settings file that holds secrets: never the program folder's shared copy.
  std::string SecretIniFile();
  static bool IsSecretKey(TextKey id);
  // A secret into SecretIniFile (made private first); false when not written.
  bool WriteSecret(TextKey id, const std::string& value);
  static bool HasKey(const std::string& file, const char* section, const char* key);
  // Start-up: secrets left in the shared copy move to the user's own, and
  // the file that holds them is made private.
  void KeepSecretsPrivate();

  CFileAssociations m_fileAssociations{"", this};
  std::string m_appDir, m_userDataDir, m_configDir, m_tempDir;
  bool m_bColorsRead[3] = {false, false, false};
  uint32_t m_colors[3] = {0, 0, 0};
};

// Every "\" becomes "/"; a "/" is appended unless the path ends with one.
void NormalizeFolderPath(std::string& path);
// The user's videos folder (XDG_VIDEOS_DIR, else ~/Videos), ending in "/".
std::string GetUserVideosDir();
// The default folder of mosaic videos: the videos folder, the name, "/Mosaic/".
std::string GetDefaultMosaicFolder(const std::string& name);
