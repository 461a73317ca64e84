// A search host for tests that answers every call without a window: the
// tests override what they look at. (The program's host, CMainPages,
// answers each call itself.)
#pragma once

#include "LunoqPlayer/app/SourceSearch.h"

// Gives each search host call an empty body, so a test derives from it and overrides just the
// calls it wants to record or steer. Arguments are dropped and nothing is kept between calls. A
// pure virtual call added to ISearchHost needs a body here too, or test hosts that do not define
// it become abstract.
class CQuietSearchHost : public ISearchHost {
 public:
  void PostToMain(uint32_t, uintptr_t) override {}
  void BeginLoading(int) override {}
  void ShowLoadingText(const std::string&) override {}
  void FinishLoading() override {}
  void UpdateDiskDatUI(int, const std::string&) override {}
  void StopPlayback() override {}
  void OnListsCleared() override {}
  void ResetFileViews() override {}
  void EnableFilePage(bool) override {}
  void ReportStartFailure(const std::string&) override {}
  // A fixed answer would report on done without asking it, so both arguments are passed on and the
  // result comes back unchanged.
  bool PumpingWait(const std::function<bool()>& done, int timeoutMs) override {
    return WaitWithoutPumping(done, timeoutMs);
  }
  void SetPluginName(const char*) override {}
  void NotifySearchDone(const std::vector<int>&) override {}
  void SetDateRange(const lunoq::SystemTime&, const lunoq::SystemTime&) override {}
  void ApplyFolderResult(const std::map<int, std::string>&) override {}
  void SetRecordDays(const std::vector<AVFILEDayItem_S>&, const std::vector<ST_GroupInfo>&) override {}
  void SetCurveItems(const std::vector<AVFILEEventItem_S>&) override {}
  void SetIONames(const AVFILEIOName_S&) override {}
  // A value-initialised filter, the same on each call.
  GroupFilter GetFilter() override { return {}; }
  void FillViews(const std::vector<ST_GroupInfo>&) override {}
  void StartPreviewJob() override {}
  void ShowUnreadable(const std::vector<UnreadableRecording>&) override {}
};
