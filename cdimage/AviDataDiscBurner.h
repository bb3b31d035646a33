// The burn worker of the AVI data-disc writer: disc after disc, one staged
// disc folder per disc, a plain data disc of an ISO 9660 file system
// (sectors 0-511) followed by the AVI files' bytes. The CD procedure serves
// media 4 and 2 (erasing a rewritable CD that holds data), the DVD
// procedure media 0x10, 0x20, 0x40, 0x80 and 0x100 (formatting the
// rewritable ones that hold data).
//
// Each disc's files are deleted once the disc is closed. A failure posts
// Failed and keeps the failed disc's files and those of the discs after it,
// so that a later Finalize(0) burns them; a stop posts Cancelled and
// deletes every staged file.
#pragma once

#include <cstdint>
#include <string>

class AviDataDiscWriter;
class FinalizeWorker;

class AviDataDiscBurner {
 public:
  enum class Procedure { Cd, Dvd };

  // The data area starts after the file system's 512 sectors.
  static constexpr uint32_t kFirstFileSector = 512;
  static constexpr uint32_t kSectorSize = 2048;
  // The bound the CD image builder keeps every file within (an 80-minute CD).
  static constexpr uint32_t kCdVolumeSectors = 333748;
  // The length a disc label may have so that "<label>NN.avi" fits an ISO
  // level 2 name of 31 characters.
  static constexpr size_t kMaxDiscLabel = 25;
  // "_NN" that a label of a multi-disc job carries.
  static constexpr size_t kSuffixLength = 3;

  AviDataDiscBurner(AviDataDiscWriter& writer, Procedure procedure)
      : writer_(writer), procedure_(procedure) {}

  // The worker body.
  void Run(FinalizeWorker& worker);

  // The host's label made safe for every name it becomes: characters other
  // than letters, digits and '_' become '_', cut to leave room for the
  // suffix; "Movie" when nothing is left.
  static std::string BaseLabel(const std::string& hostLabel);
  // The label of disc index d (from 0): the base label, with "_NN" (d + 1)
  // while more than one recording is left.
  static std::string DiscLabel(const std::string& base, uint32_t discIndex, uint32_t remaining);
  // "\<label>\<label>NN.avi" for file k (NN = k + 1).
  static std::string DiscPath(const std::string& label, uint32_t k);

 private:
  enum class Outcome { DiscDone, Failed, Cancelled };
  Outcome BurnDisc(FinalizeWorker& worker, const std::string& label);

  AviDataDiscWriter& writer_;
  Procedure procedure_;
  std::string target_;
};
