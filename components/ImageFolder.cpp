#include "components/ImageFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "components/PositionedIo.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint8_t kEmptySubmode = 0x60;

std::string Normalised(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

bool ImageFolder::IsDiscFolder(const std::string& path) {
  const std::string p = Normalised(path);
  const size_t slash = p.rfind('/');
  const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last.size() <= 5 || last.compare(0, 5, "DISC_") != 0) return false;
  for (size_t i = 5; i < last.size(); ++i)
    if (last[i] < '0' || last[i] > '9') return false;
  return true;
}

std::string ImageFolder::TrackFilePath(const std::string& folder, uint32_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "HDImage/HDImage%02u.raw", unsigned(k));
  return Normalised(folder) + "/" + name;
}

ImageFolder::~ImageFolder() { CloseFile(); }

void ImageFolder::CloseFile() const {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int ImageFolder::FileFor(uint32_t k, bool write) const {
  // One file stays open: writes and reads run sector after sector through
  // the same track file.
  if (fd_ >= 0 && fdIndex_ == k && (fdWritable_ || !write)) return fd_;
  CloseFile();
  const std::string path = TrackFilePath(folder_, k);
  fd_ = write ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
              : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  fdIndex_ = k;
  fdWritable_ = write;
  return fd_;
}

HRESULT ImageFolder::Open(const std::string& folder, bool forWriting) {
  CloseFile();
  folder_ = Normalised(folder);
  closed_.clear();
  openStart_ = 0;
  openSectors_ = 0;
  if (forWriting) {
    std::error_code ec;
    std::filesystem::create_directories(folder_ + "/HDImage", ec);
    if (ec) return E_ACCESSDENIED;
    // The folder is this disc's alone: a track file of an earlier job kept
    // here would be read back as one of its tracks. Every number goes, so
    // that no file survives behind a gap.
    for (uint32_t k = 0; k < kMaxTracks; ++k)
      if (::unlink(TrackFilePath(folder_, k).c_str()) != 0 && errno != ENOENT) return E_ACCESSDENIED;
    return S_OK;
  }
  for (uint32_t k = 0; k < kMaxTracks; ++k) {
    struct stat st;
    if (::stat(TrackFilePath(folder_, k).c_str(), &st) != 0) break;
    if (!S_ISREG(st.st_mode)) return E_FAIL;
    // A file that is not whole sectors counts its whole sectors only.
    closed_.push_back(uint32_t(uint64_t(st.st_size) / kSectorSize));
    openStart_ += closed_.back();
  }
  return closed_.empty() ? E_FAIL : S_OK;
}

HRESULT ImageFolder::WriteFile(uint32_t fileIndex, uint64_t offset, uint32_t byteCount,
                               const uint8_t* data) {
  const int fd = FileFor(fileIndex, true);
  if (fd < 0) return E_ACCESSDENIED;
  bool ok = PositionedIo::WriteAll(fd, data, byteCount, offset);
  const uint32_t tail = byteCount % kSectorSize;
  if (ok && tail) {
    // Keep the file whole sectors: pad a short last sector.
    static const uint8_t zeros[kSectorSize] = {};
    ok = PositionedIo::WriteAll(fd, zeros, kSectorSize - tail, offset + byteCount);
  }
  return ok ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ImageFolder::Write(uint32_t sector, uint32_t byteCount, const uint8_t* data) {
  if (!data && byteCount) return E_POINTER;
  if (folder_.empty()) return E_UNEXPECTED;
  const uint32_t sectors = (byteCount + kSectorSize - 1) / kSectorSize;
  if (sectors == 0) return S_OK;
  if (sector >= openStart_) {
    if (closed_.size() >= kMaxTracks) return QTX_E_LIMIT;
    const uint32_t rel = sector - openStart_;
    HRESULT hr = WriteFile(uint32_t(closed_.size()), uint64_t(rel) * kSectorSize, byteCount, data);
    if (FAILED(hr)) return hr;
    if (rel + sectors > openSectors_) openSectors_ = rel + sectors;
    return S_OK;
  }
  uint32_t start = 0;
  for (uint32_t k = 0; k < closed_.size(); ++k) {
    if (sector < start + closed_[k]) {
      // A closed track takes overwrites inside its own sectors only.
      if (uint64_t(sector) + sectors > uint64_t(start) + closed_[k]) return E_INVALIDARG;
      return WriteFile(k, uint64_t(sector - start) * kSectorSize, byteCount, data);
    }
    start += closed_[k];
  }
  return E_INVALIDARG;
}

HRESULT ImageFolder::Read(uint32_t sector, uint32_t byteCount, uint8_t* data) const {
  if (!data && byteCount) return E_POINTER;
  if (folder_.empty()) return E_UNEXPECTED;
  const uint64_t first = uint64_t(sector) * kSectorSize;
  if (first + byteCount > uint64_t(TotalSectors()) * kSectorSize) return E_FAIL;
  std::vector<uint32_t> sizes = closed_;
  if (openSectors_) sizes.push_back(openSectors_);
  uint64_t fileStart = 0;
  uint64_t pos = first;
  uint32_t left = byteCount;
  for (uint32_t k = 0; k < sizes.size() && left; ++k) {
    const uint64_t fileEnd = fileStart + uint64_t(sizes[k]) * kSectorSize;
    if (pos < fileEnd) {
      const uint32_t n = uint32_t(std::min<uint64_t>(left, fileEnd - pos));
      const int fd = FileFor(k, false);
      if (fd < 0 || !PositionedIo::ReadAll(fd, data, n, pos - fileStart, false)) return E_FAIL;
      data += n;
      pos += n;
      left -= n;
    }
    fileStart = fileEnd;
  }
  return left ? E_FAIL : S_OK;
}

HRESULT ImageFolder::CloseTrack(uint32_t capacity) {
  if (!openSectors_) return S_OK;
  const uint32_t end = TotalSectors();
  const uint32_t link = capacity > end ? std::min(kLinkSectors, capacity - end) : 0;
  if (link) {
    // The empty Form 2 sector: sub-header (file = track number - 1, channel
    // 0, submode 0x60 for a real-time Form 2 sector, coding 0) twice, then
    // a payload of zeros. File k holds track k + 2.
    const uint8_t fileNumber = uint8_t(closed_.size() + 1);
    std::vector<uint8_t> run(size_t(link) * kSectorSize);
    for (uint32_t i = 0; i < link; ++i) {
      bytes::Writer w(run.data() + size_t(i) * kSectorSize, kSectorSize);
      for (int copy = 0; copy < 2; ++copy) {
        w.U8(fileNumber);
        w.U8(0);
        w.U8(kEmptySubmode);
        w.U8(0);
      }
    }
    const HRESULT hr = WriteFile(uint32_t(closed_.size()), uint64_t(openSectors_) * kSectorSize,
                                 uint32_t(run.size()), run.data());
    if (FAILED(hr)) return hr;  // the track stays open; a later close tries again
  }
  closed_.push_back(openSectors_ + link);
  openStart_ += closed_.back();
  openSectors_ = 0;
  return S_OK;
}
