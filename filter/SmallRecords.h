// Zeroing of small fixed-size records (attribute records, templates, time-map
// entries). Each answers the record it was given.
#pragma once

#include <cstring>

inline void* ZeroRecord2(void* record) { return std::memset(record, 0, 2); }
inline void* ZeroRecord8(void* record) { return std::memset(record, 0, 8); }
inline void* ZeroRecord16(void* record) { return std::memset(record, 0, 16); }
