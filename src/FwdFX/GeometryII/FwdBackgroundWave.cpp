/*
 * Publishes a background wave's settings as properties and passes them on to the engine node that
 * draws it. The constructor registers the properties against member fields. UpdateEngineNode later
 * resolves the two resource fields into a shader instance and a texture, while Update carries the
 * mode across. QueryProperty answers which resource classes the slots accept and leaves other
 * questions to the base class.
 */
#include "FwdFX/GeometryII/FwdBackgroundWave.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr uint32_t kBackgroundWaveColour = 0x808080;

} // namespace

FwdBackgroundWave::FwdBackgroundWave()
{
    SetColour(kBackgroundWaveColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Background Texture", "0", &m_backgroundTexture);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    SetName("Background Wave");
}

FwdBackgroundWave::~FwdBackgroundWave() = default;

void FwdBackgroundWave::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The mode goes to the wrapper's own node on each update, whichever node UpdateEngineNode last
    // wrote to.
    m_node.m_mode = m_mode;
}

void FwdBackgroundWave::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::BackgroundWaveNode* given = nullptr;
    if (engineNode && engineNode->IsAKindOf(Scenegraph::Node::m_nodeTypeId))
        given = dynamic_cast<Fwd::BackgroundWaveNode*>(engineNode);
    Fwd::BackgroundWaveNode& node = given ? *given : m_node;
    node.m_shader = ShaderInstanceOf(m_shader);
    // An empty slot and a resource that is not an image both fail the cast, so the texture becomes
    // null rather than keeping its earlier value.
    const auto* image = dynamic_cast<const FXBase::Image*>(m_backgroundTexture);
    node.m_backgroundTexture = image ? image->GetTexture() : nullptr;
}

bool FwdBackgroundWave::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == "Background Texture")
    {
        query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
