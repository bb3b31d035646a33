// `discimage bincue`: a CD drive image of the virtual recorder (the image
// and its side file) as a raw .bin of 2352-byte sectors with its .cue sheet,
// the pair that CD burning and reading tools take. The .bin holds every
// sector from 0 to the end of the last track of the disc's track table:
// each recorded 2332-byte unit completed with sync, header, EDC and (Form 1)
// P and Q parity, each unrecorded sector (the link sectors between tracks)
// an empty Form 2 sector. Nothing is left behind on failure, and files of
// the same names are replaced only when the export has succeeded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DriveMedium;

class BinCueExport {
 public:
  enum class Result { Ok, BadArgument, Failed };

  struct Track {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t pregapStart = 0;  // INDEX 00; equal to start when the track has none
  };

  static Result Export(const std::string& imagePath, const std::string& binPath, std::string* error);

  // The tracks of a CD's track table: every closed or reserved track, and
  // the open track when it holds data. A later track's pre-gap is the 150
  // sectors before it; it has none when those reach the previous track's
  // start (tracks the recorder did not lay out).
  static bool TracksOf(const DriveMedium& medium, std::vector<Track>* out, std::string* error);
  // The cue sheet of the tracks in one binary file named binName.
  static std::string CueSheet(const std::string& binName, const std::vector<Track>& tracks);
  // OUT.bin gives OUT.cue; a name without ".bin" gets ".cue" appended.
  static std::string CuePath(const std::string& binPath);
};
