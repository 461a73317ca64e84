#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ProfileFile.h"

namespace {

const std::string kData = std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/";

// Every id the services look up.
std::vector<int> ServiceIds() {
  std::vector<int> ids = {10024, 10025, 10026, 10037, 10038, 10153, 10157,  10160,  10203,  11111,  11112,  11179,
                          11180, 62006, 62007, 63000, 63001, 63002, 291000, 291001, 291002, 291003, 292000, 293000};
  for (int id = 20077; id <= 20085; ++id) ids.push_back(id);
  for (int id = 29001; id <= 29027; ++id) ids.push_back(id);
  for (int id = 292001; id <= 292024; ++id) ids.push_back(id);
  for (int id = 293001; id <= 293026; ++id) ids.push_back(id);
  for (int id = 293101; id <= 293146; ++id) {
    if (id != 293144) ids.push_back(id);
  }
  // The video grid's texts.
  for (int id : {10004, 10027, 10028, 10029, 10030, 10033, 10034, 10662, 11081, 11300, 11301, 64064, 70005})
    ids.push_back(id);
  for (int id = 11214; id <= 11227; ++id) ids.push_back(id);
  for (int id = 11235; id <= 11243; ++id) ids.push_back(id);
  // The picture buttons' tooltips, the lists' and the custom windows' names
  // (accessible names).
  for (int id = 10204; id <= 10217; ++id) ids.push_back(id);
  // The conversion dialogs' failure and left-out texts.
  for (int id : {11094, 11097}) ids.push_back(id);
  // The report sheet's and the notes window's texts.
  for (int id : {11105, 11106, 11107, 11109, 11110, 11210, 11211, 11212, 11213, 11244, 11245, 70007}) ids.push_back(id);
  return ids;
}

TEST(ShippedData, LanguageFilesHoldEveryText) {
  for (const char* file : {"english", "chinese"}) {
    std::string path = kData + "Language/" + file;
    for (int id : ServiceIds()) {
      EXPECT_FALSE(lunoq::profile::GetString("STRING", std::to_string(id), "", path).empty()) << file << " " << id;
    }
  }
  EXPECT_EQ(lunoq::profile::GetString("LANGUAGE", "LANG", "", kData + "Language/chinese"), "chinese");
  EXPECT_EQ(lunoq::profile::GetString("LANGUAGE", "LANG", "", kData + "Language/english"), "english");
}

TEST(ShippedData, PlayerIniNamesBothLanguages) {
  std::string ini = kData + "Player.ini";
  EXPECT_EQ(lunoq::profile::GetInt("LANGUAGE", "LANG", 0, ini), 2);
  EXPECT_EQ(lunoq::profile::GetInt("LANGUAGE", "COUNT", 0, ini), 2);
  EXPECT_EQ(lunoq::profile::GetString("LANGUAGE", "FILE1", "", ini), "chinese");
  EXPECT_EQ(lunoq::profile::GetString("LANGUAGE", "FILE2", "", ini), "english");
  // Keys whose absence means something are not shipped.
  for (const char* key : {"FIXGPS", "ADDR", "ProxyPassword"})
    EXPECT_EQ(lunoq::profile::GetString("MAP", key, "<none>", ini), "<none>") << key;
  EXPECT_EQ(lunoq::profile::GetString("CONFIG", "VERSION_MAGIC", "<none>", ini), "<none>");
  EXPECT_EQ(lunoq::profile::GetString("SYSTEM", "RELATE_FILE_LIST", "<none>", ini), "<none>");
  // Every user reads this file: it holds no secret (their defaults are the program's own).
  const std::pair<const char*, const char*> secrets[] = {
      {"MAP", "MAP_KEY"}, {"MAP", "ProxyPasswordKey"}, {"CONFIG", "AdminDefaultPassword"}, {"PASSWORD", "ScrambleKey"}};
  for (const auto& [section, key] : secrets)
    EXPECT_EQ(lunoq::profile::GetString(section, key, "<none>", ini), "<none>") << key;
  // One running program per user is the user's choice: off as shipped.
  EXPECT_EQ(lunoq::profile::GetInt("CONFIG", "IsRunOnlyOnePlayer", -1, ini), 0);
  EXPECT_EQ(lunoq::profile::GetInt("MAP", "MAP_PORT", 0, ini), 80);
  EXPECT_EQ(lunoq::profile::GetInt("VIDEO", "MaxPlayRate", 0, ini), 6);
}

}  // namespace
