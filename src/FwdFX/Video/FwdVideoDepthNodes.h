#pragma once

#include <cstdint>

#include "Fwd/Video/VideoDepthFromStereoNode.h"
#include "Fwd/Video/VideoKinectColourKeyNode.h"
#include "Fwd/Video/VideoKinectLuminanceDepthNode.h"
#include "Fwd/Video/VideoKinectSurfaceMaskNode.h"
#include "Fwd/Video/VideoRayNodes.h"
#include "Fwd/Video/VideoStereoRectificationNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

// The wrappers of the video nodes that work on depth images and stereo
// pairs: the depth keys and masks, depth from a stereo pair, stereo
// rectification, normal maps and ray-cast lighting. Each writes any given
// video-processing engine node, else its own.

namespace Halvenmark::FwdFX {

// Keys the colour image between a near and a far depth plane.
class FwdVideoKinectColourKeyNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Kinect Colour Key";

    FwdVideoKinectColourKeyNode();
    ~FwdVideoKinectColourKeyNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoKinectColourKeyNode& GetNode() { return m_node; }

private:
    Fwd::VideoKinectColourKeyNode m_node;
    float m_nearPlane = 0.0f;
    float m_farPlane = 1.0f;
    float m_falloff = 10.0f;
    int32_t m_outputMaskOnly = 0;
    int32_t m_clampDepthChannel = 0;
};

// Shows depth as luminance between a near and a far plane.
class FwdVideoKinectLuminanceDepthNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Luminance From Depth";

    FwdVideoKinectLuminanceDepthNode();
    ~FwdVideoKinectLuminanceDepthNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoKinectLuminanceDepthNode& GetNode() { return m_node; }

private:
    Fwd::VideoKinectLuminanceDepthNode m_node;
    float m_nearPlane = 0.0f;
    float m_farPlane = 1.0f;
    float m_falloff = 10.0f;
    int32_t m_invert = 0;
};

// Masks the image by the surface its depth shows.
class FwdVideoKinectSurfaceMaskNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Kinect Surface Mask";

    FwdVideoKinectSurfaceMaskNode();
    ~FwdVideoKinectSurfaceMaskNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoKinectSurfaceMaskNode& GetNode() { return m_node; }

private:
    Fwd::VideoKinectSurfaceMaskNode m_node;
    float m_surfaceHeading = 0.0f;
    float m_surfacePitch = 1.0f;
    float m_falloff = 10.0f;
};

// Depth, or a depth-clipped mask, from a side-by-side stereo frame. The
// disparity and blur counts reach the engine limited to their ranges,
// while the properties keep what was typed.
class FwdVideoDepthFromStereoNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Depth From Stereo Pair";
    static constexpr int32_t kMinCount = 1;

    FwdVideoDepthFromStereoNode();
    ~FwdVideoDepthFromStereoNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoDepthFromStereoNode& GetNode() { return m_node; }

private:
    Fwd::VideoDepthFromStereoNode m_node;
    float m_maxSeparation = 0.1f;
    float m_segmentationEdgeThreshold = 0.1f;
    float m_backPlaneBias = 0.1f;
    float m_nearClip = 0.0f;
    float m_farClip = 1.0f;
    int32_t m_outputMask = 0;
    int32_t m_disparityLevels = 16;
    int32_t m_visualiseDisparities = 0;
    int32_t m_showRightEye = 0;
    float m_lumaMaskHardness = 5.0f;
    float m_lumaMaskThreshold = 0.1f;
    float m_lumaMaskApplyThreshold = 0.8f;
    float m_lumaMaskApplyRange = 0.8f;
    int32_t m_showLumaMask = 0;
    int32_t m_applyLumaMask = 0;
    int32_t m_blurIterations = 15;
    FXBase::Resource* m_shader = nullptr;
};

// Lines the right eye of a stereo frame up with the left.
class FwdVideoStereoRectificationNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Stereo Image Rectification";

    FwdVideoStereoRectificationNode();
    ~FwdVideoStereoRectificationNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoStereoRectificationNode& GetNode() { return m_node; }

private:
    Fwd::VideoStereoRectificationNode m_node;
    float m_positionX = 0.0f;
    float m_positionY = 0.0f;
    float m_rotation = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    int32_t m_showLineup = 0;
};

// The image's luminance as a normal map.
class FwdVideoGenerateNormalMapNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Generate Normal Map";

    FwdVideoGenerateNormalMapNode();
    ~FwdVideoGenerateNormalMapNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoGenerateNormalMapNode& GetNode() { return m_node; }

private:
    Fwd::VideoGenerateNormalMapNode m_node;
    float m_depthScale = 0.05f;
};

// Lights the image by rays marched from a scene light.
class FwdVideoRaycastLightingNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Raycast Lighting";

    FwdVideoRaycastLightingNode();
    ~FwdVideoRaycastLightingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRaymarchLightingNode& GetNode() { return m_node; }

private:
    Fwd::VideoRaymarchLightingNode m_node;
    float m_maxRayDistance = 0.1f;
    float m_absorb = 0.5f;
    float m_luminanceDepthScale = 0.5f;
    float m_absorbRed = 1.0f;
    float m_absorbGreen = 1.0f;
    float m_absorbBlue = 1.0f;
};

} // namespace Halvenmark::FwdFX
