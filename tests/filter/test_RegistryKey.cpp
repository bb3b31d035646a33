/*
 * Exercises RegistryKey, which reads string settings from a per-user key backed by a machine-wide
 * one, against the in-memory Registry. A test seeds the two hives, constructs a key, which is when
 * opening and any first-use copy happen, and then reads through the key or inspects the hives. The
 * simulated Windows version and the access mask decide which hives are used and whether anything
 * may be created. Several tests also count open handles, so keys live in inner scopes that end
 * before the count is taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/RegistryKey.h"
#include "platform/Registry.h"

namespace {

const char kPath[] = "Software\\Quillotrex\\Recorder";
const std::string kSub = std::string(kPath) + "\\Profiles";
const std::string kDeep = kSub + "\\Deep";
// The mask that permits creating and copying keys; with KEY_READ a RegistryKey only opens what
// exists.
constexpr REGSAM kReadWrite = 0x2001F;

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { reg.Reset(); }
  void TearDown() override { reg.Reset(); }

  // Tests that do not call this run on the version Reset leaves, under which both the user's and
  // the machine-wide key are used.
  void SetVersion(DWORD platform, DWORD major, DWORD minor, BYTE productType = VER_NT_WORKSTATION) {
    Registry::Version v;
    v.platform = platform;
    v.major = major;
    v.minor = minor;
    v.productType = productType;
    reg.SetVersion(v);
  }
  // The text GetString answers, or "<E_FAIL>".
  static std::string Read(RegistryKey& key, const char* name, DWORD room = 32) {
    // The fill keeps a missing terminator from being hidden by bytes that happen to be zero. Room
    // must be at least 1, since a failed read is checked through the first byte.
    std::vector<char> buffer(room, 'x');
    DWORD size = room;
    if (key.GetString(name, buffer.data(), &size) != S_OK) {
      EXPECT_EQ(buffer[0], '\0') << name;
      return "<E_FAIL>";
    }
    EXPECT_LE(size, room);
    // Look for the terminator only inside the room, so that an answer
    // without one fails here rather than reads on.
    size_t length = strnlen(buffer.data(), room);
    EXPECT_LT(length, room) << name << ": no terminator";
    // The size goes in as the room and comes back as the bytes used, terminator included: "SP"
    // gives 3.
    EXPECT_EQ(length + 1, size) << name;
    return std::string(buffer.data(), length);
  }
  // Gives the bytes as they are stored, terminator included, so expected values are built with an
  // explicit length such as std::string("SP", 3).
  std::string Stored(HKEY root, const std::string& path, const char* name) const {
    Registry::Value v;
    if (!reg.GetValue(root, path, name, &v)) return "<missing>";
    return std::string(v.data.begin(), v.data.end());
  }

  // The same instance the code under test uses, which is why the fixture resets it on both sides
  // of a test.
  Registry& reg = Registry::Instance();
};

// NT family, the settings only machine-wide: the first use copies them with
// every subkey into the user's hive; later reads use the user's copy, and a
// value the copy lacks comes from the machine-wide key.
TEST_F(RegistryKeyTest, FirstUseCopiesTheMachineWideKeyPerUser) {
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "SP");
  reg.SetDword(HKEY_LOCAL_MACHINE, kPath, "Count", 7);
  reg.SetBinary(HKEY_LOCAL_MACHINE, kSub, "Blob", {1, 2, 3});
  reg.SetString(HKEY_LOCAL_MACHINE, kDeep, "Name", "deep");
  {
    // The copy is made by the constructor. The block closes the key before the user's hive is
    // inspected.
    RegistryKey key(kPath, kReadWrite);
    EXPECT_EQ(Read(key, "DefaultODEProf"), "SP");
  }
  Registry::Value v;
  ASSERT_TRUE(reg.GetValue(HKEY_CURRENT_USER, kPath, "Count", &v));
  EXPECT_EQ(v.type, REG_DWORD);
  // A REG_DWORD is stored with its low byte first, so 7 becomes 7, 0, 0, 0.
  EXPECT_EQ(v.data, (std::vector<uint8_t>{7, 0, 0, 0}));
  ASSERT_TRUE(reg.GetValue(HKEY_CURRENT_USER, kSub, "Blob", &v));
  EXPECT_EQ(v.type, REG_BINARY);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kDeep, "Name"), std::string("deep", 5));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "DefaultODEProf"), std::string("SP", 3));

  // Later uses read the user's copy first, the machine-wide key after it.
  reg.SetString(HKEY_CURRENT_USER, kPath, "DefaultODEProf", "EP");
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "LP");
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "Added", "later");
  for (REGSAM access : {kReadWrite, KEY_READ, KEY_QUERY_VALUE}) {
    RegistryKey key(kPath, access);
    EXPECT_EQ(Read(key, "DefaultODEProf"), "EP") << access;
    EXPECT_EQ(Read(key, "Added"), "later") << access;
    EXPECT_EQ(Read(key, "Missing"), "<E_FAIL>") << access;
  }
  // The fallback only reads. The user's key already existed, so even the kReadWrite key did not
  // copy again, and the new value stays machine-wide.
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "Added"), "<missing>");
  EXPECT_EQ(reg.OpenHandleCount(), 0u);
  EXPECT_EQ(reg.BadCloseCount(), 0u);
}

// A read-only key creates nothing: the machine-wide key answers alone.
TEST_F(RegistryKeyTest, ReadOnlyFirstUseReadsTheMachineWideKeyAndCopiesNothing) {
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "LP");
  RegistryKey key(kPath, KEY_READ);
  EXPECT_EQ(Read(key, "DefaultODEProf"), "LP");
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, kPath));
}

// A value of more than 260 bytes ends the copy of values at that value; the
// user's key is still made (and its subkeys copied), and what the copy
// missed is still read from the machine-wide key.
TEST_F(RegistryKeyTest, ValueOver260BytesStopsTheCopyOfValues) {
  // The order of these calls matters, because values are copied in the order they were set: First
  // comes before the large value and is copied, DefaultODEProf comes after it and is not.
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "First", "a");
  reg.SetBinary(HKEY_LOCAL_MACHINE, kPath, "Big", std::vector<uint8_t>(261, 0x55));
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "SP");
  reg.SetString(HKEY_LOCAL_MACHINE, kSub, "Name", "sub");
  RegistryKey key(kPath, kReadWrite);
  EXPECT_TRUE(reg.KeyExists(HKEY_CURRENT_USER, kPath));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "First"), std::string("a", 2));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "Big"), "<missing>");
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "DefaultODEProf"), "<missing>");
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kSub, "Name"), std::string("sub", 4));
  EXPECT_EQ(Read(key, "DefaultODEProf"), "SP");

  // 260 bytes still fit.
  reg.Reset();
  // The large value is set first again, so finding After in the user's hive shows that the copy
  // went on past it.
  reg.SetBinary(HKEY_LOCAL_MACHINE, kPath, "Big", std::vector<uint8_t>(260, 0x55));
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "After", "b");
  RegistryKey other(kPath, kReadWrite);
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "Big"), std::string(260, 0x55));
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, kPath, "After"), std::string("b", 2));
}

TEST_F(RegistryKeyTest, CopyTreeAnswersFailureAfterAnUnreadableValue) {
  reg.SetBinary(HKEY_LOCAL_MACHINE, kPath, "Big", std::vector<uint8_t>(300, 1));
  HKEY source = nullptr, destination = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPath, 0, KEY_READ, &source), ERROR_SUCCESS);
  // This key serves only to reach CreateKey and CopyTree; its own path plays no part in the
  // checks. It needs kReadWrite, since a read-only key refuses to create.
  RegistryKey key("Software\\Elsewhere", kReadWrite);
  ASSERT_EQ(key.CreateKey(HKEY_CURRENT_USER, "Software\\Copy", &destination, 0, kReadWrite), S_OK);
  // 300 bytes exceed the 260 that a copied value may have, and the failure reaches the caller,
  // whereas the constructor in the test above carries on after it.
  EXPECT_EQ(key.CopyTree(destination, source, 1), E_FAIL);
  reg.Reset();
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "Small", "s");
  reg.SetString(HKEY_LOCAL_MACHINE, kSub, "Name", "sub");
  // Reset removed the keys behind both handles, so source and destination are opened again.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPath, 0, KEY_READ, &source), ERROR_SUCCESS);
  ASSERT_EQ(key.CreateKey(HKEY_CURRENT_USER, "Software\\Copy", &destination, 0, kReadWrite), S_OK);
  // With 0 as the last argument only the values are copied: Small arrives, the Profiles subkey
  // does not.
  EXPECT_EQ(key.CopyTree(destination, source, 0), S_OK);
  EXPECT_EQ(Stored(HKEY_CURRENT_USER, "Software\\Copy", "Small"), std::string("s", 2));
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, "Software\\Copy\\Profiles"));

  RegistryKey readOnly(kPath, KEY_READ);
  HKEY none = nullptr;
  // The refusal follows from the mask the object was built with; the kReadWrite passed to the call
  // does not override it.
  EXPECT_EQ(readOnly.CreateKey(HKEY_CURRENT_USER, "Software\\New", &none, 0, kReadWrite), E_FAIL);
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, "Software\\New"));
}

TEST_F(RegistryKeyTest, OnlyStringValuesAreAnswered) {
  reg.SetDword(HKEY_CURRENT_USER, kPath, "DefaultODEProf", 3);
  // These bytes would read as "SP", so only the type check can turn them down. No machine-wide
  // value exists to answer instead.
  reg.SetBinary(HKEY_CURRENT_USER, kPath, "Blob", {'S', 'P', 0});
  RegistryKey key(kPath, kReadWrite);
  EXPECT_EQ(Read(key, "DefaultODEProf"), "<E_FAIL>");
  EXPECT_EQ(Read(key, "Blob"), "<E_FAIL>");
}

// String data as stored, terminated or not: the answer is terminated within
// the caller's room, or E_FAIL when it cannot be.
TEST_F(RegistryKeyTest, StringIsTerminatedWithinTheRoom) {
  // The room must hold the text and a terminator, whether or not one is stored. Two bytes without
  // a terminator need a room of 3, exactly like three bytes that include it, and empty data needs
  // 1.
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
    DWORD room;
    const char* want;
  } cases[] = {
      {.label = "unterminated", .data = {'S', 'P'}, .room = 32, .want = "SP"},
      {.label = "unterminated, room for the terminator", .data = {'S', 'P'}, .room = 3, .want = "SP"},
      {.label = "unterminated, no room", .data = {'S', 'P'}, .room = 2, .want = "<E_FAIL>"},
      {.label = "terminated", .data = {'E', 'P', 0}, .room = 3, .want = "EP"},
      {.label = "terminated, short room", .data = {'E', 'P', 0}, .room = 2, .want = "<E_FAIL>"},
      {.label = "empty data", .data = {}, .room = 1, .want = ""},
      {.label = "longer than the room", .data = std::vector<uint8_t>(40, 'L'), .room = 32,
       .want = "<E_FAIL>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // SetRaw stores the bytes as given, while SetString adds a terminator, so only SetRaw can
    // produce the unterminated rows.
    reg.SetRaw(HKEY_CURRENT_USER, kPath, "Text", REG_SZ, c.data);
    RegistryKey key(kPath, KEY_READ);
    EXPECT_EQ(Read(key, "Text", c.room), c.want);
  }
  RegistryKey key(kPath, KEY_READ);
  char one[1] = {'x'};
  // A size of 0 leaves no room even for a terminator, so the stored text does not matter; a null
  // size pointer is refused as well.
  DWORD size = 0;
  EXPECT_EQ(key.QueryString("Text", one, &size), E_FAIL);
  EXPECT_EQ(key.QueryString("Text", one, nullptr), E_FAIL);
}

// Versions without per-user or machine-wide settings open nothing.
TEST_F(RegistryKeyTest, UnknownVersionsOpenNothing) {
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "SP");
  reg.SetString(HKEY_CURRENT_USER, "Software\\Other", "DefaultODEProf", "SP");
  // The codes noted beside the rows are those of GetWindowsVersionCode. A known version is not
  // enough: codes 4 and 13 open nothing, just like the unknown 0.
  struct Case {
    DWORD platform, major, minor;
    BYTE productType;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 3, 51, VER_NT_WORKSTATION},  // code 4
      {VER_PLATFORM_WIN32_NT, 5, 2, VER_NT_SERVER},        // code 13
      {VER_PLATFORM_WIN32_NT, 5, 3, VER_NT_WORKSTATION},   // code 0
      {VER_PLATFORM_WIN32s, 3, 10, 0},                     // code 1
  };
  for (const Case& c : cases) {
    SetVersion(c.platform, c.major, c.minor, c.productType);
    RegistryKey key(kPath, kReadWrite);
    EXPECT_EQ(Read(key, "DefaultODEProf"), "<E_FAIL>") << c.major << "." << c.minor;
    // Counted while the key is still alive, so zero means that nothing was opened, not that it was
    // closed again.
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
  }
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, kPath));
}

// The 9x family reads the machine-wide key alone, and creates it when keys
// may be created.
TEST_F(RegistryKeyTest, Windows9xUsesTheMachineWideKey) {
  SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "SP");
  reg.SetString(HKEY_CURRENT_USER, kPath, "DefaultODEProf", "EP");
  // Present in the user's hive alone, so the failed read below shows that this hive is not
  // consulted as a fallback either.
  reg.SetString(HKEY_CURRENT_USER, kPath, "UserOnly", "u");
  {
    RegistryKey key(kPath, KEY_READ);
    EXPECT_EQ(Read(key, "DefaultODEProf"), "SP");
    EXPECT_EQ(Read(key, "UserOnly"), "<E_FAIL>");
  }
  const char missing[] = "Software\\Quillotrex\\New";
  {
    RegistryKey key(missing, KEY_READ);
    EXPECT_EQ(Read(key, "DefaultODEProf"), "<E_FAIL>");
  }
  EXPECT_FALSE(reg.KeyExists(HKEY_LOCAL_MACHINE, missing));
  {
    RegistryKey key(missing, kReadWrite);
    // One handle, for the machine-wide key; on the NT family a key can hold two.
    EXPECT_EQ(reg.OpenHandleCount(), 1u);
  }
  EXPECT_TRUE(reg.KeyExists(HKEY_LOCAL_MACHINE, missing));
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, missing));
  EXPECT_EQ(reg.OpenHandleCount(), 0u);
  EXPECT_EQ(reg.BadCloseCount(), 0u);
}

// Each handle is closed when, and only when, it was opened: the user's key
// and the machine-wide key open independently.
TEST_F(RegistryKeyTest, DestructorClosesExactlyTheHandlesOpened) {
  struct Case {
    const char* label;
    bool perUser, machineWide;
    size_t handles;
  } cases[] = {
      {.label = "both keys", .perUser = true, .machineWide = true, .handles = 2},
      {.label = "per-user key only", .perUser = true, .machineWide = false, .handles = 1},
      {.label = "machine-wide key only", .perUser = false, .machineWide = true, .handles = 1},
      {.label = "neither", .perUser = false, .machineWide = false, .handles = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reg.Reset();
    if (c.perUser) reg.SetString(HKEY_CURRENT_USER, kPath, "DefaultODEProf", "EP");
    if (c.machineWide) reg.SetString(HKEY_LOCAL_MACHINE, kPath, "DefaultODEProf", "SP");
    {
      // KEY_READ keeps the constructor from creating keys. With kReadWrite the row that has only
      // the machine-wide key would gain a user's key, and the count would no longer reflect what
      // was seeded.
      RegistryKey key(kPath, KEY_READ);
      EXPECT_EQ(reg.OpenHandleCount(), c.handles);
      EXPECT_EQ(Read(key, "DefaultODEProf"),
                c.perUser ? "EP" : c.machineWide ? "SP" : "<E_FAIL>");
    }
    EXPECT_EQ(reg.OpenHandleCount(), 0u);
    // The open count finds a handle that was never closed; this one finds a close of a handle that
    // was not open.
    EXPECT_EQ(reg.BadCloseCount(), 0u);
  }
}

TEST_F(RegistryKeyTest, PathThatDoesNotFitOpensNothing) {
  // 9 characters and 251 make 260, or 261 bytes with the terminator. The value is really stored
  // under this path, so the failed read comes from the length and not from a missing key.
  const std::string longPath = "Software\\" + std::string(251, 'p');  // 260 characters
  reg.SetString(HKEY_CURRENT_USER, longPath, "DefaultODEProf", "SP");
  RegistryKey key(longPath.c_str(), kReadWrite);
  EXPECT_EQ(Read(key, "DefaultODEProf"), "<E_FAIL>");
  // A null path is treated like one that does not fit: construction succeeds and reads fail.
  RegistryKey none(nullptr, kReadWrite);
  EXPECT_EQ(Read(none, "DefaultODEProf"), "<E_FAIL>");
  EXPECT_EQ(reg.OpenHandleCount(), 0u);
}

}  // namespace
