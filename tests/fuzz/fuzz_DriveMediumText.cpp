// The medium side file is read back from disk: any text must be refused or
// accepted whole, and what is accepted must write back to the same state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/DriveMedium.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  DriveMedium m;
  if (!m.FromText(text)) return 0;
  DriveMedium again;
  const std::string written = m.ToText();
  if (!again.FromText(written) || again.ToText() != written) __builtin_trap();
  if (m.RecordedEnd() > m.capacity || m.nextWritable > m.capacity) __builtin_trap();
  return 0;
}
