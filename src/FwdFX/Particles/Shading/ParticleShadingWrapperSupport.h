#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "FXBase/Document/Effect.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"

// What the document sides of the particle shading nodes share: every
// property in "Attributes", the particle node colour, a "Shader" that
// takes shader resources only, and one way of choosing the engine node an
// update writes and of binding its envelopes.
namespace Halvenmark::FwdFX::ParticleShadingWrappers {

using WrapperQueries::kAttributes;
constexpr uint32_t kNodeColour = 0x508AFF;

// The engine node an UpdateEngineNode call writes: the given one when it
// is a shading node of the wrapper's engine class, else the wrapper's own.
template <typename Engine>
Engine& ChooseTarget(Scenegraph::BaseNode* given, Engine& own)
{
    if (given && given->IsAKindOf(Fwd::ParticleGPUShadingNode::m_nodeTypeId))
    {
        if (auto* engine = dynamic_cast<Engine*>(given))
            return *engine;
    }
    return own;
}

// The user's compiled effect, or null so that the node falls back on its
// class's own at its next shading call.
inline void SetActiveShader(Fwd::ParticleGPUShadingNode& node, FXBase::Resource* resource)
{
    node.m_activeShader = ParticleRendererWrappers::CompiledShader(resource);
}

// An enumerated property's answers: its labels and the choice widget.
// False for any other query, so the caller passes it on.
template <size_t N>
bool AnswerChoice(FXBase::PropertyQuery& query, const WrapperQueries::Option (&options)[N])
{
    if (query.m_kind == FXBase::kQueryOptions)
    {
        WrapperQueries::AppendOptions(query, options);
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget)
    {
        query.m_widget = FXBase::kWidgetChoice;
        return true;
    }
    return false;
}

// Binds each named property (channel 0) to the engine envelope of the
// same name; a name the node has no envelope for is skipped.
inline void BindEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& node,
                          std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        if (Core::Envelope* envelope = node.GetEnvelope(name))
            wrapper.BindPropertyEnvelope(kAttributes, name, 0, envelope);
    }
}

// The queries every shading wrapper answers alike: "Shader" takes shader
// resources, the named colours show the colour widget. False for any other
// query, so the caller passes it on.
inline bool AnswerShadingQuery(FXBase::PropertyQuery& query, std::initializer_list<const char*> colours)
{
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    if (query.m_kind == FXBase::kQueryResourceClasses)
        return WrapperQueries::AppendShaderClass(query, name);
    if (query.m_kind == FXBase::kQueryWidget && WrapperQueries::IsOneOf(name, colours))
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    return false;
}

// The ways the image nodes combine a sample with what the nodes before
// them left.
inline constexpr WrapperQueries::Option kImageBlendModes[] = {
    {0, "Multiply"}, {1, "Add"}, {2, "Subtract"}, {3, "Blend"}, {4, "Blend with Alpha"}};

// The image nodes' "Image" takes image resources; false for any other
// query, so the caller passes it on.
inline bool AnswerImageResource(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryResourceClasses || !query.m_property || query.m_property->GetName() != "Image")
        return false;
    query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
    return true;
}

} // namespace Halvenmark::FwdFX::ParticleShadingWrappers
