#pragma once

#include <cstdint>

#include "Fwd/Video/VideoRefineMaskSegmentationNode.h"
#include "Fwd/Video/VideoSegmentationNodes.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

// The wrappers of the video nodes that build or refine masks and move
// channels about: the key colour and region masks, mask refinement by
// segmentation, aggregation by segment, the channel swizzle, the mirror and
// the range remap. Colours are copied, not bound: they take the value they
// have when the engine node is written and are not animated per frame.

namespace Halvenmark::FwdFX {

// A mask of the pixels near a key colour, blended into the image.
class FwdVideoKeyColourMaskNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Key Colour Mask";

    FwdVideoKeyColourMaskNode();
    ~FwdVideoKeyColourMaskNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoKeyColourMaskNode& GetNode() { return m_node; }

private:
    Fwd::VideoKeyColourMaskNode m_node;
    int32_t m_outputMaskOnly = 0;
    int32_t m_invertMask = 0;
    int32_t m_blendMode = 0;
    float m_colourDifference = 0.0f;
    float m_keyColour[4] = {};
    float m_hardness = 1.0f;
};

// A mask of the linked 2D regions, optionally eroded towards the image's
// edges.
class FwdVideoRegionMaskNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Region Mask";
    static constexpr const char* kErosionGroup = "Mask Erosion";

    FwdVideoRegionMaskNode();
    ~FwdVideoRegionMaskNode() override;

    // Everything is written whether or not erosion is on, so switching it
    // on later needs no other edit.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRegionMaskNode& GetNode() { return m_node; }

private:
    Fwd::VideoRegionMaskNode m_node;
    int32_t m_outputMaskOnly = 0;
    int32_t m_invertMask = 0;
    int32_t m_blendMode = 0;
    int32_t m_erosionActive = 0;
    float m_distanceFromMaskEdge = 0.0f;
    float m_colourDifference = 0.0f;
    float m_backgroundColour[4] = {};
    float m_foregroundColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_hardness = 20.0f;
};

// A rough mask refined to follow the image's edges.
class FwdVideoRefineMaskSegmentationNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Refine Mask By Segmentation";

    FwdVideoRefineMaskSegmentationNode();
    ~FwdVideoRefineMaskSegmentationNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRefineMaskSegmentationNode& GetNode() { return m_node; }

private:
    Fwd::VideoRefineMaskSegmentationNode m_node;
    float m_edgeSharpness = 2.0f;
    int32_t m_iterations = 8;
    int32_t m_downsampleLevels = 4;
    int32_t m_outputMode = 0;
};

// Values gathered per segment of a linked segmentation. The engine's own
// frame-rate and motion-blur envelopes are left at the engine's values.
class FwdVideoAggregateBySegmentNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Aggregate By Segment";

    FwdVideoAggregateBySegmentNode();
    ~FwdVideoAggregateBySegmentNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoAggregateBySegmentNode& GetNode() { return m_node; }

private:
    Fwd::VideoAggregateBySegmentNode m_node;
    int32_t m_ignoreTransparentPixels = 0;
};

// Each output channel taken from a chosen source channel, one or zero.
class FwdVideoSwizzleNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Channel Boolean";
    static constexpr const char* kChannelsGroup = "Swizzle Channels";

    FwdVideoSwizzleNode();
    ~FwdVideoSwizzleNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoSwizzleNode& GetNode() { return m_node; }

private:
    Fwd::VideoSwizzleNode m_node;
    int32_t m_sources[4] = {0, 1, 2, 3};
};

// The image mirrored about a movable, rotatable axis. Its three settings
// are all keyable and reach the engine as envelopes.
class FwdVideoMirrorNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Mirror";
    static constexpr const char* kTransformGroup = "Transform";

    FwdVideoMirrorNode();
    ~FwdVideoMirrorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoMirrorNode& GetNode() { return m_node; }

private:
    Fwd::VideoMirrorNode m_node;
    float m_positionX = 0.0f;
    float m_positionY = 0.0f;
    float m_rotation = 0.0f;
};

// Values mapped from one range onto another.
class FwdVideoRangeRemapNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Range Remap";

    FwdVideoRangeRemapNode();
    ~FwdVideoRangeRemapNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRangeRemapNode& GetNode() { return m_node; }

private:
    Fwd::VideoRangeRemapNode m_node;
    float m_inMin = 0.0f;
    float m_inMax = 1.0f;
    float m_outMin = 0.0f;
    float m_outMax = 1.0f;
    int32_t m_clampRange = 0;
};

} // namespace Halvenmark::FwdFX
