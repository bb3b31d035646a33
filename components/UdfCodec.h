// The field formats shared by the UDF writer and reader: descriptor tags
// with their checksum and CRC, OSTA compressed Unicode (CS0) in d-strings and
// file identifiers, entity identifiers, character-set specs and timestamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"

class UdfCodec {
 public:
  static constexpr uint32_t kSectorSize = 2048;
  static constexpr uint16_t kDescriptorVersion = 2;  // NSR02, UDF 1.02
  static constexpr uint16_t kUdfRevision = 0x0102;

  enum TagId : uint16_t {
    kPrimaryVolume = 1,
    kAnchor = 2,
    kImplementationUse = 4,
    kPartition = 5,
    kLogicalVolume = 6,
    kUnallocatedSpace = 7,
    kTerminating = 8,
    kIntegrity = 9,
    kFileSet = 256,
    kFileIdentifier = 257,
    kFileEntry = 261,
  };

  // CRC-ITU (x^16 + x^12 + x^5 + 1, start 0) over the descriptor body.
  static uint16_t Crc(const uint8_t* data, size_t size);

  // Fills the 16-byte tag at the start of a descriptor of `length` bytes
  // whose body is already written: identifier, version, serial number 1,
  // the CRC over bytes 16 .. length, the location and the checksum.
  static void FinishTag(uint8_t* descriptor, size_t length, uint16_t id, uint32_t location);
  // Checks the tag of a descriptor at d with `available` bytes readable:
  // identifier, version, checksum, location, a CRC length that fits and the
  // CRC. The CRC-covered length (16 + CRC length) goes to *length. False
  // with the reason in *error.
  static bool CheckTag(const uint8_t* d, size_t available, uint16_t id, uint32_t location,
                       size_t* length, std::string* error);
  // A descriptor copied to another block (the closing anchor in a volume's
  // last sector): the tag names its new location and its checksum follows;
  // the CRC covers only the body and stays as it is.
  static void Relocate(uint8_t* descriptor, uint32_t location);

  // The label's characters: UTF-8 decoded, invalid bytes, control characters
  // and characters beyond 16 bits each mapped to '_'.
  static std::u16string LabelChars(const std::string& utf8);
  static std::string ToUtf8(const std::u16string& chars);
  // CS0 bytes of chars: compression 8 when every character fits a byte,
  // else 16 (big-endian); empty for an empty string.
  static std::string Cs0(const std::u16string& chars);
  // Decodes CS0 bytes (compression 8 or 16) to UTF-8; false otherwise.
  static bool FromCs0(const uint8_t* data, size_t size, std::string* utf8);

  // A d-string field of n bytes: the CS0 bytes, zero padding, and the used
  // length in the last byte. Too long a text is cut to the field.
  static void PutDString(bytes::Writer& w, size_t n, const std::u16string& chars);
  // Decodes a d-string field; false when its length byte or its bytes are
  // inconsistent.
  static bool GetDString(const uint8_t* field, size_t n, std::string* utf8);

  // The character-set spec "OSTA Compressed Unicode" (64 bytes).
  static void PutCharspec(bytes::Writer& w);
  static bool IsOstaCharspec(const uint8_t* p);
  // An entity identifier (32 bytes): flags 0, the identifier, the suffix.
  static void PutRegid(bytes::Writer& w, const char* id, const uint8_t* suffix, size_t suffixSize);
  static bool RegidIs(const uint8_t* p, const char* id);
  // The domain identifier "*OSTA UDF Compliant" with revision 1.02.
  static void PutDomain(bytes::Writer& w);
  // This implementation's identifier.
  static void PutImplementation(bytes::Writer& w);
  // "*UDF LV Info" and other UDF identifiers: revision 1.02, OS class 0.
  static void PutUdfRegid(bytes::Writer& w, const char* id);
  // A timestamp (12 bytes) of the local time, time zone not specified.
  static void PutTimestamp(bytes::Writer& w, const SYSTEMTIME& t);
  static SYSTEMTIME GetTimestamp(const uint8_t* p);
};
