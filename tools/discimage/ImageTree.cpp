/*
 * Opens an image read-only and lets the UDF reader pull sectors through a callback, which fills
 * the tree that the listing walks. Open must succeed first, because ReadBytes uses its descriptor
 * and Entries dereferences the root. The destructor closes the descriptor, also after a failed
 * Open.
 */
#include "tools/discimage/ImageTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "components/DiscFileSystemUdf.h"
#include "components/PositionedIo.h"

namespace {

constexpr uint32_t kSector = DiscFileSystemUdf::kSectorSize;

// Depth first: a folder is pushed before the recursion into it. Each entry borrows its node from
// the tree, so entries must not outlive the ImageTree.
void Walk(const DiscFileNode& dir, const std::string& prefix, std::vector<ImageTree::Entry>* out) {
  for (const auto& c : dir.children) {
    const std::string path = prefix.empty() ? c->name : prefix + "/" + c->name;
    out->push_back(ImageTree::Entry{path, c.get()});
    if (c->directory) Walk(*c, path, out);
  }
}

}  // namespace

ImageTree::~ImageTree() {
  if (fd_ >= 0) ::close(fd_);
}

bool ImageTree::Open(const std::string& path, std::string* error) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  // Rounds up, so a file of kSector + 1 bytes counts as 2 sectors. The check below keeps the later
  // cast to uint32_t from truncating.
  const uint64_t sectors = (uint64_t(st.st_size) + kSector - 1) / kSector;
  if (sectors > 0xFFFFFFFFu) {
    *error = "'" + path + "' is larger than any disc";
    return false;
  }
  auto read = [&](uint32_t sector, uint32_t count, uint8_t* out) {
    // Widened before multiplying, as a 32-bit byte offset would wrap at 4 GiB.
    return ReadBytes(uint64_t(sector) * kSector, size_t(count) * kSector, out);
  };
  std::string why;
  const HRESULT hr = DiscFileSystemUdf::Read(read, uint32_t(sectors), &tree_, &why);
  if (hr == E_UNRECOGNIZED_VOLUME) {
    *error = "'" + path + "' holds no file system";
    return false;
  }
  if (FAILED(hr)) {
    *error = "the file system of '" + path + "' cannot be read: " + why;
    return false;
  }
  return true;
}

bool ImageTree::ReadBytes(uint64_t offset, size_t count, uint8_t* out) const {
  return PositionedIo::ReadAll(fd_, out, count, offset, true);
}

std::vector<ImageTree::Entry> ImageTree::Entries() const {
  std::vector<Entry> out;
  Walk(*tree_.root, "", &out);
  return out;
}
