// The settings the engine reads by itself: "Player.ini" in the program
// folder, section [CONFIG], read once when the library loads.
#pragma once

#include <string>

struct EngineSettings {
  int isDrawAlgInfo = 1;     // IsDrawAlgInfo: detection boxes are drawn
  int drawAlgLineWidth = 1;  // DrawAlgLineWidth: line width of the boxes (low byte used)

  void Load(const std::string& iniPath);
};

EngineSettings& TheEngineSettings();
