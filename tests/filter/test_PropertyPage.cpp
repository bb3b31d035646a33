#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/DiscWriterPropertyPage.h"
#include "filter/FilterFixture.h"
#include "filter/HeadlessPageDialog.h"
#include "filter/ScriptedWriter.h"

namespace {

// A control interface that records the drives it is given and fails the
// drives of a chosen letter.
class RecordingControl : public IDiscWriteControl {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDiscWriteControl) {
      *out = static_cast<IDiscWriteControl*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SetRecordingDrive(LPCWSTR drive) override {
    calls.push_back(drive ? WideToAnsi(drive) : "(null)");
    if (drive && drive[0] == failLetter) {
      current.clear();
      return E_FAIL;
    }
    current = drive ? WideToAnsi(drive) : "";
    return drive ? S_OK : E_FAIL;
  }
  HRESULT GetRecordingDrive(BSTR* drive) override {
    std::u16string w = AnsiToWide(current.c_str());
    *drive = current.empty() ? nullptr : SysAllocString(w.c_str());
    return S_OK;
  }
  HRESULT SetDiscFormat(uint32_t) override { return S_OK; }
  HRESULT SetWorkFolder(LPCWSTR) override { return S_OK; }
  HRESULT SetWriteRange(int64_t, int64_t) override { return S_OK; }
  HRESULT GetWritePosition(uint64_t*) override { return S_OK; }
  HRESULT SetDiscMenu(uint32_t) override { return S_OK; }
  HRESULT SetDriveIndex(uint32_t) override { return S_OK; }
  HRESULT SetImageMode(uint32_t) override { return S_OK; }
  HRESULT SetVolumeLabel(LPCWSTR) override { return S_OK; }
  HRESULT StartFinalize() override { return S_OK; }
  HRESULT StopFinalize() override { return S_OK; }
  HRESULT ResumeFinalize() override { return S_OK; }
  HRESULT GetDiscFormat(uint32_t*) override { return S_OK; }
  HRESULT SetThumbnailBitmap(HBITMAP) override { return S_OK; }

  std::vector<std::string> calls;
  std::string current = "D:\\";
  char16_t failLetter = u'Q';
  ULONG refs = 1;
};

class PropertyPageTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    HRESULT hr = E_FAIL;
    object = DiscWriterPropertyPage::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IPropertyPage, page.ReceiveVoid()), S_OK);
    impl = static_cast<DiscWriterPropertyPage*>(object);
    dialog = std::make_unique<HeadlessPageDialog>(
        DiscWriterPropertyPage::Dialog(),
        [this](PropertyPageDialog* w, UINT m, WPARAM wp, LPARAM lp) {
          return impl->OnReceiveMessage(w, m, wp, lp);
        });
  }
  void TearDown() override {
    dialog.reset();
    page.Reset();
    FilterTest::TearDown();
  }
  void Connect(IUnknown* target) {
    IUnknown* objects[] = {target};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  }

  CUnknown* object = nullptr;
  DiscWriterPropertyPage* impl = nullptr;
  ComPtr<IPropertyPage> page;
  std::unique_ptr<HeadlessPageDialog> dialog;
};

TEST_F(PropertyPageTest, ResourcesAndStrings) {
  const DialogResource& d = DiscWriterPropertyPage::Dialog();
  EXPECT_EQ(d.id, 101);
  EXPECT_EQ(d.width, 228);
  EXPECT_EQ(d.height, 128);
  EXPECT_STREQ(d.font, "MS Sans Serif");
  ASSERT_EQ(d.controls.size(), 2u);
  EXPECT_EQ(d.controls[0].id, kDriveEditId);
  EXPECT_EQ(d.controls[0].x, 105);
  EXPECT_STREQ(d.controls[1].text, "Recording Drive");
  EXPECT_STREQ(DiscWriterPropertyPage::String(1), "Setting");
  EXPECT_STREQ(DiscWriterPropertyPage::String(3), "QTX Disc Writer");
  EXPECT_STREQ(DiscWriterPropertyPage::String(9), "");
}

// Typing a letter marks the page dirty and applying hands the filter the
// letter with ":\"; typing the same text again, or applying without a
// change, calls nothing; other notifications of the edit do nothing.
TEST_F(PropertyPageTest, TypingAndApplying) {
  RecordingControl control;
  Connect(&control);
  EXPECT_EQ(dialog->Open(), 1);
  EXPECT_EQ(dialog->GetItemText(kDriveEditId, 260), "D");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(impl->OnApplyChanges(), S_OK);
  EXPECT_TRUE(control.calls.empty());

  EXPECT_EQ(dialog->Type(kDriveEditId, "D"), 1);  // the same text: no change
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(impl->OnReceiveMessage(dialog.get(), WM_COMMAND, MakeWParam(kDriveEditId, 0x100), 0),
            1);
  EXPECT_EQ(impl->OnReceiveMessage(dialog.get(), WM_COMMAND, MakeWParam(1, EN_CHANGE), 0), 0);
  EXPECT_EQ(impl->OnReceiveMessage(dialog.get(), 0x0200, 0, 0), 0);

  EXPECT_EQ(dialog->Type(kDriveEditId, "E"), 1);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(dialog->StatusChanges(), std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(control.calls, std::vector<std::string>{"E:\\"});
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(impl->OnApplyChanges(), S_OK);
  EXPECT_EQ(control.calls.size(), 1u);
  EXPECT_TRUE(dialog->MessageBoxes().empty());
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(control.refs, 1u);  // the page let go of the control
}

TEST_F(PropertyPageTest, NoFilter) {
  EXPECT_EQ(impl->OnConnect(nullptr), E_POINTER);
  EXPECT_EQ(impl->OnApplyChanges(), E_POINTER);
  // Opening without a filter shows nothing.
  EXPECT_EQ(dialog->Open(), 1);
  EXPECT_EQ(dialog->GetItemText(kDriveEditId, 260), "");
  // An object without the control interface leaves the page unconnected.
  ComPtr<IUnknown> other;
  ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, other.ReceiveVoid()), S_OK);
  Connect(other.Get());
  EXPECT_EQ(impl->OnApplyChanges(), E_POINTER);
}

// Against the filter: after a successful selection the page shows the
// drive's letter alone; a letter on which no writer can be made is taken
// back (SetRecordingDrive(null)), the filter keeps an empty drive and the
// user sees the failure.
TEST_F(PropertyPageTest, AgainstTheFilter) {
  AddDrive(kMediaDvdR);
  auto script = InstallScriptedWriters();
  CreateFilter();
  control->SetDiscFormat(kFormatDvdVideo);
  ASSERT_EQ(control->SetRecordingDrive(u"X:\\"), S_OK);
  Connect(unknown.Get());
  dialog->Open();
  EXPECT_EQ(dialog->GetItemText(kDriveEditId, 260), "X");

  dialog->Type(kDriveEditId, "Q");
  ASSERT_EQ(page->Apply(), S_OK);
  BSTR drive = nullptr;
  ASSERT_EQ(control->GetRecordingDrive(&drive), S_OK);
  EXPECT_EQ(WideToAnsi(drive), "");
  SysFreeString(drive);
  EXPECT_EQ(Filter()->Writer(), nullptr);
  ASSERT_EQ(dialog->MessageBoxes().size(), 1u);
  EXPECT_EQ(dialog->MessageBoxes()[0].text, "Failed to Set the Recording Drive!");
  EXPECT_EQ(dialog->MessageBoxes()[0].caption, "QTX Disc Writer");
  EXPECT_EQ(dialog->MessageBoxes()[0].type, MB_ICONEXCLAMATION);
  // The page shows nothing now; typing the letter again is a change.
  dialog->Type(kDriveEditId, "X");
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_NE(Filter()->Writer(), nullptr);
  EXPECT_EQ(dialog->MessageBoxes().size(), 1u);
  page->SetObjects(0, nullptr);
}

}  // namespace
