// Holds a critical section for the life of a scope.
#pragma once

#include "platform/CCritSec.h"

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;
  ~CAutoLock() { lock_->Unlock(); }

 private:
  CCritSec* lock_;
};
