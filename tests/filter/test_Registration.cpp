/*
 * Runs the module's registration entry points against the in-memory Registry and reads the result
 * back, directly for the class keys and through FilterMapper for the filter's merit and pins. The
 * Registry is one instance for the process, so the test resets it at both ends and can then count
 * keys exactly.
 */
#include <gtest/gtest.h>

#include "filter/DllEntry.h"
#include "filter/IDiscWriteControl.h"
#include "platform/FilterMapper.h"
#include "platform/Registry.h"

namespace {

// String data is stored with its terminator; one is dropped so that the text compares equal to a
// literal. Empty data gives an empty string.
std::string Text(const Registry::Value& v) {
  std::string s(v.data.begin(), v.data.end());
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Both classes as in-process servers with ThreadingModel "Both", the
// filter's merit and pin through the filter mapper; twice registered, once
// unregistered: nothing left.
TEST(Registration, RegisterTwiceUnregisterOnce) {
  Registry& reg = Registry::Instance();
  reg.Reset();
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  for (const GUID* clsid : {&CLSID_DiscWriteFilter, &CLSID_DiscWriterPropertyPage}) {
    const std::string key = "CLSID\\" + GuidToString(*clsid);
    Registry::Value v;
    ASSERT_TRUE(reg.GetValue(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", &v));
    EXPECT_EQ(Text(v), "Both");
    ASSERT_TRUE(reg.GetValue(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "", &v));
    EXPECT_NE(Text(v).find("qtxdiscwrite"), std::string::npos) << Text(v);
  }
  Registry::Value name;
  ASSERT_TRUE(reg.GetValue(HKEY_CLASSES_ROOT,
                           "CLSID\\" + GuidToString(CLSID_DiscWriterPropertyPage), "", &name));
  EXPECT_EQ(Text(name), "Quillotrex Disc Writer Property");
  FilterSetup setup;
  ASSERT_TRUE(FilterMapper::ReadFilter(CLSID_DiscWriteFilter, &setup));
  EXPECT_EQ(setup.name, "Quillotrex Disc Write2 Filter");
  EXPECT_EQ(setup.merit, 0x200000u);
  // Still one pin after two registrations: the second replaces the first entry and does not add to
  // it.
  ASSERT_EQ(setup.pins.size(), 1u);
  EXPECT_EQ(setup.pins[0].name, "Input");
  EXPECT_FALSE(setup.pins[0].rendered || setup.pins[0].output || setup.pins[0].zeroInstances ||
               setup.pins[0].manyInstances);
  EXPECT_EQ(setup.pins[0].connectsToPin, "Output");
  ASSERT_EQ(setup.pins[0].mediaTypes.size(), 1u);
  EXPECT_EQ(setup.pins[0].mediaTypes[0].first, GUID_NULL);
  // The property page is a plain COM class, so the mapper must not list it as a filter.
  EXPECT_FALSE(FilterMapper::ReadFilter(CLSID_DiscWriterPropertyPage, &setup));

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(reg.KeyCount(), 0u);
  // Unregistering with nothing registered still succeeds.
  EXPECT_EQ(DllUnregisterServer(), S_OK);

  // Other keys of the class root stay.
  ASSERT_TRUE(reg.SetString(HKEY_CLASSES_ROOT, "CLSID\\{Other}", "", "x"));
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_TRUE(reg.KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{Other}"));
  // The two keys are CLSID and {Other} below it. CLSID goes when it is left empty, as the count of
  // 0 above shows, but stays while another class needs it.
  EXPECT_EQ(reg.KeyCount(), 2u);
  reg.Reset();
}

}  // namespace
