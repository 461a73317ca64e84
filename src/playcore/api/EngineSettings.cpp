/*
 * Loads two drawing values from an ini file into one shared instance, built on the first call of
 * TheEngineSettings.
 */
#include "playcore/api/EngineSettings.h"

#include "platform/ProfileFile.h"

void EngineSettings::Load(const std::string& iniPath) {
  isDrawAlgInfo = lunoq::profile::GetInt("CONFIG", "IsDrawAlgInfo", 1, iniPath);
  drawAlgLineWidth = lunoq::profile::GetInt("CONFIG", "DrawAlgLineWidth", 1, iniPath);
}

EngineSettings& TheEngineSettings() {
  static EngineSettings settings;
  return settings;
}
