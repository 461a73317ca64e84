// Readers of the recorder's log files. Each turns a log into event records
// and hands them one by one to the caller's event callback:
//   CLunoqDatLog   the text logs "guilog1.txt" (alarms) and "operate1.txt" (operations)
//   CLunoq3512Log  a binary log of 48-byte records
//   CLunoq3515Log  the binary "Alarm_" and "Operate_" logs
#pragma once

#include <cstdint>

#include "recplug_common/AVFileDefine.h"

class CLunoqLogBase {
 public:
  CLunoqLogBase() = default;
  virtual ~CLunoqLogBase() = default;
  CLunoqLogBase(const CLunoqLogBase&) = delete;
  CLunoqLogBase& operator=(const CLunoqLogBase&) = delete;

  void SetCallback(AVFILESearchEventCallBack callback, intptr_t user) {
    m_pCallback = callback;
    m_nUser = user;
  }
  // Reports the events of one day.
  virtual void ParseDay(const char* path, int year, int month, int day) {
    (void)path, (void)year, (void)month, (void)day;
  }
  // Reports every event of the file.
  virtual void Parse(const char* path) { (void)path; }

 protected:
  void Report(const AVFILEEventItem_S& item) const {
    if (m_pCallback) m_pCallback(&item, m_nUser);
  }

 private:
  AVFILESearchEventCallBack m_pCallback = nullptr;
  intptr_t m_nUser = 0;
};

class CLunoqDatLog : public CLunoqLogBase {
 public:
  static constexpr const char* kLinePrefix = "DEBUG: ";
  static constexpr int kMaxLine = 4095;

  void Parse(const char* path) override;
  // The code of the first known name in a message, or 0.
  static int AlarmCode(const char* message);
  static int OperationCode(const char* message);
};

class CLunoq3512Log : public CLunoqLogBase {
 public:
  static constexpr size_t kHeaderBytes = 32;
  static constexpr size_t kRecordBytes = 48;
  static constexpr uint32_t kTypeSystem = 10000;
  static constexpr uint32_t kTypeOperation = 10001;
  static constexpr uint32_t kTypeAlarm = 10002;

  void Parse(const char* path) override;
  void ParseDay(const char* path, int year, int month, int day) override;

 private:
  void Read(const char* path, bool oneDay, int year, int month, int day);
};

class CLunoq3515Log : public CLunoqLogBase {
 public:
  static constexpr size_t kHeaderBytes = 768;
  static constexpr size_t kAlarmRecordBytes = 100;
  static constexpr size_t kOperateRecordBytes = 32;
  static constexpr size_t kDayStepBytes = 36;

  void Parse(const char* path) override;
  void ParseDay(const char* path, int year, int month, int day) override;

  static int AlarmCode(uint32_t type);
  static int OperationCode(uint32_t type);
};
