#pragma once

#include <cstdint>

#include "Fwd/Video/VideoBackgroundSubtractNode.h"
#include "Fwd/Video/VideoContourNodes.h"
#include "Fwd/Video/VideoForegroundMaskNode.h"
#include "Fwd/Video/VideoFrameChangeNodes.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Fwd/Video/VideoRayNodes.h"
#include "Fwd/Video/VideoSegmentationNodes.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::Fwd {
class BaseShader;
}

// The wrappers of the video nodes that turn images into masks or regions:
// the foreground mask, colour replacement, threshold, frame difference,
// background subtraction, flood fill, segmentation, ray-cast fill and edge
// density.

namespace Halvenmark::FwdFX {

// The engine effect of a shader resource; null for none or another kind.
Fwd::BaseShader* ShaderOfResource(FXBase::Resource* resource);

// The mask of what moves in front of the scene a camera sees. Its engine
// node is a plain scene node, not a video node: it gets no previews, is
// never forced to process and is not reset by events.
class FwdVideoForegroundMaskNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Mask";

    FwdVideoForegroundMaskNode();
    ~FwdVideoForegroundMaskNode() override;

    // The values at time 0, as for every node, but no reset of the engine
    // node: it keeps its background model.
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoForegroundMaskNode& GetNode() { return m_node; }

private:
    Fwd::VideoForegroundMaskNode m_node;
    FXBase::Resource* m_video = nullptr;
    FXBase::Resource* m_shader = nullptr;
};

// Pixels near a key colour replaced by another colour, or a mask of them.
class FwdVideoColourKeyNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Replace Colour";

    FwdVideoColourKeyNode();
    ~FwdVideoColourKeyNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoColourKeyNode& GetNode() { return m_node; }

private:
    Fwd::VideoColourKeyNode m_node;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_replaceColour[4] = {};
    float m_threshold = 0.05f;
    float m_falloff = 10.0f;
    int32_t m_outputMaskOnly = 0;
};

// What lies below, above or on both sides of a brightness threshold. Its
// type name is the older "Video Colour Key"; new nodes are named "Video
// Threshold".
class FwdVideoThresholdNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Colour Key";
    static constexpr const char* kDefaultName = "Video Threshold";

    FwdVideoThresholdNode();
    ~FwdVideoThresholdNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoThresholdNode& GetNode() { return m_node; }

private:
    Fwd::VideoThresholdNode m_node;
    float m_threshold = 0.5f;
    float m_falloffRange = 0.1f;
    float m_falloffPower = 2.0f;
    int32_t m_mode = 0;
    int32_t m_outputMode = 0;
};

// The difference of the frame from one some frames back.
class FwdVideoFrameDifferenceNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Frame Difference";

    FwdVideoFrameDifferenceNode();
    ~FwdVideoFrameDifferenceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFrameDifferenceNode& GetNode() { return m_node; }

private:
    Fwd::VideoFrameDifferenceNode m_node;
    float m_intensityScale = 1.0f;
    int32_t m_numFrames = 1;
    int32_t m_absoluteDifference = 1;
};

// The foreground against a background model learnt over time.
class FwdVideoBackgroundSubtractNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Background Subtract";

    FwdVideoBackgroundSubtractNode();
    ~FwdVideoBackgroundSubtractNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoBackgroundSubtractNode& GetNode() { return m_node; }

private:
    Fwd::VideoBackgroundSubtractNode m_node;
    float m_differenceTolerance = 0.05f;
    float m_historyUpdateRate = 0.01f;
    int32_t m_visualise = 0;
    FXBase::Resource* m_shader = nullptr;
};

// The largest region "Area" takes: growth passes beyond it cost time and
// add nothing.
inline constexpr int32_t kMaxFillArea = 200;
// "Area" as the engine takes it: 0 to kMaxFillArea.
int32_t ClampFillArea(int32_t area);

// Opaque regions grown outwards until they meet edges.
class FwdVideoFloodFillNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Flood Fill";

    FwdVideoFloodFillNode();
    ~FwdVideoFloodFillNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoFloodFillNode& GetNode() { return m_node; }

private:
    Fwd::VideoFloodFillNode m_node;
    float m_edgeThreshold = 0.05f;
    int32_t m_area = 30;
};

// Colour regions grown until they meet the edges of the input.
class FwdVideoSegmentationNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Segmentation";

    FwdVideoSegmentationNode();
    ~FwdVideoSegmentationNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoSegmentationNode& GetNode() { return m_node; }

private:
    Fwd::VideoSegmentationNode m_node;
    float m_edgeThreshold = 0.05f;
    int32_t m_area = 30;
};

// Interior regions filled by rays cast towards the edges.
class FwdVideoRaycastFillNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Raycast Fill";

    FwdVideoRaycastFillNode();
    ~FwdVideoRaycastFillNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRaycastFillNode& GetNode() { return m_node; }

private:
    Fwd::VideoRaycastFillNode m_node;
    float m_maxRayDistance = 0.1f;
    float m_isInteriorThreshold = 0.5f;
    float m_rayDensity = 0.5f;
};

// How densely edges lie around each pixel.
class FwdVideoCalculateEdgeDensityNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Calculate Edge Density";

    FwdVideoCalculateEdgeDensityNode();
    ~FwdVideoCalculateEdgeDensityNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoCalculateEdgeDensityNode& GetNode() { return m_node; }

private:
    Fwd::VideoCalculateEdgeDensityNode m_node;
    float m_threshold = 0.05f;
    float m_scale = 10.0f;
    float m_areaScale = 1.0f;
};

} // namespace Halvenmark::FwdFX
