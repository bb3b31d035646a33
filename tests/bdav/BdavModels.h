// Serialising the BDAV models into exactly sized buffers, for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

namespace bdavtest {

template <class Model>
std::vector<uint8_t> Bytes(const Model& m) {
  std::vector<uint8_t> out(m.Size(), 0xEE);
  bytes::Writer w(out.data(), out.size());
  if (!m.Write(w) || w.Pos() != out.size()) out.clear();
  return out;
}

template <class Model>
bool Parse(Model& m, const std::vector<uint8_t>& data, size_t size) {
  // a copy of exactly size bytes, so that ASan sees any read past it
  std::vector<uint8_t> exact(data.begin(), data.begin() + long(size));
  bytes::Reader r(exact.data(), exact.size());
  return m.Read(r);
}

// Every strict prefix is refused (or at least read without overrun).
template <class Model, class Make>
void SweepTruncations(const std::vector<uint8_t>& data, Make make, bool mustRefuse = true) {
  for (size_t n = 0; n < data.size(); ++n) {
    Model m = make();
    bool ok = Parse(m, data, n);
    if (mustRefuse && ok) ADD_FAILURE() << "a prefix of " << n << " of " << data.size() << " bytes parsed";
  }
}

}  // namespace bdavtest
