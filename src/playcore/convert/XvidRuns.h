// The Xvid pass of an MP4 conversion on several encoders at once. One Xvid
// encoder takes about as long for a 1080p picture as the whole H.264 pass
// after it, and the library's own threads wait for each other by yielding,
// so the pictures are cut into runs instead: run r of `run` consecutive
// pictures starts with a key frame and goes to encoder r % lanes, each on a
// thread of the conversion's pool. Every encoder has the one design's
// settings (rate control, flags, key interval); the runs are handed out in
// turn, not to whichever encoder is free, so the same pictures always give
// the same file. The frames come out in picture order. At most `window`
// pictures wait for their encoder: a 1080p picture is 3.1 MB.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "playcore/codecs/VideoEncoders.h"

class CConvertTasks;

class CXvidRuns {
 public:
  CXvidRuns();
  ~CXvidRuns();
  CXvidRuns(const CXvidRuns&) = delete;
  CXvidRuns& operator=(const CXvidRuns&) = delete;

  // Creates lanes encoders and starts them on tasks' pool, once. False
  // when an encoder cannot be created or the pool takes no task: the
  // caller then encodes on one encoder. The object outlives tasks' pool
  // (the pool may still name a finished lane's task until it stops).
  bool Start(CConvertTasks* tasks, int lanes, int run, int window, int width, int height, int maxKeyInterval,
             double fps, int bitRate);
  // Copies one picture (Y of width x height bytes, then U and V) for its
  // encoder; waits while the window is full.
  void Encode(const uint8_t* picture);
  // The next frame in picture order: 1 when one was handed out (length then
  // holds the bytes written to output, 0 when the encoder wrote none or the
  // frame exceeds capacity), 0 when it is not encoded yet and wait is false,
  // or when every picture given has been handed out.
  int Next(uint8_t* output, int capacity, int* length, int* key, bool wait);
  // Stops the encoders, before their pool stops; frames not handed out are
  // dropped and Encode does nothing from then on.
  void Stop();
  // Started and not stopped (on the caller's thread, which alone starts and stops).
  bool Running() const { return !m_lanes.empty() && !m_stopping; }

 private:
  class Lane;
  struct Frame {
    std::vector<uint8_t> data;
    int length = 0;
    int key = 0;
    bool done = false;
  };
  // On a lane's thread: encodes its pictures until Stop.
  void RunLane(Lane* lane);

  int m_run = 1;
  int m_width = 0;
  int m_height = 0;
  size_t m_pictureBytes = 0;
  int m_capacity = 0;
  std::vector<std::unique_ptr<Lane>> m_lanes;
  // Guards everything below; lanes and the caller wait on m_changed.
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::unique_ptr<uint8_t[]>> m_slots;
  std::vector<uint8_t*> m_freeSlots;
  std::deque<Frame> m_frames;  // from picture m_handedOut on
  int64_t m_handedOut = 0;
  int64_t m_given = 0;
  int m_lanesRunning = 0;
  bool m_stopping = false;
};
