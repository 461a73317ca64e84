#include "DetachedThreads.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "BaseThread.h"
#include "helper/LogFile.h"

namespace workpool {
namespace {

struct Kept {
  std::mutex mutex;
  std::vector<CBaseThread*> threads;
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
  if (dladdr(reinterpret_cast<void*>(&KeepDetachedThread), &info) == 0 || !info.dli_fname) return;
  if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
    GetLogFile()->WriteLog(1, "workpool::PinLibrary: %s stays loaded for a detached thread",
                           info.dli_fname);
    dlclose(self);
  }
}

}  // namespace

void KeepDetachedThread(CBaseThread* thread) {
  if (!thread) return;
  Kept& kept = TheKept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.threads.push_back(thread);
    if (!kept.pinned) {
      kept.pinned = true;
      PinLibrary();
    }
  }
  ReapDetachedThreads();
}

size_t ReapDetachedThreads() {
  Kept& kept = TheKept();
  std::vector<CBaseThread*> ended;
  size_t running = 0;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<CBaseThread*> still;
    for (CBaseThread* thread : kept.threads) {
      if (thread->HasEnded())
        ended.push_back(thread);
      else
        still.push_back(thread);
    }
    kept.threads.swap(still);
    running = kept.threads.size();
  }
  // The work has returned and the thread touches its object no more.
  for (CBaseThread* thread : ended) delete thread;
  return running;
}

}  // namespace workpool
