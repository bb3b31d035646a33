// A failure inside the streaming scaler (allocation, decoder error in its row source).
#pragma once

#include "imaging/EMyError.h"

class EMyInternalError : public EMyError {
 public:
  EMyInternalError() { SetMessage("internal error"); }
};
