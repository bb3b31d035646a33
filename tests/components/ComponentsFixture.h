// A fresh drive table and class table per test, a scratch folder, and the
// components created through the class table.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/DriveTable.h"
#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "platform/ComBase.h"
#include "support/RecorderTest.h"

class ComponentsTest : public RecorderTest {
 protected:
  ComponentsTest() : RecorderTest("qtx-components") {}

  ComPtr<IDiscDevice> OpenDevice(const std::u16string& target, const GUID& clsid = CLSID_DiscDevice) {
    ComPtr<IDiscDevice> dev;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 7, IID_IDiscDevice, dev.ReceiveVoid()), S_OK);
    if (!dev) return dev;
    BStr t(target.c_str());
    EXPECT_EQ(dev->Open(t.Get(), 0), S_OK);
    return dev;
  }

  ComPtr<IDriveInfo> NewDriveInfo() {
    ComPtr<IDriveInfo> info;
    EXPECT_EQ(CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid()), S_OK);
    if (info) {
      EXPECT_EQ(info->Attach(0), S_OK);
    }
    return info;
  }

  // Runs a command line (stderr with stdout) and answers what it printed;
  // its exit status goes to *status.
  static std::string RunTool(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
  }

  // Forgets drive X and its image, for the next case of a table.
  void FreshDrive() {
    DriveTable::Instance().Reset();
    std::remove(Path("X.img").c_str());
    std::remove(Path("X.img.medium").c_str());
  }

  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 11));
    return v;
  }
};
