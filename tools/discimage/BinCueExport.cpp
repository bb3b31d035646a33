/*
 * Export checks the output names and the image pair, adds the image as a drive on a spare letter,
 * and turns the drive's track table into a list of tracks. That one list drives both outputs:
 * WriteBin converts the sectors from 0 to the end of the last track in runs, and CueSheet prints
 * the same positions as text. The look at the side file's recorded sectors has to come before the
 * drive is added, because adding it can rewrite that file. Helpers that fail answer false with a
 * message in *error, and Export maps this to a Result.
 */
#include "tools/discimage/BinCueExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "cdimage/CdSectorCoder.h"
#include "cdimage/XaSector.h"
#include "components/CdTrackLayout.h"
#include "components/DriveMedium.h"
#include "components/DriveTable.h"
#include "components/IDiscReader.h"
#include "components/IDriveInfo.h"
#include "platform/ByteOrder.h"
#include "platform/ComBase.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUnitSize = uint32_t(XaSector::kUnitSize);
constexpr uint32_t kRawSize = uint32_t(CdSectorCoder::kRawSectorSize);
constexpr uint32_t kPregapSectors = kCdPregapSectors;
constexpr uint32_t kMaxTracks = 99;
// The last address a BCD header can give is 99:59:74, and sector 0 is 00:02:00.
constexpr uint32_t kMaxSectors = 100 * 60 * 75 - 150;
// Sectors converted per pass. It sets the size of WriteBin's two buffers: 64 * 2332 = 149248 bytes
// of units and 64 * 2352 = 150528 bytes of raw sectors.
constexpr uint32_t kChunkSectors = 64;

// Splits a sector number at 75 sectors a second and 4500 a minute. Sector 10000 gives 10000 / 4500
// = 2, 133 % 60 = 13 and 10000 % 75 = 25, so "02:13:25". The 150 sectors before sector 0 are not
// added, since cue sheet positions count from the start of the .bin.
std::string Msf(uint32_t sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", sector / 4500, sector / 75 % 60, sector % 75);
  return text;
}

// Reads errno, so call it straight after the failing operation, before another call can change the
// value.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The drive the export reads through, added over the image for the
// export's length and removed with it.
class ExportDrive {
 public:
  // Export returns from many places while the drive is present; the destructor covers them all. A
  // zero letter_ means nothing was added, so nothing is removed.
  ~ExportDrive() {
    if (letter_) DriveTable::Instance().RemoveDrive(letter_);
  }
  bool Add(const std::string& imagePath, std::string* error) {
    DriveTable& table = DriveTable::Instance();
    // Takes the highest free letter, from Z down to A. Setting letter_ also ends the loop.
    for (char l = 'Z'; l >= 'A' && !letter_; --l)
      if (!table.HasDrive(l)) letter_ = l;
    if (!letter_) {
      *error = "no free drive letter";
      return false;
    }
    if (FAILED(table.AddDrive(letter_, imagePath, DriveMedium::ForCode(kMediaCdR)))) {
      // Cleared so that the destructor does not remove a drive that was not added. The access
      // check below only picks the message that fits.
      letter_ = 0;
      // The recorder opens its images for writing, even to read them.
      if (::access(imagePath.c_str(), W_OK) != 0)
        *error = imagePath + ": cannot be opened for writing (" + std::strerror(errno) +
                 "), which the recorder needs even to read an image; export a writable copy";
      else
        *error = imagePath + ": cannot be opened, or its side file " + imagePath + ".medium is malformed";
      return false;
    }
    return true;
  }
  char letter() const { return letter_; }

 private:
  char letter_ = 0;
};

// Refuses outputs that would replace the image or its side file.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec1, ec2;
  // The weakly canonical form also works for a path whose last parts do not exist yet, as is usual
  // for an output, and resolves links and dots in the part that does.
  const fs::path pa = fs::weakly_canonical(a, ec1), pb = fs::weakly_canonical(b, ec2);
  return !ec1 && !ec2 && pa == pb;
}

// A CD with tracks of 2332-byte Mode 2 sectors (a blank CD has no sector
// size yet, so its missing tracks are named first).
bool CheckMedium(const DriveMedium& m, const std::string& imagePath, std::vector<BinCueExport::Track>* tracks,
                 std::string* error) {
  char text[160];
  // The two cases that fill text share the message at the end. A TracksOf failure already has its
  // own message in *error and returns early with the image name put before it.
  if (!DriveMedium::IsCdCode(m.mediaCode)) {
    std::snprintf(text, sizeof text, "media code 0x%X is not a CD", unsigned(m.mediaCode));
  } else if (!BinCueExport::TracksOf(m, tracks, error)) {
    *error = imagePath + ": " + *error;
    return false;
  } else if (m.sectorSize != kUnitSize) {
    std::snprintf(text, sizeof text, "its sectors are %u bytes; only Mode 2 images (2332-byte sectors) export",
                  unsigned(m.sectorSize));
  } else {
    return true;
  }
  *error = imagePath + ": " + text;
  return false;
}

// One run of the .bin: the units of sectors [first, first + count) as raw
// sectors. A recorded sector that cannot be read fails the export.
bool ConvertChunk(IDiscReader* reader, const DriveMedium& m, const std::vector<BinCueExport::Track>& tracks,
                  uint32_t first, uint32_t count, std::vector<uint8_t>& units, std::vector<uint8_t>& raws,
                  std::string* error) {
  // A run recorded throughout is read in one call. Otherwise the loop below decides sector by
  // sector, because a run may mix recorded and unrecorded sectors.
  const bool whole = m.IsRecorded(first, count);
  if (whole && FAILED(reader->ReadSectors(first, count * kUnitSize, units.data()))) {
    *error = "reading sectors " + std::to_string(first) + " to " + std::to_string(first + count - 1) + " failed";
    return false;
  }
  // Index of the track that holds the sector, a pre-gap counting to the track it precedes. With a
  // second track at start 1000 and pregapStart 850, sector 849 still gives t = 0 and sector 850
  // gives t = 1. The search only moves forward, so it relies on the tracks being in ascending
  // order.
  size_t t = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t lba = first + i;
    uint8_t* unit = units.data() + size_t(i) * kUnitSize;
    if (!whole) {
      while (t + 1 < tracks.size() && tracks[t + 1].pregapStart <= lba) ++t;
      if (!m.IsRecorded(lba, 1)) {
        // Track numbers count from 1, t from 0.
        XaSector::BuildEmpty(unit, kUnitSize, uint32_t(t + 1));
      } else if (FAILED(reader->ReadSectors(lba, kUnitSize, unit))) {
        *error = "reading sector " + std::to_string(lba) + " failed";
        return false;
      }
    }
    if (!XaSector::ToRawSector(unit, kUnitSize, lba, raws.data() + size_t(i) * kRawSize, kRawSize)) {
      *error = "sector " + std::to_string(lba) + " cannot be addressed";
      return false;
    }
  }
  return true;
}

bool WriteBin(char letter, const DriveMedium& m, const std::vector<BinCueExport::Track>& tracks,
              const std::string& path, std::string* error) {
  ComPtr<IDiscReader> reader;
  BStr drive(AnsiToWide((std::string(1, letter) + ":\\").c_str()).c_str());
  if (FAILED(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, reader.ReceiveVoid())) ||
      FAILED(reader->Open(drive.Get(), 0))) {
    *error = "the disc reader cannot open the image";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = SystemError("cannot create " + path);
    return false;
  }
  // Gaps between tracks are written too, so sector s lies at byte s * 2352 of the .bin and the cue
  // sheet can use disc sector numbers unchanged. TracksOf has made sure that the list is not empty
  // and that this sum stays within kMaxSectors.
  const uint32_t end = tracks.back().start + tracks.back().length;
  std::vector<uint8_t> units(size_t(kChunkSectors) * kUnitSize), raws(size_t(kChunkSectors) * kRawSize);
  for (uint32_t s = 0; s < end;) {
    // The last run may be shorter: an end of 150 gives runs of 64, 64 and 22 sectors.
    const uint32_t n = std::min(kChunkSectors, end - s);
    if (!ConvertChunk(reader.Get(), m, tracks, s, n, units, raws, error)) return false;
    out.write(reinterpret_cast<const char*>(raws.data()), std::streamsize(size_t(n) * kRawSize));
    if (!out) {
      *error = SystemError("writing " + path);
      return false;
    }
    s += n;
  }
  // Closing flushes what the stream still buffers, so a full disk may show only here; the state is
  // tested again before the file counts as whole.
  out.close();
  if (!out) {
    *error = SystemError("writing " + path);
    return false;
  }
  return true;
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // One test covers all three steps, since a stream that failed to open or write stays failed.
  if (!out) {
    *error = SystemError("writing " + path);
    return false;
  }
  return true;
}

// The file name a cue sheet gives for the binary: it has no way to quote
// a double quote or a line break.
bool BinName(const std::string& binPath, std::string* name, std::string* error) {
  // Only the last path part goes into the cue sheet, because CuePath puts the .cue in the same
  // folder as the .bin. A path ending in a slash leaves an empty name and is refused.
  const size_t slash = binPath.rfind('/');
  *name = slash == std::string::npos ? binPath : binPath.substr(slash + 1);
  if (name->empty() || *name == "." || *name == "..") {
    *error = "'" + binPath + "' names no file";
    return false;
  }
  if (name->find_first_of("\"\r\n") != std::string::npos) {
    *error = "a cue sheet cannot name the file '" + *name + "'";
    return false;
  }
  return true;
}

}  // namespace

std::string BinCueExport::CuePath(const std::string& binPath) {
  const size_t n = binPath.size();
  // The suffix is compared without regard to case, so "disc.BIN" gives "disc.cue". The test for a
  // slash keeps "dir/.bin" from losing its whole name: it gives "dir/.bin.cue". The length test
  // must come first, as it keeps n - 5 in range.
  if (n > 4 && binPath[n - 5] != '/' && strcasecmp(binPath.c_str() + n - 4, ".bin") == 0)
    return binPath.substr(0, n - 4) + ".cue";
  return binPath + ".cue";
}

bool BinCueExport::TracksOf(const DriveMedium& medium, std::vector<Track>* out, std::string* error) {
  std::vector<uint8_t> table(kTrackTableMaxRecords * kTrackRecordSize);
  const uint32_t records = medium.FillTrackTable(table.data(), kTrackTableMaxRecords);
  // Collected here and moved to *out at the end, so a failed call leaves the caller's list as it
  // was.
  std::vector<Track> tracks;
  for (uint32_t i = 0; i < records; ++i) {
    const uint8_t* r = table.data() + size_t(i) * kTrackRecordSize;
    Track t;
    t.start = bytes::GetLe32(r + kTrackStartOffset);
    t.length = bytes::GetLe32(r + kTrackLengthOffset);
    if (i + 1 == records) {
      // The open track: what has been written of it, when anything.
      const uint32_t next = bytes::GetLe32(r + kTrackWord16Offset);
      // With start 1000 and next 1300 the track is 300 sectors long. When next is not past the
      // start, the last record is dropped without an error, unlike an empty track before it.
      if (next <= t.start) break;
      t.length = next - t.start;
    }
    if (t.length == 0) {
      *error = "track " + std::to_string(i + 1) + " is empty";
      return false;
    }
    tracks.push_back(t);
  }
  if (tracks.empty()) {
    *error = "the disc holds no tracks";
    return false;
  }
  if (tracks.size() > kMaxTracks) {
    *error = "the disc holds " + std::to_string(tracks.size()) + " tracks; a cue sheet takes 99";
    return false;
  }
  // Added in 64 bits, so that large table values cannot wrap round and pass the test.
  if (uint64_t(tracks.back().start) + tracks.back().length > kMaxSectors) {
    *error = "the disc runs past the last CD address 99:59:74";
    return false;
  }
  // The first track is left out and keeps the default pregapStart of 0.
  for (size_t i = 1; i < tracks.size(); ++i) {
    Track& t = tracks[i];
    // The first test keeps the subtraction from wrapping below zero. A track at 1000 after one at
    // 0 gets pregapStart 850; after one at 850 it gets none, because the earlier track must keep
    // at least one sector.
    const bool room = t.start >= kPregapSectors && t.start - kPregapSectors > tracks[i - 1].start;
    t.pregapStart = room ? t.start - kPregapSectors : t.start;
  }
  *out = std::move(tracks);
  return true;
}

std::string BinCueExport::CueSheet(const std::string& binName, const std::vector<Track>& tracks) {
  std::string cue = "FILE \"" + binName + "\" BINARY\n";
  for (size_t i = 0; i < tracks.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "  TRACK %02u MODE2/2352\n", unsigned(i + 1));
    cue += line;
    // A track at 1000 with pregapStart 850 gives INDEX 00 00:11:25 and INDEX 01 00:13:25. Without
    // a pre-gap the two values are equal and INDEX 00 is left out.
    if (tracks[i].pregapStart < tracks[i].start) cue += "    INDEX 00 " + Msf(tracks[i].pregapStart) + "\n";
    cue += "    INDEX 01 " + Msf(tracks[i].start) + "\n";
  }
  return cue;
}

BinCueExport::Result BinCueExport::Export(const std::string& imagePath, const std::string& binPath,
                                          std::string* error) {
  std::string name;
  if (!BinName(binPath, &name, error)) return Result::BadArgument;
  const std::string cuePath = CuePath(binPath);
  // Both outputs are tested against both inputs, since the .cue name is derived and easily
  // overlooked: with an image named "a.cue", the output "a.bin" would replace it.
  for (const std::string& out : {binPath, cuePath}) {
    if (SamePath(out, imagePath) || SamePath(out, imagePath + ".medium")) {
      *error = "'" + out + "' would replace the image or its side file";
      return Result::BadArgument;
    }
  }
  std::error_code ec;
  if (!fs::is_regular_file(imagePath, ec)) {
    *error = imagePath + ": no such image";
    return Result::Failed;
  }
  if (!fs::is_regular_file(imagePath + ".medium", ec)) {
    *error = imagePath + ": no side file " + imagePath + ".medium; not a drive image of the recorder";
    return Result::Failed;
  }
  // The recorder takes an empty image whose side file lists recorded
  // sectors for a disc made anew, and writes that side file over as blank:
  // such a pair is refused here, so that an export never changes its input.
  if (fs::file_size(imagePath, ec) == 0 && !ec) {
    std::ifstream side(imagePath + ".medium", std::ios::binary);
    std::stringstream text;
    text << side.rdbuf();
    DriveMedium listed;
    if (listed.FromText(text.str()) && !listed.recorded.empty()) {
      *error = imagePath + ": the image is empty, but its side file " + imagePath +
               ".medium lists recorded sectors; nothing exported, both left as they are";
      return Result::Failed;
    }
  }
  // Lives until Export returns, so the drive is there for the whole of WriteBin and goes away on
  // success and failure alike.
  ExportDrive drive;
  if (!drive.Add(imagePath, error)) return Result::Failed;
  DriveMedium m;
  if (!DriveTable::Instance().GetMedium(drive.letter(), &m)) {
    *error = imagePath + ": no disc";
    return Result::Failed;
  }
  std::vector<Track> tracks;
  if (!CheckMedium(m, imagePath, &tracks, error)) return Result::Failed;
  // The recorder reads zeros past the end of its image: an image cut short
  // (a failed copy) would export as a whole disc with its tail blanked.
  const uint64_t listed = uint64_t(m.RecordedEnd()) * m.sectorSize;
  const uintmax_t held = fs::file_size(imagePath, ec);
  if (ec || held < listed) {
    const std::string size = ec ? std::string("no readable size") : std::to_string(held) + " bytes";
    *error = imagePath + ": the image holds " + size + ", but its side file lists recorded sectors up to byte " +
             std::to_string(listed) + "; the image is cut short";
    return Result::Failed;
  }
  // Written beside the outputs under temporary names, and put in their
  // place only when both are whole.
  const std::string binPart = binPath + ".part", cuePart = cuePath + ".part";
  const bool ok = WriteBin(drive.letter(), m, tracks, binPart, error) &&
                  WriteText(cuePart, CueSheet(name, tracks), error);
  if (ok && std::rename(binPart.c_str(), binPath.c_str()) != 0) {
    *error = SystemError("cannot replace " + binPath);
  } else if (ok && std::rename(cuePart.c_str(), cuePath.c_str()) != 0) {
    *error = SystemError("cannot replace " + cuePath);
  } else if (ok) {
    return Result::Ok;
  }
  // Reached when a write or a rename failed. The results are ignored, because a part file may not
  // exist and *error already holds the cause.
  std::remove(binPart.c_str());
  std::remove(cuePart.c_str());
  return Result::Failed;
}
