// Root of the imaging library's exceptions. They are thrown and caught only
// inside the library; its entry points turn them into failure results.
#pragma once

class EMyError {
 public:
  EMyError() = default;
  EMyError(const EMyError& other);
  EMyError& operator=(const EMyError& other);
  virtual ~EMyError();

  // printf-style; the text is kept in a 1024-byte buffer, cut at 1023 characters.
  void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* Message() const { return message_; }
  // Shows the message to the user (there is no message box here: the text
  // goes to the error output with the caption). Returns 1 when something was
  // shown, 0 for a missing or empty message.
  virtual int Show(void* owner, const char* caption) const;

 private:
  char* message_ = nullptr;
};
