// Reads a committed stream fixture whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Copies the file's bytes through stream iterators; a name that cannot be opened gives an empty
// vector, not an error.
inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QTX_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
