// A fatal error of the JPEG library, or a JPEG without a picture size.
#pragma once

#include "imaging/EMyError.h"

class EMyFileFormatError : public EMyError {
 public:
  EMyFileFormatError() { SetMessage("file format error"); }
};
