#pragma once

#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// The "Direction" list of the line glitches: rows or columns.
inline constexpr WrapperQueries::Option kLineGlitchDirections[] = {{0, "Horizontal"}, {1, "Vertical"}};
inline constexpr WrapperQueries::ChoiceProperty kLineGlitchDirectionChoice[] = {
    {"Direction", kLineGlitchDirections}};

} // namespace Halvenmark::FwdFX
