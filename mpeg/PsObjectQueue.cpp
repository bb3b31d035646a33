/*
 * Keeps owned objects in a ring where the first element's previous link is the last, so appending
 * needs no search. Public calls take the lock once; Unlink runs under its caller's lock because
 * the mutex is not recursive.
 */
#include "mpeg/PsObjectQueue.h"

PsObjectQueue::~PsObjectQueue() { Clear(); }

int PsObjectQueue::Append(std::unique_ptr<PsObject> object) {
  if (!object) return -1;
  std::lock_guard<std::mutex> hold(lock_);
  PsObject* o = object.release();
  if (!first_) {
    o->previous_ = o;
    o->next_ = o;
    first_ = o;
  } else {
    PsObject* last = first_->previous_;
    o->previous_ = last;
    o->next_ = first_;
    last->next_ = o;
    first_->previous_ = o;
  }
  // A Next right after an append answers null; start a walk with First.
  cursor_ = o;
  ++count_;
  return 0;
}

PsObject* PsObjectQueue::First() {
  std::lock_guard<std::mutex> hold(lock_);
  cursor_ = first_;
  return cursor_;
}

PsObject* PsObjectQueue::Next() {
  std::lock_guard<std::mutex> hold(lock_);
  // A link back to the first element marks the end of the ring.
  if (!cursor_ || cursor_->next_ == first_) return nullptr;
  cursor_ = cursor_->next_;
  return cursor_;
}

int PsObjectQueue::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  cursor_ = first_;
  while (cursor_) {
    if (count_ > 0) --count_;
    PsObject* victim = cursor_;
    // Unlinking moves the cursor to the following element, or to null after the last, which ends
    // the loop.
    Unlink(victim);
    delete victim;
  }
  return 0;
}

bool PsObjectQueue::Empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return first_ == nullptr;
}

uint32_t PsObjectQueue::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

// Caller holds the lock.
void PsObjectQueue::Unlink(PsObject* object) {
  if (object->next_ == object) {
    first_ = nullptr;
    cursor_ = nullptr;
  } else {
    PsObject* prev = object->previous_;
    PsObject* next = object->next_;
    prev->next_ = next;
    next->previous_ = prev;
    // Removing the last element moves the cursor back instead of wrapping to the first.
    if (cursor_ == object) cursor_ = (next == first_) ? prev : next;
    if (first_ == object) first_ = next;
  }
  object->previous_ = nullptr;
  object->next_ = nullptr;
}
