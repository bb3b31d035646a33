// Counts over a VR_MANGR model: the limits a disc is checked against before
// a recording is added, and whether its file holds any program.
#pragma once

#include <cstdint>

class VrMangrModel;

class VrMangrQueries {
 public:
  static constexpr int32_t kMaxPrograms = 99;
  static constexpr int32_t kMaxVobs = 999;
  static constexpr int32_t kMaxCells = 1998;
  static constexpr int32_t kMaxMovieCells = 999;
  static constexpr int32_t kMaxStillCells = 999;

  // -1 without ORG_PGCI.
  static int32_t CountPrograms(const VrMangrModel& m);
  // -1 without M_AVFI.
  static int32_t CountMovieVobs(const VrMangrModel& m);
  static int32_t CountCells(const VrMangrModel& m);
  static int32_t CountMovieCells(const VrMangrModel& m);
  static int32_t CountStillCells(const VrMangrModel& m);
  // Whether one more program, VOB and cell would reach a limit.
  static bool AtLimit(const VrMangrModel& m);
};
