/*
 * Keeps the virtual drives of the process, backing a loaded disc with an image file for its
 * sectors and a ".medium" side file for its DriveMedium state. Calls find the drive by letter
 * under lock_, let the medium judge or change its bookkeeping, and do the matching file I/O; Find,
 * Load, SaveLocked, CloseImage and NewMedium rely on the caller holding that lock. A generation
 * number tells one disc or erased state from the next, so that file trees and their writes cannot
 * carry over. The table also scripts busy answers, progress, queued discs, failures and a call
 * log.
 */
#include "components/DriveTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "components/IDriveInfo.h"
#include "components/PositionedIo.h"

namespace {

constexpr uint32_t kDefaultImageFolderSectors = 360000;  // 80-minute CD
constexpr uint32_t kDefaultProgressSteps = 3;
constexpr HRESULT kSharingViolation = MakeHr(0x80070020u);
constexpr HRESULT kFileNotFound = MakeHr(0x80070002u);

std::string SidecarPath(const std::string& imagePath) { return imagePath + ".medium"; }

}  // namespace

// Part of this belongs to the disc and part to the drive: the capabilities, progress steps, queue,
// volume ticket and volume flags survive a change of medium.
struct DriveTable::Drive {
  char letter = 0;
  uint32_t index = 0;
  bool present = false;  // a medium is loaded
  std::string imagePath;
  int fd = -1;
  DriveMedium medium;
  Caps caps;
  // Number of Wait calls still to be answered with QTX_E_BUSY.
  uint32_t busy = 0;
  uint32_t progressSteps = kDefaultProgressSteps;
  bool progressActive = false;
  uint32_t progressDone = 0;
  std::deque<std::pair<std::string, DriveMedium>> queue;
  std::vector<std::string> finished;
  // Zero means that nobody holds the volume.
  uint64_t volumeTicket = 0;
  // The medium differs from its side file; cleared once a save has gone through.
  bool dirty = false;
  uint64_t generation = 0;
  // Weak, so the tree lives as long as its users hold it and the table does not extend that.
  std::weak_ptr<DiscFileTree> fileTree;
  uint32_t volumeFlags = 0;
};

// The first call creates the table, and the language guarantees this happens once even when
// threads race for it.
DriveTable& DriveTable::Instance() {
  // Never destroyed: components released by other static objects at exit
  // may still reach it. Every state change is saved as it happens.
  static DriveTable* table = new DriveTable;
  return *table;
}

DriveTable::DriveTable() : imageFolderCapacity_(kDefaultImageFolderSectors) {}

DriveTable::~DriveTable() = default;

// Stored letters are upper case, so folding the argument makes the lookup ignore case. The pointer
// is good only while lock_ is held, as RemoveDrive and Reset destroy the drive.
DriveTable::Drive* DriveTable::Find(char letter) {
  letter = char(std::toupper(static_cast<unsigned char>(letter)));
  for (auto& d : drives_)
    if (d->letter == letter) return d.get();
  return nullptr;
}

const DriveTable::Drive* DriveTable::Find(char letter) const {
  return const_cast<DriveTable*>(this)->Find(letter);
}

void DriveTable::CloseImage(Drive& d) {
  if (d.fd >= 0) ::close(d.fd);
  d.fd = -1;
}

// The counter belongs to the table, not the drive, and Reset leaves it running, so a number held
// from before a reset does not match a drive added again under the same letter.
void DriveTable::NewMedium(Drive& d) {
  d.generation = ++lastGeneration_;
  d.fileTree.reset();
}

void DriveTable::SaveLocked(Drive& d) {
  if (!d.present || !d.dirty) return;
  const std::string path = SidecarPath(d.imagePath);
  // Writing a second file and renaming it over the first means a failed write leaves the previous
  // side file whole.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << d.medium.ToText();
    if (!out.flush()) return;  // kept dirty; tried again at the next save
  }
  if (std::rename(tmp.c_str(), path.c_str()) == 0) d.dirty = false;
}

// Nothing in the drive changes until the image is open and its side file parsed, so a failed load
// keeps the disc that was in. A valid side file overrides the medium passed in.
HRESULT DriveTable::Load(Drive& d, const std::string& imagePath, const DriveMedium& medium) {
  struct stat st;
  // A side file speaks for its image only: without the image it is stale.
  const bool imageExists = ::stat(imagePath.c_str(), &st) == 0;
  // O_CREAT makes a missing image, which is why its existence had to be tested beforehand.
  const int fd = ::open(imagePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return E_FAIL;
  DriveMedium m = medium;
  std::ifstream side(SidecarPath(imagePath), std::ios::binary);
  if (side && imageExists) {
    std::stringstream text;
    text << side.rdbuf();
    if (!m.FromText(text.str())) {
      ::close(fd);
      return E_FAIL;
    }
    // An empty image cannot hold the sectors its side file lists: the image
    // was made anew, and the disc is the blank one asked for.
    if (st.st_size == 0 && !m.recorded.empty()) m = medium;
  }
  CloseImage(d);
  d.fd = fd;
  d.imagePath = imagePath;
  d.medium = std::move(m);
  d.present = true;
  d.progressActive = false;
  // Set even when the state came from the side file, so that the save below writes one for a new
  // image too.
  d.dirty = true;
  NewMedium(d);
  SaveLocked(d);
  return S_OK;
}

// Pending changes are saved before the drives go. The ticket and generation counters are left
// alone, which keeps old tickets and generations from matching new drives.
void DriveTable::Reset() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto& d : drives_) {
    SaveLocked(*d);
    CloseImage(*d);
  }
  drives_.clear();
  imageFolderCapacity_ = kDefaultImageFolderSectors;
  logOn_ = false;
  log_.clear();
  failures_.clear();
}

HRESULT DriveTable::AddDrive(char letter, const std::string& imagePath, const DriveMedium& medium,
                             int index) {
  if (!std::isalpha(static_cast<unsigned char>(letter)) || imagePath.empty()) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (Find(letter)) return E_INVALIDARG;
  // A negative index asks for one past the highest in use: with drives 0 and 3 the new one gets 4,
  // and the gap is not filled.
  if (index < 0) {
    index = 0;
    for (auto& d : drives_) index = std::max(index, int(d->index) + 1);
  } else {
    for (auto& d : drives_)
      if (int(d->index) == index) return E_INVALIDARG;
  }
  auto d = std::make_unique<Drive>();
  d->letter = char(std::toupper(static_cast<unsigned char>(letter)));
  d->index = uint32_t(index);
  // The drive joins the table after its image has loaded, so a failure leaves no half-made entry.
  HRESULT hr = Load(*d, imagePath, medium);
  if (FAILED(hr)) return hr;
  drives_.push_back(std::move(d));
  return S_OK;
}

HRESULT DriveTable::RemoveDrive(char letter) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto it = drives_.begin(); it != drives_.end(); ++it) {
    if ((*it)->letter == char(std::toupper(static_cast<unsigned char>(letter)))) {
      SaveLocked(**it);
      CloseImage(**it);
      drives_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

bool DriveTable::HasDrive(char letter) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return Find(letter) != nullptr;
}

// Replaces the bookkeeping alone; the bytes of the image stay as they are. The new generation cuts
// off a file tree attached to the old state.
HRESULT DriveTable::SetMedium(char letter, const DriveMedium& medium) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_INVALIDARG;
  d->medium = medium;
  d->dirty = true;
  NewMedium(*d);
  SaveLocked(*d);
  return S_OK;
}

bool DriveTable::GetMedium(char letter, DriveMedium* out) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  if (!d || !d->present || !out) return false;
  *out = d->medium;
  return true;
}

HRESULT DriveTable::SetCapabilities(char letter, const Caps& caps) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d) return E_INVALIDARG;
  d->caps = caps;
  return S_OK;
}

HRESULT DriveTable::GetCaps(char letter, Caps* out) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  if (!d) return E_INVALIDARG;
  *out = d->caps;
  return S_OK;
}

std::string DriveTable::ImagePath(char letter) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  return d && d->present ? d->imagePath : std::string();
}

int DriveTable::DriveIndex(char letter) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  return d ? int(d->index) : -1;
}

// The image is not opened here. It is tried when FinishMedium reaches it, so a bad path goes
// unreported.
HRESULT DriveTable::QueueMedium(char letter, const std::string& imagePath, const DriveMedium& medium) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || imagePath.empty()) return E_INVALIDARG;
  d->queue.emplace_back(imagePath, medium);
  return S_OK;
}

HRESULT DriveTable::LoadMedium(char letter, const std::string& imagePath, const DriveMedium& medium) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || imagePath.empty()) return E_INVALIDARG;
  // Must precede Load, which overwrites the path and medium the outgoing side file is written
  // from.
  SaveLocked(*d);
  return Load(*d, imagePath, medium);
}

std::vector<std::string> DriveTable::FinishedImages(char letter) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  return d ? d->finished : std::vector<std::string>();
}

// Replaces the count, whereas CompleteMedium adds to it.
HRESULT DriveTable::SetBusy(char letter, uint32_t calls) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d) return E_INVALIDARG;
  d->busy = calls;
  return S_OK;
}

// With zero steps the first poll after an erase already reports the end.
HRESULT DriveTable::SetProgressSteps(char letter, uint32_t polls) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d) return E_INVALIDARG;
  d->progressSteps = polls;
  return S_OK;
}

void DriveTable::SetImageFolderCapacity(uint32_t sectors) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  imageFolderCapacity_ = sectors;
}

uint32_t DriveTable::ImageFolderCapacity() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return imageFolderCapacity_;
}

void DriveTable::EnableCallLog(bool on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  logOn_ = on;
}

std::vector<std::string> DriveTable::CallLog() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return log_;
}

void DriveTable::ClearCallLog() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  log_.clear();
}

// Entries have the form "operation(arguments)", so a prefix ending in "(" counts one operation
// exactly, without it longer names that start alike count too. Calls made while the log was off
// are missing.
size_t DriveTable::CountCalls(const std::string& prefix) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return size_t(std::count_if(log_.begin(), log_.end(), [&](const std::string& e) {
    return e.compare(0, prefix.size(), prefix) == 0;
  }));
}

// With nth 0 each matching call fails; otherwise the nth one does, counted from this injection.
void DriveTable::InjectFailure(const std::string& operation, HRESULT hr, uint32_t nth) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  failures_.push_back(Failure{operation, hr, nth});
}

void DriveTable::ClearFailures() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  failures_.clear();
}

HRESULT DriveTable::Enter(const std::string& operation, const std::string& arguments) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (logOn_) log_.push_back(operation + "(" + arguments + ")");
  HRESULT answer = S_OK;
  // The loop runs on after a failure is chosen so that the counters of all matching entries
  // advance. With entries for the first and second call of one operation, call one gets the first,
  // call two the second and call three succeeds. If several match at once, the earliest injected
  // wins.
  for (Failure& f : failures_) {
    if (f.operation != operation) continue;
    ++f.seen;
    if (SUCCEEDED(answer) && (f.nth == 0 || f.seen == f.nth)) answer = f.hr;
  }
  return answer;
}

// Accepts "d:", "D:\" and "d:/" but no longer path. The letter comes back in upper case, and a
// null pointer makes this a pure test.
bool DriveTable::ParseDriveString(const std::string& text, char* letter) {
  if (text.size() < 2 || text.size() > 3) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':') return false;
  if (text.size() == 3 && text[2] != '\\' && text[2] != '/') return false;
  if (letter) *letter = char(std::toupper(static_cast<unsigned char>(text[0])));
  return true;
}

// The index counts only when the string is empty. A malformed string, or a letter without a drive,
// fails and does not fall back on the index.
bool DriveTable::Resolve(const std::string& drive, uint32_t driveIndex, char* letter) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  char l = 0;
  if (ParseDriveString(drive, &l)) {
    if (!Find(l)) return false;
    *letter = l;
    return true;
  }
  if (!drive.empty()) return false;
  for (auto& d : drives_) {
    if (d->index == driveIndex) {
      *letter = d->letter;
      return true;
    }
  }
  return false;
}

HRESULT DriveTable::WriteSectors(char letter, uint32_t sector, uint32_t byteCount,
                                 const uint8_t* data) {
  if (!data && byteCount) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_FAIL;
  DriveMedium& m = d->medium;
  if (m.complete) return QTX_E_NOTPOSSIBLE;
  // PrepareWrite may switch a blank CD from 2048 to 2332, so the old size is kept for undoing
  // that.
  const uint32_t sizeBefore = m.sectorSize;
  HRESULT hr = m.PrepareWrite(byteCount);
  if (FAILED(hr)) return hr;
  // Rounds up after PrepareWrite, since the divisor may just have changed: 3000 bytes on a DVD
  // take two sectors of 2048.
  const uint32_t sectors = uint32_t((uint64_t(byteCount) + m.sectorSize - 1) / m.sectorSize);
  // The capacity test comes first and short-circuits, so a write that does not fit leaves the
  // image file untouched.
  if (uint64_t(sector) + sectors > m.capacity ||
      !PositionedIo::WriteAll(d->fd, data, byteCount, uint64_t(sector) * m.sectorSize)) {
    m.sectorSize = sizeBefore;  // a refused first write leaves the disc blank
    return uint64_t(sector) + sectors > m.capacity ? QTX_E_NOSPACE : STG_E_WRITEFAULT;
  }
  if (sectors) {
    m.NoteWrite(sector, sectors);
    // The side file is not rewritten for a sector write; the flag leaves that to the next save of
    // this drive.
    d->dirty = true;
  }
  return S_OK;
}

HRESULT DriveTable::ReadSectors(char letter, uint32_t sector, uint32_t byteCount, uint8_t* data) {
  if (!data && byteCount) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_FAIL;
  const DriveMedium& m = d->medium;
  const uint32_t sectors = uint32_t((uint64_t(byteCount) + m.sectorSize - 1) / m.sectorSize);
  // The whole range must have been written; one unrecorded sector fails the read, even where the
  // image file has bytes.
  if (uint64_t(sector) + sectors > m.capacity || !m.IsRecorded(sector, sectors)) return E_FAIL;
  return PositionedIo::ReadAll(d->fd, data, byteCount, uint64_t(sector) * m.sectorSize, true)
             ? S_OK
             : E_FAIL;
}

// Shared path of the operations that alter the medium's state. It saves whatever the change
// answers, because a failing one may have altered something: SetWriteParameters can switch the
// sector size and still answer QTX_E_NOSPACE.
template <class Change>
HRESULT DriveTable::ChangeMedium(char letter, Change change) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_FAIL;
  HRESULT hr = change(*d);
  d->dirty = true;
  SaveLocked(*d);
  return hr;
}

HRESULT DriveTable::SetWriteParameters(char letter, uint32_t writeType, uint32_t blockType,
                                       uint32_t count) {
  return ChangeMedium(letter, [&](Drive& d) {
    return d.medium.SetWriteParameters(writeType, blockType, count);
  });
}

HRESULT DriveTable::CloseTrack(char letter, uint32_t track) {
  return ChangeMedium(letter, [&](Drive& d) { return d.medium.CloseTrack(track); });
}

HRESULT DriveTable::FinishSession(char letter) {
  return ChangeMedium(letter, [](Drive& d) {
    d.medium.FinishSession();
    return S_OK;
  });
}

HRESULT DriveTable::CompleteMedium(char letter, uint32_t flag) {
  return ChangeMedium(letter, [&](Drive& d) {
    if (flag == 0) return S_OK;
    DriveMedium& m = d.medium;
    // Closing the disc takes a while: the caller polls Wait.
    d.busy = uint32_t(std::min<uint64_t>(0xFFFFFFFFu, uint64_t(d.busy) + m.completeBusyCalls));
    // Sequential discs alone are closed for good. A random-access disc goes through the busy phase
    // and can be written afterwards.
    if (m.sequential) {
      m.FinishSession();
      m.complete = true;
    }
    return S_OK;
  });
}

// Calls, not time, use up the busy state: a count of 3 gives three busy answers and then S_OK.
HRESULT DriveTable::Wait(char letter) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d) return E_FAIL;
  if (d->busy) {
    --d->busy;
    return QTX_E_BUSY;
  }
  return S_OK;
}

HRESULT DriveTable::StartErase(char letter, bool format) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_FAIL;
  DriveMedium& m = d->medium;
  // Formatting is open to all the rewritable kinds, plain erasing to CD-RW alone.
  const bool can = format ? DriveMedium::IsRewritableCode(m.mediaCode) : m.mediaCode == kMediaCdRw;
  if (!can) return QTX_E_NOTPOSSIBLE;
  m.Erase();
  // The files on the disc are gone, so an attached tree must stop matching.
  NewMedium(*d);
  if (::ftruncate(d->fd, 0) != 0) return STG_E_WRITEFAULT;
  d->progressActive = true;
  d->progressDone = 0;
  d->dirty = true;
  SaveLocked(*d);
  return S_OK;
}

HRESULT DriveTable::PollProgress(char letter, uint32_t* done, uint32_t* total) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->progressActive) return E_FAIL;
  // The erase has already been carried out; the polls only report it, and
  // the first poll after the last step fails, which ends the callers' loops.
  if (d->progressDone >= d->progressSteps) {
    d->progressActive = false;
    return E_FAIL;
  }
  // Counted before it is reported, so with three steps the polls answer 1, 2 and 3 of 3.
  ++d->progressDone;
  if (done) *done = d->progressDone;
  if (total) *total = d->progressSteps;
  return S_OK;
}

HRESULT DriveTable::FinishMedium(char letter) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_FAIL;
  d->dirty = true;
  // Has to run while present is still set, as SaveLocked ignores a drive without a medium.
  SaveLocked(*d);
  d->finished.push_back(d->imagePath);
  CloseImage(*d);
  d->present = false;
  NewMedium(*d);
  d->progressActive = false;
  d->busy = 0;
  // Queued discs are tried in order, and one that fails to load is dropped for the next. If none
  // loads, the drive stays empty and the answer is still S_OK.
  while (!d->queue.empty()) {
    auto next = std::move(d->queue.front());
    d->queue.pop_front();
    if (SUCCEEDED(Load(*d, next.first, next.second))) break;
  }
  return S_OK;
}

HRESULT DriveTable::ApplyProperty(char letter, uint32_t value) {
  return ChangeMedium(letter, [&](Drive& d) {
    d.medium.property = value;
    return S_OK;
  });
}

void DriveTable::Save(char letter) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (Drive* d = Find(letter)) SaveLocked(*d);
}

// One holder at a time. The drive may be empty, and changing the disc does not release the volume.
HRESULT DriveTable::AcquireVolume(char letter, uint64_t* ticket) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d) return kFileNotFound;
  if (d->volumeTicket) return kSharingViolation;
  d->volumeTicket = nextTicket_++;
  *ticket = d->volumeTicket;
  return S_OK;
}

void DriveTable::ReleaseVolume(char letter, uint64_t ticket) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  // A ticket of a drive that was reset and added again matches nothing.
  if (d && d->volumeTicket == ticket) d->volumeTicket = 0;
}

bool DriveTable::MediumGeneration(char letter, uint64_t* generation) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  if (!d || !d->present) return false;
  *generation = d->generation;
  return true;
}

// Null covers an empty drive, a changed disc, and a tree that was not attached or has been
// released by its last user.
std::shared_ptr<DiscFileTree> DriveTable::FileTree(char letter, uint64_t generation) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  if (!d || !d->present || d->generation != generation) return nullptr;
  return d->fileTree.lock();
}

// Without replace, a live tree already attached wins and is handed back, so callers end up sharing
// one. With replace, a new generation is issued and passed back through the pointer; holders of
// the old number then fail in WriteFileSystemData.
std::shared_ptr<DiscFileTree> DriveTable::AttachFileTree(char letter, uint64_t* generation,
                                                        std::shared_ptr<DiscFileTree> tree,
                                                        bool replace) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present || d->generation != *generation) return nullptr;
  if (replace) {
    NewMedium(*d);
    *generation = d->generation;
  } else if (auto attached = d->fileTree.lock()) {
    return attached;
  }
  d->fileTree = tree;
  return tree;
}

// Works in bytes, unlike WriteSectors, and demands the caller's generation so that a tree from an
// earlier disc cannot write onto this one.
HRESULT DriveTable::WriteFileSystemData(char letter, uint64_t generation, uint64_t offset,
                                        uint32_t count, const uint8_t* data) {
  if (!data && count) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present || d->generation != generation) return E_FAIL;
  DriveMedium& m = d->medium;
  if (m.complete) return QTX_E_NOTPOSSIBLE;
  if (count == 0) return S_OK;
  const uint64_t end = offset + count;
  if (end > uint64_t(m.capacity) * m.sectorSize) return QTX_E_NOSPACE;
  if (!PositionedIo::WriteAll(d->fd, data, count, offset)) return STG_E_WRITEFAULT;
  // Partly covered sectors count as whole. At 2048 bytes a sector, 2000 bytes at offset 3000 end
  // at 5000, giving first 1 and last 3, so sectors 1 and 2 are recorded.
  const uint32_t first = uint32_t(offset / m.sectorSize);
  const uint32_t last = uint32_t((end + m.sectorSize - 1) / m.sectorSize);
  // NoteWrite would push nextWritable past this data. Putting it back keeps file system writes
  // from moving the point where track writing goes on.
  const uint32_t nextWritable = m.nextWritable;
  m.NoteWrite(first, last - first);
  m.nextWritable = nextWritable;
  d->dirty = true;
  return S_OK;
}

// Bounded by the disc's capacity but not by what is recorded, so unlike ReadSectors it does not
// refuse unwritten sectors.
HRESULT DriveTable::ReadImageBytes(char letter, uint64_t offset, uint32_t count, uint8_t* data) {
  if (!data && count) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d || !d->present) return E_FAIL;
  if (offset + count > uint64_t(d->medium.capacity) * d->medium.sectorSize) return E_FAIL;
  return PositionedIo::ReadAll(d->fd, data, count, offset, true) ? S_OK : E_FAIL;
}

// Needs no medium, and the flags stay with the drive when the disc changes.
HRESULT DriveTable::SetVolumeFlags(char letter, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Drive* d = Find(letter);
  if (!d) return E_INVALIDARG;
  d->volumeFlags = flags;
  return S_OK;
}

// An unknown drive gives 0, the same as a drive with no flags set.
uint32_t DriveTable::VolumeFlags(char letter) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const Drive* d = Find(letter);
  return d ? d->volumeFlags : 0;
}
