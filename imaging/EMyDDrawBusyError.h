// A blit refused because the surface is busy.
#pragma once

#include "imaging/EMyDDrawError.h"

class EMyDDrawBusyError : public EMyDDrawError {
 public:
  EMyDDrawBusyError() { SetMessage("directdraw busy error"); }
};
