#include "components/WriteBehind.h"

#include <utility>

WriteBehind::WriteBehind(WriteFn write) : write_(std::move(write)) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

HRESULT WriteBehind::Submit(std::vector<uint8_t>& buffer, size_t count, uint64_t offset) {
  HRESULT previous = Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inFlight_.size() != buffer.size()) inFlight_.assign(buffer.size(), 0);
    inFlight_.swap(buffer);
    count_ = count;
    offset_ = offset;
    pending_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
  return previous;
}

HRESULT WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  HRESULT hr = result_;
  result_ = S_OK;
  return hr;
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;
    // The buffer is the thread's own until pending_ is cleared.
    const uint8_t* data = inFlight_.data();
    const size_t count = count_;
    const uint64_t offset = offset_;
    lock.unlock();
    HRESULT hr = write_(data, count, offset);
    lock.lock();
    result_ = hr;
    pending_ = false;
    changed_.notify_all();
  }
}
