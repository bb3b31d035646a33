/*
 * Checks two functions against a controlled host: one reads the environment variable
 * kHostKeyVariable into a caller's buffer, the other turns the Registry's simulated version into a
 * numeric code. The fixture clears both sources around each test, because the environment and the
 * Registry instance are shared by the whole process. The larger tests are tables: a row sets the
 * variable or the version, calls the function and compares the answer, with the row named in the
 * failure text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/HostSettings.h"
#include "platform/Registry.h"

namespace {

class HostSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Registry::Instance().Reset();
    // A value inherited from the shell that runs the tests would otherwise break the case where
    // the variable is not set.
    unsetenv(kHostKeyVariable);
  }
  void TearDown() override {
    unsetenv(kHostKeyVariable);
    Registry::Instance().Reset();
  }
};

TEST_F(HostSettingsTest, VariableNotSetGivesNullAndAnEmptyBuffer) {
  char buffer[260];
  // The fill makes the next check meaningful: the call itself has to clear all 260 bytes, not just
  // the first.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetHostKeyPath(buffer, sizeof buffer), nullptr);
  for (char c : buffer) ASSERT_EQ(c, '\0');
}

// The path comes back whole and terminated, or not at all: a path cut to
// the buffer would name another key (or run on unterminated).
TEST_F(HostSettingsTest, PathIsTerminatedWithinTheSizeOrRefused) {
  const std::string path = "Software\\Quillotrex\\Recorder";
  // 259 characters and the terminator make 260 bytes, the longest value accepted. The rows built
  // from it pass a size of 300, so the refusal at 260 characters comes from the function's own
  // limit and not from the caller's buffer.
  const std::string longest(259, 'k');
  struct Case {
    const char* label;
    std::string value;
    size_t size;
    bool answered;
  } cases[] = {
      {.label = "room to spare", .value = path, .size = 260, .answered = true},
      {.label = "exactly the path and terminator", .value = path, .size = path.size() + 1,
       .answered = true},
      {.label = "no room for the terminator", .value = path, .size = path.size(), .answered = false},
      {.label = "half the path", .value = path, .size = path.size() / 2, .answered = false},
      {.label = "259 characters", .value = longest, .size = 300, .answered = true},
      {.label = "260 characters", .value = longest + "k", .size = 300, .answered = false},
      {.label = "empty", .value = "", .size = 1, .answered = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(setenv(kHostKeyVariable, c.value.c_str(), 1), 0);
    std::string buffer(c.size + 8, 'x');  // bytes past size must stay untouched
    char* answer = GetHostKeyPath(&buffer[0], c.size);
    if (c.answered) {
      ASSERT_EQ(answer, &buffer[0]);
      EXPECT_EQ(std::string(answer), c.value);
    } else {
      EXPECT_EQ(answer, nullptr);
      // A refusal clears the whole size given. Half of the 28-character path gives a size of 14,
      // so 14 zero bytes are expected, followed by the 8 untouched ones.
      EXPECT_EQ(buffer.substr(0, c.size), std::string(c.size, '\0'));
    }
    EXPECT_EQ(buffer.substr(c.size), std::string(8, 'x'));
  }
  // The variable is still set from the last row, so the null answer here comes from the missing
  // buffer.
  EXPECT_EQ(GetHostKeyPath(nullptr, 260), nullptr);
}

TEST_F(HostSettingsTest, VersionCodes) {
  constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS, kNt = VER_PLATFORM_WIN32_NT;
  struct Case {
    DWORD platform, major, minor;
    // Rows that leave these two out describe a workstation whose version query succeeds.
    BYTE productType = VER_NT_WORKSTATION;
    bool queryFails = false;
    uint32_t code;
  } cases[] = {
      {.platform = VER_PLATFORM_WIN32s, .major = 3, .minor = 10, .code = 1},
      {.platform = k9x, .major = 4, .minor = 0, .code = 2},
      {.platform = k9x, .major = 4, .minor = 1, .code = 3},
      {.platform = k9x, .major = 4, .minor = 10, .code = 3},
      {.platform = k9x, .major = 4, .minor = 90, .code = 9},
      {.platform = kNt, .major = 3, .minor = 51, .code = 4},
      {.platform = kNt, .major = 4, .minor = 0, .code = 5},
      {.platform = kNt, .major = 5, .minor = 0, .code = 6},
      {.platform = kNt, .major = 5, .minor = 1, .productType = VER_NT_WORKSTATION, .code = 10},
      {.platform = kNt, .major = 5, .minor = 1, .productType = VER_NT_SERVER, .code = 10},
      {.platform = kNt, .major = 5, .minor = 2, .productType = VER_NT_WORKSTATION, .code = 12},
      {.platform = kNt, .major = 5, .minor = 2, .productType = 2, .code = 12},
      {.platform = kNt, .major = 5, .minor = 2, .productType = VER_NT_SERVER, .code = 13},
      {.platform = kNt, .major = 5, .minor = 3, .code = 0},
      {.platform = kNt, .major = 6, .minor = 1, .productType = VER_NT_SERVER, .code = 14},
      {.platform = kNt, .major = 10, .minor = 0, .code = 10},
      {.platform = kNt, .major = 2, .minor = 0, .code = 0},
      {.platform = 3, .major = 5, .minor = 1, .code = 0},
      {.platform = kNt, .major = 5, .minor = 1, .queryFails = true, .code = 0},
  };
  for (const Case& c : cases) {
    Registry::Version v;
    v.platform = c.platform;
    v.major = c.major;
    v.minor = c.minor;
    v.productType = c.productType;
    v.queryFails = c.queryFails;
    Registry::Instance().SetVersion(v);
    // The code is not ordered by version: 5.1 and 10.0 both give 10, while 5.3 gives 0. The
    // product type separates 12 from 13 at 5.2 only, where type 2 counts with the workstation. The
    // cast in the message prints the BYTE as a number, not as a character.
    EXPECT_EQ(GetWindowsVersionCode(), c.code)
        << "platform " << c.platform << " " << c.major << "." << c.minor << " product "
        << int(c.productType) << (c.queryFails ? " query fails" : "");
  }
}

}  // namespace
