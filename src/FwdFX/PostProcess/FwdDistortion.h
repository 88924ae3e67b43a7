#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Distortion/DistortPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The queries the glitch wrappers answer alike: the "Shader" resource
// filter and the solid-geometry switch with its two items; false for any
// other, so the video-processing base answers it.
bool AnswerDistortionQuery(FXBase::PropertyQuery& query);

// The document side of the RGB distortion: the blend and channel
// properties of image effects, the per-channel distortions, the sine and
// noise of the shift, and the effect replacing the built-in one.
class FwdRGBDistortion : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "RGB Distortion";
    static constexpr int32_t kNodeShape = 7;
    static constexpr int32_t kFloatCount = 8;

    FwdRGBDistortion();
    ~FwdRGBDistortion() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): every float bound to its envelope, the
    // shader set.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override { return AnswerDistortionQuery(query) ||
                                                                        FwdBaseVideoProcessingNode::QueryProperty(query); }
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::RGBDistortPostProcess& GetNode() { return m_node; }

private:
    Fwd::RGBDistortPostProcess m_node;
    float m_values[kFloatCount] = {};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

// The document side of the distortion: the blend and channel properties of
// image effects, the shift, tearing, pixel noise and frame glitches, and
// the effect replacing the built-in one.
class FwdDistortion : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Distortion";
    static constexpr int32_t kNodeShape = 7;
    static constexpr int32_t kFloatCount = 14;

    FwdDistortion();
    ~FwdDistortion() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override { return AnswerDistortionQuery(query) ||
                                                                        FwdBaseVideoProcessingNode::QueryProperty(query); }
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DistortPostProcess& GetNode() { return m_node; }

private:
    Fwd::DistortPostProcess m_node;
    float m_values[kFloatCount] = {};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
