// A second thread that writes a stream's gathered bytes while the caller
// goes on filling the next buffer, so the page work of the file system and
// the work on the stream run side by side. Up to kDepth buffers wait or are
// being written (a few, so that neither side waits on the other's uneven
// pace); writes happen one at a time in the order handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WinTypes.h"

class WriteBehind {
 public:
  // Writes count bytes at offset; called on the write-behind thread.
  using WriteFn = std::function<HRESULT(const uint8_t* data, size_t count, uint64_t offset)>;

  explicit WriteBehind(WriteFn write);
  ~WriteBehind();  // waits for the write in flight
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  static constexpr size_t kDepth = 3;

  // Waits until there is room, then takes the first count bytes of buffer
  // to be written at offset; buffer comes back holding a spare of the same
  // size. Answers the first failure of the writes done since the last
  // answer (S_OK when none failed).
  HRESULT Submit(std::vector<uint8_t>& buffer, size_t count, uint64_t offset);
  // Waits until every write handed over is done; answers as Submit does.
  HRESULT Wait();

 private:
  struct Job {
    std::vector<uint8_t> data;
    size_t count = 0;
    uint64_t offset = 0;
  };
  void Run();

  WriteFn write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;                   // handed over, not yet taken
  std::vector<std::vector<uint8_t>> free_;  // buffers written, for reuse
  bool writing_ = false;                    // the thread holds a job
  bool stop_ = false;
  HRESULT result_ = S_OK;  // first failure not yet answered
  std::thread thread_;     // started with the first write
};
