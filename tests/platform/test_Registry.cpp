/*
 * Checks the in-process registry through the Windows calls and through its own direct setters,
 * then the services that rest on it: the text file store, the reported system version and the
 * filter registration data. All tests share one Registry instance, which the fixture resets before
 * and after each of them. The file test goes from memory to disk and back, and the mapper test
 * from a setup to bytes and back, so that a loss on either way shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/FilterMapper.h"
#include "platform/Registry.h"
#include "support/ScratchFolder.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Reset on both sides, because keys, the version and the file in use belong to the whole process
  // and would otherwise reach the next test.
  void SetUp() override { Registry::Instance().Reset(); }
  void TearDown() override { Registry::Instance().Reset(); }
  Registry& reg = Registry::Instance();
};

// The calls a settings reader makes: create, set, query with a buffer too
// small and one large enough, enumerate values and subkeys, names without
// regard to case, and a handle on a deleted key.
TEST_F(RegistryTest, KeysAndValuesThroughTheCalls) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Host\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char text[] = "SP";
  // The length 3 counts the terminator: two letters and a zero. The store keeps the bytes as
  // given.
  ASSERT_EQ(
      RegSetValueExA(key, "DefaultODEProf", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3),
      ERROR_SUCCESS);
  const DWORD d = 0x12345678;
  ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4),
            ERROR_SUCCESS);
  // A REG_DWORD must have exactly four bytes; the length 2 is refused. The next call has a valid
  // length but a type that is not taken.
  EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 2),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "Bad", 0, 7, reinterpret_cast<const BYTE*>(&d), 4),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), LONG(ERROR_INVALID_HANDLE));
  EXPECT_EQ(reg.BadCloseCount(), 1u);  // the second close of the handle
  // The failed second close must not push the number of open handles below zero or close another
  // one.
  EXPECT_EQ(reg.OpenHandleCount(), 0u);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\host", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyExA(key, "sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
  char buf[8] = {};
  DWORD type = 0, size = 2;
  // size goes in as the room available, 2, and comes back as the room needed, 3. It must therefore
  // be set anew before the next query.
  EXPECT_EQ(
      RegQueryValueExA(sub, "defaultodeprof", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
      ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buf[0], 0);  // nothing copied into a short buffer
  size = sizeof buf;
  EXPECT_EQ(
      RegQueryValueExA(sub, "DefaultODEProf", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(buf, "SP");
  EXPECT_EQ(RegQueryValueExA(sub, "Missing", nullptr, &type, nullptr, &size),
            LONG(ERROR_FILE_NOT_FOUND));

  char name[4];
  DWORD nameSize = sizeof name;
  // The name has 14 characters and cannot fit in four bytes. The call reports this and does not
  // return a cut name.
  EXPECT_EQ(RegEnumValueA(sub, 0, name, &nameSize, nullptr, &type, nullptr, nullptr),
            ERROR_MORE_DATA);  // "DefaultODEProf" is first, in the order set
  char longName[32];
  nameSize = sizeof longName;
  DWORD value = 0, valueSize = 4;
  EXPECT_EQ(RegEnumValueA(sub, 1, longName, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(&value), &valueSize),
            ERROR_SUCCESS);
  EXPECT_STREQ(longName, "Count");
  // Names are counted without their terminator, 5 for "Count", while the size of a text value
  // includes it, 3 for "SP".
  EXPECT_EQ(nameSize, 5u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, d);
  nameSize = sizeof longName;
  // Index 2 is past the end, which also proves that the two refused writes to "Bad" stored
  // nothing.
  EXPECT_EQ(RegEnumValueA(sub, 2, longName, &nameSize, nullptr, &type, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  nameSize = sizeof longName;
  EXPECT_EQ(RegEnumKeyExA(key, 0, longName, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(longName, "Sub");
  nameSize = sizeof longName;
  EXPECT_EQ(RegEnumKeyExA(key, 1, longName, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  // The hives are separate.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Host", 0, KEY_READ, &sub),
            LONG(ERROR_FILE_NOT_FOUND));
  // A failed open sets the handle to null, so a caller cannot go on with the value sub had before.
  EXPECT_EQ(sub, nullptr);
  HKEY open = nullptr;
  // Opened before the deletion on purpose: the handle stays known afterwards, but queries on it
  // must answer that the key is gone.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Host\\Sub", 0, KEY_READ, &open),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Host"), ERROR_SUCCESS);
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, "Software\\Host"));
  // Only the named key and what lies below it go; the parent stays.
  EXPECT_TRUE(reg.KeyExists(HKEY_CURRENT_USER, "Software"));
  size = sizeof buf;
  EXPECT_EQ(
      RegQueryValueExA(open, "DefaultODEProf", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
      ERROR_KEY_DELETED);
  // An empty subkey would name the whole hive, and that deletion is refused.
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, ""), ERROR_BADKEY);
  RegCloseKey(open);
  RegCloseKey(key);
}

// Tests set values directly, also a text without its terminator, and read
// them back by path.
TEST_F(RegistryTest, ValuesSetByTests) {
  ASSERT_TRUE(reg.SetString(HKEY_LOCAL_MACHINE, "Software\\Host", "A", "text"));
  ASSERT_TRUE(reg.SetDword(HKEY_LOCAL_MACHINE, "Software\\Host", "B", 7));
  ASSERT_TRUE(reg.SetRaw(HKEY_LOCAL_MACHINE, "Software\\Host", "C", REG_SZ, {'a', 'b'}));
  Registry::Value v;
  ASSERT_TRUE(reg.GetValue(HKEY_LOCAL_MACHINE, "Software\\Host", "A", &v));
  EXPECT_EQ(v.type, REG_SZ);
  // SetString adds the terminator itself, so four letters become five bytes. SetRaw below stores
  // just the two given.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{'t', 'e', 'x', 't', 0}));
  ASSERT_TRUE(reg.GetValue(HKEY_LOCAL_MACHINE, "Software\\Host", "C", &v));
  EXPECT_EQ(v.data.size(), 2u);
  EXPECT_FALSE(reg.SetString(nullptr, "x", "y", "z"));
  // Three values sit in one key, so the count is two: Software and Software\Host. The refused call
  // with a null root adds none.
  EXPECT_EQ(reg.KeyCount(), 2u);
}

// The store in a file: every change is written, and a new load reads back
// texts with quotes, backslashes and line breaks, words and bytes.
TEST_F(RegistryTest, FileRoundTrip) {
  ScratchFolder scratch("qtx-registry");
  const std::string file = scratch.Path("registry.txt");
  ASSERT_TRUE(reg.UseFile(file));
  ASSERT_TRUE(reg.SetString(HKEY_CLASSES_ROOT, "CLSID\\{X}", "", "a \"b\" c\\d\ne"));
  ASSERT_TRUE(reg.SetDword(HKEY_CURRENT_USER, "K", "Merit", 0x200000));
  ASSERT_TRUE(reg.SetBinary(HKEY_LOCAL_MACHINE, "K\\L", "Data", {0, 1, 0xFE}));
  ASSERT_TRUE(reg.SetRaw(HKEY_LOCAL_MACHINE, "K\\L", "Unterminated", REG_SZ, {'x'}));
  // Read while the store is still in use: the text must be on disk after each change, without a
  // closing or saving call.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\"Merit\"=dword:00200000"), std::string::npos) << text.str();

  // Empties the memory but must leave the file alone, since the next UseFile has to find the
  // values there.
  reg.Reset();
  EXPECT_EQ(reg.KeyCount(), 0u);
  ASSERT_TRUE(reg.UseFile(file));
  Registry::Value v;
  ASSERT_TRUE(reg.GetValue(HKEY_CLASSES_ROOT, "CLSID\\{X}", "", &v));
  // Eleven characters and the stored terminator make 12. The explicit length keeps that zero in
  // the expected string.
  EXPECT_EQ(std::string(v.data.begin(), v.data.end()), std::string("a \"b\" c\\d\ne", 12));
  ASSERT_TRUE(reg.GetValue(HKEY_CURRENT_USER, "K", "merit", &v));
  EXPECT_EQ(v.type, REG_DWORD);
  // The file holds 00200000 as a number, while the value in memory is its bytes with the lowest
  // first: 00 00 20 00.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 0, 0x20, 0}));
  ASSERT_TRUE(reg.GetValue(HKEY_LOCAL_MACHINE, "K\\L", "Data", &v));
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0, 1, 0xFE}));
  ASSERT_TRUE(reg.GetValue(HKEY_LOCAL_MACHINE, "K\\L", "Unterminated", &v));
  EXPECT_EQ(v.type, REG_SZ);
  // The missing terminator survives the round trip; adding one on load would give two bytes.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{'x'}));

  // A damaged file is refused and leaves an empty store.
  std::ofstream(scratch.Path("bad.txt")) << "[HKEY_CURRENT_USER\\K]\n\"A\"=dword:zz\n";
  // The text zz is no hexadecimal number. The keys loaded from the good file are gone afterwards
  // too, so a failed load does not keep the old contents.
  EXPECT_FALSE(reg.UseFile(scratch.Path("bad.txt")));
  EXPECT_EQ(reg.KeyCount(), 0u);
}

TEST_F(RegistryTest, WindowsVersion) {
  OSVERSIONINFOEXA info{};
  // The call reads this field to learn which record it was given, so it must be set beforehand.
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  Registry::Version server;
  server.major = 5;
  server.minor = 2;
  server.productType = VER_NT_SERVER;
  reg.SetVersion(server);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.wProductType, VER_NT_SERVER);
  EXPECT_EQ(info.dwMinorVersion, 2u);
  info.dwOSVersionInfoSize = 148;  // the short record
  EXPECT_FALSE(GetVersionExA(&info));
  server.queryFails = true;
  reg.SetVersion(server);
  // The size is made valid again so that the next failure can come only from queryFails.
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_FALSE(GetVersionExA(&info));
  reg.Reset();
  ASSERT_TRUE(GetVersionExA(&info));
  // Reset also restores the default version 5.1 and removes the forced failure.
  EXPECT_EQ(info.dwMinorVersion, 1u);
}

// The two pins differ on purpose: the first has a connection name, two type pairs and the
// many-instances flag, the second only a name and the output flag. Empty and filled lists thus
// both pass through the encoder.
FilterSetup SampleSetup() {
  FilterSetup s;
  s.clsid = MakeGuid("{43C9E2EC-3D64-4154-95FF-193FA177D9A3}");
  s.name = "Sink";
  s.merit = MERIT_DO_NOT_USE;
  FilterPinSetup pin;
  pin.name = "Input";
  pin.manyInstances = true;
  pin.connectsToPin = "Output";
  pin.mediaTypes = {{GUID_NULL, GUID_NULL},
                    {MakeGuid("{73646976-0000-0010-8000-00AA00389B71}"), GUID_NULL}};
  FilterPinSetup out;
  out.name = "Out";
  out.output = true;
  s.pins = {pin, out};
  return s;
}

// The filter data read back equal to what was registered; every shorter
// or longer buffer, and counts past its end, are refused.
TEST_F(RegistryTest, FilterMapperRecords) {
  const FilterSetup setup = SampleSetup();
  ASSERT_EQ(FilterMapper::RegisterFilter(setup), S_OK);
  FilterSetup back;
  ASSERT_TRUE(FilterMapper::ReadFilter(setup.clsid, &back));
  EXPECT_EQ(back.name, "Sink");
  EXPECT_EQ(back.merit, MERIT_DO_NOT_USE);
  ASSERT_EQ(back.pins.size(), 2u);
  EXPECT_EQ(back.pins[0].name, "Input");
  EXPECT_TRUE(back.pins[0].manyInstances);
  EXPECT_FALSE(back.pins[0].rendered);
  EXPECT_EQ(back.pins[0].connectsToPin, "Output");
  ASSERT_EQ(back.pins[0].mediaTypes.size(), 2u);
  EXPECT_EQ(back.pins[0].mediaTypes[1].first, setup.pins[0].mediaTypes[1].first);
  EXPECT_TRUE(back.pins[1].output);

  const std::vector<uint8_t> data = FilterMapper::EncodeFilterData(setup);
  // Tries each cut from 0 bytes to one short of the full size, so every field meets a buffer that
  // ends within or before it.
  for (size_t n = 0; n < data.size(); ++n) {
    FilterSetup s;
    EXPECT_FALSE(FilterMapper::DecodeFilterData(data.data(), n, &s)) << n;
  }
  std::vector<uint8_t> longer = data;
  longer.push_back(0);
  FilterSetup s;
  EXPECT_FALSE(FilterMapper::DecodeFilterData(longer.data(), longer.size(), &s));
  std::vector<uint8_t> huge = data;
  // The count now far exceeds the two pins present; the decoder must notice that the data run out.
  huge[8] = 0xFF;  // pin count
  huge[9] = 0xFF;
  EXPECT_FALSE(FilterMapper::DecodeFilterData(huge.data(), huge.size(), &s));

  ASSERT_EQ(FilterMapper::UnregisterFilter(setup.clsid), S_OK);
  EXPECT_FALSE(FilterMapper::ReadFilter(setup.clsid, &back));
  // Unregistering also removes the parent keys that registration made, and doing it again still
  // answers S_OK.
  EXPECT_EQ(reg.KeyCount(), 0u);
  EXPECT_EQ(FilterMapper::UnregisterFilter(setup.clsid), S_OK);
}

}  // namespace
