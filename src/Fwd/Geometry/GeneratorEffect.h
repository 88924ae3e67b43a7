#pragma once

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// The effect a generated-geometry node computes with: its override when it
// has one, else the embedded effect every node of its kind shares under
// `key`, taken into `shared` at the first call while a device exists (a
// document loads without compiling effects). Null without either.
BaseShader* OverrideOrSharedEffect(BaseShader* shaderOverride, SharedRef<BaseShader>& shared, const char* key,
                                   const char* name, const char* text);

} // namespace Halvenmark::Fwd
