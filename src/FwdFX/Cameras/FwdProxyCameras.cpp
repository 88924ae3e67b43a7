#include "FwdFX/Cameras/FwdProxyCameras.h"

#include <algorithm>

#include "FXBase/Document/RenderContext.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

namespace {

using CameraWrappers::kCameraColour;

// A size as an unsigned count held to the largest tile; a negative value
// read as unsigned is therefore the largest.
uint32_t TileSize(int32_t value)
{
    return std::min(static_cast<uint32_t>(value), Scenegraph::MultiCameraNode::kMaxTileSize);
}

} // namespace

FwdProxyCamera::FwdProxyCamera()
{
    SetColour(kCameraColour);
    SetName("Proxy Camera");
}

FwdProxyCamera::~FwdProxyCamera() = default;

void FwdProxyCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::BaseNode* target =
        engineNode && engineNode->IsAKindOf(Scenegraph::kCameraPrime) ? engineNode : &m_node;
    if (auto* node = Scenegraph::Node::AsTransformable(target))
        node->SetName(GetName().c_str());
}

void FwdProxyCamera::Render(const FXBase::RenderContext& context)
{
    FwdBaseNode::Render(context);
    // The camera the last 3D layer rendered so far was seen through.
    m_node.m_proxiedCamera = context.activeCamera;
}

FwdMultiCamera::FwdMultiCamera()
{
    SetColour(kCameraColour);
    AddIntProperty("Attributes", "Width Resolution", "0", &m_widthResolution);
    AddIntProperty("Attributes", "Height Resolution", "0", &m_heightResolution);
    SetName("Multi Camera");
}

FwdMultiCamera::~FwdMultiCamera() = default;

void FwdMultiCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    using Engine = Scenegraph::MultiCameraNode;
    auto* target = &FwdBaseModifier::ChooseEngineNode<Engine>(engineNode, Engine::m_nodeTypeId, m_node);
    target->SetName(GetName().c_str());
    target->m_tileWidth = TileSize(m_widthResolution);
    target->m_tileHeight = TileSize(m_heightResolution);
}

} // namespace Halvenmark::FwdFX
