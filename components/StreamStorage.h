// The stream-storage stand-in: a folder on the hard disk and stream files in
// it. Streams write with pwrite at their own position; contiguous writes are
// gathered in a buffer so that a run of 2 KiB packs costs one system call per
// megabyte, and a short or failed write makes the stream fail from then on.
// A full buffer is written by the stream's write-behind thread while the next
// one fills; its failure shows at the stream's next write or commit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "components/IStreamStorage.h"

class StreamStorage final : public IStreamStorage, public RefCounted {
 public:
  // Bytes a stream holds back before it writes them.
  static constexpr size_t kGatherSize = 1 << 20;

  // Test controls, shared by every stream of the process.
  struct Faults {
    // Every stream file stops growing at this many bytes (a full disk); a
    // negative value means no limit.
    std::atomic<int64_t> fileByteLimit{-1};
    // pwrite calls made by all streams since the last reset.
    std::atomic<uint64_t> writeCalls{0};
    void Reset() {
      fileByteLimit = -1;
      writeCalls = 0;
    }
  };
  static Faults& TestFaults();

  StreamStorage() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Open(BSTR folder, uint32_t mode, uint32_t reserved) override;
  HRESULT CreateStream(BSTR name, uint32_t mode, uint32_t reserved1, uint32_t reserved2,
                       IStream** stream) override;

  // Maps a Windows-style path of the writers to a host path ('\' to '/').
  static std::string HostPath(const std::string& path);

 private:
  std::string folder_;  // host path, ending in '/'; empty until Open
};
