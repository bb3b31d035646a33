/*
 * Serves and registers the library's COM classes from one table, kTemplates. DllGetClassObject
 * looks a class up there, the registrar offers the same rows for creation inside the process, and
 * registration and removal walk the table too, so a new row reaches all of them. A row with setup
 * data also goes through the filter mapper. When a registration step fails, everything is
 * unregistered again before the error is returned.
 */
#include "filter/DllEntry.h"

#include <dlfcn.h>

#include <string>

#include "filter/DiscWriteFilter.h"
#include "filter/DiscWriterPropertyPage.h"
#include "filter/IDiscWriteControl.h"
#include "platform/Registry.h"

namespace {

// With MERIT_DO_NOT_USE the graph builder does not pick the filter by itself when it connects
// pins; the host has to add it. The null major type and subtype stand for any media, in line with
// the pin's CheckMediaType.
const FilterSetup kFilterSetup{
    CLSID_DiscWriteFilter,
    "Quillotrex Disc Write2 Filter",
    MERIT_DO_NOT_USE,
    {{"Input", false, false, false, false, GUID_NULL, "Output", {{GUID_NULL, GUID_NULL}}}}};

const FactoryTemplate kTemplates[] = {
    {"Quillotrex Disc Write2 Filter", &CLSID_DiscWriteFilter, &DiscWriteFilter::CreateInstance,
     &kFilterSetup},
    {"Quillotrex Disc Writer Property", &CLSID_DiscWriterPropertyPage,
     &DiscWriterPropertyPage::CreateInstance, nullptr},
};

const FactoryTemplate* FindTemplate(REFCLSID clsid) {
  for (const FactoryTemplate& t : kTemplates)
    if (*t.clsid == clsid) return &t;
  return nullptr;
}

// The classes are also created by class identifier inside the process.
const bool kClassesRegistered = ClassTable::AddRegistrar([](ClassTable& table) {
  for (const FactoryTemplate& t : kTemplates) {
    // Copied so that the lambda holds the function pointer by value and no reference to the loop
    // variable.
    ClassFactory::CreateFunction create = t.create;
    table.Register(*t.clsid, [create](IUnknown* outer, REFIID iid, void** out) {
      return ClassFactory::CreateObject(create, outer, iid, out);
    });
  }
});

// The path of this shared object, which InprocServer32 names.
std::string ModulePath() {
  Dl_info info{};
  // The address of a function defined here makes dladdr find this shared object, not the host's
  // executable.
  if (dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) && info.dli_fname)
    return info.dli_fname;
  return "";
}

std::string ClassKeyPath(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

HRESULT UnregisterAll() {
  // A failure is remembered but does not end the loop, so the remaining classes are still removed.
  HRESULT result = S_OK;
  for (const FactoryTemplate& t : kTemplates) {
    if (t.setup && FAILED(FilterMapper::UnregisterFilter(*t.clsid))) result = E_FAIL;
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKeyPath(*t.clsid).c_str());
    // A key that does not exist is no failure, which lets this also clean up after a registration
    // that stopped halfway.
    if (rc != ERROR_SUCCESS && rc != LONG(ERROR_FILE_NOT_FOUND)) result = E_FAIL;
  }
  Registry::Instance().DeleteIfEmpty(HKEY_CLASSES_ROOT, "CLSID");
  return result;
}

}  // namespace

const FactoryTemplate* FactoryTemplates(size_t* count) {
  (void)kClassesRegistered;
  if (count) *count = sizeof kTemplates / sizeof kTemplates[0];
  return kTemplates;
}

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const FactoryTemplate* t = FindTemplate(clsid);
  if (!t) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(t->create);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  // Gives up the creation reference: after a successful query the caller's reference keeps the
  // factory alive, after a failed one nothing does.
  factory->Release();
  return hr;
}

HRESULT DllCanUnloadNow() {
  // A held factory blocks unloading even when no object exists and no lock is set, since its code
  // lies in this library.
  return CUnknown::ObjectCount() == 0 && ClassFactory::LockCount() == 0 &&
                 ClassFactory::FactoryCount() == 0
             ? S_OK
             : S_FALSE;
}

HRESULT DllRegisterServer() {
  Registry& reg = Registry::Instance();
  const std::string module = ModulePath();
  for (const FactoryTemplate& t : kTemplates) {
    const std::string key = ClassKeyPath(*t.clsid);
    const std::string server = key + "\\InprocServer32";
    bool ok = reg.SetString(HKEY_CLASSES_ROOT, key, "", t.name) &&
              reg.SetString(HKEY_CLASSES_ROOT, server, "", module) &&
              reg.SetString(HKEY_CLASSES_ROOT, server, "ThreadingModel", "Both");
    if (!ok) {
      // Removes the keys of the whole table, including those of classes that earlier passes of
      // this loop registered.
      UnregisterAll();
      return E_FAIL;
    }
  }
  for (const FactoryTemplate& t : kTemplates) {
    // The property page has no setup data: its class keys are all it needs.
    if (!t.setup) continue;
    // A record left by an older registration is replaced, not added to.
    FilterMapper::UnregisterFilter(*t.clsid);
    if (FAILED(FilterMapper::RegisterFilter(*t.setup))) {
      UnregisterAll();
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT DllUnregisterServer() { return UnregisterAll(); }
}
