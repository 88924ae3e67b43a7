#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/TintInvertStrobePostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the tint: the blend and channel properties of image
// effects (colour blend "Multiply" by default), the tint colour and the
// effect replacing the built-in one.
class FwdTintPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Tint";
    static constexpr int32_t kNodeShape = 7;

    FwdTintPostProcess();
    ~FwdTintPostProcess() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the colour's channels and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::TintPostProcess& GetNode() { return m_node; }

private:
    Fwd::TintPostProcess m_node;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

// The document side of the invert: the blend and channel properties of
// image effects only; it always draws with its built-in effect.
class FwdInvertPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Invert";
    static constexpr int32_t kNodeShape = 7;

    FwdInvertPostProcess();
    ~FwdInvertPostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::InvertPostProcess& GetNode() { return m_node; }

private:
    Fwd::InvertPostProcess m_node;
};

// The document side of the strobe: its blend amount and mode, colour, rate
// and time mode, and the effect replacing the built-in one. A modifier
// wrapper: no "Active" property, so the engine's keeps its default.
class FwdStrobePostProcess : public FwdEngineWrapper<FwdBaseModifier, Fwd::StrobePostProcess>
{
public:
    static constexpr const char* kTypeName = "Strobe";
    static constexpr int32_t kNodeShape = 7;

    FwdStrobePostProcess();
    ~FwdStrobePostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmount = 1.0f;
    int32_t m_blendMode = Fwd::StrobePostProcess::kConstantColour;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_rate = 1.0f;
    int32_t m_timeMode = Fwd::StrobePostProcess::kFramesPerStrobe;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
