#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
class StructuredBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// The passes the velocity-style affectors run outside a particle system,
// once the affector has bound its own parameters: over trail points, and
// into a field's 2D velocity target or 3D velocity volume with the base's
// full-screen triangle. Render thread only.

// `world` in the space of `system` (full inverse of its world matrix), where
// its particles live; `world` itself without a system.
Core::Matrix InSystemSpace(const Core::Matrix& world, const Scenegraph::BaseNode* system);

// "MAXNUMPARTICLES" and the two trail buffers bound, then the technique
// over every trail point, folded into rows like a particle dispatch so that
// long trails on many particles stay within one axis's group limit; the
// buffers are unbound afterwards. Nothing runs without the technique or
// with an empty trail.
void RunTrailAffectorPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                          D3D11::StructuredBuffer* trailPositions, D3D11::StructuredBuffer* trailBuffer);

// "INVGRIDSIZE" (1 / width, 1 / height, 1), then one full-screen triangle
// into the target alone over its whole extent. False (nothing drawn) without
// the technique, the triangle or a device.
bool DrawField2DAffectorPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                             BaseGeometry* triangle, D3D11::RenderTarget* target);

// "INVGRIDSIZE" (1 / width, 1 / height, 1 / depth), then one instance of the
// triangle per slice into all slices of the volume. False as above, and for
// an empty volume.
bool DrawField3DAffectorPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                             BaseGeometry* triangle, D3D11::VolumeTexture* volume);

} // namespace Halvenmark::Fwd
