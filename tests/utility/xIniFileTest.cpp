/*
 * Reads a small settings file back through wide names, covering defaults and the length limit; an
 * absent file yields just the defaults.
 */
#include "utility/xIniFile.h"

#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "support/TempDir.h"

TEST(xIniFile, QueriesAndLimits) {
  lunoq::test::TempDir dir;
  std::string path = dir.Write("custom.def", "[Custom]\nLanguage=2\nOn=1\nTwo=2\nName=" + std::string(300, 'n') + "\n");
  xIniFile ini(lunoq::Utf8ToWide(path));
  // Section and key are found although their case differs from the file's.
  EXPECT_EQ(ini.GetInt(L"custom", L"language", 0), 2);
  EXPECT_TRUE(ini.GetBool(L"Custom", L"On", false));
  EXPECT_FALSE(ini.GetBool(L"Custom", L"Two", true));  // only 1 is true
  EXPECT_TRUE(ini.GetBool(L"Custom", L"Missing", true));
  EXPECT_FALSE(ini.GetBool(L"Custom", L"Missing", false));
  // 300 stored characters come back as 258, and a default text is cut alike.
  EXPECT_EQ(ini.GetString(L"Custom", L"Name", L"").size(), 258u);
  EXPECT_EQ(ini.GetString(L"Custom", L"Missing", std::wstring(300, L'd')).size(), 258u);

  xIniFile missing(lunoq::Utf8ToWide(dir / "none.def"));
  EXPECT_EQ(missing.GetString(L"a", L"b", L"dflt"), L"dflt");
  EXPECT_EQ(missing.GetInt(L"a", L"b", 9), 9);
}
