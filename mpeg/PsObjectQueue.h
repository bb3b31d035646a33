// The objects of one parsed program-stream unit (the entries of a system
// header, the PES packets of a pack) in arrival order: a circular, doubly
// linked ring through the links of each PsObject, with a cursor for walking
// it. The queue owns its elements; Clear and the destructor delete them.
//
// Every operation holds the queue's lock, so several threads may append and
// walk one queue; a walk with First and Next is not protected as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "mpeg/PsObject.h"

class PsObjectQueue {
 public:
  PsObjectQueue() = default;
  PsObjectQueue(const PsObjectQueue&) = delete;
  PsObjectQueue& operator=(const PsObjectQueue&) = delete;
  ~PsObjectQueue();

  // Links the object in at the end and moves the cursor to it; -1 for null.
  int Append(std::unique_ptr<PsObject> object);
  // Moves the cursor to the first element and answers it (null when empty).
  PsObject* First();
  // Moves the cursor on and answers the element, or null at the end of the
  // ring (the cursor then stays) and on an empty queue.
  PsObject* Next();
  // Deletes every element; answers 0.
  int Clear();

  // Calls f on each element in order without moving the cursor; f must not
  // call back into this queue.
  template <class F>
  void ForEach(F f) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (PsObject* o = first_; o; o = o->next_ == first_ ? nullptr : o->next_) f(o);
  }

  bool Empty() const;
  // The count of elements appended and not yet deleted (the queue's
  // semaphore count; nothing waits on it).
  uint32_t Count() const;

 private:
  void Unlink(PsObject* object);

  mutable std::mutex lock_;
  PsObject* first_ = nullptr;
  PsObject* cursor_ = nullptr;
  uint32_t count_ = 0;
};
