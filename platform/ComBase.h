// Our own COM core: result codes, GUIDs, IUnknown, IClassFactory, BSTR
// strings, task memory, per-thread CoInitialize counters and the in-process
// class table behind CoCreateInstance.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using HRESULT = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;
using BSTR = char16_t*;

constexpr HRESULT MakeHr(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);
constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeHr(0x80070490u);
constexpr HRESULT E_PROP_SET_UNSUPPORTED = MakeHr(0x80070492u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154u);
constexpr HRESULT STG_E_WRITEFAULT = MakeHr(0x8003001Du);
constexpr HRESULT STG_E_MEDIUMFULL = MakeHr(0x80030070u);
// HRESULT_FROM_WIN32(ERROR_UNRECOGNIZED_VOLUME): the disc holds no file system.
constexpr HRESULT E_UNRECOGNIZED_VOLUME = MakeHr(0x800703EDu);
// HRESULT_FROM_WIN32(ERROR_DISK_CORRUPT): a file system that cannot be read.
constexpr HRESULT E_DISK_CORRUPT = MakeHr(0x80070571u);

// The system's own codes.
constexpr HRESULT QTX_E_BUSY = MakeHr(0x80041002u);        // sector device still busy; poll again
constexpr HRESULT QTX_E_NOTPOSSIBLE = MakeHr(0x80041004u); // not possible in this state / with this drive or medium
constexpr HRESULT QTX_E_NOSPACE = MakeHr(0x80041019u);     // too little free space
constexpr HRESULT QTX_E_LIMIT = MakeHr(0x8004101Au);       // a limit of the disc format is exceeded

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Class contexts (only passed through; the class table serves all in-process).
constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 2;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 4;

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
bool operator<(const GUID& a, const GUID& b);
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

namespace guid_detail {
constexpr uint32_t Hex(char c) {
  return c >= '0' && c <= '9' ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : 0;
}
constexpr uint32_t HexN(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | Hex(s[i]);
  return v;
}
}  // namespace guid_detail

// GUID from its registry text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr GUID MakeGuid(const char (&s)[39]) {
  using guid_detail::HexN;
  GUID g{};
  g.Data1 = HexN(s + 1, 8);
  g.Data2 = static_cast<uint16_t>(HexN(s + 10, 4));
  g.Data3 = static_cast<uint16_t>(HexN(s + 15, 4));
  g.Data4[0] = static_cast<uint8_t>(HexN(s + 20, 2));
  g.Data4[1] = static_cast<uint8_t>(HexN(s + 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(HexN(s + 25 + 2 * i, 2));
  return g;
}

std::string GuidToString(const GUID& g);

constexpr GUID GUID_NULL{};
constexpr GUID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
constexpr GUID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Storage streams.
enum STREAM_SEEK : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

struct STATSTG {
  LPWSTR pwcsName = nullptr;
  uint32_t type = 0;
  uint64_t cbSize = 0;
};

constexpr GUID IID_ISequentialStream = MakeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
constexpr GUID IID_IStream = MakeGuid("{0000000C-0000-0000-C000-000000000046}");

struct ISequentialStream : IUnknown {
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG count, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t type) = 0;
  virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;

 protected:
  ~IStream() = default;
};

// Owning COM pointer: releases on destruction.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p, bool addRef = false) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** Receive() {
    Reset();
    return &p_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// BSTR: UTF-16 text behind a 32-bit byte-length prefix, zero-terminated.
BSTR SysAllocString(LPCWSTR text);
BSTR SysAllocStringLen(LPCWSTR text, uint32_t length);
uint32_t SysStringLen(BSTR text);
void SysFreeString(BSTR text);

// Owning BSTR.
class BStr {
 public:
  BStr() = default;
  explicit BStr(LPCWSTR text) : s_(text ? SysAllocString(text) : nullptr) {}
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  BStr(BStr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  BStr& operator=(BStr&& o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~BStr() { SysFreeString(s_); }
  BSTR Get() const { return s_; }
  BSTR* Receive() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  BSTR Detach() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }

 private:
  BSTR s_ = nullptr;
};

// Text conversions. The ANSI code page of this platform is UTF-8.
std::string WideToAnsi(LPCWSTR text);          // null gives ""
std::u16string AnsiToWide(const char* text);   // null gives u""
size_t WideLength(LPCWSTR text);               // null gives 0

// Task memory.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);

// Per-thread initialisation counters.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
int CoInitializeDepth();  // this thread's count, for tests

// The in-process class table behind CoCreateInstance. One per process; tests
// register fakes, make creation of a class fail, and reset it.
class ClassTable {
 public:
  using Factory = std::function<HRESULT(IUnknown* outer, REFIID iid, void** out)>;

  static ClassTable& Instance();

  void Register(REFCLSID clsid, Factory factory);
  void Unregister(REFCLSID clsid);
  // Every creation of clsid answers hr until cleared with S_OK.
  void SetFailure(REFCLSID clsid, HRESULT hr);
  // Number of successful creations of clsid since the last reset.
  int CreationCount(REFCLSID clsid) const;
  bool IsRegistered(REFCLSID clsid) const;
  // Forget every registration and failure; then the default classes are
  // registered again by the registrars below.
  void Reset();

  HRESULT Create(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out);

  // A subsystem registers its default classes once with a registrar; Reset
  // runs every registrar again.
  using Registrar = void (*)(ClassTable&);
  static bool AddRegistrar(Registrar r);

 private:
  ClassTable();
  struct Entry {
    GUID clsid;
    Factory factory;
    HRESULT failure = S_OK;
    int created = 0;
  };
  Entry* Find(REFCLSID clsid);
  const Entry* Find(REFCLSID clsid) const;
  mutable std::recursive_mutex lock_;
  std::vector<Entry> entries_;
};

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t clsctx, REFIID iid, void** out);

// Reference counting for plain COM objects of our own (no aggregation).
class RefCounted {
 public:
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl();

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};
