// A queue element for the packet-queue tests that counts its own deletions.
#pragma once

#include "mpeg/PsObject.h"

class Tracked : public PsObject {
 public:
  Tracked(int id, int* deleted) : id(id), deleted_(deleted) {}
  ~Tracked() override { ++*deleted_; }
  int id;

 private:
  int* deleted_;
};
