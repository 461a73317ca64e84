// A one-group conversion job over a fresh colour group from our .dat writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LunoqPlayer/convert/ConvertJobList.h"
#include "playcore/ColourGroup.h"

namespace lunoq::test {

// `channels` recordings of `seconds` in folder (made here, ending in "/"),
// channel N in file N; the job names group `index` and keeps audioChannel.
inline lunoq::convert::ConvertRange ColourGroupJob(const std::string& folder, int channels, int seconds, int width,
                                                   int height, int index = 0, int audioChannel = 0) {
  ColourGroupSpec spec;
  spec.channels = channels;
  spec.seconds = seconds;
  spec.width = width;
  spec.height = height;
  std::string error;
  std::filesystem::create_directories(folder);
  const std::vector<std::string> paths = WriteColourGroup(folder, spec, &error);
  EXPECT_EQ(static_cast<int>(paths.size()), channels) << error;
  lunoq::convert::ConvertRange job;
  job.begin = kGroupStart / 1000000;
  job.end = job.begin + seconds;
  job.nAudioChannel = audioChannel;
  lunoq::convert::ConvertGroup g;
  g.nIndex = index;
  g.begin = job.begin;
  g.end = job.end;
  for (size_t c = 0; c < paths.size(); ++c) g.files.push_back({static_cast<int>(c), 0, job.begin, job.end, paths[c]});
  job.groups.push_back(g);
  return job;
}

}  // namespace lunoq::test
