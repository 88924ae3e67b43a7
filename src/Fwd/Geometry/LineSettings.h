#pragma once

namespace Halvenmark::HalvenmarkResource {
class LineParameters;
}

namespace Halvenmark::Fwd {

struct ObjectDeformContext;

// The line values of the deform context from a node's line block, by the
// rules every line-drawing node follows: thickness in hundredths, the
// normal-difference angle as the cosine the shaders compare with, negative
// sharpnesses as zero.
void CopyLineSettings(const HalvenmarkResource::LineParameters& lines, ObjectDeformContext& deform);

} // namespace Halvenmark::Fwd
