/*
 * Exercises CSetting against real ini files: a test writes a Player.ini into the fixture's folder
 * tree, runs Init, and compares getters, public fields and the text on disk. Setter results are
 * mostly checked twice, through the object and again through lunoq::profile, so that a value kept
 * in memory alone does not pass. Further tests cover the choice of the configuration folder, the
 * merge of a changed shipped file, the splitting of the command line and the desktop associations
 * made through CFileAssociations. The administrator probe and the engine switches are static in
 * CSetting, so the fixture sets or clears them around each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "LunoqPlayer/accounts/FileAssociation.h"
#include "LunoqPlayer/services/Language.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "platform/ProfileFile.h"

namespace {

using lunoq::test::ProgramFolders;
using lunoq::test::ReadFileBytes;

// Needed for the wide overloads of lunoq::profile, which one test compares with the narrow ones.
std::wstring W(const std::string& s) { return lunoq::Utf8ToWide(s); }

// Fixed answers for the administrator probe, so that the folder CSetting picks does not depend on
// the account that runs the tests.
bool NotAdmin() { return false; }
bool Admin() { return true; }

class SettingTest : public ::testing::Test {
 protected:
  // The non-administrator answer is the starting point because it leads CSetting to the file
  // UserIni() names. Tests of the program folder install &Admin themselves before they create
  // their object.
  void SetUp() override { CSetting::SetAdministratorProbe(&NotAdmin); }
  void TearDown() override {
    CSetting::SetAdministratorProbe(nullptr);
    // EngineSwitchesReceiveTheirFields installs callbacks; left in place, they would still be
    // called by the Init of a later test.
    CSetting::SetEngineSwitches(nullptr, nullptr);
  }
  // The tests seed this same file as "home/.config/Player/Player.ini" below folders.root. Both
  // spellings must lead to one file, or a seeded value would not be the one that is read and
  // checked here.
  std::string UserIni() { return folders.config + "Player/Player.ini"; }
  std::string ShippedIni() { return folders.program + "Player.ini"; }

  ProgramFolders folders;
};

// The file exists but holds no key, so the values compared here are CSetting's own defaults. The
// table calls the getters while it is being built, and the name serves the failure message. The
// processor count depends on the machine, so its row compares the truth of "at least 1" with 1.
TEST_F(SettingTest, DefaultsOfAnEmptyFile) {
  folders.root.Write("home/.config/Player/Player.ini", "");
  CSetting s;
  s.Init("");
  struct Case {
    const char* name;
    int value, expected;
  } cases[] = {
      {"LANG", s.GetLanguage(), 2},
      {"VERSION", s.GetProductVersion(), 1},
      {"MAP_PORT", s.GetMapPort(), 80},
      {"ProxyPort", s.GetProxyPort(), 8080},
      {"BrowserType", s.GetBrowserType(), 2},
      {"VehicleIconIndex", s.GetVehicleIconIndex(), 1},
      {"LoadMapTimeoutSeconds", s.GetLoadMapTimeoutSeconds(), 5},
      {"MaxPlayRate", s.GetMaxPlayRate(), 6},
      {"MinPlayRate", s.GetMinPlayRate(), -3},
      {"MAXIFRAME", s.GetMaxIFrame(), 250},
      {"PlayFileByTimeDeviationSeconds", s.GetPlayFileByTimeDeviationSeconds(), 300},
      {"TimeZoneValue", s.GetTimeZoneValue(), 25},
      {"EnableTimeZone", s.GetEnableTimeZone(), 0},
      {"TOWFRAMEDIFTIME", s.GetTwoFrameDiffTime(), 300000},
      {"AudioPlayMode", s.GetAudioPlayMode(), 1},
      {"VideoGroupPlayMode", s.GetVideoGroupPlayMode(), 1},
      {"ShowGPS", s.GetShowGPS(), 1},
      {"ShowMap", s.GetShowMap(), 1},
      {"SAVE", s.GetSavePassword(), 1},
      {"ShowPicker", s.GetShowPicker(), 1},
      {"HidePicker", s.GetHidePicker(), 0},
      {"N5", s.GetCheckState(5), 1},
      {"OperateLogColor", s.GetLogColor(1), 0},
      {"AlarmLogColor", s.GetLogColor(2), 255},
      {"SystemLogColor", s.GetLogColor(3), 2263842},
      {"NormalRecord", static_cast<int>(s.GetNormalRecordColor()), 5026082},
      {"AlarmRecord", static_cast<int>(s.GetAlarmRecordColor()), 255},
      {"EncryptRecord", static_cast<int>(s.GetEncryptRecordColor()), 16752233},
      {"IsUseSDL", s.IsUseSDL(), 0},
      {"IsSearchSameGroupVideos", s.IsSearchSameGroupVideos(), 1},
      {"IsArrangePlayWndByChannel", s.IsArrangePlayWndByChannel(), 1},
      {"IsShowDiskInsert", s.IsShowDiskInsert(), 1},
      {"PickerPageCountPerLoad", s.GetPickerPageCountPerLoad(), 1},
      // fields filled by Load
      {"IOALARM", s.m_nIoAlarm, 1},
      {"OSDLEFT", s.m_nOsdLeft, 60},
      {"OSDTOP", s.m_nOsdTop, 70},
      {"OSDPOS", s.m_nOsdPos, 0},
      {"GPSOSDLEFT", s.m_nGpsOsdLeft, 70},
      {"GPSOSDTOP", s.m_nGpsOsdTop, 90},
      {"GPSOSDPOS", s.m_nGpsOsdPos, 1},
      {"FILMMODE", s.m_nFilmMode, 1},
      {"WNDNUM", s.m_nWndNum, 2},
      {"AUTOCHK", s.m_nAutoCheck, 1},
      {"PlayIFrameSeconds", s.GetPlayIFrameSeconds(), 10},
      {"JUMPTIME_CONTROL", s.GetJumpTimeControl(), 1},
      {"VideoOutputQuality", s.GetMosaicOutputQuality(), 3},
      {"processors", s.GetProcessorCount() >= 1, 1},
  };
  // EXPECT and not ASSERT, so that one run reports each wrong default instead of stopping at the
  // first.
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  EXPECT_EQ(s.GetMapIP(), "127.0.0.1");
  EXPECT_EQ(s.GetAppTitle(), "Player");
  EXPECT_EQ(s.GetAdminDefaultPassword(), "731950");
  EXPECT_EQ(s.GetProxyPasswordKey(), "TERBULKAMOX!&*-+");
  EXPECT_EQ(s.GetAuthzScrambleKey(), kDefaultAuthzScrambleKey);
  EXPECT_EQ(s.GetProxyPassword(), "");
  EXPECT_EQ(s.GetRelateFileList(), "");
  EXPECT_DOUBLE_EQ(s.GetAutoSplitByFpsThreshold(), 10.0);
  EXPECT_EQ(s.GetLanguageFileName(), "english");
  EXPECT_TRUE(s.IsEnglish());
  // The output folder falls back to a folder under the user's videos folder.
  EXPECT_EQ(s.m_strOutputPath, folders.home + "/Videos/Player_Output/");
  // Naming the fallback folder is not enough: it has to exist on disk once Init is through.
  EXPECT_TRUE(std::filesystem::is_directory(s.m_strOutputPath));
  EXPECT_EQ(s.GetMosaicOutputFolder(), folders.home + "/Videos/LunoqPlayer/Mosaic/");
}

// Without Init there is no ini path. The second read giving 80 again also shows that GetMapPort
// takes its value from the file and that SetMapPort leaves no copy of 81 in the object.
TEST_F(SettingTest, GettersBeforeInitReadNoFile) {
  CSetting s;
  EXPECT_EQ(s.GetMapPort(), 80);
  s.SetMapPort(81);  // nowhere to write
  EXPECT_EQ(s.GetMapPort(), 80);
}

// Shows the two kinds of getter side by side. LogoXPos and JUMPTIME_CONTROL are loaded into fields
// by Init, while MAXIFRAME is read from the file at the call. When the file changes to 99, 1 and
// 50 behind the object's back, the getters answer 12, 0 and 50.
TEST_F(SettingTest, FieldBackedGettersAnswerFromTheirField) {
  folders.root.Write("home/.config/Player/Player.ini",
                     "[FLITER]\nLogoXPos=12\nTextContext=hello\n[MOSAIC]\nEnable=1\n"
                     "[VIDEO]\nJUMPTIME_CONTROL=0\nMAXIFRAME=100\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.GetLogoXPos(), 12);
  EXPECT_EQ(s.GetTextContext(), "hello");
  EXPECT_EQ(s.GetMosaicEnable(), 1);
  EXPECT_EQ(s.GetJumpTimeControl(), 0);
  EXPECT_EQ(s.GetMaxIFrame(), 100);
  // Another program changes the file: file-read getters see it, fields do not.
  lunoq::profile::WriteString("FLITER", "LogoXPos", "99", UserIni());
  lunoq::profile::WriteString("VIDEO", "JUMPTIME_CONTROL", "1", UserIni());
  lunoq::profile::WriteString("VIDEO", "MAXIFRAME", "50", UserIni());
  EXPECT_EQ(s.GetLogoXPos(), 12);
  EXPECT_EQ(s.GetJumpTimeControl(), 0);
  EXPECT_EQ(s.GetMaxIFrame(), 50);
  // Setters keep field and file together.
  s.SetLogoXPos(7);
  EXPECT_EQ(s.GetLogoXPos(), 7);
  EXPECT_EQ(lunoq::profile::GetInt("FLITER", "LogoXPos", 0, UserIni()), 7);
  // A negative position is refused as a whole: neither the field nor the file moves away from 7.
  s.SetLogoXPos(-5);
  EXPECT_EQ(s.GetLogoXPos(), 7);
  EXPECT_EQ(lunoq::profile::GetInt("FLITER", "LogoXPos", 0, UserIni()), 7);
}

TEST_F(SettingTest, KeptKeysComeFromTheFileAndGoBackWithTheirSetters) {
  // Each kept key gets a value of its own, so a key read into the wrong
  // member, or a misspelt key, shows.
  struct Kept {
    const char* section;
    const char* key;
    // A pointer to member lets one loop check whichever field the row names, written as
    // s.*k.member.
    int CSetting::*member;
  } kept[] = {
      {"MAP", "HK1980", &CSetting::m_nHk1980},
      {"MAP", "TYPE", &CSetting::m_nMapType},
      {"MAP", "FIXGPS", &CSetting::m_nFixGps},
      {"MAP", "TRACKGPS", &CSetting::m_nTrackGps},
      {"VIDEO", "RGB16", &CSetting::m_nRgb16},
      {"VIDEO", "WATERMARK", &CSetting::m_nWatermark},
      {"VIDEO", "IOALARM", &CSetting::m_nIoAlarm},
      {"VIDEO", "OSDLEFT", &CSetting::m_nOsdLeft},
      {"VIDEO", "OSDTOP", &CSetting::m_nOsdTop},
      {"VIDEO", "OSDPOS", &CSetting::m_nOsdPos},
      {"VIDEO", "ACC", &CSetting::m_nAcc},
      {"VIDEO", "ACCOSDLEFT", &CSetting::m_nAccOsdLeft},
      {"VIDEO", "ACCOSDTOP", &CSetting::m_nAccOsdTop},
      {"VIDEO", "ACCOSDPOS", &CSetting::m_nAccOsdPos},
      {"VIDEO", "DRIVER", &CSetting::m_nDriver},
      {"VIDEO", "DRIVEROSDLEFT", &CSetting::m_nDriverOsdLeft},
      {"VIDEO", "DRIVEROSDTOP", &CSetting::m_nDriverOsdTop},
      {"VIDEO", "DRIVEROSDPOS", &CSetting::m_nDriverOsdPos},
      {"VIDEO", "GPSOSDLEFT", &CSetting::m_nGpsOsdLeft},
      {"VIDEO", "GPSOSDTOP", &CSetting::m_nGpsOsdTop},
      {"VIDEO", "GPSOSDPOS", &CSetting::m_nGpsOsdPos},
      {"VIDEO", "JUMPTIME_CONTROL", &CSetting::m_nJumpTimeControl},
      {"VIDEO", "FULLSTREAM_CONTROL", &CSetting::m_nFullStreamControl},
      {"VIDEO", "PlayIFrameSeconds", &CSetting::m_nPlayIFrameSeconds},
      {"VIDEO", "FILMMODE", &CSetting::m_nFilmMode},
      {"VIDEO", "WNDNUM", &CSetting::m_nWndNum},
      {"UI", "IsDiskDatUI", &CSetting::m_nDiskDatUI},
      {"MOSAIC", "Enable", &CSetting::m_nMosaicEnable},
      {"MOSAIC", "VideoOutputQuality", &CSetting::m_nMosaicOutputQuality},
      {"FLITER", "EnableLogoFliter", &CSetting::m_nEnableLogoFliter},
      {"FLITER", "LogoXPos", &CSetting::m_nLogoXPos},
      {"FLITER", "LogoYPos", &CSetting::m_nLogoYPos},
      {"FLITER", "EnableTextFliter", &CSetting::m_nEnableTextFliter},
      {"FLITER", "TextXPos", &CSetting::m_nTextXPos},
      {"FLITER", "TextYPos", &CSetting::m_nTextYPos},
      {"SYSTEM", "AUTOCHK", &CSetting::m_nAutoCheck},
  };
  folders.root.Write("home/.config/Player/Player.ini",
                     "[CONFIG]\nLAST_FOLDER=/rec/a/\nLAST_FILE=/rec/a/1.dat\n"
                     "[FLITER]\nLogoPath=/logo.png\nTextContext=Bus 7\n");
  // The numbers follow the order of the table: HK1980 gets 100, TYPE 101 and so on, and the second
  // loop counts again from 100 over the same rows. The keys have to be in the file before Init,
  // which fills the fields. FILMMODE keeps its number because no product version is set here; with
  // version 3 the field would be 0.
  int value = 100;
  for (const Kept& k : kept) lunoq::profile::WriteString(k.section, k.key, std::to_string(value++).c_str(), UserIni());
  CSetting s;
  s.Init("");
  value = 100;
  for (const Kept& k : kept) EXPECT_EQ(s.*k.member, value++) << k.section << " " << k.key;
  EXPECT_EQ(s.m_strLastFolder, "/rec/a/");
  EXPECT_EQ(s.GetLastFile(), "/rec/a/1.dat");
  EXPECT_EQ(s.GetLogoPath(), "/logo.png");
  EXPECT_EQ(s.GetTextContext(), "Bus 7");

  // The setters keep member and file together.
  s.SetOSDPos(1, 2, 3);
  s.SetGPSOSDPos(4, 5, 6);
  // The arguments go to TYPE, TRACKGPS and FIXGPS in that order. The last two differ, 0 and 1, so
  // that a swap of them would show in the rows below.
  s.SetMapType(2, 0, 1);
  s.SetTextContext("Truck 9");
  s.SetLastFile("/rec/b/2.dat");
  struct Written {
    const char* section;
    const char* key;
    // Holds a copy taken when the array is built, so the setters above have to run before it.
    int member;
    int expected;
  } written[] = {
      {"VIDEO", "OSDLEFT", s.m_nOsdLeft, 1},     {"VIDEO", "OSDTOP", s.m_nOsdTop, 2},
      {"VIDEO", "OSDPOS", s.m_nOsdPos, 3},       {"VIDEO", "GPSOSDLEFT", s.m_nGpsOsdLeft, 4},
      {"VIDEO", "GPSOSDTOP", s.m_nGpsOsdTop, 5}, {"VIDEO", "GPSOSDPOS", s.m_nGpsOsdPos, 6},
      {"MAP", "TYPE", s.m_nMapType, 2},          {"MAP", "TRACKGPS", s.m_nTrackGps, 0},
      {"MAP", "FIXGPS", s.m_nFixGps, 1},
  };
  for (const Written& w : written) {
    EXPECT_EQ(w.member, w.expected) << w.key;
    // The default of -1 tells a missing key from a stored 0, which matters for TRACKGPS.
    EXPECT_EQ(lunoq::profile::GetInt(w.section, w.key, -1, UserIni()), w.expected) << w.key;
  }
  EXPECT_EQ(s.GetTextContext(), "Truck 9");
  EXPECT_EQ(lunoq::profile::GetString("FLITER", "TextContext", "", UserIni()), "Truck 9");
  EXPECT_EQ(s.GetLastFile(), "/rec/b/2.dat");
  EXPECT_EQ(lunoq::profile::GetString("CONFIG", "LAST_FILE", "", UserIni()), "/rec/b/2.dat");
}

// Paths and texts with characters beyond ASCII go into "Player.ini" as the
// UTF-8 bytes the file has always held, and come back the same on the next start.
TEST_F(SettingTest, NonAsciiPathsAndTextsKeepTheirBytes) {
  const std::string folder = folders.root / "Fahrt-M\u00fcnchen-\u65e5\u672c/";
  // The .keep file brings the folder into being. An output path is kept on the next start when its
  // folder exists; without it the check of m_strOutputPath further down could not rely on getting
  // this path back.
  folders.root.Write("Fahrt-M\u00fcnchen-\u65e5\u672c/.keep", "");
  folders.root.Write("home/.config/Player/Player.ini", "");
  const std::string file = folder + "Kanal 1 \u00e9t\u00e9.dat";
  const std::string text = "Bus \u00c4\u00d6\u00dc \u5317\u4eac";
  {
    CSetting s;
    s.Init("");
    // The order of these calls decides the order of sections and keys in the new file. The rows
    // below repeat it, and the comparison byte for byte needs both orders to agree, so a setter
    // added here needs its row at the same place.
    s.SetOutputPath(folder);
    s.SetLastFolder(folder);
    s.SetLastFile(file);
    s.SetMosaicOutputFolder(folder + "Mosaik/");
    s.SetLogoPath(folder + "logo.png");
    s.SetTextContext(text);
    s.SetLogLastFolder(folder);
  }
  // The same values through the wide writer the settings used before: the same bytes.
  const std::string wide = folders.root / "wide.ini";
  const struct {
    const char* section;
    const char* key;
    std::string value;
  } rows[] = {{"CONFIG", "OUTPUT_PATH", folder},
              {"CONFIG", "LAST_FOLDER", folder},
              {"CONFIG", "LAST_FILE", file},
              {"MOSAIC", "VideoOutputFolder", folder + "Mosaik/"},
              {"FLITER", "LogoPath", folder + "logo.png"},
              {"FLITER", "TextContext", text},
              {"LOG", "LAST_FOLDER", folder}};
  for (const auto& row : rows) {
    // ASSERT, because comparing the two files says nothing once one of the writes has failed.
    ASSERT_TRUE(lunoq::profile::WriteString(W(row.section).c_str(), W(row.key).c_str(), W(row.value).c_str(), W(wide)));
  }
  const std::string bytes = ReadFileBytes(UserIni());
  EXPECT_EQ(bytes, ReadFileBytes(wide));
  // The whole file is spelled out as well, since two writers with the same mistake would still
  // agree with each other. It fixes the CR LF line ends, the absence of blank lines between
  // sections and a start without a byte order mark.
  EXPECT_EQ(bytes, "[CONFIG]\r\nOUTPUT_PATH=" + folder + "\r\nLAST_FOLDER=" + folder + "\r\nLAST_FILE=" + file +
                       "\r\n[MOSAIC]\r\nVideoOutputFolder=" + folder + "Mosaik/\r\n[FLITER]\r\nLogoPath=" + folder +
                       "logo.png\r\nTextContext=" + text + "\r\n[LOG]\r\nLAST_FOLDER=" + folder + "\r\n");
  EXPECT_NE(bytes.find("Fahrt-M\xC3\xBCnchen-\xE6\x97\xA5\xE6\x9C\xAC/"), std::string::npos);

  CSetting again;
  again.Init("");
  EXPECT_EQ(again.m_strOutputPath, folder);  // an existing folder is kept
  EXPECT_EQ(again.m_strLastFolder, folder);
  EXPECT_EQ(again.GetLastFile(), file);
  EXPECT_EQ(again.GetMosaicOutputFolder(), folder + "Mosaik/");
  EXPECT_EQ(again.GetLogoPath(), folder + "logo.png");
  EXPECT_EQ(again.GetTextContext(), text);
  EXPECT_EQ(again.GetLogLastFolder(), folder);
  EXPECT_EQ(ReadFileBytes(UserIni()), bytes);  // reading wrote nothing
}

// A value keeps at most 259 characters (258 in [MAP]): characters, never a
// character cut in two.
TEST_F(SettingTest, LongValuesAreCutByCharacters) {
  std::string north;
  for (int i = 0; i < 300; ++i) north += "\u5317";
  folders.root.Write("home/.config/Player/Player.ini",
                     "[FLITER]\nTextContext=" + north + "\n[MAP]\nProxyAddr=" + north + "\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.GetTextContext(), north.substr(0, 259 * 3));
  EXPECT_EQ(s.GetProxyAddr(), north.substr(0, 258 * 3));
}

// Unlike GetMaxIFrame, which follows the file, a record colour that has been read stays for this
// object: the file goes from 1 to 2 and the getter still answers 1.
TEST_F(SettingTest, RecordColoursAreReadOnce) {
  folders.root.Write("home/.config/Player/Player.ini", "[COLOR]\nNormalRecord=1\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.GetNormalRecordColor(), 1u);
  lunoq::profile::WriteString("COLOR", "NormalRecord", "2", UserIni());
  EXPECT_EQ(s.GetNormalRecordColor(), 1u);
}

TEST_F(SettingTest, SetterRules) {
  folders.root.Write("home/.config/Player/Player.ini", "[TIMEZONE]\nTimeZoneValue=40\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.GetTimeZoneValue(), 40);  // the file's value, unchecked
  // The range check sits in the setter and not in the reading. 26 and -1 are refused and leave 40
  // in place, although 40 from the file is itself above the refused 26; then 8 is accepted.
  s.SetTimeZoneValue(26);
  s.SetTimeZoneValue(-1);
  EXPECT_EQ(s.GetTimeZoneValue(), 40);
  s.SetTimeZoneValue(8);
  EXPECT_EQ(s.GetTimeZoneValue(), 8);

  EXPECT_EQ(s.SetMoniParam(0), 0);  // the stored (default) value: nothing written
  // Also shows that Init stores nothing in [CONFIG], not even the output folder it fell back to.
  EXPECT_TRUE(lunoq::profile::KeyNames("CONFIG", UserIni()).empty());
  // The return value reports a change: 0 when the new value equals the stored one, 1 when it was
  // written.
  EXPECT_EQ(s.SetMoniParam(3), 1);
  EXPECT_EQ(s.GetMoniParam(), 3);

  // The first argument picks the kind of log, numbered as in GetLogColor, where 3 stands for
  // SystemLogColor.
  s.SetLogColor(3, 123);
  EXPECT_EQ(s.GetLogColor(3), 123);
  EXPECT_EQ(lunoq::profile::GetInt("LOG", "SystemLogColor", 0, UserIni()), 123);

  int params[16];
  // Steps of 3 give each slot its own value, so a shifted index shows: slot 15 holds 45 and
  // belongs to the key VIDEOPARAM15.
  for (int i = 0; i < 16; ++i) params[i] = i * 3;
  s.SetVideoParam(params, 1, 2, 3, 4);
  int back[16] = {}, sat = 0, hue = 0, bri = 0, con = 0;
  s.GetVideoParam(back, sat, hue, bri, con);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], i * 3);
  EXPECT_EQ(lunoq::profile::GetInt("VIDEO", "VIDEOPARAM15", 0, UserIni()), 45);
  EXPECT_EQ(sat, 1);
  EXPECT_EQ(hue, 2);
  EXPECT_EQ(bri, 3);
  EXPECT_EQ(con, 4);

  s.SetMapType(3, 1, 1);
  EXPECT_EQ(s.m_nMapType, 3);
  EXPECT_EQ(s.m_nTrackGps, 1);
  EXPECT_EQ(lunoq::profile::GetInt("MAP", "TYPE", 0, UserIni()), 3);

  // The two coordinates are judged separately. 114.1 is stored although the latitude 95 beside it
  // is refused, and the latitude read back is still the default. In the second call it is the
  // other way round: the longitude has 13 characters and is refused, while 22 is stored.
  s.SetMapPosition("114.1", "95");  // latitude out of range
  std::string page, lon, lat;
  int kind = 0;
  s.GetMapParam(kind, page, lon, lat);
  EXPECT_EQ(lon, "114.1");
  EXPECT_EQ(lat, "-34.9245035");
  s.SetMapPosition("1234567890123", "22");  // longitude longer than 12 characters
  s.GetMapParam(kind, page, lon, lat);
  EXPECT_EQ(lon, "114.1");
  EXPECT_EQ(lat, "22");
}

TEST_F(SettingTest, EngineSwitchesReceiveTheirFields) {
  // Static, so that the lambdas reach them without a capture and can still turn into plain
  // function pointers. The start value -1 would remain if a switch were not called.
  static int ddraw = -1, video = -1;
  CSetting::SetEngineSwitches([](int v) { return ddraw = v; }, [](int v) { return video = v; });
  folders.root.Write("home/.config/Player/Player.ini", "[VIDEO]\nRGB16=1\nWATERMARK=0\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(ddraw, 1);
  EXPECT_EQ(video, 0);
  // The setter hands the new value to the engine at once, without another Init.
  s.SetWatermark(1);
  EXPECT_EQ(video, 1);
  EXPECT_EQ(s.m_nWatermark, 1);
}

TEST_F(SettingTest, ProductVersion3TurnsFilmModeOff) {
  folders.root.Write("home/.config/Player/Player.ini", "[PRODUCT]\nVERSION=3\n[VIDEO]\nFILMMODE=1\n");
  CSetting s;
  s.Init("");
  // With product version 3 the field is 0 after loading a 1 and stays 0 after SetFilmMode(1),
  // while the key in the file reads 1. Code that wants to know whether film mode is on has to ask
  // the field, not the file.
  EXPECT_EQ(s.m_nFilmMode, 0);
  s.SetFilmMode(1);
  EXPECT_EQ(s.m_nFilmMode, 0);
  EXPECT_EQ(lunoq::profile::GetInt("VIDEO", "FILMMODE", 0, UserIni()), 1);
}

TEST_F(SettingTest, OutputPathIsNormalised) {
  folders.root.Write("out/dir/.keep", "");
  std::string out = folders.root / "out\\dir";
  folders.root.Write("home/.config/Player/Player.ini", "[CONFIG]\nOUTPUT_PATH=" + out + "\n");
  CSetting s;
  s.Init("");
  // Two changes are made to the path: the backslash becomes a slash, and a slash is added at the
  // end, which lets callers append a file name directly.
  EXPECT_EQ(s.m_strOutputPath, folders.root / "out/dir/");
}

TEST_F(SettingTest, MapPageFallsBackToTheProgramFolder) {
  folders.root.Write("home/.config/Player/Player.ini", "[MAP]\nADDR=/nonexistent/page.html\n");
  CSetting s;
  s.Init("");
  int kind = -1;
  std::string page, lon, lat;
  s.GetMapParam(kind, page, lon, lat);
  // The configured page does not exist, so the path comes from the program folder. The file names
  // no map type here, and the result is the google page.
  EXPECT_EQ(page, folders.program + "Map/google/gmap.html");
  EXPECT_EQ(lon, "138.5169759");
  // For type 1 the fallback is the bare program folder with no page name after it.
  s.SetMapType(1, 0, 0);
  s.GetMapParam(kind, page, lon, lat);
  EXPECT_EQ(page, folders.program);
}

TEST_F(SettingTest, LanguageComboAndSelection) {
  folders.root.Write("home/.config/Player/Player.ini", "");
  CSetting s;
  s.Init("");
  std::vector<std::string> entries;
  int selected = 0;
  // An empty file still yields one entry, so the list is not left blank. LANG defaults to 2, which
  // would be the second entry, and the missing match is reported as -1.
  s.FillLanguageCombo(entries, selected);
  EXPECT_EQ(entries, std::vector<std::string>{"english"});
  EXPECT_EQ(selected, -1);  // LANG 2 and only one entry

  // The file is rewritten after Init, and the same object sees the new names, so the list is read
  // at the call. List positions count from 0 and languages from 1: LANG=0 fits no entry, position
  // 1 is selected, and the matching language 2 is written back to the file.
  folders.root.Write("home/.config/Player/Player.ini", "[LANGUAGE]\nLANG=0\nCOUNT=2\nNAME21=Chinese\nNAME22=English\n");
  s.FillLanguageCombo(entries, selected);
  EXPECT_EQ(entries, (std::vector<std::string>{"Chinese", "English"}));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(lunoq::profile::GetInt("LANGUAGE", "LANG", -1, UserIni()), 2);
}

// Every language change sets the GPS correction: off for language 3, on for
// any other, whatever was chosen before; the field follows the file.
TEST_F(SettingTest, SetLanguageSetsTheGpsCorrectionEveryTime) {
  folders.root.Write("home/.config/Player/Player.ini", "");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.SetLanguage(2), 0);  // the stored (default) value: nothing written
  EXPECT_TRUE(lunoq::profile::SectionNames(UserIni()).empty());
  struct Case {
    int language;
    int fix;
  };
  // Neighbouring rows differ, because setting the stored language again returns 0 and changes
  // nothing. Language 3 comes twice with another one in between, so the correction has to go off,
  // on and off again, and not just once.
  for (const Case& c : {Case{3, 0}, Case{1, 1}, Case{3, 0}, Case{4, 1}}) {
    EXPECT_EQ(s.SetLanguage(c.language), 1) << c.language;
    EXPECT_EQ(lunoq::profile::GetInt("MAP", "FIXGPS", -1, UserIni()), c.fix) << c.language;
    EXPECT_EQ(s.m_nFixGps, c.fix) << c.language;
  }
  // A correction chosen by the user is replaced by the next language change.
  s.SetMapType(0, 0, 0);
  // The language goes from 4 to 1, which counts as a change, so its correction of 1 takes the
  // place of the 0 that SetMapType has just stored.
  EXPECT_EQ(s.SetLanguage(1), 1);
  EXPECT_EQ(lunoq::profile::GetInt("MAP", "FIXGPS", -1, UserIni()), 1);
  EXPECT_EQ(s.m_nFixGps, 1);
  EXPECT_EQ(s.GetLanguage(), 1);
}

TEST_F(SettingTest, LanguageFileDecidesLanguage) {
  folders.root.Write("home/.config/Player/Player.ini", "[LANGUAGE]\nFILE1=chinese\nFILE2=english\n");
  std::string file = folders.root.Write("forced", "[LANGUAGE]\nLANG=Chinese\n");
  CSetting s;
  s.Init("");
  // The file says "Chinese" and FILE1 says "chinese": the match ignores case. The number in the
  // key that matched, 1, then becomes the language.
  EXPECT_EQ(s.GetLanguageFile(file), folders.program + "Language/chinese");
  EXPECT_EQ(s.GetLanguage(), 1);
  // With no file named, the answer follows the current language. That is 1 only because of the
  // call above, so the order of these checks matters.
  EXPECT_EQ(s.GetLanguageFile(""), folders.program + "Language/chinese");
}

TEST_F(SettingTest, InitSetsTheLanguageFile) {
  folders.root.Write("bin/Language/english", "[STRING]\n20077=North\n");
  folders.root.Write("home/.config/Player/Player.ini", "");
  // CLanguage is shared by the whole process. Releasing it first keeps texts loaded by an earlier
  // test from answering here, and the release at the end does the same for later tests.
  CLanguage::ReleaseInstance();
  CSetting s;
  s.Init("");
  EXPECT_EQ(CLanguage::GetInstance()->GetString(20077), "North");
  CLanguage::ReleaseInstance();
}

// ---- configuration folder and the shipped file --------------------------------

TEST_F(SettingTest, NonAdministratorGetsACopyWithTheShippedDigest) {
  std::string shipped = folders.root.Write("bin/Player.ini", "[MAP]\nMAP_PORT=8081\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.GetConfigDir(), folders.config + "Player/");
  EXPECT_FALSE(s.IsConfigInAppDir());
  EXPECT_EQ(s.m_strIniFile, UserIni());
  EXPECT_EQ(s.GetMapPort(), 8081);
  std::string magic = lunoq::profile::GetString("CONFIG", "VERSION_MAGIC", "", UserIni());
  EXPECT_EQ(magic.size(), 32u);
  // The digest is that of the shipped file, not of the user's copy. The copy contains the digest
  // itself and may be changed by setters, so its own checksum could not be used to notice a new
  // shipped file.
  EXPECT_EQ(magic, CSetting::GetFileMD5Text(shipped));
  EXPECT_EQ(s.GetTempDir(), folders.config + "Player/Temp/");
}

TEST_F(SettingTest, Md5TextIsUpperCase) {
  std::string path = folders.root.Write("abc.txt", "abc");
  // The well-known MD5 of the three bytes "abc". A missing file gives an empty text, which cannot
  // be mistaken for the digest of an empty file.
  EXPECT_EQ(CSetting::GetFileMD5Text(path), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(CSetting::GetFileMD5Text(folders.root / "missing"), "");
}

TEST_F(SettingTest, AdministratorWithWritableFileUsesTheProgramFolder) {
  CSetting::SetAdministratorProbe(&Admin);
  folders.root.Write("bin/Player.ini", "[MAP]\nMAP_PORT=8081\n");
  CSetting s;
  s.Init("");
  EXPECT_EQ(s.GetConfigDir(), folders.program);
  EXPECT_TRUE(s.IsConfigInAppDir());
  EXPECT_EQ(s.GetMapPort(), 8081);
  // The program's own file has to come out as it was: no section from the check for write access
  // and no VERSION_MAGIC, which belongs to user copies. A byte left behind would also change the
  // digest that those copies are compared with.
  auto sections = lunoq::profile::SectionNames(ShippedIni());
  EXPECT_EQ(std::count(sections.begin(), sections.end(), "CheckIniFileWritable"), 0);
  EXPECT_EQ(lunoq::profile::GetString("CONFIG", "VERSION_MAGIC", "", ShippedIni()), "");
}

TEST_F(SettingTest, AdministratorWithoutShippedFileUsesTheUserFolder) {
  CSetting::SetAdministratorProbe(&Admin);
  CSetting s;
  // GetConfigDir answers without Init, so the probe has to be in place before the object is asked.
  EXPECT_EQ(s.GetConfigDir(), folders.config + "Player/");
}

TEST_F(SettingTest, WritableProbeRules) {
  std::string ini = folders.root.Write("x/Player.ini", "[A]\nk=1\n");
  std::string txt = folders.root.Write("x/Player.txt", "[A]\nk=1\n");
  EXPECT_TRUE(CSetting::CheckIniFileWritable(ini));
  EXPECT_EQ(ReadFileBytes(ini).find("CheckIniFileWritable"), std::string::npos);
  // The two files have the same content and the same folder, so the extension alone makes the
  // difference. A missing file is not writable either, even though its folder exists.
  EXPECT_FALSE(CSetting::CheckIniFileWritable(txt));
  EXPECT_FALSE(CSetting::CheckIniFileWritable(folders.root / "x/none.ini"));
}

TEST_F(SettingTest, ChangedShippedFileKeepsTheUsersValuesAndAddsNewKeys) {
  folders.root.Write("bin/Player.ini", "[MAP]\nMAP_PORT=80\n[VIDEO]\nMAXIFRAME=250\n");
  {
    CSetting first;
    first.Init("");
    first.SetMapPort(9000);
  }
  std::string magicBefore = lunoq::profile::GetString("CONFIG", "VERSION_MAGIC", "", UserIni());
  {
    // An unchanged shipped file leaves the user's copy alone.
    CSetting again;
    again.Init("");
    EXPECT_EQ(again.GetMapPort(), 9000);
  }
  // One changed byte and one new key in the shipped file.
  std::string shipped =
      folders.root.Write("bin/Player.ini", "[MAP]\nMAP_PORT=81\n[VIDEO]\nMAXIFRAME=250\nShowCurve=0\n");
  CSetting after;
  // The merge works key by key. MAP_PORT is in the user's file and stays 9000 although the shipped
  // value went from 80 to 81; ShowCurve was not there and is added. The stored digest is then
  // replaced, so that the next start finds nothing new to merge.
  after.Init("");
  EXPECT_EQ(after.GetMapPort(), 9000);  // the user's value stays
  EXPECT_EQ(after.GetShowCurve(), 0);   // the new key arrived
  EXPECT_EQ(after.GetMaxIFrame(), 250);
  std::string magic = lunoq::profile::GetString("CONFIG", "VERSION_MAGIC", "", UserIni());
  EXPECT_NE(magic, magicBefore);
  EXPECT_EQ(magic, CSetting::GetFileMD5Text(shipped));
}

TEST_F(SettingTest, CopyNeededRules) {
  std::string shipped = folders.root.Write("a/Player.ini", "[X]\nk=1\n");
  std::string user = folders.root / "b/Player.ini";
  EXPECT_FALSE(CSetting::IsIniCopyNeeded(folders.root / "none.ini", user));
  EXPECT_TRUE(CSetting::IsIniCopyNeeded(shipped, user));
  // When both paths are the same, as for an administrator, there is nothing to copy. This has to
  // be decided by the path, because the shipped file carries no VERSION_MAGIC that could match.
  EXPECT_FALSE(CSetting::IsIniCopyNeeded(shipped, shipped));
  // The rest of the shipped content is left out of the user's file on purpose: the digest alone
  // decides, not a comparison of the keys.
  folders.root.Write("b/Player.ini", "[CONFIG]\nVERSION_MAGIC=" + CSetting::GetFileMD5Text(shipped) + "\n");
  EXPECT_FALSE(CSetting::IsIniCopyNeeded(shipped, user));
  folders.root.Write("b/Player.ini", "[CONFIG]\nVERSION_MAGIC=0123\n");
  EXPECT_TRUE(CSetting::IsIniCopyNeeded(shipped, user));
}

// ---- command line ---------------------------------------------------------------

TEST(CommandLine, Splitting) {
  // Quotes cut the text, spaces do not. An argument without quotes runs on over its spaces, so
  // "/media/rec file.dat" after the quoted program stays one path.
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"\"/opt/lunoq/LunoqPlayer\"", {"/opt/lunoq/LunoqPlayer"}},
      {"\"/opt/p\" \"/media/rec folder\"", {"/opt/p", "/media/rec folder"}},
      {"\"/opt/p\" /media/rec file.dat", {"/opt/p", "/media/rec file.dat"}},
      {"/opt/p /media/file.dat", {"/opt/p /media/file.dat"}},  // no quote: no cut
      {"\"/opt/p\"   \"a\" \"b\"", {"/opt/p", "a", "b"}},
      {"\"/opt/p\" \"\" ", {"/opt/p"}},  // an empty argument is dropped
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    CSetting::SplitCommandLine(c.text, out);
    EXPECT_EQ(out, c.args) << c.text;
  }
}

TEST_F(SettingTest, CommandLineFolderFileOrNothing) {
  folders.root.Write("rec/a b/.keep", "");
  std::string folder = folders.root / "rec/a b";
  std::string file = folders.root / "rec/a b/x y.dat";
  CSetting s;
  s.Init("");
  std::string exe = s.m_szExePath;
  // The later command lines begin with this path in quotes. An empty one would be dropped by the
  // splitting, and the folder or file would then stand in the program's place.
  ASSERT_FALSE(exe.empty());

  CSetting onlyProgram;
  onlyProgram.Init("\"" + exe + "\"");
  EXPECT_EQ(onlyProgram.m_strCmdLineFolder, "");
  EXPECT_EQ(onlyProgram.m_strCmdLineFile, "");

  CSetting withFolder;
  withFolder.Init("\"" + exe + "\" \"" + folder + "\"");
  EXPECT_EQ(withFolder.m_strCmdLineFolder, folder);
  EXPECT_EQ(withFolder.m_strCmdLineFile, "");
  // A start with a folder to open does not raise the association question, although this test has
  // registered nothing.
  EXPECT_FALSE(withFolder.CheckAssociations());

  CSetting withFile;
  // The file was not created and its path stands without quotes. It is still taken whole, space
  // included, and counted as a file since it is no existing folder.
  withFile.Init("\"" + exe + "\" " + file);
  EXPECT_EQ(withFile.m_strCmdLineFile, file);
  EXPECT_EQ(withFile.m_strCmdLineFolder, "");

  chmod(folder.c_str(), 0500);  // a read-only folder is still a folder
  CSetting readOnly;
  readOnly.Init("\"" + exe + "\" \"" + folder + "\"");
  EXPECT_EQ(readOnly.m_strCmdLineFolder, folder);
  // Write permission comes back so that an ordinary account can delete the .keep file inside the
  // folder again.
  chmod(folder.c_str(), 0755);
}

// ---- associations ---------------------------------------------------------------

// The desktop entry and the default application of a recording extension.
struct Association {
  std::string desktop;
  std::string exec;
  std::string defaultEntry;
};

// Reads the files directly instead of asking CSetting, so the tests see what the desktop would
// see. For an extension that is no recording type there is no MIME type to look up, and
// defaultEntry stays empty.
Association ReadAssociation(const ProgramFolders& folders, const std::string& ext, const std::string& progId) {
  const RecordingFileType* type = CFileAssociations::FindRecordingType(ext);
  Association a;
  a.desktop = folders.data + "applications/" + progId + ".desktop";
  a.exec = lunoq::profile::GetString("Desktop Entry", "Exec", "", a.desktop);
  if (type)
    a.defaultEntry =
        lunoq::profile::GetString("Default Applications", type->mimeType, "", folders.config + "mimeapps.list");
  return a;
}

TEST_F(SettingTest, RelateFileListAssociatesOnlyRecordingExtensions) {
  // Of the pieces between the semicolons, .dat, .avi and .MP4 are taken, the last in lower case.
  // The empty piece is skipped, .exe is no recording extension, and the two pieces with a
  // backslash must not reach a file name.
  folders.root.Write("home/.config/Player/Player.ini",
                     "[SYSTEM]\nRELATE_FILE_LIST=.dat;.avi;;.exe;..\\evil;.b\\c;.MP4\n");
  // An earlier registration under the older ProgID.
  ASSERT_TRUE(CFileAssociations::RegisterFileTypeKeys(".dat", "/old/player", "LunoqPlayer.dat", "", "LunoqPlayer.dat"));
  CSetting s;
  s.Init("");
  for (const char* ext : {".dat", ".avi", ".mp4"}) {
    EXPECT_TRUE(s.IsFileTypeAssociated(ext)) << ext;
    std::string progId = CFileAssociations::MakeProgId(ext);
    Association a = ReadAssociation(folders, ext, progId);
    EXPECT_EQ(a.defaultEntry, progId + ".desktop");
    // The quotes keep a program path with spaces together, and %f is the desktop entry's place for
    // a single file.
    EXPECT_EQ(a.exec, "\"" + s.m_szExePath + "\" %f");
  }
  // Registering .dat under the new ProgID also removes the entry of the older one, so the desktop
  // does not offer the program twice.
  EXPECT_FALSE(std::filesystem::exists(folders.data + "applications/LunoqPlayer.dat.desktop"));
  // Only our own entries were written: nothing for .exe or the hostile pieces.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(folders.data + "applications"))
    entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Lunoq.avi.desktop", "Lunoq.dat.desktop", "Lunoq.mp4.desktop"}));
  EXPECT_TRUE(lunoq::profile::KeyNames("SYSTEM", UserIni()).empty());  // processed once
}

TEST_F(SettingTest, AssociationQuestionUntilAllAreAssociated) {
  folders.root.Write("home/.config/Player/Player.ini", "");
  CSetting s;
  s.Init("");
  int asked = 0;
  EXPECT_TRUE(s.CheckAssociations([&] { ++asked; }));
  EXPECT_EQ(asked, 1);
  // The question ends only when the whole set is registered, so an extension added to the set that
  // CheckAssociations looks at has to be added here too.
  for (const char* ext : {".avi", ".mp4", ".flv", ".dat", ".264", ".h264", ".grec"})
    EXPECT_TRUE(s.RegisterFileType(ext, 1)) << ext;
  EXPECT_FALSE(s.CheckAssociations([&] { ++asked; }));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(s.RegisterFileType(".mp4", 0));
  EXPECT_FALSE(s.IsFileTypeAssociated(".mp4"));
  EXPECT_FALSE(std::filesystem::exists(folders.data + "applications/Lunoq.mp4.desktop"));
  s.SetAutoCheck(0);
  // .mp4 was given up just above, so the question would be due again. The false result therefore
  // comes from the switched-off check.
  EXPECT_FALSE(s.CheckAssociations([&] { ++asked; }));
}

TEST_F(SettingTest, UnregisterLeavesAnotherProgramsAssociation) {
  // The other program uses the very ProgID that CSetting would use. Ownership is thus judged by
  // the program path in the entry and not by its name, and giving up .mp4 returns false and leaves
  // the entry as it is.
  ASSERT_TRUE(CFileAssociations::RegisterFileTypeKeys(".mp4", "/usr/bin/other", "Lunoq.mp4", "", ""));
  CSetting s;
  s.Init("");
  EXPECT_FALSE(s.IsFileTypeAssociated(".mp4"));
  EXPECT_FALSE(s.RegisterFileType(".mp4", 0));
  Association a = ReadAssociation(folders, ".mp4", "Lunoq.mp4");
  EXPECT_EQ(a.defaultEntry, "Lunoq.mp4.desktop");
  EXPECT_EQ(a.exec, "\"/usr/bin/other\" %f");
}

TEST_F(SettingTest, AssociationsRefuseWhatIsNoRecordingExtension) {
  CSetting s;
  s.Init("");
  // The cases fail for different reasons: a backslash, an extension that is well formed but no
  // recording, a missing dot, a path and an empty text. RegisterFileType and SetFileAssociation
  // are separate ways in, so both have to refuse them.
  for (const char* ext : {".b\\c", ".exe", "dat", "../x", ""}) {
    EXPECT_FALSE(s.RegisterFileType(ext, 1)) << ext;
    EXPECT_FALSE(s.SetFileAssociation(ext, CFileAssociations::MakeProgId(ext), "", 1)) << ext;
    EXPECT_FALSE(s.IsFileTypeAssociated(ext));
  }
  // The refusal comes before anything is written: not even the folder for the desktop entries has
  // been created.
  EXPECT_FALSE(std::filesystem::exists(folders.data + "applications"));
}

}  // namespace
