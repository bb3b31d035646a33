/*
 * Reports progress as one graph event, with the step and the value as its two parameters.
 */
#include "filter/ProgressEvent.h"

#include "platform/CBaseFilter.h"

HRESULT PostProgress(CBaseFilter* sink, ProgressStep step, LONG_PTR value) {
  if (!sink) return E_POINTER;
  return sink->NotifyEvent(kProgressEvent, LONG_PTR(step), value);
}
