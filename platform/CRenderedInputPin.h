// The input pin of a renderer: at the end of the stream the filter posts
// EC_COMPLETE once it runs (at once when running, else at the next Run).
#pragma once

#include "platform/CBaseInputPin.h"

class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                    LPCWSTR pinName);

  // CheckStreaming, then, under the lock, marks the end of the stream and
  // posts EC_COMPLETE when the filter runs.
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;  // forgets the end of the stream
  HRESULT Active() override;    // a new stream
  HRESULT Run(REFERENCE_TIME start) override;  // posts EC_COMPLETE for an end seen while paused

  bool AtEndOfStream() const { return m_bAtEndOfStream; }

 protected:
  // Posts EC_COMPLETE unless done for this stream. Called under the lock.
  void DoCompleteHandling();

  bool m_bAtEndOfStream = false;
  bool m_bCompleteNotified = false;
};
