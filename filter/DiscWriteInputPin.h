// The filter's only pin, "Input". The upstream multiplexer delivers its
// stream either as media samples (IMemInputPin::Receive) or as positioned
// writes through the pin's IStream; both end in the owner's format writer.
#pragma once

#include "platform/CCritSec.h"
#include "platform/CRenderedInputPin.h"

class DiscWriteBaseFilter;
class DiscWriteFilter;

class DiscWriteInputPin : public CRenderedInputPin, public IStream {
 public:
  DiscWriteInputPin(DiscWriteBaseFilter* filter, CCritSec* filterLock, DiscWriteFilter* owner,
                    CCritSec* receiveLock, HRESULT* phr);

  DECLARE_IUNKNOWN
  // IStream (and ISequentialStream) by the pin itself; else the base's.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // Every media type is accepted.
  HRESULT CheckMediaType(const CMediaType* mt) override;
  // Clears the owner's recording flag, so that the next Pause starts one.
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;

  // IMemInputPin
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override;  // S_FALSE: the pin does not block
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

  // IPin
  HRESULT EndOfStream() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // ISequentialStream / IStream: under the receive lock, then the filter
  // lock, straight to the writer (also after the graph stopped: a file
  // multiplexer rewrites its header then).
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* data, ULONG count, ULONG* written) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
  HRESULT SetSize(uint64_t size) override;
  HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override;
  HRESULT Commit(uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t type) override;
  HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t type) override;
  HRESULT Stat(STATSTG* stat, uint32_t flags) override;
  HRESULT Clone(IStream** out) override;

  REFERENCE_TIME LastSampleStart() const { return lastSampleStart_; }

 private:
  DiscWriteBaseFilter* eventFilter_;
  DiscWriteFilter* owner_;
  CCritSec* receiveLock_;
  REFERENCE_TIME lastSampleStart_ = 0;
};
