/*
 * Plays the upstream end of a connection for a host. Connect negotiates with an input pin and
 * stores three referenced pointers, the pin, its IMemInputPin and the allocator; the Deliver
 * methods forward through the first two until ReleaseConnection drops them. The pin takes no lock,
 * so the host must not connect or disconnect while a delivery is running.
 */
#include "platform/OutputPin.h"

#include <algorithm>
#include <cstring>

#include "platform/CMemAllocator.h"
#include "platform/CUnknown.h"

namespace {
CMediaType StreamType() {
  CMediaType mt(&MEDIATYPE_Stream);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_PROGRAM);
  mt.SetFormatType(&FORMAT_None);
  mt.SetVariableSize();
  return mt;
}
constexpr LONG kDefaultBufferSize = 64 * 1024;
}  // namespace

OutputPin::OutputPin() : OutputPin(StreamType()) {}

OutputPin::OutputPin(const CMediaType& mt, LPCWSTR name) : name_(name ? name : u""), mt_(mt) {}

OutputPin::~OutputPin() { ReleaseConnection(); }

// Leaves the pointers null, so a second call, such as the one from the destructor after
// Disconnect, does nothing.
void OutputPin::ReleaseConnection() {
  if (allocator_) {
    // Decommit comes before our reference goes, because the input pin may hold the allocator
    // longer than we do.
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (memInput_) {
    memInput_->Release();
    memInput_ = nullptr;
  }
  if (connected_) {
    connected_->Release();
    connected_ = nullptr;
  }
}

HRESULT OutputPin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

// Negotiates through locals and stores the members only once the input pin has accepted type and
// allocator. A failure on the way thus leaves this pin unconnected, and during ReceiveConnection
// the other side still sees it as such.
HRESULT OutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (!receivePin) return E_POINTER;
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  CMediaType type = mt ? CMediaType(*mt) : mt_;
  HRESULT hr = receivePin->ReceiveConnection(this, &type);
  if (FAILED(hr)) return hr;
  IMemInputPin* memInput = nullptr;
  hr = receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput));
  if (FAILED(hr) || !memInput) {
    // The input pin already regards itself as connected, so it has to be told to undo that before
    // we give up.
    receivePin->Disconnect();
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // The input pin's allocator if it offers one, else ours.
  IMemAllocator* allocator = nullptr;
  if (FAILED(memInput->GetAllocator(&allocator)) || !allocator) allocator = new CMemAllocator();
  // One buffer of 65536 bytes, alignment 1 and no prefix, unless the input pin overwrites these
  // wishes on the next line.
  ALLOCATOR_PROPERTIES wanted{1, kDefaultBufferSize, 1, 0}, actual{};
  memInput->GetAllocatorRequirements(&wanted);  // E_NOTIMPL leaves our wishes
  allocator->SetProperties(&wanted, &actual);
  hr = memInput->NotifyAllocator(allocator, FALSE);
  if (FAILED(hr)) {
    allocator->Release();
    memInput->Release();
    receivePin->Disconnect();
    return hr;
  }
  allocator->Commit();
  connected_ = receivePin;
  // The pin pointer came from the caller and needs a reference of our own; memInput and allocator
  // already carry theirs.
  connected_->AddRef();
  memInput_ = memInput;
  allocator_ = allocator;
  // Keeps the agreed type for ConnectionMediaType. A later Connect without a type offers this one
  // again.
  mt_ = type;
  return S_OK;
}

HRESULT OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT OutputPin::Disconnect() {
  if (!connected_) return S_FALSE;
  ReleaseConnection();
  return S_OK;
}

HRESULT OutputPin::DisconnectBoth() {
  if (!connected_) return S_FALSE;
  // The input pin goes first, while our reference still keeps it alive. If it refuses, our side
  // stays connected too.
  HRESULT hr = connected_->Disconnect();
  if (FAILED(hr)) return hr;
  ReleaseConnection();
  return S_OK;
}

HRESULT OutputPin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  // The caller receives a reference of its own to release.
  connected_->AddRef();
  return S_OK;
}

HRESULT OutputPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (!connected_) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &mt_);
}

HRESULT OutputPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = nullptr;
  info->dir = PINDIR_OUTPUT;
  // Cuts the name to 127 characters so that the terminator fits; "Output" copies 6 and puts the
  // zero at index 6.
  size_t n = std::min(name_.size(), MAX_PIN_NAME - 1);
  std::copy(name_.begin(), name_.begin() + ptrdiff_t(n), info->achName);
  info->achName[n] = 0;
  return S_OK;
}

HRESULT OutputPin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT OutputPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // Counts the terminator: "Output" takes (6 + 1) * 2 = 14 bytes.
  size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, name_.c_str(), bytes);
  return S_OK;
}

HRESULT OutputPin::QueryAccept(const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT OutputPin::EnumMediaTypes(IEnumMediaTypes**) { return E_NOTIMPL; }
HRESULT OutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
HRESULT OutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT OutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT OutputPin::EndFlush() { return E_UNEXPECTED; }
HRESULT OutputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return E_UNEXPECTED; }

// Calls straight into the input pin on the caller's thread and returns its answer unchanged. The
// caller keeps its own reference to the sample.
HRESULT OutputPin::Deliver(IMediaSample* sample) {
  if (!memInput_) return VFW_E_NOT_CONNECTED;
  return memInput_->Receive(sample);
}

HRESULT OutputPin::DeliverMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!memInput_) return VFW_E_NOT_CONNECTED;
  return memInput_->ReceiveMultiple(samples, count, processed);
}

HRESULT OutputPin::DeliverEndOfStream() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->NewSegment(start, stop, rate);
}

HRESULT OutputPin::DeliverBeginFlush() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->BeginFlush();
}

HRESULT OutputPin::DeliverEndFlush() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->EndFlush();
}
