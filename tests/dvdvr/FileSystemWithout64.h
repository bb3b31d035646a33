// A disc file system that offers only IDiscFileSystem (no 64-bit sizes, no
// medium value): the real component behind it, its other interfaces hidden.
#pragma once

#include "components/DiscFileSystem.h"
#include "components/IDiscFileSystem.h"
#include "platform/ComBase.h"

// Each IDiscFileSystem call passes straight to the wrapped object, with arguments and result
// unchanged, while QueryInterface answers for this object alone, so a caller that asks for a
// further interface must do without it. Install puts a factory in the class table. From then on a
// creation by that CLSID builds a real file system and hands it out inside one of these wrappers.
class FileSystemWithout64 final : public IDiscFileSystem, public RefCounted {
 public:
  // Registers this class in place of the real one.
  static void Install() {
    ClassTable::Instance().Register(CLSID_DiscFileSystem, [](IUnknown*, REFIID iid, void** out) {
      ComPtr<IDiscFileSystem> inner;
      // Created directly, not through the class table, where the same CLSID would lead back to
      // this factory without end.
      HRESULT hr = DiscFileSystem::Create(nullptr, IID_IDiscFileSystem, inner.ReceiveVoid());
      if (FAILED(hr)) return hr;
      ComPtr<FileSystemWithout64> outer(new FileSystemWithout64(inner));
      // The caller's reference comes from QueryInterface, so outer can drop its own on return.
      return outer->QueryInterface(iid, out);
    });
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The question is not passed on to fs_: its answer would be a pointer past the wrapper, with
    // the hidden interfaces in reach again.
    if (iid != IID_IUnknown && iid != IID_IDiscFileSystem) return E_NOINTERFACE;
    *out = static_cast<IDiscFileSystem*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Mount(BSTR d, uint32_t i) override { return fs_->Mount(d, i); }
  HRESULT Format(BSTR d, BSTR l, uint32_t f, uint32_t i) override { return fs_->Format(d, l, f, i); }
  HRESULT Unmount() override { return fs_->Unmount(); }
  HRESULT CreateFile(BSTR p, uint32_t a, uint32_t s, uint32_t d, uint32_t f, uint32_t* h) override {
    return fs_->CreateFile(p, a, s, d, f, h);
  }
  HRESULT CloseHandle(uint32_t h) override { return fs_->CloseHandle(h); }
  HRESULT DeleteFile(BSTR p) override { return fs_->DeleteFile(p); }
  HRESULT SetFilePointer(uint32_t h, uint32_t l, uint32_t hi, uint32_t m) override {
    return fs_->SetFilePointer(h, l, hi, m);
  }
  HRESULT WriteFile(uint32_t h, const uint8_t* d, uint32_t n, uint32_t* w) override {
    return fs_->WriteFile(h, d, n, w);
  }
  HRESULT ReadFile(uint32_t h, uint8_t* b, uint32_t n, uint32_t* r) override { return fs_->ReadFile(h, b, n, r); }
  HRESULT GetFileSize(uint32_t h, uint32_t* s) override { return fs_->GetFileSize(h, s); }
  HRESULT GetFileLocation(uint32_t h, uint64_t* a) override { return fs_->GetFileLocation(h, a); }
  HRESULT SetFileSize(uint32_t h, uint32_t s) override { return fs_->SetFileSize(h, s); }
  HRESULT SetFileLocation(uint32_t h, uint32_t l, uint32_t hi) override { return fs_->SetFileLocation(h, l, hi); }
  HRESULT GetFreeSpace(BSTR* t, uint64_t* b) override { return fs_->GetFreeSpace(t, b); }
  HRESULT GetVolumeFlags(uint32_t* f) override { return fs_->GetVolumeFlags(f); }

 private:
  explicit FileSystemWithout64(ComPtr<IDiscFileSystem> fs) : fs_(std::move(fs)) {}
  // Mount state and open handles live in this object; the wrapper adds none.
  ComPtr<IDiscFileSystem> fs_;
};
