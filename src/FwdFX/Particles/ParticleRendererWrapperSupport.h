#pragma once

#include <cstdint>

#include "FXBase/Document/Effect.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/BaseNode.h"

// What the particle renderer wrappers share beyond the wrapper base: the
// compiled shader of a shader resource, their envelope binding tables and
// the blend modes the line-drawing renderers offer.
namespace Halvenmark::FwdFX::ParticleRendererWrappers {

// The compiled effect a shader resource holds; null when the property is
// empty, holds another kind of resource or its text did not compile.
inline Fwd::BaseShader* CompiledShader(FXBase::Resource* resource)
{
    auto* shader = dynamic_cast<ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

// One property channel driving one engine envelope.
struct EnvelopeBinding
{
    const char* group;
    const char* property;
    uint32_t channel;
    const char* envelope;
};

// Binds each row in order; an engine envelope or a number property that
// does not exist binds nothing.
template <size_t N>
void BindEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& node, const EnvelopeBinding (&bindings)[N])
{
    for (const EnvelopeBinding& binding : bindings)
    {
        if (Core::Envelope* envelope = node.GetEnvelope(binding.envelope))
            wrapper.BindPropertyEnvelope(binding.group, binding.property, binding.channel, envelope);
    }
}

// The first seven modes of the renderers' common blend list.
inline constexpr WrapperQueries::Option kLineBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"},
                                                             {3, "Multiply"}, {4, "Max"},     {5, "Min"},
                                                             {6, "Screen"}};


} // namespace Halvenmark::FwdFX::ParticleRendererWrappers
