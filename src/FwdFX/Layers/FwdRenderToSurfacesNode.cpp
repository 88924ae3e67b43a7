/*
 * Exposes the engine's render-to-surfaces node as a document node with size, background, camera,
 * pass-through and shader settings. The constructor binds each property to a member, and
 * UpdateEngineNode copies the members into the engine node after adjusting the sizes and resolving
 * the shader. QueryProperty picks widgets and the accepted shader resources, and leaves other
 * questions to the base class.
 */
#include "FwdFX/Layers/FwdRenderToSurfacesNode.h"

#include "FwdFX/Layers/FwdRenderToTextureNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Declaration and widget lookup both use this constant, because properties are matched by their
// display text.
constexpr const char* kPassThrough = "Disable Render To Texture (Pass Through)";
constexpr const char* kUse360Camera = "Use 360 Degree Camera";
constexpr uint32_t kLightGrey = 0xF5F5F5;

// Sizes below 2 reach the engine as 1; the engine raises them to its
// smallest view.
uint32_t EngineSize(int32_t value)
{
    // The test is made while the value is still signed: -5, 0 and 1 all give 1, and 2 stays 2.
    // Converting -5 directly would wrap to a huge unsigned size.
    return value < 2 ? 1u : uint32_t(value);
}

} // namespace

FwdRenderToSurfacesNode::FwdRenderToSurfacesNode()
{
    SetColour(kLightGrey);
    AddIntProperty(kAttributes, "Width", "1024", &m_width);
    AddIntProperty(kAttributes, "Height", "1024", &m_height);
    AddFloatProperty(kAttributes, FwdRenderToTextureNode::kBackgroundColour, "0,0,0,0", m_backgroundColour);
    AddIntProperty(kAttributes, kPassThrough, "0", &m_passThrough);
    AddIntProperty(kAttributes, kUse360Camera, "0", &m_use360Camera);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // Stored projects name this node as the texture node it grew from.
    SetName("Render To Texture");
}

FwdRenderToSurfacesNode::~FwdRenderToSurfacesNode() = default;

void FwdRenderToSurfacesNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::RenderToSurfacesNode* target = nullptr;
    // A null node, another kind of node or a failed cast leaves target null, so the settings land
    // in m_node.
    if (engineNode && engineNode->IsAKindOf(Fwd::RenderToSurfacesNode::m_nodeTypeId))
        target = dynamic_cast<Fwd::RenderToSurfacesNode*>(engineNode);
    if (!target)
        target = &m_node;
    target->m_width = EngineSize(m_width);
    target->m_height = EngineSize(m_height);
    target->m_passThrough = m_passThrough;
    for (int i = 0; i < 4; ++i)
        target->m_backgroundColour[i] = m_backgroundColour[i];
    // The engine node receives the shader instance and not the document resource, so the lookup is
    // repeated on each call.
    target->m_shaderOverride = ShaderInstanceOf(m_shader);
    target->m_use360Camera = m_use360Camera;
}

bool FwdRenderToSurfacesNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryWidget)
    {
        if (WrapperQueries::IsOneOf(name, {kPassThrough, kUse360Camera}))
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
        if (name == FwdRenderToTextureNode::kBackgroundColour)
        {
            query.m_widget = FXBase::kWidgetColour;
            return true;
        }
    }
    // AppendShaderClass decides from the name whether this is a shader property. If it returns
    // false, the query carries on to the base class.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::AppendShaderClass(query, name))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
