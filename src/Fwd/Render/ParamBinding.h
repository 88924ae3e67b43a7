#pragma once

#include "Fwd/Render/BaseShader.h"

// Parameters set by semantic on an effect that may be missing: without the
// effect, or without the parameter, nothing is set. Kept in a namespace of
// their own, which a source names them from.
namespace Halvenmark::Fwd::ParamBinding {

template <typename Value>
void Bind(BaseShader* shader, const char* semantic, Value value)
{
    if (shader)
        shader->SetParam(semantic, value);
}

inline void BindWritable(BaseShader* shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    Bind(shader, semantic, view);
}

} // namespace Halvenmark::Fwd::ParamBinding
