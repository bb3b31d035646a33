// A Video CD made up on a virtual CD-R, as the Video CD writer and its
// finalising worker lay it out: the 512-sector file-system track reserved
// first and written last as Form 1 units, the MPEG track 2 at sector 664
// (30 empty sectors, then video and audio sectors). Also the program runner
// of the discimage tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cdimage/XaSector.h"
#include "components/DriveTable.h"
#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "platform/ComBase.h"

namespace discimage_test {

struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = Quote(program);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>&1 </dev/null";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct TestDisc {
  static constexpr uint32_t kFileSystemSectors = 512;
  static constexpr uint32_t kTrackStart = 664;  // 512 + 152 link sectors
  static constexpr uint32_t kEmptySectors = 30;
  std::map<uint32_t, std::vector<uint8_t>> units;  // every unit recorded, by sector
};

// Records the disc on drive `letter` over imagePath and saves it (the drive
// table is reset). fileSystem: 2048-byte sectors for the start of track 1,
// zeros after them. closeTracks false leaves track 2 open.
inline void MakeTestDisc(const std::string& imagePath, const std::vector<uint8_t>& fileSystem,
                         uint32_t mpegSectors, bool closeTracks, TestDisc* disc) {
  DriveTable& table = DriveTable::Instance();
  ASSERT_EQ(table.AddDrive('V', imagePath, DriveMedium::ForCode(kMediaCdR, 20000)), S_OK);
  ComPtr<IDriveInfo> info;
  ComPtr<IDiscDevice> dev;
  ASSERT_EQ(CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
  BStr v(u"V:\\");
  ASSERT_EQ(info->Attach(0), S_OK);
  ASSERT_EQ(info->SetWriteParameters(v.Get(), 1, 13, 0x200), S_OK);
  ASSERT_EQ(dev->Open(v.Get(), 0), S_OK);
  uint32_t next = 0;
  ASSERT_EQ(dev->GetNextWritable(&next), S_OK);
  ASSERT_EQ(next, TestDisc::kTrackStart);

  std::vector<uint8_t> unit(XaSector::kUnitSize);
  auto record = [&](uint32_t sector) {
    ASSERT_EQ(dev->WriteSectors(sector, uint32_t(unit.size()), unit.data()), S_OK);
    disc->units[sector] = unit;
  };
  for (uint32_t i = 0; i < TestDisc::kEmptySectors; ++i) {
    ASSERT_TRUE(XaSector::BuildEmpty(unit.data(), unit.size(), 2));
    record(next + i);
  }
  std::vector<uint8_t> payload(XaSector::kForm2PayloadSize);
  for (uint32_t i = 0; i < mpegSectors; ++i) {
    for (size_t b = 0; b < payload.size(); ++b) payload[b] = uint8_t(b * 13 + i);
    const uint8_t code[] = {0, 0, 1, uint8_t(i % 3 ? 0xE0 : 0xC0)};
    std::copy(code, code + 4, payload.begin() + 14);
    ASSERT_TRUE(XaSector::BuildTrackSector(unit.data(), unit.size(), 2, payload.data(), payload.size()));
    record(next + TestDisc::kEmptySectors + i);
  }
  if (closeTracks) {
    ASSERT_EQ(dev->CloseTrack(1, 2, 0), S_OK);
  }
  std::vector<uint8_t> data(2048);
  for (uint32_t s = 0; s < TestDisc::kFileSystemSectors; ++s) {
    for (size_t b = 0; b < data.size(); ++b)
      data[b] = size_t(s) * 2048 + b < fileSystem.size() ? fileSystem[size_t(s) * 2048 + b] : 0;
    ASSERT_TRUE(XaSector::BuildForm1(unit.data(), unit.size(), XaSector::FileSystemSubHeader(s), data.data(),
                                     data.size()));
    record(s);
  }
  if (closeTracks) {
    ASSERT_EQ(dev->CloseTrack(1, 1, 0), S_OK);
  }
  ASSERT_EQ(dev->Close(), S_OK);
  ASSERT_EQ(info->Detach(), S_OK);
  table.Reset();
}

}  // namespace discimage_test
