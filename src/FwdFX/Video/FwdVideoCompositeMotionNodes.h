#pragma once

#include <cstdint>

#include "Fwd/Video/VideoFilterNodes.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoRetimeNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

// The wrappers of the video nodes that combine, move or analyse images:
// the composite of two sources, the 2D image transform, retiming, optical
// flow and feature finding.

namespace Halvenmark::FwdFX {

// The chain's image combined with a linked source in one of fifteen blend
// modes. Its two colours follow their keys frame by frame.
class FwdVideoCompositeNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Composite";

    FwdVideoCompositeNode();
    ~FwdVideoCompositeNode() override;

    // The frame's update, then both colours into the own engine node.
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoCompositeNode& GetNode() { return m_node; }

private:
    Fwd::VideoCompositeNode m_node;
    float m_blendAmount = 1.0f;
    int32_t m_useAlphaChannel = 1;
    int32_t m_copyToAlphaChannel = 0;
    int32_t m_blendMode = 0;
    float m_colour0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// The image moved, rotated and scaled in 2D.
class FwdVideoTransformNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Transform";
    static constexpr const char* kTransformGroup = "Transform";
    // The viewport's 2D image gizmo.
    static constexpr int32_t kImageTransformMode = 2;

    FwdVideoTransformNode();
    ~FwdVideoTransformNode() override;

    int32_t GetTransformMode() const override { return kImageTransformMode; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoTransformNode& GetNode() { return m_node; }

private:
    Fwd::VideoTransformNode m_node;
    float m_positionX = 0.0f;
    float m_positionY = 0.0f;
    // Stored as entered; only the editor shows it as an angle.
    float m_rotation = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    int32_t m_wrapModeX = 0;
    int32_t m_wrapModeY = 0;
};

// New frames in between, moved along a linked optical flow.
class FwdVideoRetimeNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Retime";

    FwdVideoRetimeNode();
    ~FwdVideoRetimeNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRetimeNode& GetNode() { return m_node; }

private:
    Fwd::VideoRetimeNode m_node;
    float m_frameRate = 15.0f;
    float m_motionBlurAmount = 1.0f;
};

// The pyramid levels optical flow works over: fewer than one gives no
// flow, more than five no better one.
inline constexpr int32_t kMinFlowLevels = 1;
inline constexpr int32_t kMaxFlowLevels = 5;
int32_t ClampFlowLevels(int32_t levels);

// The motion of each pixel between frames.
class FwdVideoOpticalFlowNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Optical Flow";

    FwdVideoOpticalFlowNode();
    ~FwdVideoOpticalFlowNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoOpticalFlowNode& GetNode() { return m_node; }

private:
    Fwd::VideoOpticalFlowNode m_node;
    float m_previousFrameBlend = 0.0f;
    float m_directionalDependence = 1.0f;
    int32_t m_numLevels = 3;
    int32_t m_mode = 0;
    int32_t m_outputMagnitudes = 0;
    int32_t m_outputAngleAndMagnitude = 0;
    float m_opticalFlowScale = 1.0f;
    int32_t m_numDilatePasses = 8;
    FXBase::Resource* m_shader = nullptr;
};

// Corners, edge junctions or edges found in the image.
class FwdVideoFindFeaturesNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Find Features";

    FwdVideoFindFeaturesNode();
    ~FwdVideoFindFeaturesNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFindFeaturesNode& GetNode() { return m_node; }

private:
    Fwd::VideoFindFeaturesNode m_node;
    int32_t m_mode = 0;
    float m_threshold = 0.001f;
    float m_minimumDistance = 5.0f;
    float m_edgeJunctionRadius = 15.0f;
    float m_edgeJunctionAngleThreshold = 15.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
