// The class factory of the library's COM classes: creates objects through
// a creation function of the filter frame, and counts server locks.
#pragma once

#include <atomic>

#include "platform/CUnknown.h"

class ClassFactory : public IClassFactory, public RefCounted {
 public:
  // A creation function: a new object aggregated in outer (no reference
  // taken), or null with *phr set.
  using CreateFunction = CUnknown* (*)(IUnknown* outer, HRESULT* phr);

  explicit ClassFactory(CreateFunction create) : create_(create) {}  // one reference

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  // An aggregated object may be asked only for IID_IUnknown.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT LockServer(BOOL lock) override;

  // Creates through create and asks the new object for iid; the object is
  // deleted when that fails.
  static HRESULT CreateObject(CreateFunction create, IUnknown* outer, REFIID iid, void** out);

  // Factories alive and locks held in the process (for DllCanUnloadNow).
  static long LockCount() { return locks_.load(); }
  static long FactoryCount() { return factories_.load(); }

 protected:
  ~ClassFactory() override;

 private:
  CreateFunction create_;
  static std::atomic<long> locks_;
  static std::atomic<long> factories_;
  struct Counter {
    Counter() { ++factories_; }
    ~Counter() { --factories_; }
  } counter_;
};
