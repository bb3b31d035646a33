// The filter mapper: where registration records a filter for the graph
// builder, with its merit and pins. A filter's record lives in the class
// root under "CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{clsid}"
// (the category of DirectShow filters) as "FriendlyName", "CLSID" and a
// "FilterData" REG_BINARY of our own layout, little-endian:
//
//   version (2), merit, pin count, 0                      4 x 32 bits
//   per pin: flags (1 rendered, 2 output, 4 zero instances allowed,
//            8 many instances allowed)                    32 bits
//            name length, name bytes                      16 bits + n
//            connects-to filter class                     16 bytes
//            connects-to pin length, bytes                16 bits + n
//            media type count, then major and sub types   32 bits + 32 bytes
//            each
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ComBase.h"

// The setup data of a filter's pin, as registration gives it.
struct FilterPinSetup {
  std::string name;
  bool rendered = false;
  bool output = false;
  bool zeroInstances = false;
  bool manyInstances = false;
  GUID connectsToFilter = GUID_NULL;
  std::string connectsToPin;
  std::vector<std::pair<GUID, GUID>> mediaTypes;  // major type, subtype
};

// The setup data of a filter.
struct FilterSetup {
  GUID clsid = GUID_NULL;
  std::string name;
  uint32_t merit = 0;
  std::vector<FilterPinSetup> pins;
};

constexpr GUID CLSID_LegacyAmFilterCategory = MakeGuid("{083863F1-70DE-11D0-BD40-00A0C911CE86}");
constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;

class FilterMapper {
 public:
  // Writes the filter's record (replacing an older one); E_FAIL when the
  // registry refuses.
  static HRESULT RegisterFilter(const FilterSetup& setup);
  // Removes the record; S_OK also when there was none.
  static HRESULT UnregisterFilter(REFCLSID clsid);
  // Reads a record back; false when it is missing or its data does not
  // parse.
  static bool ReadFilter(REFCLSID clsid, FilterSetup* out);
  // The "Instance\{clsid}" key below the class root.
  static std::string InstanceKeyPath(REFCLSID clsid);

  static std::vector<uint8_t> EncodeFilterData(const FilterSetup& setup);
  // False for a short or inconsistent buffer; the class identifier and the
  // name are not part of the data and stay as they are in out.
  static bool DecodeFilterData(const uint8_t* data, size_t size, FilterSetup* out);
};
