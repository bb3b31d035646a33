// A surface that stays lost, or a failed colour fill or blit.
#pragma once

#include "imaging/EMyError.h"

class EMyDDrawError : public EMyError {
 public:
  EMyDDrawError() { SetMessage("directdraw error"); }
};
