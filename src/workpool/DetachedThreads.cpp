#include "DetachedThreads.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "BaseThread.h"
#include "helper/LogFile.h"

namespace workpool {
namespace {

struct Entry {
  std::vector<CBaseThread*> threads;
  std::function<void()> release;
};

struct Kept {
  std::mutex mutex;
  std::vector<Entry> entries;
  bool pinned = false;
};

// Never destroyed: a detached thread may outlive every static destructor,
// and the objects stay reachable while they run.
Kept& TheKept() {
  static Kept* kept = new Kept;
  return *kept;
}

// A detached thread runs code of this library; unloading it would pull the
// code from under the thread. Reopening ourselves with RTLD_NODELETE keeps
// the library mapped until the process ends.
void PinLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ReapDetachedThreads), &info) == 0 || !info.dli_fname) return;
  if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
    GetLogFile()->WriteLog(kLogInfo, "workpool::PinLibrary: %s stays loaded for a detached thread", info.dli_fname);
    dlclose(self);
  }
}

bool AllEnded(const Entry& entry) {
  return std::all_of(entry.threads.begin(), entry.threads.end(),
                     [](CBaseThread* thread) { return thread->HasEnded(); });
}

}  // namespace

void KeepUntilEnded(std::vector<CBaseThread*> threads, std::function<void()> release) {
  threads.erase(std::remove(threads.begin(), threads.end(), nullptr), threads.end());
  Kept& kept = TheKept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.entries.push_back(Entry{std::move(threads), std::move(release)});
    if (!kept.pinned) {
      kept.pinned = true;
      PinLibrary();
    }
  }
  ReapDetachedThreads();
}

size_t ReapDetachedThreads() {
  Kept& kept = TheKept();
  std::vector<Entry> ended;
  size_t running = 0;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<Entry> still;
    for (Entry& entry : kept.entries) {
      if (AllEnded(entry)) {
        ended.push_back(std::move(entry));
      } else {
        for (CBaseThread* thread : entry.threads) running += thread->HasEnded() ? 0 : 1;
        still.push_back(std::move(entry));
      }
    }
    kept.entries.swap(still);
  }
  // The work has returned: the threads touch their objects no more.
  for (Entry& entry : ended) {
    for (CBaseThread* thread : entry.threads) delete thread;
    if (entry.release) entry.release();
  }
  return running;
}

}  // namespace workpool
