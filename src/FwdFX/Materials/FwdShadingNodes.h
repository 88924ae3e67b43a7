#pragma once

#include <cstdint>

#include "Fwd/Materials/FractalNoiseShadingNode.h"
#include "Fwd/Materials/GradientShadingNode.h"
#include "Fwd/Materials/GridShadingNode.h"
#include "Fwd/Materials/NoiseShadingNode.h"
#include "Fwd/Materials/NullShadingNode.h"
#include "Fwd/Materials/ProceduralShadingNode.h"
#include "Fwd/Materials/TextureShadingNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document's shading nodes, placed below a material. Each owns one
// engine shading node and pushes its settings into it: choices that shape
// the generated shader text are copied and mark the text dirty, animatable
// numbers are bound as envelopes and reach the shader each draw.

// The settings every shading node shows first, in "Shading Node
// Attributes".
struct ShadingNodeSettings
{
    static constexpr const char* kGroup = "Shading Node Attributes";

    int32_t m_mappingType = 0;
    int32_t m_outputChannel = 0;
    int32_t m_blendMode = 0;
    int32_t m_shaderPass = 2;
    float m_blendAmount = 1.0f;
};

// "Grid": lines around whole coordinates, drawn in the pixel stage only.
class FwdGridShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::GridShadingNode>
{
public:
    FwdGridShadingNode();
    ~FwdGridShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Grid"; }

private:
    ShadingNodeSettings m_settings;
    float m_lineWidth = 0.1f;
    float m_contrast = 0.5f;
    float m_hardness = 1.0f;
    int32_t m_dimension = 1;
};

// "Gradient": a ramp along one axis.
class FwdGradientShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::GradientShadingNode>
{
public:
    FwdGradientShadingNode();
    ~FwdGradientShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Gradient"; }

private:
    ShadingNodeSettings m_settings;
    float m_minPosition = 0.0f;
    float m_maxPosition = 1.0f;
    float m_power = 1.0f;
    int32_t m_axis = 0;
};

// "Noise": blocky random noise.
class FwdNoiseShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::NoiseShadingNode>
{
public:
    FwdNoiseShadingNode();
    ~FwdNoiseShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Noise"; }

private:
    ShadingNodeSettings m_settings;
    float m_amount = 1.0f;
    float m_intensity = 1.0f;
    float m_scale = 1.0f;
};

// The fractal settings the fractal noise and procedural wrappers share,
// in "Fractal Noise Attributes".
struct FractalNoiseSettings
{
    static constexpr const char* kGroup = "Fractal Noise Attributes";

    int32_t m_noiseType = 0;
    float m_threshold = 0.0f;
    float m_rampPower = 1.0f;
    float m_scale = 1.0f;
    float m_offsetAmount = 1.0f;
    int32_t m_numOctaves = 1;
};

// "Fractal Noise": fBm, turbulence, ridged multifractal or marble.
class FwdFractalNoiseShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::FractalNoiseShadingNode>
{
public:
    FwdFractalNoiseShadingNode();
    ~FwdFractalNoiseShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Fractal Noise"; }

private:
    ShadingNodeSettings m_settings;
    FractalNoiseSettings m_fractal;
};

// "Texture": an image read at the mapped point.
class FwdTextureShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::TextureShadingNode>
{
public:
    FwdTextureShadingNode();
    ~FwdTextureShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Texture"; }

private:
    ShadingNodeSettings m_settings;
    FXBase::Resource* m_texture = nullptr;
    int32_t m_textureChannel = 0;
    float m_intensity = 1.0f;
    float m_uvScaleX = 1.0f;
    float m_uvScaleY = 1.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
};

// "Null": the mapped point itself, swizzled.
class FwdNullShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::NullShadingNode>
{
public:
    FwdNullShadingNode();
    ~FwdNullShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Null"; }

private:
    ShadingNodeSettings m_settings;
    int32_t m_swizzleMask = 0;
};

// "Procedural": a signed-distance graph linked to "Procedural Root".
class FwdProceduralShadingNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ProceduralShadingNode>
{
public:
    FwdProceduralShadingNode();
    ~FwdProceduralShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Procedural"; }

private:
    ShadingNodeSettings m_settings;
    FractalNoiseSettings m_fractal;
};

} // namespace Halvenmark::FwdFX
