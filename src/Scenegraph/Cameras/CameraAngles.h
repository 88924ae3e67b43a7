#pragma once

namespace Halvenmark::Scenegraph {

// Camera angles are given in degrees (fields of view, tracked pan, tilt and
// roll) and turned into radians in double precision.
constexpr double kDegreesToRadians = 0.017453292519943295;

} // namespace Halvenmark::Scenegraph
