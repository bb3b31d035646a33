/*
 * Negotiates a connection between two pins and keeps its result: the peer in m_Connected and the
 * agreed type in m_mt. Connect picks candidate types and passes them to AttemptConnection, which
 * runs the virtual check, set and complete steps here and calls ReceiveConnection on the peer,
 * where a CBasePin runs the matching steps. Making or breaking a connection needs a stopped filter
 * and holds the pin's lock throughout.
 */
#include "platform/CBasePin.h"

#include <algorithm>
#include <cstring>

#include "platform/CAutoLock.h"
#include "platform/CBaseFilter.h"
#include "platform/CEnumMediaTypes.h"

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                   LPCWSTR pinName, PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr, phr),
      m_pName(pinName ? pinName : u""),
      m_dir(dir),
      m_pLock(lock),
      m_pFilter(filter) {}

CBasePin::~CBasePin() {
  // The owner disconnects before deleting; drop what is left.
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A reference on the pin is counted on the filter, which keeps the filter and so the pin alive.
// m_pFilter must therefore not be null.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

bool CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (!receivePin) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;

  CMediaType wanted = mt ? CMediaType(*mt) : CMediaType();
  // A full type is tried once, without falling back to enumeration. A null subtype alone does not
  // make a type partial.
  if (mt && !wanted.IsPartiallySpecified()) return AttemptConnection(receivePin, &wanted);

  // A partial type: try the other pin's types, then ours.
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  IEnumMediaTypes* types = nullptr;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&types)) && types) {
    HRESULT hr = TryMediaTypes(receivePin, &wanted, types);
    types->Release();
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  types = nullptr;
  if (SUCCEEDED(EnumMediaTypes(&types)) && types) {
    HRESULT hr = TryMediaTypes(receivePin, &wanted, types);
    types->Release();
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial,
                                IEnumMediaTypes* types) {
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &next, &fetched) != S_OK || fetched != 1) break;
    CMediaType candidate(*next);
    // The candidate holds its own copy, so the record is freed here and the exits below have
    // nothing to clean up.
    DeleteMediaType(next);
    if (!candidate.MatchesPartial(partial)) continue;
    HRESULT hr = AttemptConnection(receivePin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    result = hr;
  }
  return result;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* mt) {
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    // Lets a derived pin drop whatever its CheckConnect acquired, although m_Connected is still
    // null.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(mt);
  if (hr != S_OK) {
    BreakConnect();
    // Only S_OK accepts. A success code such as S_FALSE becomes an error here, since Connect would
    // otherwise take it for a made connection.
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  // Set before the remaining steps, so that derived overrides can reach the peer through
  // GetConnected.
  m_Connected = receivePin;
  m_Connected->AddRef();
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(this, mt);
  // Runs last: by now a CBasePin peer has stored the type and finished its own CompleteConnect.
  if (SUCCEEDED(hr)) hr = CompleteConnect(receivePin);
  if (FAILED(hr)) {
    receivePin->Disconnect();
    DisconnectInternal();
  }
  return hr;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;

  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*mt);
  hr = CheckMediaType(&type);
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  // Undoes this side only; the connector sees the failure and cleans up its own.
  if (FAILED(hr)) DisconnectInternal();
  return hr;
}

void CBasePin::DisconnectInternal() {
  // Runs while m_Connected is still set, so an override can use the peer one last time. Callers
  // hold m_pLock.
  BreakConnect();
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
}

HRESULT CBasePin::Disconnect() {
  CAutoLock hold(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!m_Connected) return S_FALSE;
  // The peer keeps its reference to this pin until its own Disconnect is called; m_mt keeps the
  // old type.
  DisconnectInternal();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (!m_Connected) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  // A deep copy, whose format block and pUnk the caller frees with FreeMediaType.
  return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  if (m_pFilter) m_pFilter->AddRef();
  size_t n = std::min(m_pName.size(), MAX_PIN_NAME - 1);
  std::copy(m_pName.begin(), m_pName.begin() + ptrdiff_t(n), info->achName);
  info->achName[n] = 0;
  info->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // Counts the terminating zero: a five-character name takes (5 + 1) * 2 = 12 bytes. The caller
  // frees the block with CoTaskMemFree.
  size_t bytes = (m_pName.size() + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, m_pName.c_str(), bytes);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  CMediaType type(*mt);
  HRESULT hr = CheckMediaType(&type);
  // Even an error from CheckMediaType becomes S_FALSE, as a refusal is a valid answer here.
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = new CEnumMediaTypes(this);
  return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt) { return m_mt.Set(*mt); }

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  HRESULT hr = pin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
// Ends an enumeration at its first item, so a pin without an override offers no types to
// TryMediaTypes.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
