// A map library that records every call, with the answers the tests choose.
#pragma once

#include <string>
#include <vector>

#include "LunoqPlayer/services/GMap.h"
#include "platform/Codepage.h"

namespace lunoq::test {

// Stands in for the map library with a table of functions that append one line of text, the call's
// name and its plain arguments, to a shared log and then return an answer. The functions capture
// nothing, so the log and the chosen answers are static members, shared by every test in the
// process. A test holds a Scope while it runs: that clears the log and the answers, installs the
// table, and takes it out again at the end. Answers are set after the Scope exists, since its
// constructor puts them back to zero.
struct FakeMap {
  static inline std::vector<std::string> calls;
  // Zero is success for each of these answers. A non-zero value is handed back as it is, so a test
  // can pick any number for a refusal.
  static inline int initResult = 0;
  // Zero counts as loaded, so a map is ready at once unless a test sets another value first.
  static inline int loadComplete = 0;  // MAP_IsLoadComplete's answer
  static inline int trackResult = 0;
  static inline int fixResult = 0;
  // Only the addresses of these two are used, as non-null handles for a map and a track; their
  // values are not read here.
  static inline int mapObject = 0, trackObject = 0;

  // A null pointer is logged as "(null)", so it can be told from an empty string, which leaves
  // nothing after the call's name.
  static std::string N(const wchar_t* t) { return t ? lunoq::WideToUtf8(t) : std::string("(null)"); }
  static void Log(std::string text) { calls.push_back(std::move(text)); }

  static MapLibrary Table() {
    MapLibrary m;
    m.MAP_Initialize = [] {
      Log("Initialize");
      return 0;
    };
    m.MAP_UnInitialize = [] {
      Log("UnInitialize");
      return 0;
    };
    m.MAP_LoadSkin = [](const wchar_t* s) {
      Log("LoadSkin " + N(s));
      return 0;
    };
    m.MAP_SetBrowserType = [](int t) {
      Log("SetBrowserType " + std::to_string(t));
      return 0;
    };
    m.MAP_SetUseIECore = [](int v) {
      Log("SetUseIECore " + std::to_string(v));
      return 0;
    };
    m.MAP_InitLangague = [](const wchar_t* s) {
      Log("InitLangague " + N(s));
      return 0;
    };
    m.MAP_SetProxyServer = [](int type, int port, const wchar_t* a, const wchar_t* u, const wchar_t* p) {
      Log("SetProxyServer " + std::to_string(type) + " " + std::to_string(port) + " " + N(a) + " " + N(u) + " " + N(p));
      return 0;
    };
    m.MAP_SetUseHttps = [](int v) {
      Log("SetUseHttps " + std::to_string(v));
      return 0;
    };
    m.MAP_SetMapIPPort = [](const wchar_t* a, int p) {
      Log("SetMapIPPort " + N(a) + " " + std::to_string(p));
      return 0;
    };
    m.MAP_SetMapLoadPos = [](int v) {
      Log("SetMapLoadPos " + std::to_string(v));
      return 0;
    };
    // The unnamed window argument is not logged. The type list stands in brackets, so that an
    // empty list still shows, as "[]".
    m.MAP_InitMap = [](int type, HWND, int flags, const wchar_t* lng, const wchar_t* lat, int r1, const wchar_t* param,
                       int r2, const wchar_t* types, void** map, int r3) {
      Log("InitMap " + std::to_string(type) + " " + std::to_string(flags) + " " + N(lng) + " " + N(lat) + " " +
          std::to_string(r1) + " " + N(param) + " " + std::to_string(r2) + " [" + N(types) + "] " + std::to_string(r3));
      // The handle is written on success only. After a refusal the caller's pointer keeps the
      // value it had before the call.
      if (initResult == 0) *map = &mapObject;
      return initResult;
    };
    m.MAP_FreeMap = [](void*) {
      Log("FreeMap");
      return 0;
    };
    // This poll leaves no line in the log, so the exact call lists in the tests don't depend on
    // how often the load state is asked for.
    m.MAP_IsLoadComplete = [](void*) { return loadComplete; };
    m.MAP_MoveWnd = [](void*) {
      Log("MoveWnd");
      return 0;
    };
    m.MAP_ShowToolbar = [](void*, int a, int b) {
      Log("ShowToolbar " + std::to_string(a) + " " + std::to_string(b));
      return 0;
    };
    m.MAP_SetCenter = [](void*, const wchar_t* lng, const wchar_t* lat, int zoom, int r) {
      Log("SetCenter " + N(lng) + " " + N(lat) + " " + std::to_string(zoom) + " " + std::to_string(r));
      return 0;
    };
    m.MAP_SetMapMarkerCB = [](void*, void*, MapMarkerCB) {
      Log("SetMapMarkerCB");
      return 0;
    };
    m.MAP_InsertVehicle = [](void*, int id) {
      Log("InsertVehicle " + std::to_string(id));
      return 0;
    };
    m.MAP_SetVehicleName = [](void*, int id, const wchar_t* n) {
      Log("SetVehicleName " + std::to_string(id) + " " + N(n));
      return 0;
    };
    m.MAP_SetVehiIcon = [](void*, int id, int icon) {
      Log("SetVehiIcon " + std::to_string(id) + " " + std::to_string(icon));
      return 0;
    };
    // The last text argument is left out of the log; a test can't see what was passed there.
    m.MAP_UpdateVehicle = [](void*, int id, const wchar_t* lng, const wchar_t* lat, int compass, int r,
                             const wchar_t* speed, const wchar_t* text, const wchar_t*) {
      Log("UpdateVehicle " + std::to_string(id) + " " + N(lng) + " " + N(lat) + " " + std::to_string(compass) + " " +
          std::to_string(r) + " " + N(speed) + " [" + N(text) + "]");
      return 0;
    };
    m.MAP_SelectVehicle = [](void*, int id) {
      Log("SelectVehicle " + std::to_string(id));
      return 0;
    };
    m.MAP_CenterVehicle = [](void*, int id) {
      Log("CenterVehicle " + std::to_string(id));
      return 0;
    };
    m.MAP_DeleteVehicle = [](void*, int id) {
      Log("DeleteVehicle " + std::to_string(id));
      return 0;
    };
    m.MAP_TKInsertTrack = [](void*, void** track) {
      Log("TKInsertTrack");
      if (trackResult == 0) *track = &trackObject;
      return trackResult;
    };
    m.MAP_TKPushPoint = [](void*, const wchar_t* lng, const wchar_t* lat) {
      Log("TKPushPoint " + N(lng) + " " + N(lat));
      return 0;
    };
    m.MAP_TKDrawPoint = [](void*) {
      Log("TKDrawPoint");
      return 0;
    };
    m.MAP_TKDeleteTrack = [](void*) {
      Log("TKDeleteTrack");
      return 0;
    };
    // The two offsets differ, so swapped axes would show: 114 and 22 come back as 114.5 and 22.25.
    // On failure the outputs stay untouched.
    m.MAP_FixGps = [](double lng, double lat, double* ol, double* oa) {
      Log("FixGps");
      if (fixResult == 0) {
        *ol = lng + 0.5;
        *oa = lat + 0.25;
      }
      return fixResult;
    };
    // Both coordinates come back unchanged, so a test can expect the same numbers it passed in.
    m.MAP_ConvertGps = [](int s, double lng, double lat, int t, double* ol, double* oa) {
      Log("ConvertGps " + std::to_string(s) + " " + std::to_string(t));
      *ol = lng;
      *oa = lat;
      return 0;
    };
    return m;
  }

  // Installs the fake for one test and removes it afterwards.
  struct Scope {
    Scope() {
      calls.clear();
      initResult = loadComplete = trackResult = fixResult = 0;
      MapLibrary table = Table();
      SetMapLibrary(&table);
      // The last track point belongs to the class and not to one map. Left from an earlier test,
      // it would change which points a standing vehicle adds.
      CGMap::ResetLastTrackPoint();
    }
    ~Scope() { SetMapLibrary(nullptr); }
  };
};

}  // namespace lunoq::test
