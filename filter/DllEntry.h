// The library's COM entry points, exported with C linkage, over one table of
// factory templates: the filter and its property page.
#pragma once

#include <cstddef>

#include "filter/ClassFactory.h"
#include "platform/ComBase.h"
#include "platform/FilterMapper.h"

#define QTX_EXPORT __attribute__((visibility("default")))

// One class the library serves: its name, identifier, creation function
// and, for a filter, the setup data registered through the filter mapper.
struct FactoryTemplate {
  const char* name;
  const CLSID* clsid;
  ClassFactory::CreateFunction create;
  const FilterSetup* setup;
};

// The table (two entries: the filter, then its property page).
const FactoryTemplate* FactoryTemplates(size_t* count);

extern "C" {
// A class factory for a class of the table; any other class
// CLASS_E_CLASSNOTAVAILABLE.
QTX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// S_OK when no object of the library and no factory lock is alive.
QTX_EXPORT HRESULT DllCanUnloadNow();
// Registers every class of the table as an in-process server (ThreadingModel
// "Both") below HKEY_CLASSES_ROOT\CLSID, and each filter's setup data
// through the filter mapper; registering again rewrites the same keys.
QTX_EXPORT HRESULT DllRegisterServer();
// Removes what DllRegisterServer wrote.
QTX_EXPORT HRESULT DllUnregisterServer();
}
