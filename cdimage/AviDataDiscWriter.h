// The writer of AVI data discs (format code 8). While recording it never
// touches the drive: each recording (one Pause-to-Stop cycle) is staged as
// an AVI file in a disc folder of its own under the work folder,
//   <work folder>/DISC_<n>/HDImage/tmp<kk>.avi,
// written at the byte offsets the multiplexer gives (the sample times or
// the pin's IStream). Finalize later burns the staged folders disc after
// disc as plain data discs (AviDataDiscBurner).
//
// The staged recordings are disc folders firstDisc .. firstDisc + count - 1:
// a disc that was burnt is deleted and the first unburnt one moves on, so
// that a job that failed part-way keeps the rest for another try.
#pragma once

#include <cstdint>
#include <string>

#include "filter/FinalizeWorker.h"
#include "filter/FormatWriter.h"
#include "platform/WinFile.h"

class AviDataDiscWriter : public FormatWriter {
 public:
  AviDataDiscWriter();
  // Stops and joins a worker, then closes the staging file.
  ~AviDataDiscWriter() override;

  // target: a drive string of 2 or 3 characters ("X:" gets its '\');
  // folder: the work folder, which gets a trailing '/'. E_FAIL while a
  // staging file is open.
  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT BeginRecording() override;
  // Counts the recording as staged; the file stays open (the multiplexer
  // rewrites its header and index after the graph has stopped this filter).
  // A recording without its file, or whose file a write was refused for, is
  // not counted.
  HRESULT EndRecording() override;
  // 1 when no staging file is open or the file write failed (a full disk).
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* bytesRead) override;
  // The file position becomes offset, whatever move says.
  HRESULT Seek(int64_t offset, uint32_t move) override;
  HRESULT GetPosition(uint64_t* out, uint32_t which) override;
  HRESULT Finish() override;
  // 0: start the burn, or resume a worker that waits for the next disc;
  // 1: stop the worker.
  HRESULT Finalize(uint32_t request) override;
  HRESULT GetFormatCode(uint32_t* out) override;

  // --- for the burn worker and tests ---
  uint32_t StagedCount() const { return stagedCount_; }
  // The disc folder number of the first staged recording not yet burnt.
  uint32_t FirstStagedDisc() const { return firstDisc_; }
  const std::string& StagingFolder() const { return stagingFolder_; }
  // "<work folder>/DISC_<n>/HDImage/" and the path of file k in it.
  std::string DiscFolder(uint32_t discNumber) const;
  std::string StagedFilePath(uint32_t discNumber, uint32_t k) const;
  // Files tmp00, tmp01 ... of the disc folder, up to the first missing one.
  uint32_t CountFiles(uint32_t discNumber) const;
  // The size of file k of the disc folder; false when it cannot be read.
  bool StagedFileSize(uint32_t discNumber, uint32_t k, uint64_t* size) const;
  // The first staged disc was burnt: its files are deleted and the next one
  // comes first.
  void DiscBurnt();
  // Deletes the files of every staged disc; nothing is staged afterwards.
  void DeleteStaged();
  BSTR TargetDrive() const { return target.Get(); }
  uint32_t DriveIndex() const { return driveIndex; }
  bool HasStagingFile() const { return stagingFile_.IsOpen(); }
  FinalizeWorker& Worker() { return worker_; }

 private:
  void DeleteDiscFiles(uint32_t discNumber);
  // Deletes the open staging file when a write to it failed, and uncounts
  // its recording.
  void DropFailedRecording();

  uint32_t stagedCount_ = 0;
  uint32_t firstDisc_ = 1;
  std::string stagingFolder_;
  WinFile stagingFile_;
  std::string stagingPath_;
  // The open staging file's recording has ended and is counted.
  bool counted_ = false;
  // A write to the open staging file failed.
  bool writeFailed_ = false;
  FinalizeWorker worker_;
};
