// A second thread that writes a stream's gathered bytes while the caller
// goes on filling the next buffer, so the page work of the file system and
// the work on the stream run side by side. One write is in flight at a time
// and writes happen in the order they were handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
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

  // Waits for the write in flight, then takes the first count bytes of
  // buffer to be written at offset; buffer comes back holding the spare, of
  // the same size. Answers the result of the write waited for.
  HRESULT Submit(std::vector<uint8_t>& buffer, size_t count, uint64_t offset);
  // Waits for the write in flight; answers its result (S_OK when none).
  HRESULT Wait();

 private:
  void Run();

  WriteFn write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> inFlight_;
  size_t count_ = 0;
  uint64_t offset_ = 0;
  bool pending_ = false;  // a write is handed over and not yet done
  bool stop_ = false;
  HRESULT result_ = S_OK;  // of the last write done, until it is collected
  std::thread thread_;    // started with the first write
};
