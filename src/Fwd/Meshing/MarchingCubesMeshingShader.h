#pragma once

#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

class BaseShader;

// The template effect of the marching-cubes meshing root: the text that the
// graph's generated code is put in front of, and the effect compiled from
// the text alone, whose field is the fallback sphere of radius 0.5.
namespace MarchingCubesMeshingShader {

constexpr const char* kEffectName = "MarchingCubesMeshingShader";

const char* SourceText();
// Compiled once and shared by every holder; empty without render services.
D3D11::SharedRef<BaseShader> TakeShared();

} // namespace MarchingCubesMeshingShader

} // namespace Halvenmark::Fwd
