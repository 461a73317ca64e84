// The catalog of recording formats against what is built: each row's
// plug-in is in the program folder unless the row says it comes from
// elsewhere, every format plug-in of the program folder has a row, and
// extensions are found in any case but only whole.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "recplug_common/DiskPluginName.h"
#include "recplug_common/RecordingFormats.h"

namespace fs = std::filesystem;
using lunoq::kRecordingFormats;

TEST(RecordingFormats, RowsAreLowerCaseDottedUniqueAndAssociableOnesHaveAMimeType) {
  std::set<std::string> seen;
  for (const lunoq::RecordingFormat& f : kRecordingFormats) {
    const std::string ext = f.extension;
    ASSERT_GE(ext.size(), 2u);
    EXPECT_EQ(ext[0], '.') << ext;
    for (char c : ext) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << ext;
    EXPECT_TRUE(seen.insert(ext).second) << ext << " twice";
    // Only a format the program may associate has a row in the dialog or a
    // MIME type of its own.
    if (f.Has(lunoq::kFormatAssociationList) || f.Has(lunoq::kFormatOwnMimeType)) {
      EXPECT_TRUE(f.Has(lunoq::kFormatAssociable)) << ext;
    }
    EXPECT_EQ(f.Has(lunoq::kFormatAssociable), f.mimeType != nullptr) << ext;
  }
}

TEST(RecordingFormats, PluginsAreBuiltUnlessMarkedExternalAndEveryFormatPluginHasARow) {
  const fs::path folder = LUNOQ_PROGRAM_FOLDER;
  std::set<std::string> named;
  for (const lunoq::RecordingFormat& f : kRecordingFormats) {
    named.insert(f.plugin);
    EXPECT_EQ(fs::exists(folder / f.plugin), !f.Has(lunoq::kFormatExternalPlugin)) << f.extension << " " << f.plugin;
  }
  int plugins = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("recplug_", 0) != 0 || e.path().extension() != ".so" || name == kDiskPluginFileName) continue;
    ++plugins;
    EXPECT_TRUE(named.count(name)) << name << " reads no catalogued extension";
  }
  EXPECT_GT(plugins, 0) << "no plug-ins in " << folder;
}

TEST(RecordingFormats, FindTakesTheWholeExtensionInAnyCase) {
  const struct {
    const char* extension;
    const char* plugin;  // null: not a catalogued extension
  } cases[] = {
      {".avi", "recplug_avi.so"},
      {".AVI", "recplug_avi.so"},
      {".Grec", "recplug_ttx.so"},
      {".264", "recplug_asf.so"},
      {".H264", "recplug_auds.so"},
      {".FLV", "recplug_flv.so"},
      {"avi", nullptr},
      {".av", nullptr},
      {".avix", nullptr},
      {".", nullptr},
      {"", nullptr},
      {".jpg", nullptr},
  };
  for (const auto& c : cases) {
    const lunoq::RecordingFormat* f = lunoq::FindRecordingFormat(c.extension);
    if (!c.plugin) {
      EXPECT_EQ(f, nullptr) << c.extension;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.extension;
    EXPECT_STREQ(f->plugin, c.plugin) << c.extension;
  }
}
