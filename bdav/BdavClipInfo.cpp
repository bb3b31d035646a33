/*
 * Hands out the four-character codec identifier with a size query for short buffers.
 */
#include "bdav/BdavClipInfo.h"

#include <cstring>

bool BdavClipInfo::GetCodecId(char* out, uint32_t* size) const {
  if (!size) return false;
  const bool fits = out && *size >= 4;
  if (fits) std::memcpy(out, CodecId(), 4);
  *size = 4;
  return fits;
}
