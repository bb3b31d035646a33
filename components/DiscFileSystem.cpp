/*
 * Presents the disc in a drive as a file system with paths and handles, over a DiscFileTree that
 * the DriveTable shares between all instances mounted on the same medium. Mount attaches or reads
 * that tree, Format replaces it, and CreateFile gives out handles to its nodes. File data goes to
 * the drive's image as soon as WriteFile runs, while names, sizes and locations change only in
 * memory until Commit writes them at unmount, at destruction or in Format. A new file therefore
 * needs SetFileLocation before its first WriteFile. lock_ guards the instance and tree_->lock the
 * shared tree, taken in that order, and a generation number shows whether the mounted disc is
 * still the one in the drive.
 */
#include "components/DiscFileSystem.h"

#include <algorithm>
#include <vector>

#include "components/CallText.h"
#include "components/DiscFileSystemUdf.h"
#include "components/DriveTable.h"

namespace {

// These wrap Win32 error codes in the 0x8007 facility, so 2 (file not found) becomes 0x80070002.
constexpr HRESULT kFileNotFound = MakeHr(0x80070002u);  // ERROR_FILE_NOT_FOUND
constexpr HRESULT kPathNotFound = MakeHr(0x80070003u);  // ERROR_PATH_NOT_FOUND
constexpr HRESULT kFileExists = MakeHr(0x80070050u);    // ERROR_FILE_EXISTS
constexpr HRESULT kInvalidName = MakeHr(0x8007007Bu);   // ERROR_INVALID_NAME
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kSector = DiscFileSystemUdf::kSectorSize;
// What GetFreeSpace leaves out: the area below the recording files and the
// tail that the format-writer base never writes.
constexpr uint64_t kRecordingAreaStart = 16384;
constexpr uint64_t kReservedTail = 2816;

HRESULT CreateFileSystem(IUnknown* outer, REFIID iid, void** out) {
  return DiscFileSystem::Create(outer, iid, out);
}

void RegisterClasses(ClassTable& table) { table.Register(CLSID_DiscFileSystem, CreateFileSystem); }

[[maybe_unused]] const bool registered = ClassTable::AddRegistrar(RegisterClasses);

// Rounds up to whole sectors: 0 bytes need 0, 1 byte needs 1 and kSector + 1 bytes need 2.
uint64_t SectorsOf(uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

// Either bit is enough, so a handle opened with the generic-all bit may both read and write.
bool MayRead(uint32_t access) { return access & (kFileAccessRead | kGenericAll); }
bool MayWrite(uint32_t access) { return access & (kFileAccessWrite | kGenericAll); }

}  // namespace

HRESULT DiscFileSystem::Create(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  DiscFileSystem* fs = new DiscFileSystem;
  HRESULT hr = fs->QueryInterface(iid, out);
  fs->Release();
  return hr;
}

DiscFileSystem::~DiscFileSystem() {
  // Released while mounted: what this instance changed is committed, as a
  // file system commits at dismount.
  if (tree_) UnmountLocked();
}

HRESULT DiscFileSystem::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is answered through one fixed base, since the interface bases each carry their own
  // IUnknown and COM expects one identity pointer per object.
  if (iid == IID_IUnknown || iid == IID_IDiscFileSystem) {
    *out = static_cast<IDiscFileSystem*>(this);
  } else if (iid == IID_IDiscFileSystem64) {
    *out = static_cast<IDiscFileSystem64*>(this);
  } else if (iid == IID_IDiscFileSystemInfo) {
    *out = static_cast<IDiscFileSystemInfo*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT DiscFileSystem::Enter(const char* operation, const std::string& arguments) {
  return DriveTable::Instance().Enter(std::string("DiscFileSystem.") + operation, arguments);
}

// True while the medium in the drive has the generation that the tree was attached with. Callers
// hold the tree's lock and check this before using the tree, because a changed disc leaves tree_
// set but stale.
bool DiscFileSystem::Current() const {
  uint64_t generation = 0;
  return tree_ && DriveTable::Instance().MediumGeneration(letter_, &generation) &&
         generation == tree_->generation;
}

bool DiscFileSystem::Geometry(uint32_t* capacity, uint32_t* sectorSize) const {
  DriveMedium m;
  if (!DriveTable::Instance().GetMedium(letter_, &m)) return false;
  *capacity = m.capacity;
  *sectorSize = m.sectorSize;
  return true;
}

// Runs body on an open handle with both locks held, so the Handle pointer and the node stay valid
// for the whole call. The body must not take either lock again, as std::mutex is not recursive,
// and must not keep the pointer afterwards. A missing mount or a changed disc gives E_UNEXPECTED,
// an unknown handle E_HANDLE.
template <class Body>
HRESULT DiscFileSystem::OnHandle(uint32_t handle, Body body) {
  std::lock_guard<std::mutex> g(lock_);
  if (!tree_) return E_UNEXPECTED;
  std::lock_guard<std::mutex> t(tree_->lock);
  if (!Current()) return E_UNEXPECTED;  // the disc has changed under the mount
  auto it = handles_.find(handle);
  if (it == handles_.end()) return E_HANDLE;
  return body(&it->second);
}

// Splits a path into its names. A drive prefix is optional but must match the mounted letter: with
// D mounted, a path starting with "E:" gives E_INVALIDARG. A path that cannot be split, or a name
// that the disc format cannot hold, gives kInvalidName.
HRESULT DiscFileSystem::Names(BSTR path, std::vector<std::string>* names) const {
  const std::string text = WideToAnsi(path);
  char letter = 0;
  if (text.size() >= 2 && text[1] == ':' &&
      (!DriveTable::ParseDriveString(text.substr(0, 2), &letter) || letter != letter_))
    return E_INVALIDARG;  // a path on another drive
  if (!DiscFileTree::SplitPath(text, names) ||
      !std::all_of(names->begin(), names->end(), DiscFileSystemUdf::NameFits))
    return kInvalidName;
  return S_OK;
}

HRESULT DiscFileSystem::Mount(BSTR drive, uint32_t driveIndex) {
  HRESULT hr = Enter("Mount", CallArgs(drive, driveIndex));
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> g(lock_);
  // An instance holds one mount at a time; the caller has to unmount first, so pending changes are
  // not dropped silently.
  if (tree_) return QTX_E_NOTPOSSIBLE;
  DriveTable& table = DriveTable::Instance();
  char letter = 0;
  if (!table.Resolve(WideToAnsi(drive), driveIndex, &letter)) return E_INVALIDARG;
  // Another instance may attach the tree, or the disc may change, while
  // this one reads it: the tree attached first wins.
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint64_t generation = 0;
    DriveMedium m;
    if (!table.MediumGeneration(letter, &generation) || !table.GetMedium(letter, &m)) return E_FAIL;
    // A tree that is already attached for this generation is used as it is, without reading the
    // disc. That way instances on one disc see each other's files before they are committed.
    auto tree = table.FileTree(letter, generation);
    if (!tree) {
      if (m.sectorSize != kSector || !m.holdsData) return E_UNRECOGNIZED_VOLUME;
      auto read = std::make_shared<DiscFileTree>();
      // The reader counts in sectors and the drive table in bytes, hence the multiplication. The
      // captures are by reference, so the function is for use within this loop pass only.
      auto sectors = [&](uint32_t sector, uint32_t count, uint8_t* out) {
        return SUCCEEDED(table.ReadSectors(letter, sector, count * kSector, out));
      };
      hr = DiscFileSystemUdf::Read(sectors, m.capacity, read.get());
      if (FAILED(hr)) return hr;
      // The generation is set before the tree is attached, because other instances can reach it
      // from then on and compare against it.
      read->generation = generation;
      // The false asks not to replace a tree that is already there. A null result means that the
      // read went stale, and the next pass starts again with a fresh generation; after three such
      // passes Mount gives up with E_FAIL.
      tree = table.AttachFileTree(letter, &generation, read, false);
      if (!tree) continue;
    }
    letter_ = letter;
    tree_ = tree;
    changed_ = false;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT DiscFileSystem::Format(BSTR drive, BSTR label, uint32_t flags, uint32_t driveIndex) {
  HRESULT hr = Enter("Format", CallArgs(drive, label, flags, driveIndex));
  if (FAILED(hr)) return hr;
  if (flags != kFormatDvd && flags != kFormatBd) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(lock_);
  DriveTable& table = DriveTable::Instance();
  char letter = 0;
  if (!table.Resolve(WideToAnsi(drive), driveIndex, &letter)) return E_INVALIDARG;
  // What this instance had mounted goes with the old file system.
  handles_.clear();
  // The old mount is dropped without a commit, and before the checks below. If one of them fails,
  // the instance is left unmounted.
  tree_.reset();
  changed_ = false;
  uint64_t generation = 0;
  DriveMedium m;
  if (!table.MediumGeneration(letter, &generation) || !table.GetMedium(letter, &m)) return E_FAIL;
  if (m.sectorSize != kSector) return QTX_E_NOTPOSSIBLE;
  auto tree = std::make_shared<DiscFileTree>();
  tree->label = WideToAnsi(label);
  std::vector<DiscFileSystemUdf::Run> runs;
  // A trial run: these runs are thrown away and Commit builds them again. It lets a label or
  // capacity that Build refuses fail here, while the old file system is still attached.
  hr = DiscFileSystemUdf::Build(*tree, m.capacity, &runs);
  if (FAILED(hr)) return hr;
  // A new file system: instances still mounted on the old one lose it.
  std::lock_guard<std::mutex> t(tree->lock);
  // The new tree's lock is held from before the attachment until the commit is done. An instance
  // that mounts the tree in between waits at its first file operation and does not see a
  // half-finished state. The true asks to replace the attached tree, and generation is stored
  // again afterwards because the call receives it by pointer.
  if (!table.AttachFileTree(letter, &generation, tree, true)) return E_FAIL;
  tree->generation = generation;
  letter_ = letter;
  tree_ = tree;
  hr = Commit();
  if (FAILED(hr)) {
    // The local tree still holds a reference, so the mutex outlives the guard that unlocks it on
    // return.
    tree_.reset();
    return hr;
  }
  return S_OK;
}

// Writes the file system structures for the whole tree, not just what changed. The caller must
// hold the tree's lock, as Build walks every node. The first failed write ends the loop: runs
// already written stay in the image, and Save is not reached.
HRESULT DiscFileSystem::Commit() {
  uint32_t capacity = 0, sectorSize = 0;
  if (!Geometry(&capacity, &sectorSize)) return E_FAIL;
  std::vector<DiscFileSystemUdf::Run> runs;
  HRESULT hr = DiscFileSystemUdf::Build(*tree_, capacity, &runs);
  if (FAILED(hr)) return hr;
  DriveTable& table = DriveTable::Instance();
  // The second anchor in the last sector makes the image as long as the
  // disc, so every sector a file covers is whole in it for the readers.
  for (const auto& run : runs) {
    // The sector is widened before the multiplication, since byte offsets on these discs go past
    // 32 bits. The generation goes along to tie the write to the medium that the tree belongs to.
    hr = table.WriteFileSystemData(letter_, tree_->generation, uint64_t(run.sector) * kSector,
                                   uint32_t(run.bytes.size()), run.bytes.data());
    if (FAILED(hr)) return hr;
  }
  table.Save(letter_);
  return S_OK;
}

// Expects lock_ to be held, or no other user to be left as in the destructor. The instance ends up
// unmounted even when the commit fails; the result then carries the error and the changes of this
// mount are not tried again.
HRESULT DiscFileSystem::UnmountLocked() {
  HRESULT hr = S_OK;
  if (tree_) {
    // The inner block releases the tree's lock before tree_.reset() below, which may destroy the
    // tree together with its mutex.
    std::lock_guard<std::mutex> t(tree_->lock);
    // A tree whose disc has gone is never written over its successor.
    if (changed_ && Current()) hr = Commit();
  }
  handles_.clear();
  tree_.reset();
  changed_ = false;
  return hr;
}

HRESULT DiscFileSystem::Unmount() {
  HRESULT hr = Enter("Unmount", "");
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> g(lock_);
  return UnmountLocked();
}

HRESULT DiscFileSystem::CreateFile(BSTR path, uint32_t access, uint32_t share, uint32_t disposition,
                                   uint32_t flags, uint32_t* handle) {
  HRESULT hr = Enter("CreateFile", CallArgs(path, access, share, disposition, flags));
  if (FAILED(hr)) return hr;
  if (!handle) return E_POINTER;
  *handle = 0;
  std::lock_guard<std::mutex> g(lock_);
  if (!tree_) return E_UNEXPECTED;
  std::lock_guard<std::mutex> t(tree_->lock);
  if (!Current()) return E_UNEXPECTED;
  std::vector<std::string> names;
  hr = Names(path, &names);
  if (FAILED(hr)) return hr;
  DiscFileTree& tree = *tree_;
  std::shared_ptr<DiscFileNode> node = tree.Find(names);
  // Folders cannot be opened, whatever the disposition. They come into being only as missing
  // parents of a new file.
  if (node && node->directory) return E_ACCESSDENIED;
  const bool exists = node != nullptr;
  switch (disposition) {
    case kCreateNew:
      if (exists) return kFileExists;
      break;
    case kCreateAlways:
    case kOpenAlways:
      break;
    case kOpenExisting:
    case kTruncateExisting:
      // Parent is asked without creating anything, only to pick the error: kFileNotFound when the
      // folder exists, kPathNotFound when it does not.
      if (!exists) return tree.Parent(names, false) ? kFileNotFound : kPathNotFound;
      break;
    default:
      return E_INVALIDARG;
  }
  // Both dispositions empty an existing file, so they need write access. This is checked before
  // the tree is touched.
  if ((disposition == kCreateAlways || disposition == kTruncateExisting) && !MayWrite(access))
    return E_ACCESSDENIED;
  if (!exists) {
    // The first missing folder, so that a file that does not fit takes its
    // new folders with it.
    std::shared_ptr<DiscFileNode> top = tree.root, created;
    std::string createdName;
    // Walks down the folders that exist. For A, B, f with only A present, the first pass moves top
    // to A and the second stops with createdName "B". If the records do not fit, removing B from A
    // takes f with it. When all folders exist createdName stays empty and only the file is
    // removed.
    for (size_t i = 0; i + 1 < names.size() && top && top->directory; ++i) {
      std::vector<std::string> prefix(names.begin(), names.begin() + long(i) + 1);
      auto next = tree.Find(prefix);
      if (!next) {
        createdName = names[i];
        break;
      }
      top = next;
    }
    // This call creates the missing folders, so the search above has to come first; afterwards
    // they could no longer be told from the old ones. A null result covers a path whose parent is
    // not a folder.
    std::shared_ptr<DiscFileNode> parent = tree.Parent(names, true);
    if (!parent) return kPathNotFound;
    node = tree.Add(*parent, names.back(), false);
    uint32_t capacity = 0, sectorSize = 0;
    if (!Geometry(&capacity, &sectorSize)) return E_FAIL;
    // Checked with the new nodes already in the tree, because each file and folder adds to the
    // records that Commit has to place on the disc.
    if (!DiscFileSystemUdf::RecordsFit(tree, capacity)) {
      if (createdName.empty()) {
        tree.Remove(*parent, names.back());
      } else {
        tree.Remove(*top, createdName);
      }
      return QTX_E_NOSPACE;
    }
    changed_ = true;
  } else if (disposition == kCreateAlways) {
    // An empty file, placed anew by its writer.
    node->size = 0;
    // Losing its place means that the file needs SetFileLocation before the next write. Truncation
    // below keeps the location, so there a writer can go on at once.
    node->placed = false;
    node->location = 0;
    changed_ = true;
  } else if (disposition == kTruncateExisting && node->size) {
    node->size = 0;
    changed_ = true;
  }
  // The handle starts at file position 0 and keeps the access rights that later reads and writes
  // are checked against. share and flags are logged but have no effect here.
  const uint32_t h = nextHandle_++;
  handles_[h] = Handle{node, access, 0};
  *handle = h;
  // S_FALSE tells a kOpenAlways caller that the file was already there; the other dispositions
  // return S_OK.
  return exists && disposition == kOpenAlways ? S_FALSE : S_OK;
}

HRESULT DiscFileSystem::CloseHandle(uint32_t handle) {
  HRESULT hr = Enter("CloseHandle", CallArgs(handle));
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> g(lock_);
  // Works without a check of the medium, so handles can still be closed after the disc has
  // changed. Closing writes nothing; the records wait for the unmount.
  return handles_.erase(handle) ? S_OK : E_HANDLE;
}

HRESULT DiscFileSystem::DeleteFile(BSTR path) {
  HRESULT hr = Enter("DeleteFile", CallArgs(path));
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> g(lock_);
  if (!tree_) return E_UNEXPECTED;
  std::lock_guard<std::mutex> t(tree_->lock);
  if (!Current()) return E_UNEXPECTED;
  std::vector<std::string> names;
  hr = Names(path, &names);
  if (FAILED(hr)) return hr;
  auto node = tree_->Find(names);
  if (!node) return kFileNotFound;
  if (node->directory) return E_ACCESSDENIED;
  auto parent = tree_->Parent(names, false);
  // Removes only the file. Parent folders stay, even if this leaves them empty.
  if (!parent || !tree_->Remove(*parent, names.back())) return kFileNotFound;
  changed_ = true;
  return S_OK;
}

HRESULT DiscFileSystem::SetFilePointer(uint32_t handle, uint32_t low, uint32_t high,
                                       uint32_t method) {
  HRESULT hr = Enter("SetFilePointer", CallArgs(handle, low, high, method));
  if (FAILED(hr)) return hr;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    // The two halves form one signed distance: high 0xFFFFFFFF with low 0xFFFFFFF6 is -10, which
    // from the end of a 100-byte file leads to 90.
    const int64_t distance = int64_t(uint64_t(high) << 32 | low);
    uint64_t base = 0;
    if (method == kFileCurrent) {
      base = h->pointer;
    } else if (method == kFileEnd) {
      base = h->node->size;
    } else if (method != kFileBegin) {
      return E_INVALIDARG;
    }
    // Compares magnitudes in unsigned arithmetic, so that negating the smallest 64-bit value
    // cannot overflow. For -10 the magnitude 10 must not exceed base; a positive distance must not
    // carry the sum past 64 bits. A position behind the end of the file is allowed.
    if (distance < 0 ? uint64_t(0) - uint64_t(distance) > base
                     : uint64_t(distance) > UINT64_MAX - base)
      return E_INVALIDARG;  // before the start of the file
    // Adding a negative distance relies on unsigned wrap-around: 100 plus the 64-bit pattern of
    // -10 gives 90.
    h->pointer = base + uint64_t(distance);
    return S_OK;
  });
}

HRESULT DiscFileSystem::WriteFile(uint32_t handle, const uint8_t* data, uint32_t length,
                                  uint32_t* written) {
  HRESULT hr = Enter("WriteFile", CallArgs(handle, length));
  if (FAILED(hr)) return hr;
  if (written) *written = 0;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    if (!MayWrite(h->access)) return E_ACCESSDENIED;
    // An empty write succeeds before the pointer and placement checks, so it is also accepted for
    // a file without a location.
    if (length == 0) return S_OK;
    if (!data) return E_POINTER;
    DiscFileNode& node = *h->node;
    if (!node.placed) return QTX_E_NOTPOSSIBLE;  // every writer places a file before writing it
    uint32_t capacity = 0, sectorSize = 0;
    if (!Geometry(&capacity, &sectorSize)) return E_FAIL;
    const uint64_t end = h->pointer + length;
    if (node.location + end > uint64_t(capacity) * kSector) return QTX_E_NOSPACE;
    if (!DiscFileSystemUdf::DataMayLieAt(node.location / kSector, SectorsOf(end), capacity))
      return E_INVALIDARG;
    // The first sector behind those that the file already covers. For a file at sector 1000 that
    // grows from 3 to 5 sectors, firstNew is 1003 and the count below is 2; growth within the last
    // sector gives a count of 0.
    const uint64_t firstNew = node.location / kSector + SectorsOf(node.size);
    if (end > node.size &&
        DiscFileSystemUdf::InRecordSpace(
            firstNew, node.location / kSector + SectorsOf(end) - firstNew, capacity)) {
      const uint64_t before = node.size;
      // The size is raised for the check only, so that RecordsFit sees the file at its new length.
      // It is put back in both outcomes, because the write below can still fail and the node must
      // not claim data that was never written.
      node.size = end;
      if (!DiscFileSystemUdf::RecordsFit(*tree_, capacity)) {
        node.size = before;
        return QTX_E_NOSPACE;  // the data would cover the sectors the records need
      }
      node.size = before;
    }
    // The data goes straight into the image at the file's fixed address, so a file is one
    // contiguous extent and the pointer is a plain offset into it.
    hr = DriveTable::Instance().WriteFileSystemData(letter_, tree_->generation,
                                                    node.location + h->pointer, length, data);
    if (FAILED(hr)) return hr;
    h->pointer = end;
    // Only growth alters the records. Overwriting existing bytes leaves changed_ alone, as the
    // data is already in the image and an unmount has nothing to add for it.
    if (end > node.size) {
      node.size = end;
      changed_ = true;
    }
    if (written) *written = length;
    return S_OK;
  });
}

HRESULT DiscFileSystem::ReadFile(uint32_t handle, uint8_t* buffer, uint32_t length,
                                 uint32_t* read) {
  HRESULT hr = Enter("ReadFile", CallArgs(handle, length));
  if (FAILED(hr)) return hr;
  if (read) *read = 0;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    if (!MayRead(h->access)) return E_ACCESSDENIED;
    if (!buffer && length) return E_POINTER;
    const DiscFileNode& node = *h->node;
    // Clips the read at the end of the file: with size 100 and pointer 90, a request for 50 bytes
    // returns 10. At or behind the end the result is 0 bytes with S_OK, which is how a caller
    // recognises the end.
    const uint32_t n =
        h->pointer < node.size ? uint32_t(std::min<uint64_t>(length, node.size - h->pointer)) : 0;
    if (n) {
      hr = DriveTable::Instance().ReadImageBytes(letter_, node.location + h->pointer, n, buffer);
      if (FAILED(hr)) return hr;
    }
    h->pointer += n;
    if (read) *read = n;
    return S_OK;
  });
}

HRESULT DiscFileSystem::GetFileSize(uint32_t handle, uint32_t* size) {
  HRESULT hr = Enter("GetFileSize", CallArgs(handle));
  if (FAILED(hr)) return hr;
  if (!size) return E_POINTER;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    *size = uint32_t(h->node->size);
    return S_OK;
  });
}

HRESULT DiscFileSystem::GetFileSize64(uint32_t handle, uint64_t* size) {
  HRESULT hr = Enter("GetFileSize64", CallArgs(handle));
  if (FAILED(hr)) return hr;
  if (!size) return E_POINTER;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    *size = h->node->size;
    return S_OK;
  });
}

HRESULT DiscFileSystem::GetFileLocation(uint32_t handle, uint64_t* address) {
  HRESULT hr = Enter("GetFileLocation", CallArgs(handle));
  if (FAILED(hr)) return hr;
  if (!address) return E_POINTER;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    // Before placement the location is only a default, so an error is returned and not an address
    // that looks real.
    if (!h->node->placed) return QTX_E_NOTPOSSIBLE;
    *address = h->node->location;
    return S_OK;
  });
}

// Common part of the two size calls. It does not call Enter, since each caller has already logged
// itself under its own name.
HRESULT DiscFileSystem::SetSize(uint32_t handle, uint64_t size) {
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    if (!MayWrite(h->access)) return E_ACCESSDENIED;
    DiscFileNode& node = *h->node;
    if (size == node.size) return S_OK;
    // A file without a location can only have size 0, because a length needs sectors to lie in.
    if (size && !node.placed) return QTX_E_NOTPOSSIBLE;
    uint32_t capacity = 0, sectorSize = 0;
    if (!Geometry(&capacity, &sectorSize)) return E_FAIL;
    // The plain size is compared first. That bounds it by the disc's length, so the sum with
    // location in the second test cannot wrap.
    if (size > uint64_t(capacity) * kSector || node.location + size > uint64_t(capacity) * kSector)
      return QTX_E_NOSPACE;
    if (!DiscFileSystemUdf::DataMayLieAt(node.location / kSector, SectorsOf(size), capacity))
      return E_INVALIDARG;
    const uint64_t before = node.size;
    const uint64_t first = node.location / kSector + SectorsOf(before);
    const bool grows = SectorsOf(size) > SectorsOf(before);
    // The new size is set before the test because RecordsFit judges the tree as it stands. The
    // test runs only when new sectors are taken and they reach the record space; shrinking skips
    // it. On failure the old size is restored.
    node.size = size;
    if (grows &&
        DiscFileSystemUdf::InRecordSpace(first, node.location / kSector + SectorsOf(size) - first,
                                         capacity) &&
        !DiscFileSystemUdf::RecordsFit(*tree_, capacity)) {
      node.size = before;
      return QTX_E_NOSPACE;
    }
    changed_ = true;
    return S_OK;
  });
}

HRESULT DiscFileSystem::SetFileSize(uint32_t handle, uint32_t size) {
  HRESULT hr = Enter("SetFileSize", CallArgs(handle, size));
  if (FAILED(hr)) return hr;
  return SetSize(handle, size);
}

HRESULT DiscFileSystem::SetFileSize64(uint32_t handle, uint32_t low, uint32_t high) {
  HRESULT hr = Enter("SetFileSize64", CallArgs(handle, low, high));
  if (FAILED(hr)) return hr;
  return SetSize(handle, uint64_t(high) << 32 | low);
}

HRESULT DiscFileSystem::SetFileLocation(uint32_t handle, uint32_t low, uint32_t high) {
  HRESULT hr = Enter("SetFileLocation", CallArgs(handle, low, high));
  if (FAILED(hr)) return hr;
  return OnHandle(handle, [&](Handle* h) -> HRESULT {
    if (!MayWrite(h->access)) return E_ACCESSDENIED;
    const uint64_t address = uint64_t(high) << 32 | low;
    // With the check here, the divisions by kSector elsewhere give the exact start sector of a
    // placed file.
    if (address % kSector) return E_INVALIDARG;  // extents begin on a sector
    DiscFileNode& node = *h->node;
    uint32_t capacity = 0, sectorSize = 0;
    if (!Geometry(&capacity, &sectorSize)) return E_FAIL;
    // The order matters: once address is known to be below the disc's end, the subtraction in the
    // second test cannot go below zero.
    if (address >= uint64_t(capacity) * kSector ||
        node.size > uint64_t(capacity) * kSector - address)
      return QTX_E_NOSPACE;
    // An empty file is tested as if it had one sector, so its start must already lie where data is
    // allowed.
    if (!DiscFileSystemUdf::DataMayLieAt(address / kSector,
                                         std::max<uint64_t>(1, SectorsOf(node.size)), capacity))
      return E_INVALIDARG;
    const DiscFileNode before = node;
    // Placed on trial, as RecordsFit reads the location from the node; the saved copy undoes it.
    // Only the record of the location changes, and bytes written earlier are not moved along.
    node.placed = true;
    node.location = address;
    if (!DiscFileSystemUdf::RecordsFit(*tree_, capacity)) {
      node.placed = before.placed;
      node.location = before.location;
      return QTX_E_NOSPACE;
    }
    if (!before.placed || before.location != address) changed_ = true;
    return S_OK;
  });
}

HRESULT DiscFileSystem::GetFreeSpace(BSTR* text, uint64_t* bytes) {
  HRESULT hr = Enter("GetFreeSpace", "");
  if (FAILED(hr)) return hr;
  if (!bytes) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  if (!tree_) return E_UNEXPECTED;
  uint32_t capacity = 0, sectorSize = 0;
  // The figure depends on the capacity alone and not on the files present. A capacity of 20000
  // sectors gives 20000 - 16384 - 2816 = 800 sectors, returned in bytes. The comparison before it
  // keeps a small disc from wrapping below zero, and the 64-bit constants widen the product.
  if (!Geometry(&capacity, &sectorSize)) return E_FAIL;
  *bytes = capacity > kRecordingAreaStart + kReservedTail
               ? (capacity - kRecordingAreaStart - kReservedTail) * kSector
               : 0;
  if (text) {
    // The label belongs to the shared tree, so it is read under the tree's lock. The caller owns
    // the returned string and frees it with SysFreeString; passing null for text skips it.
    std::lock_guard<std::mutex> t(tree_->lock);
    *text = SysAllocString(AnsiToWide(tree_->label.c_str()).c_str());
  }
  return S_OK;
}

HRESULT DiscFileSystem::GetVolumeFlags(uint32_t* flags) {
  HRESULT hr = Enter("GetVolumeFlags", "");
  if (FAILED(hr)) return hr;
  if (!flags) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  // tree_ serves only as the sign that something is mounted; the flags come from the drive table.
  if (!tree_) return E_UNEXPECTED;
  *flags = DriveTable::Instance().VolumeFlags(letter_);
  return S_OK;
}

HRESULT DiscFileSystem::GetMediaValue(uint32_t* value) {
  HRESULT hr = Enter("GetMediaValue", "");
  if (FAILED(hr)) return hr;
  if (!value) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  if (!tree_) return E_UNEXPECTED;
  DriveMedium m;
  if (!DriveTable::Instance().GetMedium(letter_, &m)) return E_FAIL;
  *value = m.property;
  return S_OK;
}
