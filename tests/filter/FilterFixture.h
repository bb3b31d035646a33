// A fresh class table, writer table and drive table per test, a scratch
// folder, and a filter created through the class table.
#pragma once

#include <gtest/gtest.h>

#include "components/DriveTable.h"
#include "components/IDriveInfo.h"
#include "filter/DiscWriteFilter.h"
#include "filter/IDiscWriteControl.h"
#include "filter/WriterFactory.h"
#include "platform/Sleeper.h"
#include "support/RecorderTest.h"

// Gives each filter test a reset writer table and a filter reached through COM interfaces. A test
// registers its writers, then calls CreateFilter, which fills the two pointers that the accessors
// rely on. TearDown releases both before it resets the tables.
class FilterTest : public RecorderTest {
 protected:
  FilterTest() : RecorderTest("qtx-filter") {}

  void SetUp() override {
    RecorderTest::SetUp();
    WriterFactory::Instance().Reset();
  }
  void TearDown() override {
    control.Reset();
    unknown.Reset();
    WriterFactory::Instance().Reset();
    Sleeper::Instance().Reset();
    RecorderTest::TearDown();
  }

  void CreateFilter() {
    ASSERT_EQ(CoCreateInstance(CLSID_DiscWriteFilter, nullptr, 7, IID_IUnknown,
                               unknown.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IDiscWriteControl, control.ReceiveVoid()), S_OK);
  }
  // The cast holds only because CreateFilter obtained control from a DiscWriteFilter; before that
  // call it yields null.
  DiscWriteFilter* Filter() const { return static_cast<DiscWriteFilter*>(control.Get()); }
  ComPtr<IBaseFilter> BaseFilter() const {
    ComPtr<IBaseFilter> f;
    unknown->QueryInterface(IID_IBaseFilter, f.ReceiveVoid());
    return f;
  }

  ComPtr<IUnknown> unknown;
  ComPtr<IDiscWriteControl> control;
};
