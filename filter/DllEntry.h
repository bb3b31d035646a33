// The library's COM entry points, exported with C linkage.
#pragma once

#include "platform/ComBase.h"

#define QTX_EXPORT __attribute__((visibility("default")))

extern "C" {
// A class factory for the filter class; the property page is not available
// yet; any other class CLASS_E_CLASSNOTAVAILABLE.
QTX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// S_OK when no object of the library and no factory lock is alive.
QTX_EXPORT HRESULT DllCanUnloadNow();
QTX_EXPORT HRESULT DllRegisterServer();
QTX_EXPORT HRESULT DllUnregisterServer();
}
