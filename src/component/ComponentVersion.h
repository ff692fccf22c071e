// The component's version and build-date texts, as the log header and the Version property
// report them.
#pragma once

namespace quorvan {

namespace qvuc {
constexpr const char* kVersionText = "9.5.0.21";
constexpr const char* kBuildDateText = "Mar 21 2014";
}  // namespace qvuc

}  // namespace quorvan
