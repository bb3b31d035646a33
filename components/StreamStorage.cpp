/*
 * Implements COM-style stream storage on POSIX files. Open fixes the folder, CreateStream checks
 * the name and hands out a StreamFile with its own descriptor, and the class registers itself with
 * ClassTable during static initialisation. Small contiguous writes collect in a buffer that goes
 * to WriteBehind; Read, SetSize and Commit need the file itself up to date, so they call Flush
 * first. WriteAt does the output on either thread, and its first error stays in error_, which
 * later writes return.
 */
#include "components/StreamStorage.h"

#include "components/WriteBehind.h"
#include "platform/FolderIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// One stream file. It owns its descriptor, so it outlives the storage that
// made it.
class StreamFile final : public IStream, public RefCounted {
 public:
  explicit StreamFile(int fd)
      : fd_(fd), behind_([this](const uint8_t* data, size_t count, uint64_t offset) {
          return WriteAt(data, count, offset);
        }) {}
  ~StreamFile() override {
    // Flush waits for the write-behind thread first, so the descriptor is idle when it is closed.
    // A failure here cannot be reported; a caller who needs the result must call Commit before the
    // last Release.
    Flush();
    ::close(fd_);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer) return E_POINTER;
    // Gathered bytes exist only in memory, so they must reach the file before pread can see them.
    // A read can therefore return the error of an earlier write.
    HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
    ULONG done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, count - done,
                          static_cast<off_t>(pos_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return STG_E_WRITEFAULT;
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    pos_ += done;
    if (read) *read = done;
    // Reaching the end of the file is no error: the caller gets S_FALSE and the true count.
    return done == count ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* data, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (!data) return E_POINTER;
    if (FAILED(error_)) return error_;
    if (count == 0) return S_OK;
    // Only a write that continues the gathered run joins it; the run goes to
    // the write-behind thread.
    if (gathered_ && (pos_ != gatherStart_ + gathered_ || gathered_ + count > buffer_.size())) {
      // The 1 MiB buffer takes exactly 512 packs of 2048 bytes; the 513th no longer fits and sends
      // the run off first.
      HRESULT hr = behind_.Submit(buffer_, gathered_, gatherStart_);
      gathered_ = 0;
      if (FAILED(hr) || FAILED(error_)) return FAILED(hr) ? hr : HRESULT(error_);
    }
    // Writes this large bypass the buffer. The wait keeps WriteAt from running on two threads at
    // once and puts the run submitted above on disk before this data.
    if (count >= StreamStorage::kGatherSize) {
      HRESULT hr = behind_.Wait();
      if (SUCCEEDED(hr)) hr = WriteAt(static_cast<const uint8_t*>(data), count, pos_);
      if (FAILED(hr)) return hr;
    } else {
      if (buffer_.empty()) buffer_.resize(StreamStorage::kGatherSize);
      if (!gathered_) gatherStart_ = pos_;
      std::memcpy(buffer_.data() + gathered_, data, count);
      gathered_ += count;
    }
    // Reached only on success, so a failed write leaves the position unchanged.
    pos_ += count;
    if (written) *written = count;
    return S_OK;
  }

  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    int64_t base = 0;
    if (origin == STREAM_SEEK_CUR) {
      base = static_cast<int64_t>(pos_);
    } else if (origin == STREAM_SEEK_END) {
      uint64_t size = 0;
      HRESULT hr = Size(&size);
      if (FAILED(hr)) return hr;
      base = static_cast<int64_t>(size);
    } else if (origin != STREAM_SEEK_SET) {
      return E_INVALIDARG;
    }
    // Targets below zero or above INT64_MAX are refused before pos_ changes; a target past the end
    // of the file is allowed.
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return E_INVALIDARG;
    pos_ = static_cast<uint64_t>(base + move);
    if (newPosition) *newPosition = pos_;
    return S_OK;
  }

  HRESULT SetSize(uint64_t size) override {
    HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(uint32_t) override {
    HRESULT hr = Flush();
    return FAILED(hr) ? hr : HRESULT(error_);
  }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* stat, uint32_t) override {
    if (!stat) return E_POINTER;
    *stat = STATSTG{};
    stat->type = 2;  // a stream
    return Size(&stat->cbSize);
  }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  HRESULT Size(uint64_t* size) {
    // The submitted run must be in the file before fstat, while gathered bytes are counted from
    // memory: 4096 bytes on disk and 2048 gathered at offset 4096 give 6144.
    behind_.Wait();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return STG_E_WRITEFAULT;
    *size = std::max<uint64_t>(static_cast<uint64_t>(st.st_size), gatherStart_ + gathered_);
    return S_OK;
  }

  // Waits for the write behind, then writes what is gathered.
  HRESULT Flush() {
    HRESULT hr = behind_.Wait();
    if (FAILED(hr)) return hr;
    if (!gathered_) return error_;
    size_t n = gathered_;
    // Cleared before the write, so a run that fails is not written again by the next Flush; the
    // failure itself stays in error_.
    gathered_ = 0;
    return WriteAt(buffer_.data(), n, gatherStart_);
  }

  // Writes every byte or fails; the first failure sticks to the stream.
  // Called on the write-behind thread too, never on both at once.
  HRESULT WriteAt(const uint8_t* data, size_t count, uint64_t offset) {
    if (FAILED(error_)) return error_;
    StreamStorage::Faults& faults = StreamStorage::TestFaults();
    size_t done = 0;
    while (done < count) {
      size_t chunk = count - done;
      // With a limit of 1000, a write of 300 bytes at 900 is cut to 100; the next round finds
      // nothing left and reports a full medium, with those 100 bytes already in the file.
      int64_t limit = faults.fileByteLimit.load();
      if (limit >= 0) {
        uint64_t at = offset + done;
        chunk = at >= static_cast<uint64_t>(limit)
                    ? 0
                    : std::min<uint64_t>(chunk, static_cast<uint64_t>(limit) - at);
        if (chunk == 0) {
          error_ = STG_E_MEDIUMFULL;
          return error_;
        }
      }
      ++faults.writeCalls;
      ssize_t n = ::pwrite(fd_, data + done, chunk, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A full disk, an exceeded quota and a write of zero bytes count as a full medium; other
        // errors are write faults.
        error_ = (n < 0 && errno != ENOSPC && errno != EDQUOT) ? STG_E_WRITEFAULT : STG_E_MEDIUMFULL;
        return error_;
      }
      done += static_cast<size_t>(n);
    }
    return S_OK;
  }

  int fd_;
  // Moved by Read, Write and Seek. The descriptor's own file position is not used, as pread and
  // pwrite are given offsets.
  uint64_t pos_ = 0;
  std::vector<uint8_t> buffer_;
  // File offset of the first byte in buffer_, set when a new run begins.
  uint64_t gatherStart_ = 0;
  size_t gathered_ = 0;
  // Atomic because the write-behind thread can set it while the caller's thread checks it in
  // Write.
  std::atomic<HRESULT> error_{S_OK};
  // Last, so that it is gone (its write done) before the members it writes.
  WriteBehind behind_;
};

bool RegisterStreamStorage(ClassTable& table) {
  table.Register(CLSID_StreamStorage, [](IUnknown* outer, REFIID iid, void** out) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* s = new StreamStorage();
    HRESULT hr = s->QueryInterface(iid, out);
    // Drops the creation reference, so the object lives on only if QueryInterface succeeded and
    // added one for the caller.
    s->Release();
    return hr;
  });
  return true;
}

const bool registered = ClassTable::AddRegistrar([](ClassTable& t) { RegisterStreamStorage(t); });

}  // namespace

StreamStorage::Faults& StreamStorage::TestFaults() {
  static Faults faults;
  return faults;
}

HRESULT StreamStorage::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IStreamStorage) {
    *out = static_cast<IStreamStorage*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::string StreamStorage::HostPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

HRESULT StreamStorage::Open(BSTR folder, uint32_t, uint32_t) {
  (void)registered;
  if (!folder) return E_POINTER;
  std::string dir = HostPath(WideToAnsi(folder));
  if (dir.empty()) return E_INVALIDARG;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_FAIL;
  if (dir.back() != '/') dir += '/';
  // Assigned only after the checks, so a failed Open keeps the folder set before.
  folder_ = dir;
  return S_OK;
}

HRESULT StreamStorage::CreateStream(BSTR name, uint32_t mode, uint32_t, uint32_t, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!name) return E_POINTER;
  if (folder_.empty()) return E_UNEXPECTED;
  std::string file = WideToAnsi(name);
  // A stream is a file of this folder: no separators, no parent references.
  if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos)
    return E_INVALIDARG;
  file = FolderIo::MatchNoCase(folder_, file);
  int flags = O_CLOEXEC;
  // The two low bits hold the access mode; values other than write and read-write open the file
  // for reading only.
  switch (mode & 3) {
    case STGM_WRITE: flags |= O_WRONLY; break;
    case STGM_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (mode & STGM_CREATE) flags |= O_CREAT | O_TRUNC;
  int fd = ::open((folder_ + file).c_str(), flags, 0644);
  if (fd < 0) return errno == ENOENT ? E_FAIL : E_ACCESSDENIED;
  *stream = new StreamFile(fd);
  return S_OK;
}
