#include "FwdFX/Video/FwdVideoDepthNodes.h"

#include <algorithm>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoDepthWrapperDetail {

using WrapperQueries::kAttributes;

constexpr const char* kLumaMask = "Luma Mask";
constexpr const char* kTransform = "Transform";
constexpr const char* kNearPlane = "Near Plane";
constexpr const char* kFarPlane = "Far Plane";
constexpr const char* kFalloff = "Falloff";
constexpr const char* kOutputMaskOnly = "Output Mask Only";
constexpr const char* kClampDepthChannel = "Clamp Depth Channel";
constexpr const char* kInvert = "Invert";
constexpr const char* kSurfaceHeading = "Surface Heading";
constexpr const char* kSurfacePitch = "Surface Pitch";
constexpr const char* kMaxSeparation = "Max Separation";
constexpr const char* kSegmentationEdgeThreshold = "Segmentation Edge Threshold";
constexpr const char* kBackPlaneBias = "Back Plane Bias";
constexpr const char* kNearClip = "Near Clip";
constexpr const char* kFarClip = "Far Clip";
constexpr const char* kOutputMask = "Output Mask";
constexpr const char* kNumDisparityLevels = "Num Disparity Levels";
constexpr const char* kVisualiseDisparities = "Visualise Disparities";
constexpr const char* kShowRightEye = "Show Right Eye";
constexpr const char* kLumaMaskHardness = "Luma Mask Hardness";
constexpr const char* kLumaMaskThreshold = "Luma Mask Threshold";
constexpr const char* kLumaMaskApplyThreshold = "Luma Mask Apply Threshold";
constexpr const char* kLumaMaskApplyRange = "Luma Mask Apply Range";
constexpr const char* kShowLumaMask = "Show Luma Mask";
constexpr const char* kApplyLumaMask = "Apply Luma Mask";
constexpr const char* kNumBlurIterations = "Num Blur Iterations";
constexpr const char* kShader = "Shader";
constexpr const char* kPositionX = "Position X";
constexpr const char* kPositionY = "Position Y";
constexpr const char* kRotation = "Rotation";
constexpr const char* kScaleX = "Scale X";
constexpr const char* kScaleY = "Scale Y";
constexpr const char* kShowLineup = "Show Lineup";
constexpr const char* kDepthScale = "Depth Scale";
constexpr const char* kMaxRayDistance = "Max Ray Distance";
constexpr const char* kAbsorb = "Absorb";
constexpr const char* kLuminanceDepthScale = "Luminance Depth Scale";
constexpr const char* kAbsorbRed = "Absorb Red";
constexpr const char* kAbsorbGreen = "Absorb Green";
constexpr const char* kAbsorbBlue = "Absorb Blue";

constexpr const char* kShaderClasses[] = {FwdBaseVideoProcessingNode::kShaderResourceClass};

// The video-processing engine node given, when it is of the wrapper's own
// class; the wrapper's own otherwise.
template <typename Engine>
Engine& VideoTarget(Scenegraph::BaseNode* given, Engine& own)
{
    return FwdBaseModifier::ChooseEngineNode(given, Fwd::VideoProcessingBaseNode::m_nodeTypeId, own);
}

} // namespace VideoDepthWrapperDetail

// ---- Kinect colour key ---------------------------------------------------------------------

FwdVideoKinectColourKeyNode::FwdVideoKinectColourKeyNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kAttributes, kNearPlane, "0", &m_nearPlane);
    AddFloatProperty(kAttributes, kFarPlane, "1", &m_farPlane);
    AddFloatProperty(kAttributes, kFalloff, "10", &m_falloff);
    AddIntProperty(kAttributes, kOutputMaskOnly, "0", &m_outputMaskOnly);
    AddIntProperty(kAttributes, kClampDepthChannel, "0", &m_clampDepthChannel);
    SetName(kTypeName);
}

FwdVideoKinectColourKeyNode::~FwdVideoKinectColourKeyNode() = default;

void FwdVideoKinectColourKeyNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoKinectColourKeyNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kNearPlane, 0, &target.m_nearPlane);
    BindPropertyEnvelope(kAttributes, kFarPlane, 0, &target.m_farPlane);
    BindPropertyEnvelope(kAttributes, kFalloff, 0, &target.m_falloff);
    // The key's mode is the mask-only output; its alpha switch clamps the
    // depth channel.
    target.m_mode = m_outputMaskOnly;
    target.m_useAlpha = m_clampDepthChannel;
    ForceEngineUpdate(&target);
}

bool FwdVideoKinectColourKeyNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoDepthWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kOutputMaskOnly, kClampDepthChannel}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Luminance from depth ------------------------------------------------------------------

FwdVideoKinectLuminanceDepthNode::FwdVideoKinectLuminanceDepthNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kAttributes, kNearPlane, "0", &m_nearPlane);
    AddFloatProperty(kAttributes, kFarPlane, "1", &m_farPlane);
    AddFloatProperty(kAttributes, kFalloff, "10", &m_falloff);
    AddIntProperty(kAttributes, kInvert, "0", &m_invert);
    SetName(kTypeName);
}

FwdVideoKinectLuminanceDepthNode::~FwdVideoKinectLuminanceDepthNode() = default;

void FwdVideoKinectLuminanceDepthNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoKinectLuminanceDepthNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kNearPlane, 0, &target.m_nearPlane);
    BindPropertyEnvelope(kAttributes, kFarPlane, 0, &target.m_farPlane);
    BindPropertyEnvelope(kAttributes, kFalloff, 0, &target.m_falloff);
    // Mode 1 of the ramp is the inverted one.
    target.m_mode = m_invert;
    ForceEngineUpdate(&target);
}

bool FwdVideoKinectLuminanceDepthNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoDepthWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kInvert}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Kinect surface mask -------------------------------------------------------------------

FwdVideoKinectSurfaceMaskNode::FwdVideoKinectSurfaceMaskNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kAttributes, kSurfaceHeading, "0", &m_surfaceHeading);
    AddFloatProperty(kAttributes, kSurfacePitch, "1", &m_surfacePitch);
    AddFloatProperty(kAttributes, kFalloff, "10", &m_falloff);
    SetName(kTypeName);
}

FwdVideoKinectSurfaceMaskNode::~FwdVideoKinectSurfaceMaskNode() = default;

void FwdVideoKinectSurfaceMaskNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoKinectSurfaceMaskNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kSurfaceHeading, 0, &target.m_surfaceHeading);
    BindPropertyEnvelope(kAttributes, kSurfacePitch, 0, &target.m_surfacePitch);
    BindPropertyEnvelope(kAttributes, kFalloff, 0, &target.m_falloff);
    ForceEngineUpdate(&target);
}

// ---- Depth from stereo pair ----------------------------------------------------------------

FwdVideoDepthFromStereoNode::FwdVideoDepthFromStereoNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kAttributes, kMaxSeparation, "0.1", &m_maxSeparation);
    AddFloatProperty(kAttributes, kSegmentationEdgeThreshold, "0.1", &m_segmentationEdgeThreshold);
    AddFloatProperty(kAttributes, kBackPlaneBias, "0.1", &m_backPlaneBias);
    AddFloatProperty(kAttributes, kNearClip, "0.0", &m_nearClip);
    AddFloatProperty(kAttributes, kFarClip, "1.0", &m_farClip);
    AddIntProperty(kAttributes, kOutputMask, "0", &m_outputMask);
    AddIntProperty(kAttributes, kNumDisparityLevels, "16", &m_disparityLevels);
    AddIntProperty(kAttributes, kVisualiseDisparities, "0", &m_visualiseDisparities);
    AddIntProperty(kAttributes, kShowRightEye, "0", &m_showRightEye);
    AddFloatProperty(kLumaMask, kLumaMaskHardness, "5.0", &m_lumaMaskHardness);
    AddFloatProperty(kLumaMask, kLumaMaskThreshold, "0.1", &m_lumaMaskThreshold);
    AddFloatProperty(kLumaMask, kLumaMaskApplyThreshold, "0.8", &m_lumaMaskApplyThreshold);
    AddFloatProperty(kLumaMask, kLumaMaskApplyRange, "0.8", &m_lumaMaskApplyRange);
    AddIntProperty(kLumaMask, kShowLumaMask, "0", &m_showLumaMask);
    AddIntProperty(kLumaMask, kApplyLumaMask, "0", &m_applyLumaMask);
    AddIntProperty(kLumaMask, kNumBlurIterations, "15", &m_blurIterations);
    AddResourceProperty(kAttributes, kShader, "0", &m_shader);
    SetName(kTypeName);
}

FwdVideoDepthFromStereoNode::~FwdVideoDepthFromStereoNode() = default;

void FwdVideoDepthFromStereoNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoDepthFromStereoNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kMaxSeparation, 0, &target.m_maxSeparation);
    BindPropertyEnvelope(kAttributes, kSegmentationEdgeThreshold, 0, &target.m_segmentationEdgeThreshold);
    BindPropertyEnvelope(kAttributes, kBackPlaneBias, 0, &target.m_backPlaneBias);
    BindPropertyEnvelope(kAttributes, kNearClip, 0, &target.m_nearClip);
    BindPropertyEnvelope(kAttributes, kFarClip, 0, &target.m_farClip);
    target.m_generateMask = m_outputMask;
    // Only the engine sees the limited counts: the typed value stays in the
    // property.
    target.m_disparityLevelCount =
        std::clamp(m_disparityLevels, kMinCount, Fwd::VideoDepthFromStereoNode::kMaxDisparityLevels);
    target.m_showDisparities = m_visualiseDisparities;
    target.m_useRightView = m_showRightEye;
    BindPropertyEnvelope(kLumaMask, kLumaMaskHardness, 0, &target.m_lumaMaskHardness);
    BindPropertyEnvelope(kLumaMask, kLumaMaskThreshold, 0, &target.m_lumaMaskThreshold);
    BindPropertyEnvelope(kLumaMask, kLumaMaskApplyThreshold, 0, &target.m_lumaMaskApplyThreshold);
    BindPropertyEnvelope(kLumaMask, kLumaMaskApplyRange, 0, &target.m_lumaMaskApplyRange);
    target.m_outputLumaMask = m_showLumaMask;
    target.m_combineLumaMask = m_applyLumaMask;
    target.m_blurIterationCount =
        std::clamp(m_blurIterations, kMinCount, Fwd::VideoDepthFromStereoNode::kMaxBlurIterations);
    // A resource of another class counts as none; a shader resource that
    // has loaded nothing yet gives none too.
    target.m_shader = Core::Ref<Fwd::BaseShader>(ShaderInstanceOf(AcceptedResource(m_shader, kShaderClasses)));
    ForceEngineUpdate(&target);
}

bool FwdVideoDepthFromStereoNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoDepthWrapperDetail;
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == kShader)
    {
        AppendResourceClasses(query, kShaderClasses);
        return true;
    }
    return WrapperQueries::AnswerSwitch(query, {kOutputMask, kVisualiseDisparities, kShowRightEye, kShowLumaMask,
                                                kApplyLumaMask}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Stereo image rectification ------------------------------------------------------------

FwdVideoStereoRectificationNode::FwdVideoStereoRectificationNode()
    : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kTransform, kPositionX, "0", &m_positionX);
    AddFloatProperty(kTransform, kPositionY, "0", &m_positionY);
    AddFloatProperty(kTransform, kRotation, "0", &m_rotation);
    AddFloatProperty(kTransform, kScaleX, "1", &m_scaleX);
    AddFloatProperty(kTransform, kScaleY, "1", &m_scaleY);
    AddIntProperty(kAttributes, kShowLineup, "0", &m_showLineup);
    SetName(kTypeName);
}

FwdVideoStereoRectificationNode::~FwdVideoStereoRectificationNode() = default;

void FwdVideoStereoRectificationNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoStereoRectificationNode& target = VideoTarget(engineNode, m_node);
    // The file keys and the engine's own names differ here.
    BindPropertyEnvelope(kTransform, kPositionX, 0, &target.m_translateX);
    BindPropertyEnvelope(kTransform, kPositionY, 0, &target.m_translateY);
    BindPropertyEnvelope(kTransform, kRotation, 0, &target.m_rotate);
    BindPropertyEnvelope(kTransform, kScaleX, 0, &target.m_scaleX);
    BindPropertyEnvelope(kTransform, kScaleY, 0, &target.m_scaleY);
    // The line-up view is the engine's difference image.
    target.m_showDifference = m_showLineup;
    ForceEngineUpdate(&target);
}

bool FwdVideoStereoRectificationNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoDepthWrapperDetail;
    return WrapperQueries::AnswerSwitch(query, {kShowLineup}) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

// ---- Generate normal map -------------------------------------------------------------------

FwdVideoGenerateNormalMapNode::FwdVideoGenerateNormalMapNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kAttributes, kDepthScale, "0.05", &m_depthScale);
    SetName(kTypeName);
}

FwdVideoGenerateNormalMapNode::~FwdVideoGenerateNormalMapNode() = default;

void FwdVideoGenerateNormalMapNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoGenerateNormalMapNode& target = VideoTarget(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, kDepthScale, 0, &target.m_depthScale);
    ForceEngineUpdate(&target);
}

// ---- Raycast lighting ----------------------------------------------------------------------

FwdVideoRaycastLightingNode::FwdVideoRaycastLightingNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoDepthWrapperDetail;
    AddFloatProperty(kAttributes, kMaxRayDistance, "0.1", &m_maxRayDistance);
    AddFloatProperty(kAttributes, kAbsorb, "0.5", &m_absorb);
    AddFloatProperty(kAttributes, kLuminanceDepthScale, "0.5", &m_luminanceDepthScale);
    AddFloatProperty(kAttributes, kAbsorbRed, "1", &m_absorbRed);
    AddFloatProperty(kAttributes, kAbsorbGreen, "1", &m_absorbGreen);
    AddFloatProperty(kAttributes, kAbsorbBlue, "1", &m_absorbBlue);
    SetName(kTypeName);
}

FwdVideoRaycastLightingNode::~FwdVideoRaycastLightingNode() = default;

void FwdVideoRaycastLightingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoDepthWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoRaymarchLightingNode& target = VideoTarget(engineNode, m_node);
    // "Absorb" drives the engine's envelopes of its own spelling.
    BindPropertyEnvelope(kAttributes, kMaxRayDistance, 0, &target.m_maxRayDistance);
    BindPropertyEnvelope(kAttributes, kAbsorb, 0, &target.m_absorbtion);
    BindPropertyEnvelope(kAttributes, kLuminanceDepthScale, 0, &target.m_luminanceDepthScale);
    BindPropertyEnvelope(kAttributes, kAbsorbRed, 0, &target.m_absorbtionRed);
    BindPropertyEnvelope(kAttributes, kAbsorbGreen, 0, &target.m_absorbtionGreen);
    BindPropertyEnvelope(kAttributes, kAbsorbBlue, 0, &target.m_absorbtionBlue);
    ForceEngineUpdate(&target);
}

} // namespace Halvenmark::FwdFX
