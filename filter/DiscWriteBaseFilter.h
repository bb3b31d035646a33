// The DirectShow filter object inside DiscWriteFilter: filter state, pin
// enumeration and the sink on which writers post their events. Its graph
// state changes drive the current writer's recordings.
#pragma once

#include "platform/CBaseFilter.h"

class DiscWriteFilter;

class DiscWriteBaseFilter : public CBaseFilter {
 public:
  // outer: the DiscWriteFilter's owner; lock: its filter lock.
  DiscWriteBaseFilter(DiscWriteFilter* owner, IUnknown* outer, CCritSec* lock);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int index) override;

  // Pause begins a recording (the writer's BeginRecording and Seek(0, 1))
  // unless one is under way; Stop flushes the writer (Finish) and ends the
  // recording (EndRecording).
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

 private:
  DiscWriteFilter* owner_;
};
