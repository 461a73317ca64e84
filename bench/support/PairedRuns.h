// A reader timed against `cat FILE > /dev/null` on the same file, in pairs
// that alternate the two, so that a loaded machine slows both alike. Each
// pair gives a ratio cat/ours (1.0: as fast as cat); the line printed
// carries the minimum and the median of the times and of the ratios.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace lunoq::bench {

inline double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// cat itself (no shell in between) with its output to /dev/null; false when it failed.
inline bool Cat(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PairedFigures {
  std::vector<double> ours, cat, ratio;  // ratio: cat / ours of each pair
};

inline double MinOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double MedianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// pairs rounds of cat then ours, after one warming cat; ours returns false on failure.
inline bool RunPairs(const std::string& path, int pairs, const std::function<bool()>& ours, PairedFigures* out) {
  if (!Cat(path)) return false;
  for (int i = 0; i < pairs; ++i) {
    bool catOk = true, oursOk = true;
    const double c = SecondsOf([&] { catOk = Cat(path); });
    const double o = SecondsOf([&] { oursOk = ours(); });
    if (!catOk || !oursOk) return false;
    out->cat.push_back(c);
    out->ours.push_back(o);
    out->ratio.push_back(c / o);
  }
  return true;
}

// The same against another program doing the same work (the figures' "cat"
// is then that peer): pairs rounds whose order alternates (peer first, then
// ours first), so that neither side always runs on a warmer or quieter
// machine. Each side returns false on failure.
inline bool RunPairsAgainst(int pairs, const std::function<bool()>& peer, const std::function<bool()>& ours,
                            PairedFigures* out) {
  for (int i = 0; i < pairs; ++i) {
    bool peerOk = true, oursOk = true;
    double p = 0, o = 0;
    if (i % 2 == 0) {
      p = SecondsOf([&] { peerOk = peer(); });
      o = SecondsOf([&] { oursOk = ours(); });
    } else {
      o = SecondsOf([&] { oursOk = ours(); });
      p = SecondsOf([&] { peerOk = peer(); });
    }
    if (!peerOk || !oursOk) return false;
    out->cat.push_back(p);
    out->ours.push_back(o);
    out->ratio.push_back(p / o);
  }
  return true;
}

// Prints the time ratio as ours / the peer's (1.2: ours takes 1.2 times as long).
inline void PrintPairsAgainst(std::FILE* to, const char* what, const char* peer, const PairedFigures& f) {
  std::vector<double> slower;
  for (double r : f.ratio) slower.push_back(1.0 / r);
  std::fprintf(to,
               "%s against %s, %zu alternated pairs: ours min %.2f s median %.2f s; %s min %.2f s median %.2f s; "
               "time ours/%s min %.2f median %.2f\n",
               what, peer, f.ratio.size(), MinOf(f.ours), MedianOf(f.ours), peer, MinOf(f.cat), MedianOf(f.cat), peer,
               MinOf(slower), MedianOf(slower));
}

inline void PrintPairs(std::FILE* to, const char* what, const PairedFigures& f) {
  std::fprintf(to,
               "%s against cat, %zu alternated pairs: ours min %.3f s median %.3f s; cat min %.3f s median %.3f s; "
               "speed ours/cat (cat's time / ours) min %.2f median %.2f\n",
               what, f.ratio.size(), MinOf(f.ours), MedianOf(f.ours), MinOf(f.cat), MedianOf(f.cat), MinOf(f.ratio),
               MedianOf(f.ratio));
}

}  // namespace lunoq::bench
