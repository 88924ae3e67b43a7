/*
 * Sets up an engine node that draws a capture of the desktop's windows with a shader chosen by
 * property. The capture is taken at initialisation, while the shader is looked up again on each
 * update.
 */
#include "FwdFX/GeometryII/FwdDesktopWindowGrabberNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr uint32_t kDesktopGrabberColour = 0x808080;

} // namespace

FwdDesktopWindowGrabberNode::FwdDesktopWindowGrabberNode()
{
    SetColour(kDesktopGrabberColour);
    AddResourceProperty(WrapperQueries::kAttributes, "Shader", "0", &m_shader);
    SetName("Desktop Window Grabber");
}

FwdDesktopWindowGrabberNode::~FwdDesktopWindowGrabberNode() = default;

bool FwdDesktopWindowGrabberNode::Initialise()
{
    // The capture comes before the base class initialises; the returned result is the base class's
    // alone.
    m_node.Grab();
    return FwdBaseNode::Initialise();
}

void FwdDesktopWindowGrabberNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_node.m_shader = ShaderInstanceOf(m_shader);
}

bool FwdDesktopWindowGrabberNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
