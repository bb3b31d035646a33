// A host's own output pin "Output": connects to a filter's input pin and
// delivers samples through its IMemInputPin, end of stream, new segments
// and flushes through its IPin. It belongs to no filter.
#pragma once

#include <mutex>
#include <string>

#include "platform/CMediaType.h"
#include "platform/MediaInterfaces.h"

class OutputPin : public IPin, public RefCounted {
 public:
  // mt: the type offered; the default is a byte stream (MEDIATYPE_Stream,
  // MPEG-2 program stream subtype). One reference for the caller.
  OutputPin();
  explicit OutputPin(const CMediaType& mt, LPCWSTR name = u"Output");

  HRESULT QueryInterface(REFIID iid, void** out) override;  // IPin
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  // Offers mt (or the pin's own type) to receivePin; on success takes its
  // IMemInputPin and settles an allocator (the input pin's, else our own).
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;  // E_UNEXPECTED
  // Leaves our side only: the graph disconnects both pins.
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;  // no filter
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;  // E_NOTIMPL
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;  // E_NOTIMPL
  HRESULT EndOfStream() override;                                      // E_UNEXPECTED
  HRESULT BeginFlush() override;                                       // E_UNEXPECTED
  HRESULT EndFlush() override;                                         // E_UNEXPECTED
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override; // E_UNEXPECTED

  // Downstream calls. VFW_E_NOT_CONNECTED while unconnected.
  HRESULT Deliver(IMediaSample* sample);  // IMemInputPin::Receive
  HRESULT DeliverMultiple(IMediaSample** samples, LONG count, LONG* processed);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  // Breaks the connection on both sides.
  HRESULT DisconnectBoth();

  bool IsConnected() const { return connected_ != nullptr; }
  IPin* Connected() const { return connected_; }          // not referenced
  IMemInputPin* MemInput() const { return memInput_; }    // not referenced
  IMemAllocator* Allocator() const { return allocator_; } // not referenced

 protected:
  ~OutputPin() override;

 private:
  void ReleaseConnection();
  std::u16string name_;
  CMediaType mt_;
  IPin* connected_ = nullptr;        // referenced
  IMemInputPin* memInput_ = nullptr; // referenced
  IMemAllocator* allocator_ = nullptr; // referenced
};
