/*
 * Opens the settings key that suits the Windows version and answers string queries from it. On the
 * NT branch, Open creates a missing user key if allowed, fills it through CopyTree, and then opens
 * a second, query-only handle on the machine-wide key. QueryString tries the main key first and
 * that handle second, both through QueryOne. Two flags record which handles are open; Close and
 * the queries go by them.
 */
#include "filter/RegistryKey.h"

#include <cstring>

#include "filter/HostSettings.h"

namespace {
// The access of the keys this class creates: KEY_READ | KEY_WRITE.
constexpr REGSAM kReadWrite = 0x2001F;
// Value names of up to 259 characters and data of up to 260 bytes are copied.
constexpr DWORD kNameRoom = 260;
constexpr DWORD kDataRoom = 260;
}  // namespace

// The whole mask is compared, so KEY_READ combined with a further right also allows creating keys.
// writable_ must be set before Open runs, which relies on it.
RegistryKey::RegistryKey(const char* path, REGSAM access)
    : writable_(access != KEY_QUERY_VALUE && access != KEY_READ), access_(access) {
  Open(path);
}

RegistryKey::~RegistryKey() { Close(); }

// Resetting the flags makes a repeated call harmless: Open starts with one and the destructor ends
// with another.
void RegistryKey::Close() {
  if (keyOpened_) RegCloseKey(key_);
  if (fallbackOpened_) RegCloseKey(fallbackKey_);
  keyOpened_ = fallbackOpened_ = false;
  key_ = fallbackKey_ = nullptr;
}

HRESULT RegistryKey::Open(const char* path) {
  Close();
  root_ = nullptr;
  std::memset(path_, 0, sizeof path_);
  // Leaves both keys closed, so later queries answer E_FAIL. The longest path taken has 259
  // characters.
  if (!path || std::strlen(path) >= sizeof path_) return S_OK;
  std::memcpy(path_, path, std::strlen(path) + 1);

  switch (GetWindowsVersionCode()) {
    case kWindows9xMinor0:
    case kWindows9xMinor1To10:
    case kWindows9xMinorAbove10:
      root_ = HKEY_LOCAL_MACHINE;
      // A missing key is created empty when allowed, and is then held with read and write rights
      // whatever access_ asks for.
      keyOpened_ = RegOpenKeyExA(root_, path_, 0, access_, &key_) == ERROR_SUCCESS ||
                   (writable_ && CreateKey(root_, path_, &key_, 0, kReadWrite) == S_OK);
      break;
    case kWindowsNt4:
    case kWindowsNt50:
    case kWindowsNt51:
    case kWindowsNt52:
    case kWindowsNt6: {
      root_ = HKEY_CURRENT_USER;
      keyOpened_ = RegOpenKeyExA(root_, path_, 0, access_, &key_) == ERROR_SUCCESS;
      if (!keyOpened_) {
        // The user's first use: start from a copy of the machine-wide settings.
        HKEY machine = nullptr;
        // KEY_READ and not just KEY_QUERY_VALUE, because CopyTree also enumerates subkeys.
        bool haveMachine =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_, 0, KEY_READ, &machine) == ERROR_SUCCESS;
        keyOpened_ = writable_ && CreateKey(root_, path_, &key_, 0, kReadWrite) == S_OK;
        if (haveMachine) {
          // Happens only while the user's key is missing. Once it exists, later machine-wide
          // changes show through only for values the user's key lacks. The copy's result is not
          // needed, since values left out are still looked up through the fallback handle.
          if (keyOpened_) CopyTree(key_, machine, 1);
          RegCloseKey(machine);
        }
      }
      // Tried whether or not the user key opened: a read-only object with no user key gets its
      // values from here alone.
      fallbackOpened_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_, 0, KEY_QUERY_VALUE,
                                      &fallbackKey_) == ERROR_SUCCESS;
      break;
    }
    default:
      break;
  }
  if (!keyOpened_) key_ = nullptr;
  if (!fallbackOpened_) fallbackKey_ = nullptr;
  return S_OK;
}

HRESULT RegistryKey::CreateKey(HKEY root, const char* path, HKEY* key, DWORD options,
                               REGSAM access) {
  // CopyTree creates its subkeys through this method too, so a read-only object adds none.
  if (!writable_) return E_FAIL;
  char noClass[1] = "";
  return RegCreateKeyExA(root, path, 0, noClass, options, access, nullptr, key, nullptr) ==
                 ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

HRESULT RegistryKey::CopyTree(HKEY destination, HKEY source, int recursive) {
  HRESULT result = S_OK;
  for (DWORD index = 0;; ++index) {
    char name[kNameRoom];
    BYTE data[kDataRoom];
    // Set anew on each pass, because RegEnumValueA replaces both sizes with the lengths it found.
    DWORD nameSize = sizeof name, dataSize = sizeof data, type = REG_NONE;
    LONG rc = RegEnumValueA(source, index, name, &nameSize, nullptr, &type, data, &dataSize);
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_NO_MORE_ITEMS) result = E_FAIL;
      break;
    }
    if (RegSetValueExA(destination, name, 0, type, data, dataSize) != ERROR_SUCCESS)
      result = E_FAIL;
  }
  if (recursive != 1) return result;

  for (DWORD index = 0;; ++index) {
    char name[kNameRoom];
    DWORD nameSize = sizeof name;
    LONG rc = RegEnumKeyExA(source, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_NO_MORE_ITEMS) result = E_FAIL;
      break;
    }
    HKEY from = nullptr, to = nullptr;
    if (RegOpenKeyExA(source, name, 0, KEY_READ, &from) != ERROR_SUCCESS) continue;
    if (CreateKey(destination, name, &to, 0, kReadWrite) == S_OK) {
      // The pair of handles stays open while the levels below are copied, and is closed on the way
      // back.
      if (CopyTree(to, from, recursive) != S_OK) result = E_FAIL;
      RegCloseKey(to);
    }
    RegCloseKey(from);
  }
  return result;
}

HRESULT RegistryKey::QueryOne(HKEY key, const char* name, char* buffer, DWORD room,
                              DWORD* size) {
  DWORD type = REG_NONE, stored = room;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &stored) !=
          ERROR_SUCCESS ||
      type != REG_SZ || stored > room)
    return E_FAIL;
  // The data need not end in a terminator: add one when there is room.
  if (stored == 0 || buffer[stored - 1] != '\0') {
    // With room 4, an unterminated "abc" grows from 3 bytes to 4, while "abcd" has no place for a
    // terminator and fails. Empty data becomes an empty string of size 1.
    if (stored == room) return E_FAIL;
    buffer[stored++] = '\0';
  }
  *size = stored;
  return S_OK;
}

// *size changes only on success; after E_FAIL it still holds the caller's room.
HRESULT RegistryKey::QueryString(const char* name, char* buffer, DWORD* size) {
  if (!buffer || !size || *size == 0) return E_FAIL;
  const DWORD room = *size;
  HRESULT result = E_FAIL;
  if (keyOpened_) result = QueryOne(key_, name, buffer, room, size);
  // Also reached when the user's value exists but has another type or does not fit, not just when
  // it is missing.
  if (result != S_OK && root_ == HKEY_CURRENT_USER && fallbackOpened_)
    result = QueryOne(fallbackKey_, name, buffer, room, size);
  // A failed query may have left unterminated bytes in the buffer.
  if (result != S_OK) buffer[0] = '\0';
  return result;
}

HRESULT RegistryKey::GetString(const char* name, char* buffer, DWORD* size) {
  return QueryString(name, buffer, size);
}
