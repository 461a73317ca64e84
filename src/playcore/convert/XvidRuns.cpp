/*
 * Spreads the encoding of raw pictures over several Xvid encoders and gives the frames back in the
 * order the pictures came. Encode copies a picture into a free slot, appends an empty frame to the
 * queue and gives the job to a lane. RunLane encodes it on a pool thread and fills in that frame,
 * and Next takes frames from the front once they are done. One mutex guards the queues and
 * counters, and one condition variable serves all waits. Start must succeed before Encode has any
 * effect.
 */
#include "playcore/convert/XvidRuns.h"

#include <algorithm>
#include <cstring>

#include "helper/LogFile.h"
#include "playcore/convert/ConvertTasks.h"

class CXvidRuns::Lane : public ThrdPoolTask {
 public:
  Lane(CXvidRuns* owner, int capacity)
      : m_owner(owner), m_scratch(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity))) {}
  void Run() override { m_owner->RunLane(this); }

  struct Job {
    int64_t picture = 0;
    uint8_t* slot = nullptr;
  };
  CXvidRuns* const m_owner;
  CXvidEncore m_encoder;
  std::unique_ptr<uint8_t[]> m_scratch;  // the encoder's frame before it is kept
  std::deque<Job> m_jobs;                // under the owner's lock
};

CXvidRuns::CXvidRuns() = default;

CXvidRuns::~CXvidRuns() { Stop(); }

bool CXvidRuns::Start(CConvertTasks* tasks, int lanes, int run, int window, int width, int height, int maxKeyInterval,
                      double fps, int bitRate) {
  // The lanes stay in place after Stop, so an object that has posted tasks cannot be started
  // again.
  if (!m_lanes.empty() || !tasks || lanes < 2 || run < 1 || window < 1 || width <= 0 || height <= 0) return false;
  m_run = run;
  m_width = width;
  m_height = height;
  // A 1920 x 1080 picture takes 3,110,400 bytes here, and the scratch buffer below holds twice
  // that.
  m_pictureBytes = static_cast<size_t>(width) * height * 3 / 2;
  // As much as the job's own output buffer takes: a frame that does not fit there is dropped anyway.
  m_capacity = width * height * 3;
  for (int i = 0; i < lanes; ++i) {
    auto lane = std::make_unique<Lane>(this, m_capacity);
    lane->m_encoder.SetThreads(1);
    if (!lane->m_encoder.Create(width, height, maxKeyInterval, fps, bitRate)) {
      GetLogFile()->WriteLog(kLogError, "CXvidRuns::Start: Xvid encoder %d of %d not created", i + 1, lanes);
      m_lanes.clear();
      return false;
    }
    m_lanes.push_back(std::move(lane));
  }
  for (int i = 0; i < window; ++i) {
    m_slots.push_back(std::make_unique_for_overwrite<uint8_t[]>(m_pictureBytes));
    m_freeSlots.push_back(m_slots.back().get());
  }
  m_stopping = false;
  m_handedOut = m_given = 0;
  for (const auto& lane : m_lanes) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Counted before the post, so Stop also waits for a lane whose task is queued but has not
      // begun.
      ++m_lanesRunning;
    }
    if (!tasks->Post(lane.get())) {
      GetLogFile()->WriteLog(kLogError, "CXvidRuns::Start: the pool took no encoder task, one encoder instead");
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // The refused lane will never count itself down, and Stop would wait for it forever.
        --m_lanesRunning;
      }
      Stop();
      return false;
    }
  }
  GetLogFile()->WriteLog(kLogInfo, "CXvidRuns::Start: %d encoders, runs of %d pictures, %d pictures in flight", lanes,
                         run, window);
  return true;
}

// A lane in the middle of a picture finishes it first, because it still writes to its slot and
// frame; only then are the queues cleared.
void CXvidRuns::Stop() {
  std::unique_lock<std::mutex> hold(m_lock);
  m_stopping = true;
  m_changed.notify_all();
  m_changed.wait(hold, [this] { return m_lanesRunning == 0; });
  for (const auto& lane : m_lanes) lane->m_jobs.clear();
  m_frames.clear();
  m_handedOut = m_given = 0;
}

void CXvidRuns::Encode(const uint8_t* picture) {
  if (m_lanes.empty() || !picture) return;
  uint8_t* slot = nullptr;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_stopping) return;
    // A slot comes free when its picture is encoded, not when Next takes the frame, so this wait
    // ends even if the caller is not collecting frames.
    m_changed.wait(hold, [this] { return !m_freeSlots.empty(); });
    slot = m_freeSlots.back();
    m_freeSlots.pop_back();
  }
  // The copy runs outside the lock: the encoders go on meanwhile.
  memcpy(slot, picture, m_pictureBytes);
  std::lock_guard<std::mutex> hold(m_lock);
  const int64_t n = m_given++;
  m_frames.emplace_back();
  // With runs of 30 on 4 lanes, picture 95 is in run 3 and goes to lane 3; picture 120 starts run
  // 4, back on lane 0.
  Lane* lane = m_lanes[static_cast<size_t>((n / m_run) % static_cast<int64_t>(m_lanes.size()))].get();
  lane->m_jobs.push_back({n, slot});
  m_changed.notify_all();
}

int CXvidRuns::Next(uint8_t* output, int capacity, int* length, int* key, bool wait) {
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_handedOut >= m_given) return 0;
  if (!m_frames.front().done) {
    if (!wait) return 0;
    m_changed.wait(hold, [this] { return m_frames.front().done; });
  }
  Frame& frame = m_frames.front();
  int written = 0;
  if (frame.length > 0 && output && frame.length <= capacity) {
    memcpy(output, frame.data.data(), static_cast<size_t>(frame.length));
    written = frame.length;
  } else if (frame.length > 0) {
    GetLogFile()->WriteLog(kLogError, "CXvidRuns::Next: frame %lld of %d bytes exceeds the output of %d, dropped",
                           static_cast<long long>(m_handedOut), frame.length, capacity);
  }
  // A dropped or empty frame still counts as handed out, with length 0, so later frames keep their
  // place.
  if (length) *length = written;
  if (key) *key = frame.key;
  m_frames.pop_front();
  ++m_handedOut;
  return 1;
}

void CXvidRuns::RunLane(Lane* lane) {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_changed.wait(hold, [&] { return m_stopping || !lane->m_jobs.empty(); });
    if (m_stopping) break;
    const Lane::Job job = lane->m_jobs.front();
    lane->m_jobs.pop_front();
    hold.unlock();
    int key = 0;
    int length = 0;
    const int forceKey = job.picture % m_run == 0 ? 1 : 0;
    // A failed encode still completes its frame with no bytes; otherwise Next would wait on it
    // forever.
    if (!lane->m_encoder.Encode(job.slot, m_width, lane->m_scratch.get(), m_capacity, &key, &length, forceKey))
      length = 0;
    std::vector<uint8_t> data;
    if (length > 0) data.assign(lane->m_scratch.get(), lane->m_scratch.get() + length);
    hold.lock();
    m_freeSlots.push_back(job.slot);
    // Next removes only finished frames, so this one is still queued: with 5 handed out, picture 8
    // is at index 3.
    Frame& frame = m_frames[static_cast<size_t>(job.picture - m_handedOut)];
    frame.data = std::move(data);
    frame.length = length;
    frame.key = key;
    frame.done = true;
    m_changed.notify_all();
  }
  --m_lanesRunning;
  m_changed.notify_all();
}
