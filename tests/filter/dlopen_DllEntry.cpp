// The shared object as a COM host loads it: with dlopen, through its four
// exports only. This executable is not linked to the library; the headers
// give no more than the interface layouts and identifiers. The registry is
// kept in a file (QTX_REGISTRY_FILE) that the test reads as text.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/ComBase.h"
#include "support/ScratchFolder.h"

namespace {

constexpr char kFilterText[] = "{43C9E2EC-3D64-4154-95FF-193FA177D9A3}";
constexpr char kPageText[] = "{64B06B7E-DBAA-47C0-BD6C-D4F204B9161D}";
constexpr GUID kFilter = MakeGuid(kFilterText);
constexpr GUID kPage = MakeGuid(kPageText);
constexpr GUID kOther = MakeGuid("{00000000-1111-2222-3333-444444444444}");

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using PlainFn = HRESULT (*)();

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    registryFile = scratch.Path("registry.txt");
    setenv("QTX_REGISTRY_FILE", registryFile.c_str(), 1);
    handle = dlopen(QTX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<PlainFn>(dlsym(handle, "DllCanUnloadNow"));
    registerServer = reinterpret_cast<PlainFn>(dlsym(handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<PlainFn>(dlsym(handle, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
  }
  void TearDown() override {
    if (handle) dlclose(handle);
    unsetenv("QTX_REGISTRY_FILE");
  }
  std::string Registry() const {
    std::ifstream in(registryFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  IClassFactory* Factory(REFCLSID clsid) {
    void* p = nullptr;
    EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, &p), S_OK);
    return static_cast<IClassFactory*>(p);
  }

  ScratchFolder scratch{"qtx-dlopen"};
  std::string registryFile;
  void* handle = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  PlainFn canUnloadNow = nullptr, registerServer = nullptr, unregisterServer = nullptr;
};

// Both classes are served and make objects; any other class is not
// available; unloading follows the live objects, factories and locks.
TEST_F(LoadedLibrary, ClassObjectsAndUnloading) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(kOther, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(canUnloadNow(), S_OK);
  for (const GUID* clsid : {&kFilter, &kPage}) {
    IClassFactory* factory = Factory(*clsid);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);  // the object keeps the library
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
  }
  IClassFactory* factory = Factory(kFilter);
  ASSERT_NE(factory, nullptr);
  factory->LockServer(1);
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_FALSE);  // the lock keeps it
  factory = Factory(kFilter);
  factory->LockServer(0);
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

// Registration writes both class keys with ThreadingModel "Both" and the
// filter's record with its merit and pin; registering twice and
// unregistering once leaves no key.
TEST_F(LoadedLibrary, RegistrationInTheRegistryFile) {
  ASSERT_EQ(registerServer(), S_OK);
  ASSERT_EQ(registerServer(), S_OK);
  const std::string text = Registry();
  for (const char* clsid : {kFilterText, kPageText}) {
    const std::string server =
        std::string("[HKEY_CLASSES_ROOT\\CLSID\\") + clsid + "\\InprocServer32]\n";
    size_t at = text.find(server);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.compare(at + server.size(), 1, "@"), 0);
    EXPECT_NE(text.find("\"ThreadingModel\"=sz:Both", at), std::string::npos);
  }
  EXPECT_NE(text.find("@=sz:Quillotrex Disc Write2 Filter\n"), std::string::npos);
  EXPECT_NE(text.find("@=sz:Quillotrex Disc Writer Property\n"), std::string::npos);
  const std::string instance =
      "[HKEY_CLASSES_ROOT\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}"
      "\\Instance\\" +
      std::string(kFilterText) + "]";
  size_t at = text.find(instance);
  ASSERT_NE(at, std::string::npos) << text;
  size_t data = text.find("\"FilterData\"=hex(3):", at);
  ASSERT_NE(data, std::string::npos);
  const std::string hex = text.substr(data + 20, text.find('\n', data) - data - 20);
  // Version 2, merit 0x200000, one pin, then the pin named "Input".
  EXPECT_EQ(hex.substr(0, 32), "02000000000020000100000000000000");
  EXPECT_NE(hex.find("0500"
                     "496e707574"),
            std::string::npos)
      << hex;
  EXPECT_EQ(text.find(instance, at + 1),
            std::string::npos);  // one record, not two

  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(Registry().find('['), std::string::npos) << Registry();
}

}  // namespace
