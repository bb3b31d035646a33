// A property page's dialog without a screen: it holds the controls of a
// dialog resource and their texts, records the message boxes and the status
// changes, and delivers the messages a user's typing would send to the page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter/PropertyPageDialog.h"

class HeadlessPageDialog : public PropertyPageDialog {
 public:
  // The page's message procedure: window, message, wparam, lparam.
  using MessageHandler = std::function<INT_PTR(PropertyPageDialog*, UINT, WPARAM, LPARAM)>;

  struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type;
  };

  HeadlessPageDialog(const DialogResource& resource, MessageHandler handler);

  // Sends WM_INITDIALOG, as creating the dialog does.
  INT_PTR Open();
  // Replaces a control's text and sends WM_COMMAND with EN_CHANGE from it,
  // as typing does.
  INT_PTR Type(int control, const std::string& text);

  bool SetItemText(int control, const std::string& text) override;
  std::string GetItemText(int control, size_t maxChars) const override;
  int ShowMessageBox(const std::string& text, const std::string& caption, UINT type) override;
  void StatusChanged(DWORD flags) override;

  const std::vector<MessageBoxCall>& MessageBoxes() const { return boxes_; }
  const std::vector<DWORD>& StatusChanges() const { return status_; }
  const DialogResource& Resource() const { return resource_; }

 private:
  DialogResource resource_;
  MessageHandler handler_;
  std::map<int, std::string> texts_;
  std::vector<MessageBoxCall> boxes_;
  std::vector<DWORD> status_;
};
