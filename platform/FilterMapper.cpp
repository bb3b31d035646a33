/*
 * Keeps DirectShow filter records in the class root. Registering packs a setup's merit and pins
 * through EncodeFilterData into one binary value, and reading takes the same path backwards
 * through DecodeFilterData. The two must agree field for field, so a change of layout has to be
 * made in both, with a new kDataVersion, as the decoder accepts no other version.
 */
#include "platform/FilterMapper.h"

#include "platform/ByteOrder.h"
#include "platform/Registry.h"

namespace {

constexpr uint32_t kDataVersion = 2;
constexpr uint32_t kPinRendered = 1, kPinOutput = 2, kPinZero = 4, kPinMany = 8;
constexpr size_t kGuidSize = 16;

// The first three fields go out little-endian and Data4 in plain byte order, so
// {083863F1-70DE-11D0-BD40-...} starts as F1 63 38 08 DE 70 D0 11 BD 40.
void PutGuid(bytes::Writer& w, const GUID& g) {
  w.Le32(g.Data1);
  w.Le16(g.Data2);
  w.Le16(g.Data3);
  w.Bytes(g.Data4, 8);
}

// Reports no short read itself: the decoder checks the reader before it keeps a pin built from the
// result.
GUID GetGuid(bytes::Reader& r) {
  GUID g;
  g.Data1 = r.Le32();
  g.Data2 = r.Le16();
  g.Data3 = r.Le16();
  r.Bytes(g.Data4, 8);
  return g;
}

bool GetText(bytes::Reader& r, std::string* out) {
  uint16_t length = r.Le16();
  if (!r.ok() || !r.Has(length)) return false;
  out->assign(length, '\0');
  return r.Bytes(&(*out)[0], length);
}

}  // namespace

std::string FilterMapper::InstanceKeyPath(REFCLSID clsid) {
  return "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance\\" +
         GuidToString(clsid);
}

std::vector<uint8_t> FilterMapper::EncodeFilterData(const FilterSetup& setup) {
  // Must match the writes below byte for byte, as the decoder refuses left-over bytes. One pin
  // named "Input" with no connects-to pin and one media type takes 4 + 2 + 5 + 16 + 2 + 0 + 4 + 32
  // = 65, which makes 81 with the header.
  size_t size = 16;
  for (const FilterPinSetup& pin : setup.pins)
    size += 4 + 2 + pin.name.size() + kGuidSize + 2 + pin.connectsToPin.size() + 4 +
            pin.mediaTypes.size() * 2 * kGuidSize;
  std::vector<uint8_t> data(size);
  bytes::Writer w(data.data(), data.size());
  w.Le32(kDataVersion);
  w.Le32(setup.merit);
  w.Le32(uint32_t(setup.pins.size()));
  w.Le32(0);
  for (const FilterPinSetup& pin : setup.pins) {
    w.Le32((pin.rendered ? kPinRendered : 0) | (pin.output ? kPinOutput : 0) |
           (pin.zeroInstances ? kPinZero : 0) | (pin.manyInstances ? kPinMany : 0));
    w.Le16(uint16_t(pin.name.size()));
    w.Bytes(pin.name.data(), pin.name.size());
    PutGuid(w, pin.connectsToFilter);
    w.Le16(uint16_t(pin.connectsToPin.size()));
    w.Bytes(pin.connectsToPin.data(), pin.connectsToPin.size());
    w.Le32(uint32_t(pin.mediaTypes.size()));
    for (const auto& type : pin.mediaTypes) {
      PutGuid(w, type.first);
      PutGuid(w, type.second);
    }
  }
  return data;
}

bool FilterMapper::DecodeFilterData(const uint8_t* data, size_t size, FilterSetup* out) {
  bytes::Reader r(data, size);
  if (r.Le32() != kDataVersion) return false;
  uint32_t merit = r.Le32();
  uint32_t pinCount = r.Le32();
  r.Le32();
  if (!r.ok()) return false;
  std::vector<FilterPinSetup> pins;
  for (uint32_t i = 0; i < pinCount; ++i) {
    // The smallest pin takes 28 bytes: a count past the data is refused
    // before anything is reserved for it.
    if (!r.Has(28)) return false;
    FilterPinSetup pin;
    uint32_t flags = r.Le32();
    pin.rendered = flags & kPinRendered;
    pin.output = flags & kPinOutput;
    pin.zeroInstances = flags & kPinZero;
    pin.manyInstances = flags & kPinMany;
    if (!GetText(r, &pin.name)) return false;
    pin.connectsToFilter = GetGuid(r);
    if (!GetText(r, &pin.connectsToPin)) return false;
    uint32_t types = r.Le32();
    // Dividing the bytes left, instead of multiplying the stored count, cannot overflow. With 70
    // bytes left, 70 / 32 allows 2 types, and a count of 3 is refused before the loop.
    if (!r.ok() || types > r.Remaining() / (2 * kGuidSize)) return false;
    for (uint32_t t = 0; t < types; ++t) {
      GUID major = GetGuid(r);
      GUID sub = GetGuid(r);
      pin.mediaTypes.emplace_back(major, sub);
    }
    if (!r.ok()) return false;
    pins.push_back(std::move(pin));
  }
  // out is written only after this last check, so a refused buffer leaves it as it was.
  if (r.Remaining() != 0) return false;
  out->merit = merit;
  out->pins = std::move(pins);
  return true;
}

HRESULT FilterMapper::RegisterFilter(const FilterSetup& setup) {
  Registry& reg = Registry::Instance();
  std::string path = InstanceKeyPath(setup.clsid);
  // The chain stops at the first refused write. FilterData goes last, so a new record that was cut
  // short lacks a value ReadFilter insists on.
  bool ok = reg.SetString(HKEY_CLASSES_ROOT, path, "FriendlyName", setup.name) &&
            reg.SetString(HKEY_CLASSES_ROOT, path, "CLSID", GuidToString(setup.clsid)) &&
            reg.SetBinary(HKEY_CLASSES_ROOT, path, "FilterData", EncodeFilterData(setup));
  return ok ? S_OK : E_FAIL;
}

HRESULT FilterMapper::UnregisterFilter(REFCLSID clsid) {
  LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, InstanceKeyPath(clsid).c_str());
  // The category's keys go with its last filter.
  const std::string category = "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory);
  // Works from the inside out: the category key can be empty only once its Instance key is gone.
  // These results do not change the answer, which rests on rc alone.
  if (Registry::Instance().DeleteIfEmpty(HKEY_CLASSES_ROOT, category + "\\Instance"))
    Registry::Instance().DeleteIfEmpty(HKEY_CLASSES_ROOT, category);
  Registry::Instance().DeleteIfEmpty(HKEY_CLASSES_ROOT, "CLSID");
  return rc == ERROR_SUCCESS || rc == LONG(ERROR_FILE_NOT_FOUND) ? S_OK : E_FAIL;
}

bool FilterMapper::ReadFilter(REFCLSID clsid, FilterSetup* out) {
  Registry& reg = Registry::Instance();
  std::string path = InstanceKeyPath(clsid);
  Registry::Value name, data;
  if (!reg.GetValue(HKEY_CLASSES_ROOT, path, "FriendlyName", &name) || name.type != REG_SZ ||
      !reg.GetValue(HKEY_CLASSES_ROOT, path, "FilterData", &data) || data.type != REG_BINARY)
    return false;
  FilterSetup setup;
  setup.clsid = clsid;
  // The stored text carries its terminator; one without is taken as it is.
  setup.name.assign(name.data.begin(), name.data.end());
  if (!setup.name.empty() && setup.name.back() == '\0') setup.name.pop_back();
  // Decoding fills in merit and pins beside the clsid and name set above; the caller's setup is
  // replaced only when everything has parsed.
  if (!DecodeFilterData(data.data.data(), data.data.size(), &setup)) return false;
  *out = std::move(setup);
  return true;
}
