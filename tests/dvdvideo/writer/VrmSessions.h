// Recordings onto a virtual rewritable disc with the recording-manager
// writer, a new writer for each as the filter makes one, for the writer's
// unit, worker and reader tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "components/IDiscFileSystem.h"
#include "components/IDriveInfo.h"
#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmVmg.h"
#include "dvdvideo/rm/VrmVts.h"
#include "dvdvideo/writer/VrmDiscWriter.h"
#include "mpeg/FixtureFile.h"
#include "platform/Clock.h"
#include "support/PackSampler.h"
#include "support/RecorderTest.h"

class VrmSessions : public RecorderTest {
 protected:
  VrmSessions() : RecorderTest("qtx-vrmwriter") {}

  static constexpr uint32_t kSector = 2048;

  void SetUp() override {
    RecorderTest::SetUp();
    Clock::Instance().SetFixed(2026, 12, 27, 21, 5, 9);
  }
  void TearDown() override {
    Clock::Instance().Reset();
    RecorderTest::TearDown();
  }

  static BStr Drive() { return BStr(u"X:\\"); }
  static uint32_t Index() { return uint32_t(DriveTable::Instance().DriveIndex('X')); }

  static HRESULT OpenWriter(VrmDiscWriter& w) {
    BStr drive = Drive();
    return w.Open(drive.Get(), nullptr, Index(), 2);
  }

  // The samples of a stream as the host hands them over; the first answer
  // that is not S_OK, or S_OK.
  static HRESULT Feed(VrmDiscWriter& w, const std::vector<uint8_t>& stream) {
    PackSampler sampler(stream.data(), stream.size(), PackSampler::kDvdPack);
    HRESULT hr = S_OK;
    for (PackSampler::Sample s; hr == S_OK && sampler.Next(s);) hr = w.Write(s.data, uint32_t(s.size), s.sync);
    return hr;
  }

  struct Session {
    HRESULT open = E_FAIL;
    HRESULT write = E_FAIL;
    HRESULT end = E_FAIL;
  };
  // One recording by a new writer; mode 0xFFFFFFFF keeps the profile unset.
  static Session Record(const std::vector<uint8_t>& stream, uint32_t mode = 0xFFFFFFFFu,
                        uint32_t maxMinutes = 0xFFFFFFFFu) {
    Session r;
    VrmDiscWriter w;
    r.open = OpenWriter(w);
    if (r.open != S_OK) return r;
    if (mode != 0xFFFFFFFFu) {
      EXPECT_EQ(w.SetRecordMode(&mode), S_OK);
    }
    EXPECT_EQ(w.SetMaxDuration(&maxMinutes), S_OK);
    EXPECT_EQ(w.BeginRecording(), S_OK);
    w.Seek(0, 1);
    r.write = Feed(w, stream);
    w.Finish();
    r.end = w.EndRecording();
    return r;
  }
  static Session Record(const std::string& fixture, uint32_t mode = 0xFFFFFFFFu) {
    return Record(ReadFixture(fixture), mode);
  }

  // A file of the disc through its file system; empty when missing.
  static std::vector<uint8_t> DiscFile(const std::string& relative) {
    ComPtr<IDiscFileSystem> fs;
    std::vector<uint8_t> out;
    if (FAILED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, 7, IID_IDiscFileSystem, fs.ReceiveVoid())) || !fs)
      return out;
    BStr drive = Drive();
    if (FAILED(fs->Mount(drive.Get(), Index()))) return out;
    BStr path((u"X:\\" + AnsiToWide(relative.c_str())).c_str());
    uint32_t h = 0, size = 0, read = 0;
    if (SUCCEEDED(fs->CreateFile(path.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h))) {
      if (SUCCEEDED(fs->GetFileSize(h, &size))) {
        out.resize(size);
        if (FAILED(fs->ReadFile(h, out.data(), size, &read)) || read != size) out.clear();
      }
      fs->CloseHandle(h);
    }
    fs->Unmount();
    return out;
  }

  // The disc's recording manager as a new writer's Open reads it.
  static bool ReadManager(VrmManager* m) {
    std::vector<uint8_t> ifo = DiscFile("VIDEO_RM\\VIDEO_RM.IFO");
    return m->Parse(ifo.data(), ifo.size());
  }

  // Where the next recording starts: the medium's next writable sector.
  static void SetNextWritable(uint32_t sector) {
    DriveMedium m;
    ASSERT_TRUE(DriveTable::Instance().GetMedium('X', &m));
    m.nextWritable = sector;
    ASSERT_EQ(DriveTable::Instance().SetMedium('X', m), S_OK);
  }
};
