// Base of the objects that a PsObjectQueue keeps: every element carries the
// two links of the queue's ring, so that queuing needs no allocation.
#pragma once

class PsObjectQueue;

class PsObject {
 public:
  PsObject() = default;
  PsObject(const PsObject&) = delete;
  PsObject& operator=(const PsObject&) = delete;
  virtual ~PsObject();

  // Two hooks that derived objects may take over; none does, both answer 0.
  virtual int Visit(void* context);
  virtual int Flush();

  PsObject* Previous() const { return previous_; }
  PsObject* NextObject() const { return next_; }

 private:
  friend class PsObjectQueue;
  PsObject* previous_ = nullptr;
  PsObject* next_ = nullptr;
};
