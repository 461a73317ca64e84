/*
 * Checks the map wrapper by the exact calls it makes on the fake library, in their order and with
 * their arguments. Each test sets the global settings, drives a CGMap and compares the fake's log
 * with a list of expected lines, so one extra, missing or moved call fails it. The tests of the
 * Google page work on real files in temporary folders instead: a template goes in and the written
 * page is read back. The last two tests check plain parsing functions that need no map.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "FakeMapLibrary.h"
#include "LunoqPlayer/services/GMap.h"
#include "LunoqPlayer/LanguageFixture.h"
#include "support/TempDir.h"

namespace {

using lunoq::test::FakeMap;
using lunoq::test::ScopedLanguage;
using lunoq::test::TempDir;

// The map gets its settings through a plain function, which can reach only global state.
// TestSettings returns a copy at each call, so a change made in the middle of a test counts from
// the next read on.
MapSettings g_settings;
MapSettings TestSettings() { return g_settings; }

// A file that can't be opened gives an empty string, not an error. Binary mode keeps the line ends
// as they were written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MapPage : public ::testing::Test {
 protected:
  // The settings outlive a test, so they are put back to their defaults before the few fixed
  // values are set. The page folder is only named here; it isn't created.
  void SetUp() override {
    g_settings = MapSettings{};
    g_settings.useHttps = false;
    g_settings.templateFolder = m_templates.Path();
    g_settings.pageFolder = m_user.Path() + "Map/google/";
    m_map.SetSettingsSource(&TestSettings);
  }
  // A map that exists and has loaded.
  void Open(int type = 1) {
    // The calls made by InitMap are cleared away, so a test's expected list starts with its own
    // first call.
    ASSERT_TRUE(m_map.InitMap(type, nullptr, "114.1", "22.5"));
    FakeMap::calls.clear();
  }
  std::vector<std::string> Calls() const { return FakeMap::calls; }

  // Members are built in this order and destroyed in reverse. The fake is in place before the map
  // exists and stays until the map is gone, so calls made while the map is destroyed still find
  // it.
  FakeMap::Scope m_fake;
  TempDir m_templates, m_user;
  CGMap m_map;
};

// A valid fix in which only the speed varies; every other field is zero.
ST_BFrameGps Gps(uint16_t speed = 0) {
  ST_BFrameGps gps{};
  gps.bGpsValid = 1;
  gps.usSpeed = speed;
  return gps;
}

// The type decides the flags, the type list and the extra parameter. Type 3 alone gets the search
// box, type 8 alone gets flags 8 and the IE core call, and types 21 and 23 pass an empty list.
TEST_F(MapPage, InitMapPassesTheTypeListsAndSettings) {
  struct Case {
    int type;
    const char* expected;  // the InitMap line
    bool ieCore;
  } cases[] = {
      {0, "InitMap 0 16 114.1 22.5 0 default 1 [0,1,3,14] 1", false},
      {1, "InitMap 1 16 114.1 22.5 0 default 1 [0,1,3,14] 1", false},
      {3, "InitMap 3 16 114.1 22.5 0 default&searchbox=1 1 [0,1,3,14] 1", false},
      {8, "InitMap 8 8 114.1 22.5 0 default 1 [8] 1", true},
      {13, "InitMap 13 16 114.1 22.5 0 default 1 [13] 1", false},
      {21, "InitMap 21 16 114.1 22.5 0 default 1 [] 1", false},
      {23, "InitMap 23 16 114.1 22.5 0 default 1 [] 1", false},
  };
  g_settings.serverAddress = "10.1.2.3";
  g_settings.serverPort = 8081;
  g_settings.loadPos = 2;  // only exactly 1 counts
  for (const Case& c : cases) {
    FakeMap::calls.clear();
    // Each case has a new map, so no type or handle is carried over from the case before.
    CGMap map;
    map.SetSettingsSource(&TestSettings);
    ASSERT_TRUE(map.InitMap(c.type, nullptr, "114.1", "22.5"));
    // The settings calls come before InitMap, and the marker callback comes after it because it
    // needs the map handle.
    std::vector<std::string> expected = {"SetMapIPPort 10.1.2.3 8081", "SetMapLoadPos 0", "SetUseHttps 0"};
    if (c.ieCore) expected.push_back("SetUseIECore 10001");
    expected.push_back(c.expected);
    expected.push_back("SetMapMarkerCB");
    EXPECT_EQ(Calls(), expected) << c.type;
    EXPECT_EQ(map.GetMapType(), c.type);
  }
}

TEST_F(MapPage, InitMapWithProxyAndARefusal) {
  g_settings.proxyEnable = true;
  g_settings.proxyType = 2;
  g_settings.proxyPort = 1080;
  g_settings.proxyAddress = "proxy.local";
  g_settings.proxyUser = "u";
  g_settings.proxyPassword = "p";
  g_settings.loadPos = 1;
  g_settings.useHttps = true;
  FakeMap::initResult = 5;
  EXPECT_FALSE(m_map.InitMap(1, nullptr, "1", "2"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetMapIPPort 127.0.0.1 80", "SetMapLoadPos 1", "SetUseHttps 1",
                                               "SetProxyServer 2 1080 proxy.local u p",
                                               "InitMap 1 16 1 2 0 default 1 [0,1,3,14] 1"}));
  EXPECT_FALSE(m_map.HasMap());
  EXPECT_EQ(m_map.GetMapType(), -1);
}

TEST_F(MapPage, GooglePageFromItsTemplate) {
  m_templates.Write("gmap.html.template",
                    "<script src=\"http://maps/x.js\"></script>\n"
                    "<script>var key='[GOOGLE_KEY]'; var u='https://a';</script>");
  m_templates.Write("gmap_cn.html.template", "cn [GOOGLE_KEY]");
  // The key is escaped for the page's script string.
  g_settings.mapKey = "k'e\\y</script>";
  g_settings.useHttps = true;
  m_map.BuildGooglePage();
  const std::string page = ReadFile(g_settings.pageFolder + "gmap.html");
  // The quote and the backslash each get a backslash in front, and < and > become \x3c and \x3e,
  // so a key can end neither the script string nor the script element. The http address turns into
  // https, while the one that was https already stays as it is.
  EXPECT_EQ(page,
            "<script src=\"https://maps/x.js\"></script>\n"
            "<script>var key='k\\'e\\\\y\\x3c/script\\x3e'; var u='https://a';</script>");
  struct stat st {};
  ASSERT_EQ(stat((g_settings.pageFolder + "gmap.html").c_str(), &st), 0);
  // The page contains the key, so only the file's owner may read and write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // "chinese" exactly chooses the Chinese page; other names the other one.
  g_settings.languageFileName = "chinese";
  g_settings.useHttps = false;
  g_settings.mapKey = "K";
  m_map.BuildGooglePage();
  EXPECT_EQ(ReadFile(g_settings.pageFolder + "gmap_cn.html"), "cn K");
  g_settings.languageFileName = "Chinese";
  m_map.BuildGooglePage();
  // This file already held the escaped key from the first build; finding 'K' shows that it was
  // written again.
  EXPECT_NE(ReadFile(g_settings.pageFolder + "gmap.html").find("'K'"), std::string::npos);
}

TEST_F(MapPage, TemplateWithoutPlaceholderLeavesThePage) {
  m_templates.Write("gmap.html.template", "no key here http://x");
  m_user.Write("Map/google/gmap.html", "old page");
  m_map.BuildGooglePage();
  EXPECT_EQ(ReadFile(g_settings.pageFolder + "gmap.html"), "old page");
  // A missing template: nothing written either, and InitMap still goes on.
  TempDir empty;
  g_settings.templateFolder = empty.Path();
  EXPECT_TRUE(m_map.InitMap(0, nullptr, "1", "2"));
  EXPECT_EQ(ReadFile(g_settings.pageFolder + "gmap.html"), "old page");
}

TEST_F(MapPage, ReplaceInFileScansOnAfterEachReplacement) {
  const std::string source = m_templates.Write("t", "aXa");
  // The replacement contains the searched text. Going on behind each inserted "aa" turns "aXa"
  // into "aaXaa"; searching the inserted text again would never come to an end.
  ASSERT_TRUE(ReplaceInFile("a", "aa", source, m_user.Path() + "out"));
  EXPECT_EQ(ReadFile(m_user.Path() + "out"), "aaXaa");
  EXPECT_FALSE(ReplaceInFile("a", "b", m_templates.Path(), m_user.Path() + "dir"));  // a folder is no file
}

// Longitude 181 and latitude -90.5 are out of range, and an empty text or a lone sign is no
// number. The last latitude is 1, well within range, so there it is the written form that is
// refused.
TEST_F(MapPage, InvalidCoordinatesMakeNoCall) {
  Open();
  const ST_BFrameGps gps = Gps();
  const ST_BFrameStatus status{};
  const struct {
    const char* lng;
    const char* lat;
  } bad[] = {{"181", "22"}, {"114", "-90.5"}, {"", "22"}, {"-", "22"}, {"114", "1.00000000000"}};
  for (auto& b : bad) m_map.UpdateVehicle(0, "car", b.lng, b.lat, "1.00 km/h", 0, gps, status, {}, "", "");
  EXPECT_TRUE(Calls().empty());
  // Not loaded yet: nothing either.
  FakeMap::loadComplete = 1;
  // These coordinates are good, so the load state alone must hold the calls back.
  m_map.UpdateVehicle(0, "car", "114", "22", "1.00 km/h", 0, gps, status, {}, "", "");
  EXPECT_TRUE(Calls().empty());
}

// An empty name is replaced by the language text 64063. Only the first update inserts the vehicle,
// sets its icon, selects and centers it; the same update again sends the position alone.
TEST_F(MapPage, FirstUpdateInsertsNamesAndSelects) {
  ScopedLanguage language{{64063, 64063}};
  g_settings.vehicleIconIndex = 4;
  Open();
  const ST_BFrameStatus status{};
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0000000", "0.00 km/h", 2, Gps(), status, {}, "", "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"InsertVehicle 0", "SetVehicleName 0 T64063", "SetVehiIcon 0 4",
                                               "UpdateVehicle 0 114.0000000 22.0000000 2 0 0.00 km/h []",
                                               "SelectVehicle 0", "CenterVehicle 0"}));
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0000000", "0.00 km/h", 2, Gps(), status, {}, "", "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"UpdateVehicle 0 114.0000000 22.0000000 2 0 0.00 km/h []"}));
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "bus", "114.0000000", "22.0000000", "0.00 km/h", 2, Gps(), status, {}, "", "");
  // A changed name is sent ahead of the position, without inserting the vehicle again.
  EXPECT_EQ(Calls().front(), "SetVehicleName 0 bus");
  // A name and speed outside ASCII reach the library's wide entry points whole.
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "M\u00fcller-\u65e5\u672c", "114.0000000", "22.0000000", "0.00 \u516c\u91cc/h", 2, Gps(),
                      status, {}, "", "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVehicleName 0 M\u00fcller-\u65e5\u672c",
                                               "UpdateVehicle 0 114.0000000 22.0000000 2 0 0.00 \u516c\u91cc/h []"}));
  // After DeleteVehicle the next update inserts it again.
  m_map.DeleteVehicle();
  // -1 means that no vehicle is inserted, which makes the next update start over.
  EXPECT_EQ(m_map.GetVehicleId(), -1);
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "bus", "114.0000000", "22.0000000", "0.00 km/h", 2, Gps(), status, {}, "", "");
  EXPECT_EQ(Calls().front(), "InsertVehicle 0");
}

// Updates are counted from the start of a track, and the first three add no point. From the fourth
// on, a moving vehicle adds a point each time, a standing one only after it has gone far enough.
TEST_F(MapPage, TrackPointsAfterThreeUpdates) {
  Open();
  ASSERT_TRUE(m_map.InsertTrack());
  EXPECT_TRUE(m_map.InsertTrack());  // a track exists: nothing more
  const ST_BFrameStatus status{};
  m_map.UpdateVehicle(0, "car", "114.0000000", "22.0000000", "0.00 km/h", 0, Gps(), status, {}, "", "");
  FakeMap::calls.clear();
  auto pushes = [] {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this counts
    // the lines that begin with the call's name.
    for (auto& c : FakeMap::calls) n += c.rfind("TKPushPoint", 0) == 0;
    return n;
  };
  // Updates two and three: no point, no selection.
  for (int i = 0; i < 2; ++i)
    m_map.UpdateVehicle(0, "", "114.0000000", "22.0000000", "50.00 km/h", 0, Gps(), status, {}, "", "");
  EXPECT_EQ(pushes(), 0);
  for (auto& c : Calls()) EXPECT_NE(c, "SelectVehicle 0");
  // The fourth update of a moving vehicle adds a point and draws it.
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0000000", "50.00 km/h", 0, Gps(), status, {}, "", "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"TKPushPoint 114.0000000 22.0000000", "TKDrawPoint",
                                               "UpdateVehicle 0 114.0000000 22.0000000 0 0 50.00 km/h []"}));
  // Standing still: a point only once it is more than 10 m from the last one.
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0000500", "0.00 km/h", 0, Gps(), status, {}, "", "");
  EXPECT_EQ(pushes(), 0);  // about 5.6 m
  // The distance runs from the last point added, at 22.0000000. The skipped update at 22.0000500
  // did not move that mark; if it had, this step would again be only about 5.6 m.
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0001000", "0.00 km/h", 0, Gps(), status, {}, "", "");
  EXPECT_EQ(pushes(), 1);  // about 11.1 m
  // A section speed above zero counts as moving although the text says 0.
  FakeMap::calls.clear();
  // The position equals the last point and the text says 0, so the speed of 250 is the only thing
  // that can add a point here.
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0001000", "0.00 km/h", 0, Gps(250), status, {}, "", "");
  EXPECT_EQ(pushes(), 1);
  // A new track waits three updates again.
  m_map.DeleteTrack();
  ASSERT_TRUE(m_map.InsertTrack());
  FakeMap::calls.clear();
  m_map.UpdateVehicle(0, "", "114.0000000", "22.0000000", "50.00 km/h", 0, Gps(), status, {}, "", "");
  EXPECT_EQ(pushes(), 0);
  // The vehicle is still inserted, so the restarted count shows as a new selection, not an insert.
  // With a track the selection leads the list; without one it came after UpdateVehicle.
  EXPECT_EQ(Calls().front(), "SelectVehicle 0");
}

// Without a map, InsertTrack reports failure and the other calls do nothing, so callers need no
// check of their own. Once the map is open, SetCenter passes the zoom level 16.
TEST_F(MapPage, CallsOnAMissingMapAreSkipped) {
  EXPECT_FALSE(m_map.InsertTrack());
  m_map.SetCenter("1", "2");
  m_map.MoveWnd();
  m_map.DeleteVehicle();
  m_map.DeleteTrack();
  m_map.FreeMap();
  EXPECT_TRUE(Calls().empty());
  Open();
  m_map.SetCenter("1", "2");
  m_map.FreeMap();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetCenter 1 2 16 0", "FreeMap"}));
  EXPECT_FALSE(m_map.HasMap());
}

TEST_F(MapPage, ProcessWideCalls) {
  InitializeMapLibrary();
  InitMapSkin("WinXP.Royale.cjstyles");
  InitMapSkin(nullptr);
  InitMapSkin(std::string(300, 'x').c_str());
  SetMapBrowserType(2);
  SetMapLanguage(MapLanguageName(5));
  SetMapLanguage(MapLanguageName(9));
  UninitializeMapLibrary();
  // Three skin calls leave two lines: of the null name and the one with 300 characters, one makes
  // no call and the other arrives as an empty name. Likewise only one of the two language calls
  // gets through.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Initialize", "LoadSkin WinXP.Royale.cjstyles", "LoadSkin ",
                                               "SetBrowserType 2", "InitLangague Portugal", "UnInitialize"}));
}

// Only event 8 can carry a type, and its text must match a known type exactly. "0003" and "3x" are
// refused although both begin like a number, and -1 stands for no type.
TEST_F(MapPage, MapTypeEvents) {
  struct Case {
    int event;
    const wchar_t* data;
    int type;
  } cases[] = {{8, L"3", 3},   {8, L"21", 21},   {8, L"2", -1},   {8, L"", -1},    {8, L"3x", -1},
               {8, L"-1", -1}, {8, nullptr, -1}, {102, L"3", -1}, {8, L"0003", -1}};
  for (const Case& c : cases) EXPECT_EQ(MapTypeFromMarkerEvent(c.event, c.data), c.type) << c.event;
}

// The number counts only when a unit follows it: "12.50 km/h" gives 12.5, but "12.50" alone gives
// 0. A second number before the unit also gives 0.
TEST_F(MapPage, LeadingNumbers) {
  EXPECT_DOUBLE_EQ(ParseLeadingNumber("12.50 km/h"), 12.5);
  EXPECT_DOUBLE_EQ(ParseLeadingNumber("12.50"), 0);
  EXPECT_DOUBLE_EQ(ParseLeadingNumber("abc km/h"), 0);
  EXPECT_DOUBLE_EQ(ParseLeadingNumber("1 2 km/h"), 0);
}

}  // namespace
