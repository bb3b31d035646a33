/*
 * Lays out a time map table in one pass, since each map is the same four zero bytes.
 */
#include "dvdvideo/rm/VrmTimeMapTable.h"

#include "platform/ByteOrder.h"

size_t VrmTimeMapTable::Size(uint32_t maps) { return maps == 0 || maps > kMaxMaps ? 0 : 8 + 8 * size_t(maps); }

size_t VrmTimeMapTable::Write(uint8_t* buffer, size_t capacity, uint32_t maps) {
  const size_t size = Size(maps);
  if (!buffer || size == 0 || capacity < size) return 0;
  bytes::Writer w(buffer, capacity);
  w.Be16(uint16_t(maps));
  w.Be16(0);
  w.Be32(uint32_t(size - 1));
  // The maps follow the offset list: with 2 maps, the offsets are 16 and 20.
  for (uint32_t i = 0; i < maps; ++i) w.Be32(8 + 4 * maps + 4 * i);
  w.Fill(0, 4 * size_t(maps));
  return w.ok() ? size : 0;
}
