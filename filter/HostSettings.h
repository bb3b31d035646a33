// Where the host application keeps its settings, and which Windows family
// the process runs on (which decides whether they are read per user).
#pragma once

#include <cstddef>
#include <cstdint>

// The environment variable through which the host names its registry key
// (a path below the registry root).
extern const char kHostKeyVariable[];

// Zeroes buffer and copies the key path named by the host's environment
// variable into it, terminated; answers buffer. Null when the variable is
// not set, and when the path with its terminator does not fit into size
// bytes (or into 260 characters): a cut path would name another key.
char* GetHostKeyPath(char* buffer, size_t size);

// Windows version codes: 0 unknown (or the version query failed), 1 Win32s,
// 2 / 3 / 9 the 9x family with minor version 0 / 1-10 / above 10, 4 NT 3,
// 5 NT 4, 6 NT 5.0, 10 NT 5.1 and NT above 6, 12 NT 5.2 workstation, 13 NT
// 5.2 server, 14 NT 6. NT 5.x with a minor version above 2 gives 0.
enum WindowsVersionCode : uint32_t {
  kWindowsUnknown = 0,
  kWindowsWin32s = 1,
  kWindows9xMinor0 = 2,
  kWindows9xMinor1To10 = 3,
  kWindowsNt3 = 4,
  kWindowsNt4 = 5,
  kWindowsNt50 = 6,
  kWindows9xMinorAbove10 = 9,
  kWindowsNt51 = 10,
  kWindowsNt52 = 12,
  kWindowsNt52Server = 13,
  kWindowsNt6 = 14,
};

uint32_t GetWindowsVersionCode();
