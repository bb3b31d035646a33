// The progress event that finalising and burning work posts to the graph:
// event code EC_USER + 1 with a step code and a value.
#pragma once

#include "platform/MediaInterfaces.h"

class CBaseFilter;

constexpr LONG kProgressEvent = 0x8001;  // EC_USER + 1

enum ProgressStep : LONG {
  kStepJobStarted = 0,
  kStepDiscDone = 2,
  kStepFailed = 3,
  kStepWriteStarted = 4,
  kStepWriteProgress = 5,  // remaining sectors x 100 / all sectors
  kStepInsertNextDisc = 6,
  kStepWriteDone = 8,
  kStepFinalizeStarted = 12,
  kStepFinalizeProgress = 13,
  kStepFinalizeDone = 14,
  kStepEraseStarted = 15,
  kStepEraseProgress = 16,
  kStepEraseDone = 17,
  kStepDiscNotBlank = 18,
  kStepJobDone = 19,
  kStepCancelled = 20,
};

// Posts the progress event on sink (NotifyEvent); E_POINTER without a sink.
HRESULT PostProgress(CBaseFilter* sink, ProgressStep step, LONG_PTR value = 0);
