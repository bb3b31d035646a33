/*
 * Supplies the two facts a settings lookup starts from: the registry path the host passes in an
 * environment variable, and a code for the running Windows family. The code is chosen by platform
 * id, then by version numbers and, for NT 5.2, by product type. RegistryKey::Open picks its root
 * from it.
 */
#include "filter/HostSettings.h"

#include <cstdlib>
#include <cstring>

#include "platform/Registry.h"

const char kHostKeyVariable[] = "__@@82763207_AA34_44e6_A91B_19576293E78A_";

// The extended version record the query is asked with.
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "extended version record");

namespace {
// The room the host's variable is read into, terminator included.
constexpr size_t kHostKeyRoom = 260;
}  // namespace

char* GetHostKeyPath(char* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  // Cleared before the lookup, so a null answer from here on leaves an empty string in the buffer.
  std::memset(buffer, 0, size);
  const char* value = std::getenv(kHostKeyVariable);
  if (!value) return nullptr;
  size_t length = std::strlen(value);
  // Both limits count the terminator: 259 characters fit into 260 bytes, 260 do not.
  if (length + 1 > kHostKeyRoom || length + 1 > size) return nullptr;
  std::memcpy(buffer, value, length + 1);
  return buffer;
}

namespace {

uint32_t Windows9xCode(DWORD minor) {
  if (minor == 0) return kWindows9xMinor0;
  if (minor <= 10) return kWindows9xMinor1To10;
  return kWindows9xMinorAbove10;
}

uint32_t WindowsNtCode(DWORD major, DWORD minor, BYTE productType) {
  switch (major) {
    case 3:
      return kWindowsNt3;
    case 4:
      return kWindowsNt4;
    case 5:
      if (minor == 0) return kWindowsNt50;
      if (minor == 1) return kWindowsNt51;
      if (minor == 2) return productType == VER_NT_SERVER ? kWindowsNt52Server : kWindowsNt52;
      return kWindowsUnknown;
    case 6:
      return kWindowsNt6;
    default:
      // Major 10, for example, gets the NT 5.1 code and so the per-user root; majors below 3 are
      // unknown.
      return major > 6 ? kWindowsNt51 : kWindowsUnknown;
  }
}

}  // namespace

uint32_t GetWindowsVersionCode() {
  OSVERSIONINFOEXA info{};
  // GetVersionExA fails unless the record's size is set beforehand.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return kWindowsUnknown;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return kWindowsWin32s;
    case VER_PLATFORM_WIN32_WINDOWS:
      return Windows9xCode(info.dwMinorVersion);
    case VER_PLATFORM_WIN32_NT:
      return WindowsNtCode(info.dwMajorVersion, info.dwMinorVersion, info.wProductType);
    default:
      return kWindowsUnknown;
  }
}
