// A drive information component for the writer-selection tests: answers a
// configured medium and capability record, logs the calls that prepare the
// medium, fails chosen operations and counts live instances.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/IDriveInfo.h"
#include "platform/ByteOrder.h"
#include "platform/ComBase.h"

// Plays the drive information component from a config that the test and the created instances
// share. InstallFakeDriveInfo registers the class and returns that config, so the test can set the
// medium, the capabilities and the failures before the code under test asks for them. Most
// operations pass through Enter, which logs the call and looks up its answer. The log and the
// instance counts remain readable after the component has been released.
struct FakeDriveConfig {
  uint32_t mediaCode = 0;
  bool holdsData = false;
  uint32_t writeFlags = 6, cdWrite = 1, directWrite = 1;
  uint32_t trackStart = 0, trackWord16 = 0, trackLength = 0x200;
  uint32_t pollsBeforeEnd = 3;
  std::map<std::string, HRESULT> failures;  // operation name -> answer
  std::vector<std::string> calls;
  // An attach is counted only when it succeeds, a detach each time it is called, so equal numbers
  // mean that the successful attaches were paired.
  int live = 0, attached = 0, detached = 0;

  // The call is logged even when it is to fail. Its text may carry arguments, while op is the bare
  // name used as the key in failures: "StartBlank" is both, but a logged "StartFormat(X,1)" is
  // looked up as "StartFormat".
  HRESULT Enter(const std::string& call, const std::string& op) {
    calls.push_back(call);
    auto it = failures.find(op);
    return it == failures.end() ? S_OK : it->second;
  }
  // Matches the start of the entry, so a bare operation name finds the call whatever its arguments
  // were.
  bool Called(const std::string& prefix) const {
    for (auto& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

class FakeDriveInfo : public IDriveInfo, public RefCounted {
 public:
  explicit FakeDriveInfo(std::shared_ptr<FakeDriveConfig> c) : c_(std::move(c)) { ++c_->live; }
  ~FakeDriveInfo() override { --c_->live; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDriveInfo) {
      *out = static_cast<IDriveInfo*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Attach(uint32_t) override {
    HRESULT hr = c_->Enter("Attach", "Attach");
    if (SUCCEEDED(hr)) ++c_->attached;
    return hr;
  }
  HRESULT Detach() override {
    ++c_->detached;
    return S_OK;
  }
  // Both records are filled even when the call then fails, as a component
  // may leave them: a caller that drops the failure would go on with a
  // plausible medium, and the test would see it.
  HRESULT GetCapabilities(BSTR, uint8_t* r) override {
    bytes::PutLe32(r + kCapsWriteFlagsOffset, c_->writeFlags);
    bytes::PutLe32(r + kCapsCdWriteOffset, c_->cdWrite);
    bytes::PutLe32(r + kCapsDirectWriteOffset, c_->directWrite);
    return c_->Enter("GetCapabilities", "GetCapabilities");
  }
  HRESULT GetMediumInfo(BSTR, uint8_t* r) override {
    bytes::PutLe32(r + kMediumCodeOffset, c_->mediaCode);
    bytes::PutLe32(r + kMediumHoldsDataOffset, c_->holdsData ? 1 : 0);
    return c_->Enter("GetMediumInfo", "GetMediumInfo");
  }
  HRESULT SetWriteParameters(BSTR, uint32_t type, uint32_t block, uint32_t count) override {
    return c_->Enter("SetWriteParameters(" + std::to_string(type) + "," + std::to_string(block) +
                         "," + std::to_string(count) + ")",
                     "SetWriteParameters");
  }
  HRESULT GetTrackTable(BSTR, uint32_t* count, uint8_t* table) override {
    HRESULT hr = c_->Enter("GetTrackTable", "GetTrackTable");
    // On failure the count and the table stay as the caller left them, unlike the two records
    // above.
    if (FAILED(hr)) return hr;
    *count = 2;
    bytes::PutLe32(table + kTrackStartOffset, c_->trackStart);
    bytes::PutLe32(table + kTrackWord16Offset, c_->trackWord16);
    bytes::PutLe32(table + kTrackLengthOffset, c_->trackLength);
    return S_OK;
  }
  HRESULT FinishMedium(BSTR, uint32_t) override { return c_->Enter("FinishMedium", "FinishMedium"); }
  HRESULT StartBlank(BSTR, uint32_t) override { return c_->Enter("StartBlank", "StartBlank"); }
  HRESULT StartFormat(BSTR, BSTR label, uint32_t flags) override {
    // Each format starts its own count of polls, even on an instance that has been polled before.
    polls_ = 0;
    return c_->Enter("StartFormat(" + WideToAnsi(label) + "," + std::to_string(flags) + ")",
                     "StartFormat");
  }
  HRESULT PollProgress(BSTR, uint32_t waitMs, uint32_t*, uint32_t*) override {
    c_->calls.push_back("PollProgress(" + std::to_string(waitMs) + ")");
    // With pollsBeforeEnd at 3, three polls return S_OK and the fourth E_FAIL, which ends the
    // caller's polling loop. The failures map has no say here, as Enter is not used.
    return ++polls_ > c_->pollsBeforeEnd ? E_FAIL : S_OK;
  }

 private:
  std::shared_ptr<FakeDriveConfig> c_;
  uint32_t polls_ = 0;
};

inline std::shared_ptr<FakeDriveConfig> InstallFakeDriveInfo() {
  auto config = std::make_shared<FakeDriveConfig>();
  ClassTable::Instance().Register(CLSID_DriveInfo, [config](IUnknown*, REFIID iid, void** out) {
    auto* d = new FakeDriveInfo(config);
    HRESULT hr = d->QueryInterface(iid, out);
    // Drops the creator's reference, so live falls back at once if the interface was refused.
    d->Release();
    return hr;
  });
  return config;
}
