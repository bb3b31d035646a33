/*
 * Creates COM objects by running a creation function and asking the result for the interface the
 * client wants, while two process-wide atomic counters track server locks and living factories.
 * CreateInstance forwards its stored function to the static CreateObject, which also works without
 * a factory.
 */
#include "filter/ClassFactory.h"

std::atomic<long> ClassFactory::locks_{0};
std::atomic<long> ClassFactory::factories_{0};

ClassFactory::~ClassFactory() = default;

HRESULT ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ClassFactory::CreateObject(CreateFunction create, IUnknown* outer, REFIID iid,
                                   void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregated object's other interfaces count references on outer, so outer must first get the
  // object's own IUnknown.
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  CUnknown* object = create(outer, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The reference the caller gets is the object's first: a failed query
  // leaves the count at 0 and the object is deleted here.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(iid, out);
  // After a successful query the count is 2, and this leaves the caller's 1.
  object->NonDelegatingRelease();
  return hr;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  return CreateObject(create_, outer, iid, out);
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  if (lock)
    ++locks_;
  else if (locks_.load() > 0)
    --locks_;
  return S_OK;
}
