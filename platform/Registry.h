// The registry: the machine-wide and per-user hives and the class root, keys
// holding named values of type REG_SZ, REG_DWORD or REG_BINARY, and the
// Windows version the system reports. The Reg* calls and GetVersionExA the
// library makes go to the one Registry object of the process.
//
// The store lives in memory; when the setting QTX_REGISTRY_FILE (an
// environment variable) names a file when the store is first used, or a test
// calls UseFile, it is loaded from that file and written back after every
// change, in a text form close to a .reg export:
//
//   [HKEY_CLASSES_ROOT\CLSID\{...}]
//   @=sz:Quillotrex Disc Write2 Filter
//   "Merit"=dword:00200000
//   "FilterData"=hex:02000000...
//
// Key and value names compare without regard to case, as on Windows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinApi.h"
#include "platform/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Registry calls answer these codes (not the last error).
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_KEY_DELETED = 1018;

// The extended version record of GetVersionExA (156 bytes on Windows).
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_SERVER = 3;

class Registry {
 public:
  struct Value {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
  };
  struct Version {
    DWORD platform = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    BYTE productType = VER_NT_WORKSTATION;
    bool queryFails = false;
  };

  static Registry& Instance();

  // Empties every hive, forgets open handles, sets the version back to
  // NT 5.1 and stops using a file (the store is in memory afterwards).
  void Reset();
  // Loads the store from path (a missing file gives an empty store) and
  // writes it back there after every change; false when the file cannot be
  // read as a store.
  bool UseFile(const std::string& path);

  // --- for tests and the host: values by full path below a root ---
  // Creates the key path as needed. A REG_SZ text is stored with its
  // terminator.
  bool SetString(HKEY root, const std::string& path, const std::string& name,
                 const std::string& text);
  bool SetDword(HKEY root, const std::string& path, const std::string& name, DWORD value);
  bool SetBinary(HKEY root, const std::string& path, const std::string& name,
                 const std::vector<uint8_t>& data);
  // Stores the bytes as given (a REG_SZ without terminator, say).
  bool SetRaw(HKEY root, const std::string& path, const std::string& name, DWORD type,
              const std::vector<uint8_t>& data);
  bool GetValue(HKEY root, const std::string& path, const std::string& name, Value* out) const;
  bool KeyExists(HKEY root, const std::string& path) const;
  // Subkey names of a key, in order (empty for a missing key).
  std::vector<std::string> SubKeys(HKEY root, const std::string& path) const;
  // Keys in the whole store (each root counts as none).
  size_t KeyCount() const;
  // Handles opened or created and not yet closed, and the closes of a handle
  // that was not open (never opened, or closed before): a caller that keeps
  // its handles right leaves both unchanged.
  size_t OpenHandleCount() const;
  size_t BadCloseCount() const;

  void SetVersion(const Version& version);
  Version GetVersion() const;

  // --- the calls behind the Reg* functions ---
  LONG OpenKey(HKEY parent, const char* subKey, REGSAM access, PHKEY result);
  LONG CreateKey(HKEY parent, const char* subKey, REGSAM access, PHKEY result, DWORD* disposition);
  LONG CloseKey(HKEY key);
  LONG SetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
  LONG QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
  LONG EnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, BYTE* data,
                 DWORD* dataSize);
  LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize);
  LONG DeleteValue(HKEY key, const char* name);
  // Deletes a key with everything below it.
  LONG DeleteTree(HKEY parent, const char* subKey);
  // Deletes a key that holds no value and no subkey; false otherwise.
  bool DeleteIfEmpty(HKEY root, const std::string& path);

 private:
  Registry();
  struct Node;
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  struct Node {
    std::map<std::string, std::unique_ptr<Node>, NoCase> keys;
    std::map<std::string, Value, NoCase> values;
    std::vector<std::string> valueOrder;  // names as first set, for enumeration
  };
  struct Handle {
    int root;          // index into roots_
    std::string path;  // below the root, '\' separated
    REGSAM access;
  };

  static int RootIndex(HKEY root);
  // Resolves a handle or predefined root with a further path into a root
  // index and full path; false for an unknown handle.
  bool Resolve(HKEY key, const char* subKey, int* root, std::string* path) const;
  Node* Find(int root, const std::string& path) const;
  // The node of an open handle or root: ERROR_INVALID_HANDLE for an unknown
  // handle, ERROR_KEY_DELETED when its key is gone.
  LONG NodeOf(HKEY key, Node** node) const;
  // A value's type, and its data when the buffer is large enough
  // (ERROR_MORE_DATA otherwise); *size gets the data's size.
  static LONG CopyValue(const Value& v, DWORD* type, BYTE* data, DWORD* size);
  Node* Make(int root, const std::string& path);
  LONG NewHandle(int root, const std::string& path, REGSAM access, PHKEY result);
  bool Put(HKEY root, const std::string& path, const std::string& name, DWORD type,
           const std::vector<uint8_t>& data);
  void PutValue(Node* node, const std::string& name, DWORD type, std::vector<uint8_t> data);
  void Changed();
  void Save() const;
  bool Load(const std::string& text);

  mutable std::recursive_mutex lock_;
  std::unique_ptr<Node> roots_[3];
  std::map<uintptr_t, Handle> handles_;
  uintptr_t nextHandle_ = 0x1000;
  size_t badCloses_ = 0;
  Version version_;
  std::string file_;
};

// The Windows calls, over Registry::Instance().
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                     REGSAM access, void* security, PHKEY result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* className, DWORD* classSize, void* lastWrite);
LONG RegDeleteValueA(HKEY key, const char* name);
LONG RegDeleteTreeA(HKEY key, const char* subKey);
// The version set with Registry::SetVersion; FALSE (ERROR_INVALID_PARAMETER)
// when the record size is wrong or the version query was set to fail.
BOOL GetVersionExA(OSVERSIONINFOEXA* info);
