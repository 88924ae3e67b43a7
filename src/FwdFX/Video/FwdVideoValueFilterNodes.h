#pragma once

#include <cstdint>

#include "Fwd/Video/VideoFilterNodes.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the video filters that work on the values of one
// image: edges, quantisation, recolouring, histogram normalisation, detail
// extraction, block compression and the frequency filter. Each writes the
// given node when it is a video node of its engine class, else its own.

class FwdVideoEdgeDetectNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Edge Detect";

    FwdVideoEdgeDetectNode();
    ~FwdVideoEdgeDetectNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoEdgeDetectNode& GetNode() { return m_node; }

private:
    Fwd::VideoEdgeDetectNode m_node;
    int32_t m_mode = 0;
    float m_threshold = 0.05f;
    float m_scale = 10.0f;
    int32_t m_width = 1;
};

class FwdVideoBitCrushNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Bit Crush";

    FwdVideoBitCrushNode();
    ~FwdVideoBitCrushNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoBitCrushNode& GetNode() { return m_node; }

private:
    Fwd::VideoBitCrushNode m_node;
    float m_levelCount = 8.0f;
};

// Brightness mapped onto the palette of an image resource.
class FwdVideoRecolourNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Recolour";

    FwdVideoRecolourNode();
    ~FwdVideoRecolourNode() override;

    // The palette is the image's texture; an image that has not loaded, or
    // a resource of another class, leaves the engine without one.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoRecolourNode& GetNode() { return m_node; }

private:
    Fwd::VideoRecolourNode m_node;
    FXBase::Resource* m_colourImage = nullptr;
    float m_inputScale = 1.0f;
    float m_inputOffset = 0.0f;
};

class FwdVideoHistogramNormaliseNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Histogram Normalise";

    FwdVideoHistogramNormaliseNode();
    ~FwdVideoHistogramNormaliseNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoHistogramNormaliseNode& GetNode() { return m_node; }

private:
    Fwd::VideoHistogramNormaliseNode m_node;
    float m_minLevel = 0.0f;
    float m_maxLevel = 1.0f;
};

class FwdVideoExtractDetailNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Extract Detail";

    FwdVideoExtractDetailNode();
    ~FwdVideoExtractDetailNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VideoExtractDetailNode& GetNode() { return m_node; }

private:
    Fwd::VideoExtractDetailNode m_node;
    int32_t m_detailBlurLevel = 1;
    float m_differenceScale = 1.0f;
};

// A filter whose "Shader" resource replaces the engine node's own effect;
// clearing it gives the engine its own effect back.
template <typename Engine>
class FwdVideoShaderFilterNode : public FwdBaseVideoProcessingNode
{
public:
    explicit FwdVideoShaderFilterNode(const char* typeName);
    ~FwdVideoShaderFilterNode() override = default;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Engine& GetNode() { return m_node; }

private:
    Engine m_node;
    FXBase::Resource* m_shader = nullptr;
};

extern template class FwdVideoShaderFilterNode<Fwd::VideoDXTCompressNode>;
extern template class FwdVideoShaderFilterNode<Fwd::VideoFrequencyFilterNode>;

class FwdVideoDXTCompressNode : public FwdVideoShaderFilterNode<Fwd::VideoDXTCompressNode>
{
public:
    static constexpr const char* kTypeName = "Video DXT Compress";
    FwdVideoDXTCompressNode() : FwdVideoShaderFilterNode(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

class FwdVideoFrequencyFilterNode : public FwdVideoShaderFilterNode<Fwd::VideoFrequencyFilterNode>
{
public:
    static constexpr const char* kTypeName = "Video Frequency Filter";
    FwdVideoFrequencyFilterNode() : FwdVideoShaderFilterNode(kTypeName) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
};

} // namespace Halvenmark::FwdFX
