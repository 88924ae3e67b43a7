/*
 * Holds the behaviour that field wrappers have in common: turning resources into engine objects,
 * answering shared property queries, deciding which children a root takes and reacting to events.
 * The query helpers return true once they have written an answer, which lets callers chain them
 * with || and fall back to their base. Child types are matched by divisibility of their numeric
 * type ids. Nothing here keeps state; results go into the query, the solvers, the engine node or
 * the reset flag passed in.
 */
#include "FwdFX/Fields/FieldWrapperSupport.h"

#include <array>
#include <string>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/Fields/ProceduralFieldEmission.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::FwdFX::FieldWrappers {

namespace {

// Field emitters, field affectors, field renderers, generators, post
// effects, particle affectors and procedural emitters, in the order they
// are tried.
constexpr std::array<uint32_t, 7> kFieldRootChildPrimes{
    Fwd::FieldEmitterNode::m_nodeTypeId,       Fwd::FieldAffectorNode::m_nodeTypeId,
    Fwd::FieldBaseRenderNode::m_nodeTypeId,    Fwd::BaseGeneratorNode::m_nodeTypeId,
    Fwd::BasePostProcessNode::m_nodeTypeId,    Fwd::ParticleGPUAffectorNode::m_nodeTypeId,
    Fwd::ProceduralFieldEmission::m_nodeTypeId,
};

// A level set has no colours for a post effect to work on.
constexpr std::array<uint32_t, 6> kLevelSetRootChildPrimes{
    Fwd::FieldEmitterNode::m_nodeTypeId,    Fwd::FieldAffectorNode::m_nodeTypeId,
    Fwd::FieldBaseRenderNode::m_nodeTypeId, Fwd::BaseGeneratorNode::m_nodeTypeId,
    Fwd::ParticleGPUAffectorNode::m_nodeTypeId, Fwd::ProceduralFieldEmission::m_nodeTypeId,
};

} // namespace

Fwd::BaseShader* CompiledEffect(FXBase::Resource* resource)
{
    return ShaderInstanceOf(resource);
}

D3D11::Texture* ImageTexture(FXBase::Resource* resource)
{
    // The cast yields null for a missing resource or one of another class, and that is passed on
    // as a null texture.
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(resource);
    return image ? image->GetTexture() : nullptr;
}

// Both solvers are always written, so neither keeps the effect of an earlier update; each falls
// back to its own default, not to a common one.
void SetSolverEffects(Fluid2DSolver& solver2D, Fwd::Fluid3DSolver& solver3D, Fwd::BaseShader* effect)
{
    solver2D.m_shader = effect ? effect : solver2D.m_defaultShader.Get();
    solver3D.m_shader = effect ? effect : solver3D.GetDefaultShader();
}

bool AnswerCommonQuery(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    if (query.m_kind == FXBase::kQueryWidget && name == "Colour")
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    // Past this point only resource class queries matter; False sends the others, such as a widget
    // query for another name, on to the caller's own answers.
    if (query.m_kind != FXBase::kQueryResourceClasses)
        return false;
    if (name == "Shader" || name == "Solver Shader")
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
    else if (name == "Colour Image")
        query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
    else
        return false;
    return true;
}

// The return value says whether the query was answered, not whether the property is enabled. For
// the locked framerate with the rate unlocked, the flag becomes false and the function still
// returns true, which keeps the base from answering.
bool AnswerEnabled(FXBase::PropertyQuery& query, std::initializer_list<const char*> names, bool enabled)
{
    if (query.m_kind != FXBase::kQueryFlag12 || !WrapperQueries::IsOneOf(WrapperQueries::NameOf(query), names))
        return false;
    query.m_kind12Flag = enabled;
    return true;
}

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const uint32_t> FieldRootChildPrimes()
{
    return kFieldRootChildPrimes;
}

std::span<const uint32_t> LevelSetRootChildPrimes()
{
    return kLevelSetRootChildPrimes;
}

// A type belongs to a family when its id is a multiple of the family's prime: for a prime of 7, an
// id of 42 is taken and 44 is not.
bool AcceptsFieldChild(uint32_t typeId, std::span<const uint32_t> familyPrimes)
{
    for (uint32_t prime : familyPrimes)
    {
        if (typeId % prime == 0)
            return true;
    }
    // The plain node is compared for equality, because a remainder test would also let in every
    // type whose id is a multiple of the node's.
    return typeId == Scenegraph::Node::m_nodeTypeId || typeId % Scenegraph::BaseModifierNode::m_nodeTypeId == 0;
}

// The flag is only ever raised here, never cleared, so a request survives later events that ask
// for nothing. A null event changes nothing.
void ApplyRootEvent(const FXBase::Event* event, Scenegraph::BaseNode& engineNode, int32_t& resetPending)
{
    if (!event)
        return;
    switch (event->GetType())
    {
    case FXBase::Event::kOutOfRange:
        // Only leaving the range resets the engine node at once; the other two cases just raise
        // the flag.
        engineNode.ResetState();
        resetPending = 1;
        break;
    case FXBase::Event::kResetState:
        resetPending = 1;
        break;
    case FXBase::Event::kTime:
        // The comparison is strict: a time of 0 asks for a restart, a time of exactly 0.001 does
        // not.
        if (event->GetTime() < kRestartTime)
            resetPending = 1;
        break;
    default:
        break;
    }
}

} // namespace Halvenmark::FwdFX::FieldWrappers
