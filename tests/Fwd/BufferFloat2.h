#pragma once

namespace Halvenmark::Fwd::Test {

// A float2 element as a structured buffer holds it, e.g. one of the mesh
// deformer's connection lengths.
struct Float2
{
    float x, y;
};

} // namespace Halvenmark::Fwd::Test
