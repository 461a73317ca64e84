// The main window's calls for a playback page shown without one: no map to
// move, never full screen; the tests count what they look at.
#pragma once

#include "LunoqPlayer/playback/DlgPanelVideo.h"

struct CQuietPageMainCalls : CDlgPanelVideo::IMainCalls {
  int refreshes = 0, maps = 0, escapes = 0;
  bool fullScreen = false;
  void RefreshMap() override { ++refreshes; }
  void MoveMap() override { ++maps; }
  void OnEsc() override { ++escapes; }
  bool IsFullScreen() override { return fullScreen; }
};
