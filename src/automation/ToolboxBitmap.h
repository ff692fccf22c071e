// Bitmap resource 201: the control's toolbox picture (16 x 15), which it also draws when a
// container asks it to draw itself.
#pragma once

#include "automation/Canvas.h"

namespace quorvan {

namespace qvuc {

constexpr int kToolboxBitmapId = 201;
const qvcom::Bitmap& toolboxBitmap();

}  // namespace qvuc

}  // namespace quorvan
