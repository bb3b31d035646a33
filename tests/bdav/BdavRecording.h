// Feeding a fixture to a BDAV writer in the samples a host would hand it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "BdavTestSupport.h"
#include "filter/FormatWriter.h"
#include "platform/ComBase.h"

namespace bdavtest {

// Transport streams in samples of 256 packets of the file's size, DV in frames.
inline HRESULT Feed(FormatWriter& w, const std::vector<uint8_t>& data, size_t sample) {
  for (size_t i = 0; i < data.size(); i += sample) {
    HRESULT hr = w.Write(data.data() + i, uint32_t(std::min(sample, data.size() - i)), 0);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

inline HRESULT OpenWriter(FormatWriter& w, const std::string& target, uint32_t format) {
  BStr t(AnsiToWide(target.c_str()).c_str());
  return w.Open(t.Get(), nullptr, 0, format);
}

}  // namespace bdavtest
