// Colours of alarm recordings on the time bars ("RecordCof.ini" in the
// program folder, section "COLOR", one COLORREF per alarm type) and the
// names of the alarm types from the language texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "helper/Lock.h"
#include "helper/StaticObject.h"

class CRecordColorMgr : public CStaticObject<CRecordColorMgr> {
 public:
  static constexpr uint32_t kDefaultColor = 10841658;  // 0xA56E3A

  CRecordColorMgr();
  ~CRecordColorMgr() override = default;

  static std::string GetIniPath();
  // Reads the colours of the 16 configurable alarm types.
  void Load();
  uint32_t GetColor(int type, uint32_t defaultColor);
  void SetColor(int type, uint32_t color);
  void CopyColors(std::map<int, uint32_t>& table);
  uint32_t GetNormalRecordColor();
  uint32_t GetAlarmRecordColor();
  uint32_t GetEncryptRecordColor();

 private:
  CMutexLock m_lock;
  std::map<int, uint32_t> m_mapColors;
};

class CRecordAlarmLangMgr : public CStaticObject<CRecordAlarmLangMgr> {
 public:
  ~CRecordAlarmLangMgr() override = default;
  // The language string id of an alarm type, 0 when it has none.
  static int GetAlarmStringId(int type);
  // The alarm type's name (UTF-8), from the language file and custom.def.
  std::string GetAlarmName(int type);
  int SetAlarmName(int type, const std::string& name);
};

// The 16 alarm types that carry a colour, in the record-configuration order.
extern const int kRecordColorTypes[16];
