// A log that discards everything, for code that must pass a log but has none to offer.
#pragma once

#include "log/LogBase.h"

namespace quorvan {

class LogNull : public LogBase {
  public:
    ~LogNull() override = default;
};

}  // namespace quorvan
