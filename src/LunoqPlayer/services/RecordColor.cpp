/*
 * Keeps the colours of the alarm types in a map that mirrors an ini file, and turns alarm types
 * into language strings. The constructor fills the map; after that lookups read memory, while
 * SetColor changes map and file under the same lock. The name functions keep no state: a type
 * becomes a string id, which CLanguage looks up or rewrites.
 */
#include "LunoqPlayer/services/RecordColor.h"

#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/Helpers.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"

const int kRecordColorTypes[16] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008,
                                   1017, 1018, 1019, 1020, 1101, 1102, 1103, 1104};

CRecordColorMgr::CRecordColorMgr() { Load(); }

std::string CRecordColorMgr::GetIniPath() { return lunoq::ProgramDir() + "RecordCof.ini"; }

void CRecordColorMgr::Load() {
  std::string path = GetIniPath();
  TraceOut("%s\n", path.c_str());
  CAutoLock guard(&m_lock);
  for (int type : kRecordColorTypes) {
    // The key is the type in decimal, "1001" for the first, and a missing key takes kDefaultColor.
    m_mapColors[type] = static_cast<uint32_t>(
        lunoq::profile::GetInt("COLOR", std::to_string(type).c_str(), static_cast<int>(kDefaultColor), path));
  }
}

uint32_t CRecordColorMgr::GetColor(int type, uint32_t defaultColor) {
  CAutoLock guard(&m_lock);
  auto it = m_mapColors.find(type);
  return it == m_mapColors.end() ? defaultColor : it->second;
}

void CRecordColorMgr::SetColor(int type, uint32_t color) {
  CAutoLock guard(&m_lock);
  m_mapColors[type] = color;
  lunoq::profile::WriteString("COLOR", std::to_string(type).c_str(), std::to_string(static_cast<int>(color)).c_str(),
                              GetIniPath());
}

void CRecordColorMgr::CopyColors(std::map<int, uint32_t>& table) {
  CAutoLock guard(&m_lock);
  table = m_mapColors;
}

uint32_t CRecordColorMgr::GetNormalRecordColor() { return CSetting::GetInstance()->GetNormalRecordColor(); }
uint32_t CRecordColorMgr::GetAlarmRecordColor() { return CSetting::GetInstance()->GetAlarmRecordColor(); }
uint32_t CRecordColorMgr::GetEncryptRecordColor() { return CSetting::GetInstance()->GetEncryptRecordColor(); }

int CRecordAlarmLangMgr::GetAlarmStringId(int type) {
  // 1001 to 1020 give 29001 to 29020, and 1101 to 1107 carry on with 29021 to 29027.
  if (type >= 1001 && type <= 1020) return type + 28000;
  if (type >= 1101 && type <= 1107) return type - 1101 + 29021;
  return 0;
}

std::string CRecordAlarmLangMgr::GetAlarmName(int type) {
  int id = GetAlarmStringId(type);
  if (id == 0) return {};
  std::string text = CLanguage::GetInstance()->GetString(id);
  // A known type up to 1016 is at least 1001 here, so the index runs from 0 to 15.
  if (type <= 1016) return CustomDefSettings::GetInstance()->GetInputName(type - 1001, text);
  return text;
}

int CRecordAlarmLangMgr::SetAlarmName(int type, const std::string& name) {
  int id = GetAlarmStringId(type);
  if (id == 0) return 0;
  return CLanguage::GetInstance()->WriteString(std::to_string(id), name);
}
