#include <gtest/gtest.h>

#include "LunoqPlayer/services/AlarmText.h"
#include "LanguageFixture.h"

namespace {

using lunoq::test::ScopedLanguage;

class AlarmTextTest : public ::testing::Test {
 protected:
  ScopedLanguage language{
      {{10024, 10026}, {10038, 10038}, {10160, 10160}, {291000, 291003}, {292000, 292024}, {293000, 293146}}};
};

TEST_F(AlarmTextTest, EventTextTable) {
  struct Case {
    int kind, code, state;
    const wchar_t* kindText;
    const wchar_t* text;
  } cases[] = {
      {1, 2001, -1, L"T292000", L"T292001"},
      {1, 2024, -1, L"T292000", L"T292024"},
      {1, 2101, -1, L"T292000", L"T293101"},
      {1, 2143, -1, L"T292000", L"T293143"},
      {1, 2144, -1, L"T292000", L""},
      {1, 2145, -1, L"T292000", L"T293145"},
      {1, 2146, -1, L"T292000", L"T293146"},
      {1, 2025, -1, L"T292000", L""},
      {2, 1001, 1, L"T293000", L"T293001 start"},
      {2, 1008, 0, L"T293000", L"T293008 end"},
      {2, 1012, 1, L"T293000", L"IO_IN_12 start"},
      {2, 1009, -1, L"T293000", L"IO_IN_9"},
      {2, 1016, 0, L"T293000", L"IO_IN_16 end"},
      {2, 1017, 1, L"T293000", L"T293009 start"},
      {2, 1020, 1, L"T293000", L"T293012 start"},
      {2, 1101, 0, L"T293000", L"T293013 end"},
      {2, 1114, 0, L"T293000", L"T293026 end"},
      {2, 1115, 0, L"T293000", L"SIM Card Loss end"},
      {2, 1116, -1, L"T293000", L"Humidity Alarm"},
      {2, 1117, 1, L"T293000", L"IO_OUT_1 start"},
      {2, 1118, 1, L"T293000", L"IO_OUT_2 start"},
      {2, 1050, 0, L"T293000", L" end"},
      {2, 1050, 7, L"T293000", L""},
      {3, 3001, -1, L"T291000", L"T291001"},
      {3, 3003, -1, L"T291000", L"T291003"},
      {3, 3004, -1, L"T291000", L""},
      {4, 3001, 1, L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildEventKindText(c.kind), c.kindText) << c.kind << "/" << c.code;
    EXPECT_EQ(BuildAlarmText(c.kind, c.code, c.state), c.text) << c.kind << "/" << c.code;
  }
}

TEST_F(AlarmTextTest, RecordingAlarmTypes) {
  struct Case {
    int type;
    const wchar_t* name;
    const wchar_t* text;
  } cases[] = {
      {1003, nullptr, L"I/O_3T10160"}, {1003, L"", L"I/O_3T10160"}, {1001, L"Door", L"DoorT10160"},
      {1012, L"Door", L"T10160"},      {1017, nullptr, L"T10024"},  {1018, nullptr, L"T10025"},
      {1019, nullptr, L"T10026"},      {1020, nullptr, L"T10038"},  {1101, nullptr, L"T293013"},
      {1114, nullptr, L"T293026"},     {1200, nullptr, L"T10160"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildIOStatusText(c.type, c.name), c.text) << c.type;
  EXPECT_EQ(BuildIOStatusTextA(1002, "   "), L"I/O_2T10160");
  EXPECT_EQ(BuildIOStatusTextA(1002, " Horn "), L" Horn T10160");
  EXPECT_EQ(BuildIOStatusTextA(1002, nullptr), L"I/O_2T10160");
}

TEST_F(AlarmTextTest, DeviceEventTextWinsWhenItHasOne) {
  SetDeviceEventTextProvider([](int value) -> std::wstring { return (value >> 8 & 0xFF) == 100 ? L"device" : L""; });
  EXPECT_EQ(BuildIOStatusText(100 << 8, nullptr), L"device");
  EXPECT_EQ(BuildIOStatusText(1017, nullptr), L"T10024");
  SetDeviceEventTextProvider(nullptr);
}

}  // namespace
