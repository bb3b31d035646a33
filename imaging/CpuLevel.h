// The processor level that picks one of the three kernel variants, probed
// once per process.
#pragma once

#include <cstdint>

// Kernel table index: plain code, SSE2 (128-bit) code, or MMX-class (64-bit)
// code for processors with MMX plus the SSE or extended-MMX integer additions.
enum CpuKernelLevel : int32_t { kCpuPlain = 0, kCpuSse2 = 1, kCpuMmx = 2 };

// The CPUID words the decision reads; hasCpuid false when the identification
// bit of the flags register cannot be toggled.
struct CpuidWords {
  bool hasCpuid = false;
  uint32_t maxStandardLeaf = 0;  // leaf 0 EAX
  uint32_t standardEdx = 0;      // leaf 1 EDX
  uint32_t maxExtendedLeaf = 0;  // leaf 0x80000000 EAX
  uint32_t extendedEdx = 0;      // leaf 0x80000001 EDX
};

// Pure decision over the CPUID words; stores the two flags and returns the level.
int32_t DecideCpuLevel(const CpuidWords& words, uint32_t* mmxFlag, uint32_t* sse2Flag);
// Reads this processor's words and decides.
int32_t ProbeCpuFeatures(uint32_t* mmxFlag, uint32_t* sse2Flag);

class CpuLevel {
 public:
  // Copies the process-wide cached values, probing first when nothing is cached.
  CpuLevel();
  ~CpuLevel() = default;

  uint32_t MmxFlag = 0;
  uint32_t Sse2Flag = 0;
  int32_t Level = 0;

  // The level cached for the process (the one the JPEG glue reads).
  static int32_t Current();
  // Tests: run every kernel table at the given level (0, 1 or 2); every
  // level's kernels run on any x86-64 processor. ResetForTests probes again.
  static void ForceForTests(int32_t level);
  static void ResetForTests();
};

// Sets a level for the lifetime of the object, then probes again.
class ScopedCpuLevel {
 public:
  explicit ScopedCpuLevel(int32_t level) { CpuLevel::ForceForTests(level); }
  ~ScopedCpuLevel() { CpuLevel::ResetForTests(); }
  ScopedCpuLevel(const ScopedCpuLevel&) = delete;
  ScopedCpuLevel& operator=(const ScopedCpuLevel&) = delete;
};
