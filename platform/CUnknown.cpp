/*
 * Implements the reference count and basic interface lookup behind aggregation. A process-wide
 * counter rises with each construction and falls with each destruction, and the last
 * non-delegating release deletes the object.
 */
#include "platform/CUnknown.h"

namespace {
std::atomic<long> liveObjects{0};
}

CUnknown::CUnknown(const char* /*objectName*/, IUnknown* outer, HRESULT* /*phr*/)
    : inner_(this), owner_(outer ? outer : &inner_) {
  ++liveObjects;
}

CUnknown::~CUnknown() { --liveObjects; }

long CUnknown::ObjectCount() { return liveObjects; }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown) return GetInterface(&inner_, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return ULONG(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  // With the count set back to 1, a reference taken and dropped during destruction goes to 2 and
  // back to 1, never to 0.
  long left = --m_cRef;
  if (left == 0) {
    // A destructor that takes and drops a reference must not delete twice.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return ULONG(left);
}

HRESULT GetInterface(IUnknown* p, void** out) {
  if (!out) return E_POINTER;
  *out = p;
  p->AddRef();
  return S_OK;
}
