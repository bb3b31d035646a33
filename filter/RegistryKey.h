// The host application's settings key, opened for reading. On the NT family
// the settings are per user: the first use copies the machine-wide key (with
// its subkeys) into the user's hive, and a value missing there is read from
// the machine-wide key. On the 9x family the machine-wide key is used alone.
#pragma once

#include "platform/ComBase.h"
#include "platform/Registry.h"

class RegistryKey {
 public:
  // Keys may be created unless access is KEY_QUERY_VALUE or KEY_READ; then
  // Open(path).
  RegistryKey(const char* path, REGSAM access);
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  // Closes exactly the handles that were opened.
  virtual ~RegistryKey();

  // Opens path below the root that the Windows version calls for (nothing
  // on versions it does not know, nor for a null path or one of 260
  // characters or more). Answers S_OK whatever happens; QueryString tells.
  HRESULT Open(const char* path);
  // RegCreateKeyExA with an empty class name; E_FAIL when keys may not be
  // created or the call fails.
  HRESULT CreateKey(HKEY root, const char* path, HKEY* key, DWORD options, REGSAM access);
  // Copies every value of source (names up to 259 characters, data up to
  // 260 bytes) into destination with its type; the first value that cannot
  // be read ends the copy of values. With recursive 1 each subkey is copied
  // the same way; one that cannot be opened or created is skipped. E_FAIL
  // after any error but the end of the values.
  HRESULT CopyTree(HKEY destination, HKEY source, int recursive);
  // The REG_SZ value name, from the key and, on the per-user root, from the
  // machine-wide key when the key has none. In: *size is the room of
  // buffer; out: the bytes stored, terminator included. The text in buffer
  // is always terminated within *size: data that does not fit with its
  // terminator, another type, or no key open answer E_FAIL (and leave the
  // buffer empty).
  HRESULT QueryString(const char* name, char* buffer, DWORD* size);
  // The same as QueryString.
  HRESULT GetString(const char* name, char* buffer, DWORD* size);

  static constexpr size_t kPathRoom = 260;

 private:
  void Close();
  // One key's query, terminated as QueryString promises.
  static HRESULT QueryOne(HKEY key, const char* name, char* buffer, DWORD room, DWORD* size);

  // Each handle has its own flag: the per-user or 9x key and the
  // machine-wide key for queries open independently of each other.
  bool keyOpened_ = false;
  bool fallbackOpened_ = false;
  bool writable_ = false;
  HKEY root_ = nullptr;
  HKEY key_ = nullptr;
  HKEY fallbackKey_ = nullptr;
  REGSAM access_ = 0;
  char path_[kPathRoom] = {};
};
