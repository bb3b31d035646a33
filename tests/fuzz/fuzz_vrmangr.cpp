// VrMangrModel::Parse over arbitrary bytes; what it accepts is copied,
// queried and written back, and the image must parse again to the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dvdvr/VrMangrModel.h"
#include "dvdvr/VrMangrQueries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VrMangrModel m;
  if (!m.Parse(data, size)) return 0;
  VrMangrQueries::AtLimit(m);
  m.GetTvSystem();
  VrMangrModel copy;
  copy.CopyFrom(m);
  copy.ComputeAddresses();
  if (!copy.Serialize()) return 0;  // counts that no longer fit their fields
  uint32_t imageSize = 0;
  const uint8_t* image = copy.GetImage(&imageSize);
  VrMangrModel back;
  if (!back.Parse(image, imageSize) || back.ComputeSize() != copy.ComputeSize()) std::abort();
  return 0;
}
