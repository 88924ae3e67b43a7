/*
 * Exposes zoom, lens, head index and projection properties for a match-move camera and hands them
 * to an engine camera on each update. The shared lens object handles focus, clipping and priority,
 * while the remaining values are handled here directly.
 */
#include "FwdFX/Cameras/FwdCameraMatchMove.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

} // namespace

FwdCameraMatchMove::FwdCameraMatchMove()
{
    SetColour(CameraWrappers::kCameraColour);
    AddFloatProperty(kAttributes, "Zoom", "3.2", &m_zoom);
    m_lens.Declare(*this);
    AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    AddIntProperty(kAttributes, "Orthographic", "0", &m_orthographic);
    SetName("Camera Match Move");
}

FwdCameraMatchMove::~FwdCameraMatchMove() = default;

void FwdCameraMatchMove::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Asks for the general camera type, not the match-move one, so the writes below may use only
    // members that every CameraNode has.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Scenegraph::CameraNode>(engineNode, Scenegraph::kCameraPrime, m_node);
    CameraWrappers::BindCameraEnvelopes(*this, *target, {"Zoom"});
    m_lens.Apply(*this, *target);
    target->m_displayHeadIndex = m_displayHeadIndex;
    target->m_orthographic = m_orthographic != 0;
}

bool FwdCameraMatchMove::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first handler that returns true, so the base class sees only what
    // the switch and lens handlers decline.
    return WrapperQueries::AnswerSwitch(query, {"Orthographic"}) || m_lens.Query(query) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
