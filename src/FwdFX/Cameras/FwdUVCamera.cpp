/*
 * Exposes a camera that works in texture space as a document node with a channel, flips, a border
 * and a priority. An update runs the base's step, chooses the engine node and copies the settings
 * into it, with the priority alone bound as an envelope. Queries for the channel's choices and for
 * the widgets are answered here, and the rest go to the base.
 */
#include "FwdFX/Cameras/FwdUVCamera.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

constexpr const char* kBorder = "UV Border (Pixels)";

} // namespace

FwdUVCamera::FwdUVCamera()
{
    SetColour(CameraWrappers::kCameraColour);
    AddIntProperty(kAttributes, "UV Channel", "0", &m_uvChannel);
    AddIntProperty(kAttributes, "Flip X", "0", &m_flipX);
    AddIntProperty(kAttributes, "Flip Y", "0", &m_flipY);
    AddIntProperty(kAttributes, "Invert Normals", "0", &m_invertNormals);
    AddIntProperty(kAttributes, kBorder, "0", &m_uvBorderPixels);
    AddFloatProperty(kAttributes, "Priority", "0", &m_priority);
    // Older documents stored the border under this name.
    AddPropertyAlias(kAttributes, kBorder, "Gutter Fill Amount (Pixels)");
    SetName("UV Camera");
}

FwdUVCamera::~FwdUVCamera() = default;

void FwdUVCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Scenegraph::UVCameraNode>(engineNode, Scenegraph::kUVCameraPrime, m_node);
    target->SetName(GetName().c_str());
    // The three switches share one array, and the slot decides the meaning: X, Y, then normals.
    // With only Flip Y on, the engine node gets 0, 1, 0.
    target->m_flip[0] = static_cast<uint32_t>(m_flipX);
    target->m_flip[1] = static_cast<uint32_t>(m_flipY);
    target->m_flip[2] = static_cast<uint32_t>(m_invertNormals);
    // The border goes on in pixels, without scaling or clamping here.
    target->m_uvBorderPixels = m_uvBorderPixels;
    target->m_uvChannel = m_uvChannel;
    BindPropertyEnvelope(kAttributes, "Priority", 0, &target->m_priority);
}

bool FwdUVCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // The stored number is the channel handed to the engine node, so 0 selects the entry shown as
    // Colour and 1 the lightmap one.
    if (query.m_kind == FXBase::kQueryOptions && name == "UV Channel")
    {
        query.m_options = {{0, "", "Colour"}, {1, "", "Diffuse (Lightmap)"}};
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget &&
        (name == "UV Channel" || name == "Flip X" || name == "Flip Y" || name == "Invert Normals"))
    {
        // The channel has named choices and needs the choice widget to show them; the other three
        // names let in by the condition are on/off values and get a switch.
        query.m_widget = name == "UV Channel" ? FXBase::kWidgetChoice : kWidgetSwitch;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
