// Loads libworkpool.so from the program folder with dlopen, as a host does,
// and drives both pools through the resolved exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "workpool.h"

namespace {

// The program folder of every load in this program: logs go below it.
lunoq::test::TempDir g_programDir;
[[maybe_unused]] const bool g_programDirSet = setenv("LUNOQ_PROGRAM_DIR", g_programDir.Path().c_str(), 1) == 0;

const char* const kExportNames[] = {
    "THRDPOOL_Initialize",       "THRDPOOL_UnInitialize",    "THRDPOOL_StartTaskPool", "THRDPOOL_StopTaskPool",
    "THRDPOOL_AddTPTask",        "THRDPOOL_RegFinishedTask", "THRDPOOL_GetTPTaskNum",  "THRDPOOL_GetIdleThreadNum",
    "THRDPOOL_GetWorkThreadNum", "THRDPOOL_StartThrdPool",   "THRDPOOL_StopThrdPool",  "THRDPOOL_AddTPThread",
    "THRDPOOL_DelTPThread",
};

// The header's declaration gives the type; the address comes from the library.
#define RESOLVE(lib, fn) reinterpret_cast<decltype(&fn)>(dlsym(lib, #fn))

struct CountingTask : ThrdPoolTask {
  std::atomic<int> runs{0};
  void Run() override { ++runs; }
};

struct CountingObject : ThrdPoolObject {
  std::atomic<int> ticks{0};
  void Tick() override { ++ticks; }
};

void OnFinished(intptr_t user, CTaskPoolMgr*, ThrdPoolTask*) { ++*reinterpret_cast<std::atomic<int>*>(user); }

// Polls cond every 5 ms until it holds or about 10 s have passed.
template <typename Cond>
bool WaitFor(Cond cond) {
  for (int i = 0; i < 2000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

class WorkPoolLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(LUNOQ_PROGRAM_FOLDER) + "/libworkpool.so";
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_) {
      EXPECT_EQ(dlclose(lib_), 0);
    }
  }
  void* lib_ = nullptr;
};

TEST_F(WorkPoolLibrary, ResolvesEveryExport) {
  for (const char* name : kExportNames) EXPECT_NE(dlsym(lib_, name), nullptr) << name;
  // Nothing but the interface is exported: internals stay hidden.
  EXPECT_EQ(dlsym(lib_, "_ZN12CTaskPoolMgr4StopEv"), nullptr);
}

TEST_F(WorkPoolLibrary, DrivesBothPoolsThroughTheExports) {
  auto initialize = RESOLVE(lib_, THRDPOOL_Initialize);
  auto uninitialize = RESOLVE(lib_, THRDPOOL_UnInitialize);
  auto startTasks = RESOLVE(lib_, THRDPOOL_StartTaskPool);
  auto stopTasks = RESOLVE(lib_, THRDPOOL_StopTaskPool);
  auto addTask = RESOLVE(lib_, THRDPOOL_AddTPTask);
  auto regFinished = RESOLVE(lib_, THRDPOOL_RegFinishedTask);
  auto taskNum = RESOLVE(lib_, THRDPOOL_GetTPTaskNum);
  auto idleNum = RESOLVE(lib_, THRDPOOL_GetIdleThreadNum);
  auto workNum = RESOLVE(lib_, THRDPOOL_GetWorkThreadNum);
  auto startTicks = RESOLVE(lib_, THRDPOOL_StartThrdPool);
  auto stopTicks = RESOLVE(lib_, THRDPOOL_StopThrdPool);
  auto addObject = RESOLVE(lib_, THRDPOOL_AddTPThread);
  auto delObject = RESOLVE(lib_, THRDPOOL_DelTPThread);
  ASSERT_TRUE(initialize && uninitialize && startTasks && stopTasks && addTask && regFinished && taskNum && idleNum &&
              workNum && startTicks && stopTicks && addObject && delObject);

  EXPECT_EQ(initialize(), 1);
  // The main program's pool.
  CTaskPoolMgr* pool = startTasks(4, 32);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(idleNum(pool), 4);
  EXPECT_EQ(workNum(pool), 0);
  std::atomic<int> finished{0};
  EXPECT_EQ(regFinished(pool, &OnFinished, reinterpret_cast<intptr_t>(&finished)), 1);
  CountingTask task;
  EXPECT_EQ(addTask(pool, &task), 1);
  EXPECT_TRUE(WaitFor([&] { return finished.load() == 1; }));
  EXPECT_EQ(task.runs.load(), 1);
  EXPECT_EQ(taskNum(pool), 0);
  EXPECT_EQ(stopTasks(pool), 1);

  CThrdPoolMgr* ticks = startTicks(2);
  ASSERT_NE(ticks, nullptr);
  CountingObject object;
  EXPECT_EQ(addObject(ticks, &object), 1);
  EXPECT_TRUE(WaitFor([&] { return object.ticks.load() >= 2; }));
  EXPECT_EQ(delObject(&object), 1);
  EXPECT_EQ(stopTicks(ticks), 1);
  EXPECT_EQ(uninitialize(), 1);
}

// Loading names the library's log files "workpool". The library reads the
// program folder once, when it is first loaded, and libstdc++'s unique
// symbols keep it loaded after dlclose, so the folder is set for the whole
// program before any test loads it.
TEST(WorkPoolLoad, LogsUnderItsModuleName) {
  const std::string path = std::string(LUNOQ_PROGRAM_FOLDER) + "/libworkpool.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto startTasks = RESOLVE(lib, THRDPOOL_StartTaskPool);
  ASSERT_NE(startTasks, nullptr);
  EXPECT_EQ(startTasks(0, 5), nullptr);  // refused, with an error line
  EXPECT_EQ(dlclose(lib), 0);

  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(g_programDir.Path() + "Log", ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.rfind("workpool----", 0) != 0) continue;
    const std::string text = lunoq::test::ReadFileBytes(entry.path().string());
    found |= text.find("CTaskPoolMgr::Start: bounds min=0 max=5 refused") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

}  // namespace
