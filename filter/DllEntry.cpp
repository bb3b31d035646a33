#include "filter/DllEntry.h"

#include "filter/ClassFactory.h"
#include "filter/DiscWriteFilter.h"
#include "filter/IDiscWriteControl.h"

namespace {
// The filter is also created by class identifier inside the process.
const bool kFilterRegistered = ClassTable::AddRegistrar([](ClassTable& table) {
  table.Register(CLSID_DiscWriteFilter, [](IUnknown* outer, REFIID iid, void** out) {
    return ClassFactory::CreateObject(&DiscWriteFilter::CreateInstance, outer, iid, out);
  });
});
}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_DiscWriteFilter) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(&DiscWriteFilter::CreateInstance);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

HRESULT DllCanUnloadNow() {
  return CUnknown::ObjectCount() == 0 && ClassFactory::LockCount() == 0 &&
                 ClassFactory::FactoryCount() == 0
             ? S_OK
             : S_FALSE;
}

// Registration of the two classes and the filter's setup data is not built
// yet.
HRESULT DllRegisterServer() { return E_NOTIMPL; }
HRESULT DllUnregisterServer() { return E_NOTIMPL; }
}
