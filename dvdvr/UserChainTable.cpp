/*
 * Reads the chains through their start addresses and writes them back packed in vector order.
 * ComputeAddresses must come before Write, which puts out the stored addresses without checking
 * them against the chains.
 */
#include "dvdvr/UserChainTable.h"

size_t UserChainTable::Size() const {
  size_t size = kHeaderSize + 4 * chains.size();
  for (const VrProgramChain& c : chains) size += c.Size();
  return size;
}

bool UserChainTable::Read(bytes::Reader& r, size_t chainCount) {
  // The count in the header is passed over; the caller's chainCount decides how many addresses are
  // read.
  r.Skip(kHeaderSize);
  if (!r.ok() || !r.Has(4 * chainCount)) return false;
  chainAddresses.assign(chainCount, 0);
  for (uint32_t& a : chainAddresses) a = r.Be32();
  chains.assign(chainCount, VrProgramChain{});
  for (size_t i = 0; i < chainCount; ++i) {
    if (!r.HasAt(chainAddresses[i], VrProgramChain::kHeaderSize)) return false;
    // Position 0 of this reader is the chain's own first byte; it runs to the end of the data, as
    // the table stores no chain length.
    bytes::Reader chain(r.Data() + chainAddresses[i], r.Size() - chainAddresses[i]);
    if (!chains[i].Read(chain)) return false;
  }
  return true;
}

void UserChainTable::ComputeAddresses() {
  chainAddresses.resize(chains.size());
  uint32_t at = uint32_t(kHeaderSize + 4 * chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    chains[i].ComputeAddresses();
    chainAddresses[i] = at;
    at += uint32_t(chains[i].Size());
  }
}

void UserChainTable::Write(bytes::Writer& w, uint32_t charSet, bool hasTextData) const {
  w.U8(0);
  w.U8(uint8_t(chains.size()));
  w.Be32(uint32_t(Size() - 1));
  for (uint32_t a : chainAddresses) w.Be32(a);
  for (const VrProgramChain& c : chains) c.Write(w, charSet, hasTextData);
}
