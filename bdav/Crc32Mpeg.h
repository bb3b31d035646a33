// CRC-32/MPEG-2, the check value of PSI sections (PAT, PMT): polynomial
// 0x04C11DB7, most significant bit first, initial value 0xFFFFFFFF, no final
// exclusive-or. Run over a whole section including its CRC field it gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32Mpeg(const uint8_t* data, size_t length);
