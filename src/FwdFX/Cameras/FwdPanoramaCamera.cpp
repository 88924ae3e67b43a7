/*
 * Offers a panoramic camera with a choice of projection, optional stereo and settings that matter
 * only in some modes. The constructor ties the properties to members; UpdateEngineNode binds the
 * float settings as envelopes and copies the integers to the engine node. QueryProperty supplies
 * the option lists and widgets, and works out flags from the current mode and stereo switch, so
 * its answers change as those members change.
 */
#include "FwdFX/Cameras/FwdPanoramaCamera.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Device/NodeKind.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using CameraWrappers::kCameraColour;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The numbers are what m_projectionMode stores, and they reach the engine node unchanged, so they
// must keep to its numbering; only the texts are free to change.
constexpr Option kProjectionModes[] = {
    {0, "360 (Equirectangular)"}, {1, "180 (Fisheye)"}, {2, "Cube, 6x1"},
    {3, "Cube, 3x2"},             {4, "Cube, 2x3"},     {5, "180 (Warped)"},
    {6, "Camera Object (Positions)"}, {7, "Camera Object (Uvs)"}};
constexpr Option kStereoLayouts[] = {{0, "Top / Bottom"}, {1, "Side by Side"}};

} // namespace

FwdPanoramaCamera::FwdPanoramaCamera()
{
    SetColour(kCameraColour);
    m_lens.Declare(*this);
    AddFloatProperty(kAttributes, "Interoccular Distance", "0.05", &m_interoccularDistance);
    AddFloatProperty(kAttributes, "Convergence Distance", "10.0", &m_convergenceDistance);
    AddFloatProperty(kAttributes, "Max Near Separation", "1.0", &m_maxNearSeparation);
    AddFloatProperty(kAttributes, "VR180 Mask Angle", "100.0", &m_vr180MaskAngle);
    AddFloatProperty(kAttributes, "VR180 Warp Amount", "1.0", &m_vr180WarpAmount);
    AddFloatProperty(kAttributes, "VR180 Zoom", "0", &m_vr180Zoom);
    AddFloatProperty(kAttributes, "Mesh U Scale", "1", &m_meshUScale);
    AddFloatProperty(kAttributes, "Mesh V Scale", "1", &m_meshVScale);
    // The default "0" selects the first projection option, the equirectangular one.
    AddIntProperty(kAttributes, "Projection Mode", "0", &m_projectionMode);
    AddIntProperty(kAttributes, "Stereoscopic", "0", &m_stereoscopic);
    AddIntProperty(kAttributes, "Stereo Layout", "0", &m_stereoLayout);
    AddIntProperty(kAttributes, "Cube Face Resolution", "1024", &m_cubeFaceResolution);
    AddIntProperty(kAttributes, "Invert X", "1", &m_invertX);
    AddIntProperty(kAttributes, "Invert Y", "0", &m_invertY);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("VR 360 Camera");
}

FwdPanoramaCamera::~FwdPanoramaCamera() = default;

void FwdPanoramaCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The null test below covers both a missing node and one of another kind; either way the
    // wrapper's own node is filled.
    Fwd::PanoramaCameraNode* target = Fwd::AsKind<Fwd::PanoramaCameraNode>(engineNode);
    if (!target)
        target = &m_node;
    m_lens.Apply(*this, *target);
    // Each name here must also be declared in the constructor, as the binding goes by name. The
    // integer settings below are plain copies and take effect only when this method runs again.
    CameraWrappers::BindCameraEnvelopes(*this, *target,
                                        {"Interoccular Distance", "Convergence Distance", "Max Near Separation",
                                         "VR180 Mask Angle", "VR180 Warp Amount", "VR180 Zoom", "Mesh U Scale",
                                         "Mesh V Scale"});
    CameraWrappers::ClearPlainCameraSwitches(*target);
    target->m_stereoscopic = m_stereoscopic;
    target->m_stereoLayout = m_stereoLayout;
    target->m_projectionMode = m_projectionMode;
    // The size is clamped, unlike the mode and layout numbers, which pass through as stored.
    target->m_cubeFaceResolution = CameraWrappers::ClampCubeFaceResolution(m_cubeFaceResolution);
    target->m_invertX = m_invertX;
    target->m_invertY = m_invertY;
    target->SetShader(ShaderInstanceOf(m_shader));
}

bool FwdPanoramaCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    if (m_lens.Query(query) || WrapperQueries::AnswerShaderClass(query))
        return true;
    // The name is read through this pointer below, so a query without a property has to leave
    // here. The lens and shader helpers have already had their turn.
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    // The break in the last branch leaves the whole switch, so a name not handled here still
    // reaches the base class; the other cases work the same way.
    case FXBase::kQueryOptions:
        if (name == "Projection Mode")
            WrapperQueries::AppendOptions(query, kProjectionModes);
        else if (name == "Stereo Layout")
            WrapperQueries::AppendOptions(query, kStereoLayouts);
        else
            break;
        return true;
    case FXBase::kQueryWidget:
        // The two names shown as a choice are the same two that get option lists above; a new
        // choice property needs an entry in both cases.
        if (WrapperQueries::IsOneOf(name, {"Stereoscopic", "Invert X", "Invert Y"}))
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else if (WrapperQueries::IsOneOf(name, {"Stereo Layout", "Projection Mode"}))
            query.m_widget = FXBase::kWidgetChoice;
        else
            break;
        return true;
    case FXBase::kQueryFlag12:
        // The flag is computed from the current members at each query. With m_stereoscopic at 0,
        // "Convergence Distance" gets false; with 1 it gets true. The other two groups depend on
        // the projection mode alone, so stereo does not affect them.
        if (WrapperQueries::IsOneOf(name, {"Interoccular Distance", "Convergence Distance", "Stereo Layout"}))
            query.m_kind12Flag = m_stereoscopic != 0;
        else if (WrapperQueries::IsOneOf(name, {"VR180 Mask Angle", "VR180 Warp Amount", "VR180 Zoom"}))
            query.m_kind12Flag = m_projectionMode == Scenegraph::PanoramaCameraNode::kWarped180;
        else if (WrapperQueries::IsOneOf(name, {"Mesh U Scale", "Mesh V Scale"}))
            query.m_kind12Flag = m_projectionMode == Scenegraph::PanoramaCameraNode::kMeshUvs;
        else
            break;
        return true;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
