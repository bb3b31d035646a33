// The virtual recorder: the one process-wide table of virtual drives behind
// DriveInfo, DiscDevice, DiscDeviceAlt and DiscReader.
//
// A drive is named by its letter ("X:\" as the drive string) or its drive
// index. Its medium is a sparse image file in which sector n lives at byte
// n x sector size, so a finished disc is an ordinary disc image, and a
// DriveMedium record. The medium's state is kept in a small text file beside
// the image (the image path + ".medium"); a drive added on an image whose
// side file exists takes up what that disc holds.
//
// Tests and the host configure drives only through this class:
//   DriveTable::Instance().AddDrive('X', "/tmp/disc.iso", DriveMedium::ForCode(kMediaDvdR));
// and read back what the components did through the call log; they make an
// operation fail with InjectFailure. Reset forgets every drive, the log and
// the injected failures.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/DriveMedium.h"
#include "platform/ComBase.h"

class DiscFileTree;

class DriveTable {
 public:
  // What the drive can do (the capability record of DriveInfo).
  struct Caps {
    uint32_t writeFlags = 6;    // bit 1 CD-R, bit 2 CD-RW writing
    uint32_t cdWrite = 1;       // non-zero: CD writing available
    uint32_t directWrite = 1;   // zero: the CD writers record into hard-disk images
  };

  static DriveTable& Instance();

  // Forget every drive (their side files are saved first), the call log,
  // the injected failures and the image-folder capacity.
  void Reset();

  // Adds drive `letter` (A-Z, any case) over imagePath with the given blank
  // or configured medium; index -1 takes the next free drive index. When the
  // image exists with a side file, the medium is read from that instead (a
  // side file of a missing image, or one listing sectors of an empty image,
  // is stale and ignored). E_INVALIDARG
  // for a bad letter or a letter or index in use, E_FAIL when the image
  // cannot be opened or its side file is malformed.
  HRESULT AddDrive(char letter, const std::string& imagePath, const DriveMedium& medium,
                   int index = -1);
  HRESULT RemoveDrive(char letter);
  bool HasDrive(char letter) const;
  // Replaces the medium state (the image keeps its bytes) and saves it.
  HRESULT SetMedium(char letter, const DriveMedium& medium);
  // A copy of the medium state; false without such a drive or medium.
  bool GetMedium(char letter, DriveMedium* out) const;
  HRESULT SetCapabilities(char letter, const Caps& caps);
  std::string ImagePath(char letter) const;
  int DriveIndex(char letter) const;  // -1 when absent

  // Multi-disc jobs: FinishMedium ejects the disc (its image and side file
  // stay) and loads the next queued medium; with none queued the drive is
  // left empty until LoadMedium. The same side-file rule applies.
  HRESULT QueueMedium(char letter, const std::string& imagePath, const DriveMedium& medium);
  HRESULT LoadMedium(char letter, const std::string& imagePath, const DriveMedium& medium);
  // Images ejected by FinishMedium, oldest first.
  std::vector<std::string> FinishedImages(char letter) const;

  // Wait answers QTX_E_BUSY for the next `calls` calls.
  HRESULT SetBusy(char letter, uint32_t calls);
  // PollProgress after an erase or format answers S_OK this many times
  // before it fails (3 unless set).
  HRESULT SetProgressSteps(char letter, uint32_t polls);
  // Capacity in 2332-byte sectors of a "DISC_%d" image folder (an 80-minute
  // CD unless set).
  void SetImageFolderCapacity(uint32_t sectors);
  uint32_t ImageFolderCapacity() const;

  // The call log: "Component.Operation(arguments)", e.g.
  // "DiscDevice.WriteSectorsStreaming(12544, 1048576, 1)". Off until enabled.
  void EnableCallLog(bool on);
  std::vector<std::string> CallLog() const;
  void ClearCallLog();
  // Entries that begin with `prefix` (e.g. "DiscDevice.CloseTrack(").
  size_t CountCalls(const std::string& prefix) const;

  // Failure injection by operation name ("DiscDevice.Open",
  // "DiscDevice.WriteSectorsStreaming", "DriveInfo.GetMediumInfo",
  // "DiscReader.ReadSectors", "VolumeHandle.Open", ...): the nth call of the
  // operation from now on (1-based) answers hr; nth 0 makes every call fail.
  // Creation is made to fail through ClassTable::SetFailure.
  void InjectFailure(const std::string& operation, HRESULT hr, uint32_t nth = 0);
  void ClearFailures();

  // ---- used by the components ----

  // Logs the call when the log is on and answers an injected failure or
  // S_OK.
  HRESULT Enter(const std::string& operation, const std::string& arguments);

  // A drive string "X:", "X:\" or "X:/" gives its letter (upper case).
  static bool ParseDriveString(const std::string& text, char* letter);
  // Resolves a component's drive argument: a drive string, or an empty one
  // with the drive index. False for an unknown drive.
  bool Resolve(const std::string& drive, uint32_t driveIndex, char* letter) const;

  HRESULT WriteSectors(char letter, uint32_t sector, uint32_t byteCount, const uint8_t* data);
  // Fails when any sector of the range was never written.
  HRESULT ReadSectors(char letter, uint32_t sector, uint32_t byteCount, uint8_t* data);
  HRESULT SetWriteParameters(char letter, uint32_t writeType, uint32_t blockType, uint32_t count);
  HRESULT CloseTrack(char letter, uint32_t track);
  HRESULT FinishSession(char letter);
  HRESULT CompleteMedium(char letter, uint32_t flag);
  HRESULT Wait(char letter);
  // Blanking (format false: rewritable CDs) or formatting (rewritable CDs,
  // DVDs and BDs) makes the medium blank at once; PollProgress then reports
  // the steps and fails after the last.
  HRESULT StartErase(char letter, bool format);
  HRESULT PollProgress(char letter, uint32_t* done, uint32_t* total);
  HRESULT FinishMedium(char letter);
  HRESULT ApplyProperty(char letter, uint32_t value);
  HRESULT GetCaps(char letter, Caps* out) const;
  // Saves the side file when the state changed since the last save.
  void Save(char letter);

  // The disc file system's tree (DiscFileSystem): one per medium, shared by
  // every instance mounted on it. Each medium loaded, erased, formatted or
  // set gets a new generation and loses its tree, so a tree never outlives
  // its disc. False without such a drive or medium.
  bool MediumGeneration(char letter, uint64_t* generation) const;
  // The tree of the medium of that generation, or null.
  std::shared_ptr<DiscFileTree> FileTree(char letter, uint64_t generation) const;
  // Attaches tree to the medium of *generation and answers the tree now
  // attached: one attached before wins, unless `replace` (a new file system),
  // which also gives the medium a new generation in *generation. Null when
  // the medium has changed.
  std::shared_ptr<DiscFileTree> AttachFileTree(char letter, uint64_t* generation,
                                               std::shared_ptr<DiscFileTree> tree, bool replace);
  // The file system's own write, for the medium of that generation: the
  // bytes at a byte address enter the written-sector map and the medium
  // holds data, but the next writable sector stays where the sector device
  // left it.
  HRESULT WriteFileSystemData(char letter, uint64_t generation, uint64_t offset, uint32_t count,
                              const uint8_t* data);
  // Image bytes at a byte address; bytes never written read as zeros.
  HRESULT ReadImageBytes(char letter, uint64_t offset, uint32_t count, uint8_t* data);
  // GetVolumeFlags of the drive's file system (0 unless set).
  HRESULT SetVolumeFlags(char letter, uint32_t flags);
  uint32_t VolumeFlags(char letter) const;

  // The exclusive volume handle: one holder at a time per drive.
  HRESULT AcquireVolume(char letter, uint64_t* ticket);
  void ReleaseVolume(char letter, uint64_t ticket);

 private:
  struct Drive;
  DriveTable();
  ~DriveTable();
  Drive* Find(char letter);
  const Drive* Find(char letter) const;
  HRESULT Load(Drive& d, const std::string& imagePath, const DriveMedium& medium);
  void SaveLocked(Drive& d);
  // Under the lock, on a drive with a medium loaded (else E_FAIL):
  // change(drive), then the side file is saved; change's answer.
  template <class Change>
  HRESULT ChangeMedium(char letter, Change change);
  void CloseImage(Drive& d);
  void NewMedium(Drive& d);

  mutable std::recursive_mutex lock_;
  std::vector<std::unique_ptr<Drive>> drives_;
  uint32_t imageFolderCapacity_;
  bool logOn_ = false;
  std::vector<std::string> log_;
  struct Failure {
    std::string operation;
    HRESULT hr;
    uint32_t nth;  // 0: every call
    uint32_t seen = 0;
  };
  std::vector<Failure> failures_;
  uint64_t nextTicket_ = 1;
  uint64_t lastGeneration_ = 0;
};
