// A DVD-VR disc on drive X, formatted through the disc file system with the
// DVD_RTAV tree (a size-0 VR_MANGR.IFO at sector 512), and recordings made
// onto it with a new DvdVrWriter each, fed as the filter feeds it: each
// navigation pack a sync-point sample of its own, every other pack a sample.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpeg/NavPackPatcher.h"
#include "components/DiscFileSystemFixture.h"
#include "dvdvideo/writer/DvdVideoFolderWriter.h"
#include "dvdvr/DvdVrWriter.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

class DvdVrDiscTest : public DiscFileSystemTest {
 protected:
  static constexpr uint32_t kDiscSectors = 60000;
  static constexpr uint64_t kIfoAddress = 1048576;

  void SetUp() override {
    DiscFileSystemTest::SetUp();
    Clock::Instance().SetFixed(2026, 12, 27, 12, 0, 0);
  }
  void TearDown() override {
    Clock::Instance().Reset();
    DiscFileSystemTest::TearDown();
  }

  // A formatted disc of media 0x20 with the DVD-VR tree.
  void FormatDvdVr(uint32_t media = kMediaDvdRw, uint32_t sectors = kDiscSectors) {
    AddDrive(media, sectors);
    auto fs = Formatted();
    uint32_t h = 0;
    ASSERT_EQ(Open(fs.Get(), "X:\\DVD_RTAV\\VR_MANGR.IFO", kCreateAlways, &h), S_OK);
    ASSERT_EQ(fs->SetFileLocation(h, uint32_t(kIfoAddress), 0), S_OK);
    ASSERT_EQ(fs->CloseHandle(h), S_OK);
    ASSERT_EQ(fs->Unmount(), S_OK);
  }

  static std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(QTX_FIXTURES_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  struct Recording {
    HRESULT open = E_FAIL;
    HRESULT write = S_OK;  // the first answer other than S_OK, if any
    HRESULT close = E_FAIL;
  };

  static HRESULT OpenOnX(DvdVrWriter& w) {
    BStr drive(u"X:\\");
    return w.Open(drive.Get(), nullptr, 0, 0);
  }

  // Each pack of the stream as a sample, a navigation pack as a sync point;
  // stops at the first answer but S_OK, or when stop says so.
  template <class Stop>
  static HRESULT Feed(DvdVrWriter& w, const std::vector<uint8_t>& stream, Stop stop) {
    HRESULT hr = S_OK;
    for (size_t at = 0; at + 2048 <= stream.size() && !stop(hr); at += 2048) {
      const uint8_t* p = stream.data() + at;
      hr = w.Write(p, 2048, NavPackPatcher::IsNavPack(p, 2048) ? 1 : 0);
    }
    return hr;
  }
  static HRESULT Feed(DvdVrWriter& w, const std::vector<uint8_t>& stream) {
    return Feed(w, stream, [](HRESULT hr) { return hr != S_OK; });
  }

  // One recording of the fixture with a new writer.
  static Recording Record(const std::vector<uint8_t>& stream, CBaseFilter* sink = nullptr) {
    Recording r;
    DvdVrWriter w;
    if (sink) w.SetEventSink(sink);
    r.open = OpenOnX(w);
    if (r.open != S_OK) return r;
    w.BeginRecording();
    r.write = Feed(w, stream);
    w.Finish();
    w.EndRecording();
    r.close = w.Close();
    return r;
  }

  // The files as the disc's file system gives them.
  std::vector<uint8_t> DiscFile(const std::string& name) {
    auto fs = NewFileSystem();
    if (Mount(fs.Get()) != S_OK) return {};
    std::vector<uint8_t> bytes = ReadWhole(fs.Get(), "X:\\DVD_RTAV\\" + name);
    fs->Unmount();
    return bytes;
  }
  uint64_t DiscFileLocation(const std::string& name) {
    auto fs = NewFileSystem();
    uint64_t at = 0;
    uint32_t h = 0;
    if (Mount(fs.Get()) == S_OK && Open(fs.Get(), "X:\\DVD_RTAV\\" + name, kOpenExisting, &h, kFileAccessRead) == S_OK) {
      fs->GetFileLocation(h, &at);
      fs->CloseHandle(h);
    }
    fs->Unmount();
    return at;
  }

  // The VOBU start times of the stream's navigation packs, in order.
  static std::vector<uint32_t> VobuStarts(const std::vector<uint8_t>& stream) {
    std::vector<uint32_t> t;
    for (size_t at = 0; at + 2048 <= stream.size(); at += 2048) {
      if (NavPackPatcher::IsNavPack(stream.data() + at, 2048)) t.push_back(bytes::GetBe32(stream.data() + at + 57));
    }
    return t;
  }
};
