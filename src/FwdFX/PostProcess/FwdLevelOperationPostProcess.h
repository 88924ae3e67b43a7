#pragma once

#include <cstdint>

#include "FXBase/Resource/Resource.h"
#include "Fwd/PostProcess/ImageProcessing/LevelOperationNodes.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the bit crush: "Level Count" bound, no blend
// properties.
class FwdBitCrushPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Bit Crush";

    FwdBitCrushPostProcessNode();
    ~FwdBitCrushPostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::BitCrushPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::BitCrushPostProcessNode m_node;
    float m_levelCount = 8.0f;
};

// The document side of the histogram normalisation: the colour blend
// properties (the composite's blend state) and the two levels bound.
class FwdHistogramNormalisePostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Video Histogram Normalise";

    FwdHistogramNormalisePostProcessNode();
    ~FwdHistogramNormalisePostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::HistogramNormalisePostProcessNode& GetNode() { return m_node; }

private:
    Fwd::HistogramNormalisePostProcessNode m_node;
    float m_minLevel = 0.0f;
    float m_maxLevel = 1.0f;
};

// The document side of the threshold: the colour blend properties (the
// composite's blend state), the threshold and its falloff bound to the
// engine's envelopes, and the mode and output copied on a change.
class FwdThresholdPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Threshold";

    FwdThresholdPostProcessNode();
    ~FwdThresholdPostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ThresholdPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::ThresholdPostProcessNode m_node;
    float m_threshold = 0.5f;
    float m_falloffRange = 0.0f;
    float m_falloffPower = 2.0f;
    int32_t m_mode = Fwd::ThresholdPostProcessNode::kAbove;
    int32_t m_outputMode = Fwd::ThresholdPostProcessNode::kColour;
};

// The document side of the range remap: the four range ends bound, the
// clamp switch copied on a change.
class FwdRangeRemapPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Range Remap";

    FwdRangeRemapPostProcessNode();
    ~FwdRangeRemapPostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::RangeRemapPostEffectNode& GetNode() { return m_node; }

private:
    Fwd::RangeRemapPostEffectNode m_node;
    float m_range[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    int32_t m_clampRange = 0;
};

// The document side of the channel routing: four source lists in their own
// group, no blend properties.
class FwdSwizzlePostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Channel Boolean";
    static constexpr const char* kGroup = "Swizzle Channels";

    FwdSwizzlePostProcessNode();
    ~FwdSwizzlePostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::SwizzlePostProcessNode& GetNode() { return m_node; }

private:
    Fwd::SwizzlePostProcessNode m_node;
    int32_t m_sources[4] = {0, 1, 2, 3};
};

// The document side of the recolour: the palette image resource and the
// input scale and offset bound.
class FwdRecolourPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Recolour";

    FwdRecolourPostProcessNode();
    ~FwdRecolourPostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::RecolourPostProcessingNode& GetNode() { return m_node; }

private:
    Fwd::RecolourPostProcessingNode m_node;
    FXBase::Resource* m_colourImage = nullptr;
    float m_inputScale = 1.0f;
    float m_inputOffset = 0.0f;
};

// The document side of the normal map: the depth scale bound and the three
// invert switches copied into the engine's flags.
class FwdGenerateNormalMapPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Generate Normal Map";

    FwdGenerateNormalMapPostProcessNode();
    ~FwdGenerateNormalMapPostProcessNode() override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::GenerateNormalMapPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::GenerateNormalMapPostProcessNode m_node;
    float m_depthScale = 0.05f;
    int32_t m_invert[3] = {0, 0, 0};
};

} // namespace Halvenmark::FwdFX
