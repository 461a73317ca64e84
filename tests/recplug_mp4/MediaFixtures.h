// Recordings for the MP4 and FLV plug-in tests, made by ffmpeg at test time
// from its test pattern (176x144, 25 pictures a second) and a sine tone.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lunoq::test {

// Runs ffmpeg with the given arguments before the output path; true when
// it made the file.
// What ffmpeg said goes to the test's output when it fails. An encoder
// that cannot start its threads on a crowded machine fails once now and
// then: the fixture is made a second time before the test gives up.
inline bool Ffmpeg(const std::string& args, const std::string& out) {
  const std::string command = "ffmpeg -v error -y " + args + " '" + out + "' >/dev/null 2>'" + out + ".ffmpeg.txt'";
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::system(command.c_str()) == 0) {
      std::remove((out + ".ffmpeg.txt").c_str());
      return true;
    }
    std::fprintf(stderr, "ffmpeg failed (attempt %d): ffmpeg -y %s %s\n", attempt + 1, args.c_str(), out.c_str());
    std::system(("cat '" + out + ".ffmpeg.txt' >&2").c_str());
  }
  return false;
}

// The test pattern for `seconds`, with a tone when `audio` names an audio
// encoder ("aac", "libmp3lame"), encoded with `video` ("libx264 -g 10", ...).
inline std::string PatternArgs(double seconds, const std::string& video, const std::string& audio) {
  std::string args = "-f lavfi -i testsrc=size=176x144:rate=25:duration=" + std::to_string(seconds);
  if (!audio.empty()) args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds);
  args += " -c:v " + video + " -pix_fmt yuv420p";
  if (!audio.empty()) args += " -c:a " + audio + " -ac 2";
  return args;
}

}  // namespace lunoq::test
