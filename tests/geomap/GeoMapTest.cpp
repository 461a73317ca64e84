// geomap.so under X, driven the way the main program drives it: start-up
// calls, a map in a host window, a vehicle moving along a track of 100
// points, the marker callback when the vehicle is clicked.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "QtHost.h"
#include "geomap.h"
#include "support/TempDir.h"

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  // GTK, GLib's type system and the engine keep allocations for the life of the process.
  return "detect_leaks=0";
}

namespace {

#define GEOMAP_FUNCTIONS(X)                                                                                            \
  X(MAP_Initialize)                                                                                                    \
  X(MAP_UnInitialize) X(MAP_LoadSkin) X(MAP_SetBrowserType) X(MAP_SetUseIECore) X(MAP_InitLangague)                    \
      X(MAP_SetProxyServer) X(MAP_SetUseHttps) X(MAP_SetMapIPPort) X(MAP_SetMapLoadPos) X(MAP_InitMap) X(MAP_FreeMap)  \
          X(MAP_IsLoadComplete) X(MAP_MoveWnd) X(MAP_ShowToolbar) X(MAP_SetCenter) X(MAP_SetMapMarkerCB)               \
              X(MAP_InsertVehicle) X(MAP_SetVehicleName) X(MAP_SetVehiIcon) X(MAP_UpdateVehicle) X(MAP_SelectVehicle)  \
                  X(MAP_CenterVehicle) X(MAP_DeleteVehicle) X(MAP_TKInsertTrack) X(MAP_TKPushPoint) X(MAP_TKDrawPoint) \
                      X(MAP_TKDeleteTrack) X(MAP_FixGps) X(MAP_ConvertGps)

struct GeoMapApi {
#define MEMBER(name) decltype(&::name) name = nullptr;
  GEOMAP_FUNCTIONS(MEMBER)
#undef MEMBER
  std::string missing;
  bool Load() {
    void* module = dlopen((std::string(LUNOQ_PROGRAM_FOLDER) + "/geomap.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      missing = dlerror();
      return false;
    }
#define BIND(name)                                                  \
  name = reinterpret_cast<decltype(&::name)>(dlsym(module, #name)); \
  if (!name) missing += " " #name;
    GEOMAP_FUNCTIONS(BIND)
#undef BIND
    return missing.empty();
  }
};

GeoMapApi& Api() {
  static GeoMapApi api;
  static bool loaded = api.Load();
  (void)loaded;
  return api;
}

struct Markers {
  std::mutex lock;
  std::vector<std::pair<int, std::wstring>> events;
  static void OnMarker(int event, const void* data, int, int, void* user) {
    auto* self = static_cast<Markers*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    self->events.emplace_back(event, data ? static_cast<const wchar_t*>(data) : L"");
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return events.size();
  }
};

std::wstring Fixed(double v) {
  wchar_t buf[32];
  swprintf(buf, 32, L"%.7f", v);
  return buf;
}

TEST(GeoMapExports, CoordinateCallsAndNullHandles) {
  ASSERT_TRUE(Api().MAP_FixGps) << Api().missing;
  double lon = 0, lat = 0;
  EXPECT_EQ(Api().MAP_FixGps(138.5169759, -34.9245035, &lon, &lat), 0);
  EXPECT_EQ(lon, 138.5169759);  // outside China the position stays
  EXPECT_EQ(Api().MAP_ConvertGps(0, 116.397428, 39.90923, 2, &lon, &lat), 0);
  EXPECT_GT(lon, 116.397428);
  EXPECT_EQ(Api().MAP_ConvertGps(0, 1, 1, 9, &lon, &lat), 1);
  EXPECT_EQ(Api().MAP_IsLoadComplete(nullptr), 1);
  EXPECT_EQ(Api().MAP_FreeMap(nullptr), 1);
  EXPECT_EQ(Api().MAP_TKPushPoint(nullptr, L"1", L"2"), 1);
  void* map = nullptr;
  EXPECT_EQ(Api().MAP_InitMap(0, nullptr, 16, L"0", L"0", 0, L"default", 1, L"0,1,3,14", &map, 1), 1);
}

TEST(GeoMap, MainProgramCallSequenceDrawsVehicleAndTrack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (DISPLAY is unset)";
  TestApplication();
  ASSERT_TRUE(Api().MAP_Initialize) << Api().missing;
  // The user's folders, with no tile address: the page draws its offline grid.
  lunoq::test::TempDir home;
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  home.Write("Player/Player.ini", "[MAP]\nMAP_KEY=key'\"</script>\nTILE_URL=\n");

  QtHostWindow host(640, 480);
  // Start-up, as the application object makes the calls.
  ASSERT_EQ(Api().MAP_Initialize(), 0);
  Api().MAP_LoadSkin(L"WinXP.Royale.cjstyles");
  Api().MAP_SetBrowserType(2);
  Api().MAP_InitLangague(L"english");
  // The map page's InitMap for type 0.
  Api().MAP_SetMapIPPort(L"127.0.0.1", 80);
  Api().MAP_SetMapLoadPos(0);
  Api().MAP_SetUseHttps(0);
  const double lon0 = 138.5169759, lat0 = -34.9245035;
  void* map = nullptr;
  ASSERT_EQ(
      Api().MAP_InitMap(0, &host, 16, Fixed(lon0).c_str(), Fixed(lat0).c_str(), 0, L"default", 1, L"0,1,3,14", &map, 1),
      0);
  ASSERT_NE(map, nullptr);
  Markers markers;
  EXPECT_EQ(Api().MAP_SetMapMarkerCB(map, &markers, &Markers::OnMarker), 0);
  ASSERT_TRUE(WaitUntil([&] { return Api().MAP_IsLoadComplete(map) == 0; }, 30000));
  EXPECT_EQ(Api().MAP_ShowToolbar(map, 8, 1), 0);
  EXPECT_EQ(Api().MAP_SetCenter(map, Fixed(lon0).c_str(), Fixed(lat0).c_str(), 16, 0), 0);
  EXPECT_EQ(Api().MAP_SetCenter(map, L"181", L"0", 16, 0), 1);

  // The track and the vehicle: 100 points westward to the start position.
  void* track = nullptr;
  ASSERT_EQ(Api().MAP_TKInsertTrack(map, &track), 0);
  ASSERT_EQ(Api().MAP_InsertVehicle(map, 1), 0);
  // A long name first, then a short one with every update, as the main
  // program names a vehicle: only the last name's label may stay.
  Api().MAP_SetVehicleName(map, 1, L"<b>A long vehicle name</b> for the first label");
  Api().MAP_SetVehiIcon(map, 1, 1);
  for (int i = 0; i < 100; ++i) {
    std::wstring lon = Fixed(lon0 - 0.008 + 0.008 * i / 99), lat = Fixed(lat0);
    ASSERT_EQ(Api().MAP_TKPushPoint(track, lon.c_str(), lat.c_str()), 0);
    ASSERT_EQ(Api().MAP_TKDrawPoint(track), 0);
    Api().MAP_SetVehicleName(map, 1, L"Car 1");
    Api().MAP_UpdateVehicle(map, 1, lon.c_str(), lat.c_str(), 2, 0, L"50.00 km/h", L"",
                            L"<b>50.00 km/h</b><img src=x onerror=alert(1)>");
    if (i == 0) {
      Api().MAP_SelectVehicle(map, 1);
      Api().MAP_CenterVehicle(map, 1);
    }
  }
  Api().MAP_CenterVehicle(map, 1);
  EXPECT_EQ(Api().MAP_MoveWnd(map), 0);

  // The vehicle sits in the middle, the track runs to its left.
  auto trackPixel = [](unsigned c) { return ((c >> 16) & 0xff) < 0x40 && (c & 0xff) > 0xc0; };
  auto vehiclePixel = [](unsigned c) { return ((c >> 16) & 0xff) > 0xb0 && (c & 0xff) < 0x40; };
  QImage shot;
  // The page paints the track and the marker in passes of its own: wait for both.
  bool drawn = WaitUntil(
      [&] {
        shot = host.Grab();
        for (int x = 100; x <= 260; x += 40)
          if (!trackPixel(PixelAt(shot, x, 240))) return false;
        return vehiclePixel(PixelAt(shot, 320, 240));
      },
      15000);
  shot.save(QString::fromStdString(std::string(std::getenv("LUNOQ_BUILD_DIR") ? std::getenv("LUNOQ_BUILD_DIR") : ".") +
                                   "/geomap_map.png"));
  EXPECT_TRUE(drawn) << "track pixels along y=240";
  unsigned vehicle = PixelAt(shot, 320, 240);
  EXPECT_GT((vehicle >> 16) & 0xff, 0xb0u) << std::hex << vehicle;  // the red vehicle
  EXPECT_LT(vehicle & 0xff, 0x40u) << std::hex << vehicle;
  EXPECT_FALSE(trackPixel(PixelAt(shot, 400, 240)));  // nothing east of it
  // The short label ends well before x = 460; the long one would reach on.
  auto labelPixel = [](unsigned c) { return (c & 0xffffff) == 0xffffff; };
  for (int x = 460; x <= 540; x += 20) EXPECT_FALSE(labelPixel(PixelAt(shot, x, 240))) << "a stale label at x " << x;

  // A click on the vehicle reaches the marker callback.
  std::string click =
      "xdotool mousemove --window " + std::to_string(host.NativeWindowId()) + " 320 240 click 1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return markers.Count() > 0; }, 30000));
  EXPECT_EQ(markers.events[0].first, kMapEventVehicleClicked);
  EXPECT_EQ(markers.events[0].second, L"1");

  EXPECT_EQ(Api().MAP_TKDeleteTrack(track), 0);
  EXPECT_EQ(Api().MAP_TKDrawPoint(track), 1);  // gone
  EXPECT_EQ(Api().MAP_DeleteVehicle(map, 1), 0);
  EXPECT_EQ(Api().MAP_FreeMap(map), 0);
  EXPECT_EQ(Api().MAP_IsLoadComplete(map), 1);
  EXPECT_EQ(Api().MAP_UnInitialize(), 0);
}

}  // namespace
