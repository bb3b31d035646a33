/*
 * Counts the programs, VOBs and cells of a model and compares them with fixed limits.
 */
#include "dvdvr/VrMangrQueries.h"

#include "dvdvr/VrMangrModel.h"

int32_t VrMangrQueries::CountPrograms(const VrMangrModel& m) {
  return m.recordings ? int32_t(m.recordings->programs.size()) : -1;
}

int32_t VrMangrQueries::CountMovieVobs(const VrMangrModel& m) {
  return m.movie && m.movie->vobs ? int32_t(m.movie->vobs->records.size()) : -1;
}

int32_t VrMangrQueries::CountCells(const VrMangrModel& m) {
  return m.recordings ? int32_t(m.recordings->cells.size()) : 0;
}

int32_t VrMangrQueries::CountMovieCells(const VrMangrModel& m) {
  if (!m.recordings) return 0;
  int32_t n = 0;
  for (const VrCell& c : m.recordings->cells) n += c.IsMovie() ? 1 : 0;
  return n;
}

// Whatever is not a movie cell counts as still; VrProgramChain folds higher types into still when
// reading.
int32_t VrMangrQueries::CountStillCells(const VrMangrModel& m) { return CountCells(m) - CountMovieCells(m); }

bool VrMangrQueries::AtLimit(const VrMangrModel& m) {
  // The limit itself already answers true: 98 programs pass, 99 do not. The -1 of an absent table
  // stays below.
  return CountPrograms(m) >= kMaxPrograms || CountMovieVobs(m) >= kMaxVobs || CountCells(m) >= kMaxCells ||
         CountMovieCells(m) >= kMaxMovieCells || CountStillCells(m) >= kMaxStillCells;
}
