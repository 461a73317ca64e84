/*
 * Checks how alarm kinds, codes and types turn into display text. The language fixture makes an
 * entry in the listed ID ranges read "T" plus its ID, so an expected text shows which ID the
 * lookup chose. Tables of cases run through BuildEventKindText, BuildAlarmText and
 * BuildIOStatusText. The last test also installs a shared device text provider and has to clear it
 * again.
 */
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

// Codes map to IDs by range: 2001 gives 292001 but 2101 gives 293101. 1017 lands on 293009 because
// 1009 to 1016 take IO_IN names instead. 2144 expects no text although 293144 is a loaded ID.
TEST_F(AlarmTextTest, EventTextTable) {
  struct Case {
    // State 1 adds " start" and 0 adds " end"; -1 and 7 add nothing. The unknown code 1050 still
    // gets the bare suffix, while the unknown kind 4 stays empty.
    int kind, code, state;
    const char* kindText;
    const char* text;
  } cases[] = {
      {1, 2001, -1, "T292000", "T292001"},
      {1, 2024, -1, "T292000", "T292024"},
      {1, 2101, -1, "T292000", "T293101"},
      {1, 2143, -1, "T292000", "T293143"},
      {1, 2144, -1, "T292000", ""},
      {1, 2145, -1, "T292000", "T293145"},
      {1, 2146, -1, "T292000", "T293146"},
      {1, 2025, -1, "T292000", ""},
      {2, 1001, 1, "T293000", "T293001 start"},
      {2, 1008, 0, "T293000", "T293008 end"},
      {2, 1012, 1, "T293000", "IO_IN_12 start"},
      {2, 1009, -1, "T293000", "IO_IN_9"},
      {2, 1016, 0, "T293000", "IO_IN_16 end"},
      {2, 1017, 1, "T293000", "T293009 start"},
      {2, 1020, 1, "T293000", "T293012 start"},
      {2, 1101, 0, "T293000", "T293013 end"},
      {2, 1114, 0, "T293000", "T293026 end"},
      {2, 1115, 0, "T293000", "SIM Card Loss end"},
      {2, 1116, -1, "T293000", "Humidity Alarm"},
      {2, 1117, 1, "T293000", "IO_OUT_1 start"},
      {2, 1118, 1, "T293000", "IO_OUT_2 start"},
      {2, 1050, 0, "T293000", " end"},
      {2, 1050, 7, "T293000", ""},
      {3, 3001, -1, "T291000", "T291001"},
      {3, 3003, -1, "T291000", "T291003"},
      {3, 3004, -1, "T291000", ""},
      {4, 3001, 1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildEventKindText(c.kind), c.kindText) << c.kind << "/" << c.code;
    EXPECT_EQ(BuildAlarmText(c.kind, c.code, c.state), c.text) << c.kind << "/" << c.code;
  }
}

// A missing or empty name falls back to "I/O_" plus type - 1000, so 1003 gives I/O_3. Type 1012
// ignores the name it is given.
TEST_F(AlarmTextTest, RecordingAlarmTypes) {
  struct Case {
    int type;
    const char* name;
    const char* text;
  } cases[] = {
      {1003, nullptr, "I/O_3T10160"}, {1003, "", "I/O_3T10160"}, {1001, "Door", "DoorT10160"},
      {1012, "Door", "T10160"},       {1017, nullptr, "T10024"}, {1018, nullptr, "T10025"},
      {1019, nullptr, "T10026"},      {1020, nullptr, "T10038"}, {1101, nullptr, "T293013"},
      {1114, nullptr, "T293026"},     {1200, nullptr, "T10160"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildIOStatusText(c.type, c.name), c.text) << c.type;
  // A name of blanks counts as missing, but blanks around a real name are kept, as the next case
  // shows.
  EXPECT_EQ(BuildIOStatusText(1002, "   "), "I/O_2T10160");
  EXPECT_EQ(BuildIOStatusText(1002, " Horn "), " Horn T10160");
  EXPECT_EQ(BuildIOStatusText(1002, "T\u00fcr-\u95e8"), "T\u00fcr-\u95e8T10160");
  // A name without its end within 260 bytes: the first 260 are taken.
  EXPECT_EQ(BuildIOStatusText(1002, std::string(300, 'x').c_str()), std::string(260, 'x') + "T10160");
}

TEST_F(AlarmTextTest, DeviceEventTextWinsWhenItHasOne) {
  // The provider looks at bits 8 to 15: 100 << 8 matches, while 1017 >> 8 is 3, so its empty
  // answer leaves the usual text in place.
  SetDeviceEventTextProvider([](int value) -> std::string { return (value >> 8 & 0xFF) == 100 ? "device" : ""; });
  EXPECT_EQ(BuildIOStatusText(100 << 8, nullptr), "device");
  EXPECT_EQ(BuildIOStatusText(1017, nullptr), "T10024");
  SetDeviceEventTextProvider(nullptr);
}

}  // namespace
