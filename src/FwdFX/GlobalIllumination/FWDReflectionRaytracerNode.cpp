/*
 * Connects the document's settings for traced reflections to a post-process engine node. Shaders
 * and the environment image are held as resource pointers and turned into engine objects in
 * UpdateEngineNode, while QueryProperty names the resource class that each of these properties
 * accepts.
 */
#include "FwdFX/GlobalIllumination/FWDReflectionRaytracerNode.h"

#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Geometry/FwdDropShadowImageNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The names are shared by the constructor, the envelope binding and the queries, which find
// properties by name and would miss one that was spelled differently.
constexpr const char* kShader = "Shader";
constexpr const char* kOctreeShader = "Octree Shader";
constexpr const char* kEnvmapImage = "Envmap Image";
constexpr const char* kEnvmapBrightness = "Envmap Brightness";
constexpr const char* kStructureType = "Structure Type";

} // namespace

using WrapperQueries::kAttributes;

FWDReflectionRaytracerNode::FWDReflectionRaytracerNode()
{
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    AddResourceProperty(kAttributes, kOctreeShader, "0", &m_octreeShader);
    AddResourceProperty(kAttributes, kEnvmapImage, "0", &m_envmapImage);
    AddFloatProperty(kAttributes, kEnvmapBrightness, "1.0", &m_envmapBrightness);
    AddIntProperty(kAttributes, kStructureType, "0", &m_structureType);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FWDReflectionRaytracerNode::~FWDReflectionRaytracerNode() = default;

void FWDReflectionRaytracerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The check is against the post-process base type, so the result may be a node without the
    // raytracer's fields. Only m_shader is set before the exact type is known.
    Fwd::BasePostProcessNode& given = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    given.m_shader = ShaderInstanceOf(m_shader);
    // Another kind of post-process node handed in takes only the effect.
    auto* node = dynamic_cast<Fwd::ReflectionRaytracerNode*>(&given);
    if (!node)
        return;
    node->SetOctreeShader(ShaderInstanceOf(m_octreeShader));
    node->SetEnvironmentTexture(ImageTextureOf(m_envmapImage));
    // The structure type is copied at this call, whereas the brightness is bound as an envelope.
    node->m_structureType = m_structureType;
    BindPropertyEnvelope(kAttributes, kEnvmapBrightness, 0, &node->m_envmapBrightness);
}

bool FWDReflectionRaytracerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryResourceClasses)
    {
        const std::string name = WrapperQueries::NameOf(query);
        if (WrapperQueries::IsOneOf(name, {kShader, kOctreeShader}))
        {
            // Appends to the query's list and returns at once, so the base class adds nothing for
            // these properties.
            query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
            return true;
        }
        if (name == kEnvmapImage)
        {
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
            return true;
        }
    }
    // Takes the other query kinds, and resource queries for names not matched above.
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
