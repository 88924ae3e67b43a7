#pragma once

#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

// Sets the effect's parameter of the semantic to a value of any type the
// parameter takes; an effect without that parameter is left alone.
template <typename T>
void SetBySemantic(BaseShader& shader, const char* semantic, T value)
{
    shader.SetParam(semantic, value);
}

} // namespace Halvenmark::Fwd
