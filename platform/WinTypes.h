// Scalar types of the Windows programming interfaces, sized as on Windows
// (LONG and DWORD are 32-bit even where the host's long is 64-bit).
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG_PTR = intptr_t;
using REFERENCE_TIME = int64_t;  // 100 ns units

// Macros, as on Windows, so that headers which define them too (libjpeg's)
// agree with them whatever the order of inclusion.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr UINT MAX_PATH = 260;
