// A sector device in memory for the base writer's unit tests: keeps the bytes
// written, logs each streaming write, and refuses a chosen write.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/IDiscDevice.h"
#include "platform/ComBase.h"

// Stands in for a disc drive by keeping the written sectors in memory. A test calls
// InstallFakeDiscDevice, sets the answers in the config it returns, and lets the code under test
// create its devices through the class table. The devices hold no state of their own: opens,
// writes, finishes and closes all land in the shared config, which can still be read once a device
// is gone.
struct FakeDeviceConfig {
  uint32_t sectorSize = 2048;
  uint32_t blockingFactor = 16;
  uint32_t capacity = 2816 + 4096;  // sectors
  GUID kind{};
  int failWrite = -1;  // index of the streaming write to refuse
  HRESULT openResult = S_OK;
  HRESULT geometryResult = S_OK;
  // Which open each device was given, in order: "Open" or "OpenAlt".
  std::vector<std::string> opens;
  int finishSessions = 0;
  int closes = 0;
  struct WriteCall {
    uint32_t sector;
    uint32_t bytes;
  };
  std::vector<WriteCall> writes;
  std::vector<uint8_t> image;
};

class FakeDiscDevice : public IDiscDevice, public RefCounted {
 public:
  explicit FakeDiscDevice(std::shared_ptr<FakeDeviceConfig> c) : c_(std::move(c)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDiscDevice) {
      *out = static_cast<IDiscDevice*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }
  HRESULT Open(BSTR, uint32_t) override {
    c_->opens.push_back("Open");
    return c_->openResult;
  }
  HRESULT OpenAlt(BSTR, uint32_t) override {
    c_->opens.push_back("OpenAlt");
    return c_->openResult;
  }
  HRESULT GetGeometry(uint32_t* s, uint32_t* b) override {
    *s = c_->sectorSize;
    *b = c_->blockingFactor;
    // Both values are filled in before a configured failure is returned.
    return c_->geometryResult;
  }
  HRESULT GetCapacity(uint32_t* sectors) override {
    *sectors = c_->capacity;
    return S_OK;
  }
  HRESULT GetNextWritable(uint32_t* sector) override {
    *sector = 0;
    return S_OK;
  }
  HRESULT SetWriteSize(uint32_t) override { return S_OK; }
  HRESULT FinishSession() override {
    ++c_->finishSessions;
    return S_OK;
  }
  HRESULT GetTargetKind(GUID* kind) override {
    *kind = c_->kind;
    return S_OK;
  }
  HRESULT CompleteMedium(uint32_t) override { return S_OK; }
  HRESULT CloseTrack(uint32_t, uint32_t, uint32_t) override { return S_OK; }
  HRESULT Wait(uint32_t) override { return S_OK; }
  // Takes the streaming path, so a plain write is logged too and counts towards failWrite.
  HRESULT WriteSectors(uint32_t sector, uint32_t bytes, const uint8_t* data) override {
    return WriteSectorsStreaming(sector, bytes, data, 1);
  }
  HRESULT WriteSectorsStreaming(uint32_t sector, uint32_t bytes, const uint8_t* data,
                                uint32_t) override {
    // The index is the place in the shared log, counted from 0 over all devices of this config:
    // failWrite = 2 refuses the third write, and -1 matches none. A refused write is logged but
    // leaves the image alone.
    const int index = int(c_->writes.size());
    c_->writes.push_back({sector, bytes});
    if (index == c_->failWrite) return E_FAIL;
    const size_t at = size_t(sector) * c_->sectorSize;
    // The image grows only when a write ends past it, and skipped sectors read as zeros. With
    // 2048-byte sectors, a first write at sector 16 starts at byte 32768.
    if (c_->image.size() < at + bytes) c_->image.resize(at + bytes);
    std::memcpy(c_->image.data() + at, data, bytes);
    return S_OK;
  }
  HRESULT Close() override {
    ++c_->closes;
    return S_OK;
  }

 private:
  std::shared_ptr<FakeDeviceConfig> c_;
};

// Registers the fake as the class table's DiscDevice; every device created
// from then on shares config.
inline std::shared_ptr<FakeDeviceConfig> InstallFakeDiscDevice() {
  auto config = std::make_shared<FakeDeviceConfig>();
  ClassTable::Instance().Register(CLSID_DiscDevice, [config](IUnknown*, REFIID iid, void** out) {
    auto* d = new FakeDiscDevice(config);
    HRESULT hr = d->QueryInterface(iid, out);
    // Gives up the creator's reference. After a successful QueryInterface the caller's reference
    // keeps the device; after a refusal this destroys it.
    d->Release();
    return hr;
  });
  return config;
}
