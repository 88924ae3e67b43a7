/*
 * Passes two resource properties on to the baked surface-net engine node: a shader instance and
 * the loaded data of a baked animation. UpdateEngineNode and Update both end in BindResources, the
 * first on the node Target picks for the given one, the second on the wrapper's own m_node. The
 * properties hold plain resource pointers, which are resolved afresh at each binding.
 */
#include "FwdFX/Meshing/FwdBakedSurfaceNetNode.h"

#include <cstring>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdBakedSurfaceNetNode::FwdBakedSurfaceNetNode()
{
    AddResourceProperty(WrapperQueries::kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(WrapperQueries::kAttributes, "Meshing Animation", "0", &m_meshingAnimation);
    SetName("Baked Meshing");
    SetColour(kNodeColour);
}

FwdBakedSurfaceNetNode::~FwdBakedSurfaceNetNode() = default;

const HalvenmarkResource::BakedSurfaceNet* FwdBakedSurfaceNetNode::AnimationOf(FXBase::Resource* resource)
{
    // The null test has to come first, because the class id is read through the pointer. A
    // resource of another class ends here, before the cast.
    if (!resource || std::strcmp(resource->GetClassId(), FXBase::BakedMeshingAnimation::kClassId) != 0)
        return nullptr;
    auto* animation = dynamic_cast<FXBase::BakedMeshingAnimation*>(resource);
    return animation ? animation->GetData() : nullptr;
}

void FwdBakedSurfaceNetNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    BindResources(Target(engineNode));
}

void FwdBakedSurfaceNetNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    BindResources(m_node);
}

void FwdBakedSurfaceNetNode::BindResources(Fwd::BakedSurfaceNetNode& target)
{
    // Null hands the node back to its shared effect at the next frame.
    target.m_shader = ShaderInstanceOf(m_shader);
    // The same animation again keeps the node's mesher and buffers.
    target.SetAnimation(AnimationOf(m_meshingAnimation));
}

bool FwdBakedSurfaceNetNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Only the class list of "Meshing Animation" is answered here; other queries go to the shader
    // answer and then to the base.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == "Meshing Animation")
    {
        query.m_resourceClassIds.push_back(FXBase::BakedMeshingAnimation::kClassId);
        return true;
    }
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
