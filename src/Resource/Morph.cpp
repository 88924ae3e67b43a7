/*
 * Gives the morph target base class its out-of-line virtual destructor.
 */
#include "Resource/Morph.h"

namespace Halvenmark::HalvenmarkResource {

BaseMorph::~BaseMorph() = default;

} // namespace Halvenmark::HalvenmarkResource
