// Files, tools and transport packets for the BDAV tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bdav/Crc32Mpeg.h"

namespace bdavtest {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

// Standard output (and error) of a shell command.
inline std::string RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string Fixture(const std::string& name) { return std::string(QTX_FIXTURES_DIR) + "/" + name; }

// A PSI section of table id, id field and body, with its CRC.
inline std::vector<uint8_t> Section(uint8_t tableId, uint16_t idField, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> s = {tableId, 0, 0, uint8_t(idField >> 8), uint8_t(idField), 0xC1, 0, 0};
  s.insert(s.end(), body.begin(), body.end());
  size_t length = s.size() - 3 + 4;
  s[1] = uint8_t(0xB0 | (length >> 8));
  s[2] = uint8_t(length);
  uint32_t crc = Crc32Mpeg(s.data(), s.size());
  for (int i = 3; i >= 0; --i) s.push_back(uint8_t(crc >> (8 * i)));
  return s;
}

inline std::vector<uint8_t> PatSection(std::vector<std::pair<uint16_t, uint16_t>> programs) {
  std::vector<uint8_t> body;
  for (auto [program, pid] : programs) {
    body.insert(body.end(), {uint8_t(program >> 8), uint8_t(program), uint8_t(0xE0 | pid >> 8), uint8_t(pid)});
  }
  return Section(0, 1, body);
}

struct PmtStream {
  uint8_t type;
  uint16_t pid;
};

inline std::vector<uint8_t> PmtSection(uint16_t program, uint16_t pcrPid, const std::vector<PmtStream>& streams,
                                       const std::vector<uint8_t>& programInfo = {}) {
  std::vector<uint8_t> body = {uint8_t(0xE0 | pcrPid >> 8), uint8_t(pcrPid),
                               uint8_t(0xF0 | programInfo.size() >> 8), uint8_t(programInfo.size())};
  body.insert(body.end(), programInfo.begin(), programInfo.end());
  for (const PmtStream& s : streams)
    body.insert(body.end(), {s.type, uint8_t(0xE0 | s.pid >> 8), uint8_t(s.pid), 0xF0, 0x00});
  return Section(2, program, body);
}

// A 188-byte packet of a PID carrying payload, unit start set when asked,
// with the given payload bytes first and 0xFF after them.
inline std::vector<uint8_t> Packet(uint16_t pid, bool unitStart, const std::vector<uint8_t>& payload,
                                   uint8_t continuity = 0) {
  std::vector<uint8_t> p(188, 0xFF);
  p[0] = 0x47;
  p[1] = uint8_t((unitStart ? 0x40 : 0) | (pid >> 8));
  p[2] = uint8_t(pid);
  p[3] = uint8_t(0x10 | (continuity & 0x0F));
  for (size_t i = 0; i < payload.size() && 4 + i < 188; ++i) p[4 + i] = payload[i];
  return p;
}

// A section in one packet behind a pointer field of 0.
inline std::vector<uint8_t> SectionPacket(uint16_t pid, const std::vector<uint8_t>& section) {
  std::vector<uint8_t> payload = {0};
  payload.insert(payload.end(), section.begin(), section.end());
  return Packet(pid, true, payload);
}

}  // namespace bdavtest
