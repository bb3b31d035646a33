#include "imaging/CpuLevel.h"

#include <atomic>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr uint32_t kStdMmx = 1u << 23;
constexpr uint32_t kStdSse = 1u << 25;
constexpr uint32_t kStdSse2 = 1u << 26;
constexpr uint32_t kExtMmx = 1u << 22;  // AMD extended MMX

// The cache: -1 until the first probe. Written once at load (static
// instance below) and by tests; read by every kernel dispatch.
struct CpuCache {
  std::atomic<int32_t> level{-1};
  std::atomic<uint32_t> mmx{0};
  std::atomic<uint32_t> sse2{0};
};

CpuCache& Cache() {
  static CpuCache cache;
  return cache;
}

void ProbeIntoCache() {
  uint32_t mmx = 0, sse2 = 0;
  int32_t level = ProbeCpuFeatures(&mmx, &sse2);
  Cache().mmx = mmx;
  Cache().sse2 = sse2;
  Cache().level = level;
}

}  // namespace

int32_t DecideCpuLevel(const CpuidWords& w, uint32_t* mmxFlag, uint32_t* sse2Flag) {
  uint32_t standard = 0, extended = 0;
  if (w.hasCpuid && w.maxStandardLeaf != 0) {
    standard = w.standardEdx;
    if (w.maxExtendedLeaf >= 0x80000001u) extended = w.extendedEdx;
  }
  uint32_t mmx = ((standard & kStdMmx) || (extended & kExtMmx)) ? 1 : 0;
  uint32_t sse2 = (standard & kStdSse2) ? 1 : 0;
  int32_t level = sse2 ? kCpuSse2 : (mmx ? kCpuMmx : kCpuPlain);
  // Plain MMX without the SSE integer additions or extended MMX runs the plain kernels.
  if (mmx && extended == 0 && !(standard & kStdSse)) level = kCpuPlain;
  if (mmxFlag) *mmxFlag = mmx;
  if (sse2Flag) *sse2Flag = sse2;
  return level;
}

int32_t ProbeCpuFeatures(uint32_t* mmxFlag, uint32_t* sse2Flag) {
  CpuidWords w;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // x86-64 always has CPUID; __get_cpuid_max tests the identification bit on 32-bit.
  w.maxStandardLeaf = __get_cpuid_max(0, nullptr);
  w.hasCpuid = w.maxStandardLeaf != 0 || __get_cpuid(0, &a, &b, &c, &d);
  if (w.maxStandardLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) w.standardEdx = d;
  w.maxExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
  if (w.maxExtendedLeaf >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) w.extendedEdx = d;
#endif
  return DecideCpuLevel(w, mmxFlag, sse2Flag);
}

CpuLevel::CpuLevel() {
  if (Cache().level.load() < 0) ProbeIntoCache();
  MmxFlag = Cache().mmx;
  Sse2Flag = Cache().sse2;
  Level = Cache().level;
}

int32_t CpuLevel::Current() {
  if (Cache().level.load() < 0) ProbeIntoCache();
  return Cache().level;
}

void CpuLevel::ForceForTests(int32_t level) {
  if (level < kCpuPlain || level > kCpuMmx) level = kCpuPlain;
  Cache().level = level;
}

void CpuLevel::ResetForTests() { ProbeIntoCache(); }

namespace {
// The process-wide instance: probes while the library loads.
const CpuLevel gLoadTimeCpuLevel;
}  // namespace
