// Reference counting and interface lookup for objects of the filter frame,
// with aggregation: an object made inside an outer object delegates its
// IUnknown to the outer one and keeps a separate non-delegating IUnknown.
#pragma once

#include <atomic>

#include "platform/ComBase.h"

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // outer: the aggregating object's IUnknown, or null for a standalone
  // object (then the object's own non-delegating IUnknown is its owner).
  // The count starts at 0: the creator takes the first reference through
  // NonDelegatingQueryInterface or NonDelegatingAddRef.
  CUnknown(const char* objectName, IUnknown* outer, HRESULT* phr = nullptr);
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  virtual ~CUnknown();

  // Where the delegating IUnknown of every interface of this object goes.
  IUnknown* GetOwner() const { return owner_; }
  // The non-delegating IUnknown, as a real IUnknown (what an aggregating
  // object keeps and what IID_IUnknown answers).
  IUnknown* NonDelegatingUnknown() { return &inner_; }

  // Serves IID_IUnknown with the non-delegating IUnknown; E_NOINTERFACE
  // for everything else. Derived classes serve their interfaces first.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0.
  ULONG NonDelegatingRelease() override;

  // Objects of the frame alive in the process (for DllCanUnloadNow).
  static long ObjectCount();

 protected:
  std::atomic<long> m_cRef{0};

 private:
  // The non-delegating IUnknown as an object of its own type.
  class Inner : public IUnknown {
   public:
    explicit Inner(CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      return self_->NonDelegatingQueryInterface(iid, out);
    }
    ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
    ULONG Release() override { return self_->NonDelegatingRelease(); }

   private:
    CUnknown* self_;
  };
  Inner inner_;
  IUnknown* owner_;
};

// Stores p in *out with a reference (E_POINTER for a null out).
HRESULT GetInterface(IUnknown* p, void** out);

// The delegating IUnknown of a class derived from CUnknown and from one or
// more interfaces: every call goes to the owner.
#define DECLARE_IUNKNOWN                                                          \
  HRESULT QueryInterface(REFIID iid, void** out) override {                       \
    return GetOwner()->QueryInterface(iid, out);                                  \
  }                                                                               \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                        \
  ULONG Release() override { return GetOwner()->Release(); }
