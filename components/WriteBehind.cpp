/*
 * Hands buffers from the submitting thread to one writing thread through a queue. One mutex guards
 * the queue, the spare buffers and the pending result, and one condition variable signals every
 * change of state. Failures surface late, from a later Submit or from Wait.
 */
#include "components/WriteBehind.h"

#include <utility>

WriteBehind::WriteBehind(WriteFn write) : write_(std::move(write)) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The queue is drained before stopping; a failure still unanswered here is lost, so call Wait
    // first to learn of it.
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

HRESULT WriteBehind::Submit(std::vector<uint8_t>& buffer, size_t count, uint64_t offset) {
  HRESULT previous = S_OK;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The job being written counts too: with kDepth 3, one in writing and two queued block the
    // caller.
    changed_.wait(lock, [this] { return queue_.size() + (writing_ ? 1 : 0) < kDepth; });
    previous = result_;
    result_ = S_OK;
    std::vector<uint8_t> spare;
    if (!free_.empty()) {
      spare.swap(free_.back());
      free_.pop_back();
    }
    if (spare.size() != buffer.size()) spare.assign(buffer.size(), 0);
    Job job;
    job.data.swap(buffer);
    job.count = count;
    job.offset = offset;
    buffer.swap(spare);
    queue_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
  return previous;
}

HRESULT WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
  HRESULT hr = result_;
  result_ = S_OK;
  return hr;
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || stop_; });
    if (queue_.empty()) return;
    // The job is the thread's own once taken off the queue.
    Job job = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    // Written without the lock, so Submit can queue more meanwhile.
    HRESULT hr = write_(job.data.data(), job.count, job.offset);
    lock.lock();
    // Keeps the earliest failure; later jobs are still written.
    if (FAILED(hr) && SUCCEEDED(result_)) result_ = hr;
    writing_ = false;
    free_.push_back(std::move(job.data));
    changed_.notify_all();
  }
}
