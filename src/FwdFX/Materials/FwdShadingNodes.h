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
class FwdGridShadingNode : public FwdBaseNode
{
public:
    FwdGridShadingNode();
    ~FwdGridShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Grid"; }

    Fwd::GridShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    float m_lineWidth = 0.1f;
    float m_contrast = 0.5f;
    float m_hardness = 1.0f;
    int32_t m_dimension = 1;
    Fwd::GridShadingNode m_node;
};

// "Gradient": a ramp along one axis.
class FwdGradientShadingNode : public FwdBaseNode
{
public:
    FwdGradientShadingNode();
    ~FwdGradientShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Gradient"; }

    Fwd::GradientShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    float m_minPosition = 0.0f;
    float m_maxPosition = 1.0f;
    float m_power = 1.0f;
    int32_t m_axis = 0;
    Fwd::GradientShadingNode m_node;
};

// "Noise": blocky random noise.
class FwdNoiseShadingNode : public FwdBaseNode
{
public:
    FwdNoiseShadingNode();
    ~FwdNoiseShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Noise"; }

    Fwd::NoiseShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    float m_amount = 1.0f;
    float m_intensity = 1.0f;
    float m_scale = 1.0f;
    Fwd::NoiseShadingNode m_node;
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
class FwdFractalNoiseShadingNode : public FwdBaseNode
{
public:
    FwdFractalNoiseShadingNode();
    ~FwdFractalNoiseShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Fractal Noise"; }

    Fwd::FractalNoiseShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    FractalNoiseSettings m_fractal;
    Fwd::FractalNoiseShadingNode m_node;
};

// "Texture": an image read at the mapped point.
class FwdTextureShadingNode : public FwdBaseNode
{
public:
    FwdTextureShadingNode();
    ~FwdTextureShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Texture"; }

    Fwd::TextureShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    FXBase::Resource* m_texture = nullptr;
    int32_t m_textureChannel = 0;
    float m_intensity = 1.0f;
    float m_uvScaleX = 1.0f;
    float m_uvScaleY = 1.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
    Fwd::TextureShadingNode m_node;
};

// "Null": the mapped point itself, swizzled.
class FwdNullShadingNode : public FwdBaseNode
{
public:
    FwdNullShadingNode();
    ~FwdNullShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Null"; }

    Fwd::NullShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    int32_t m_swizzleMask = 0;
    Fwd::NullShadingNode m_node;
};

// "Procedural": a signed-distance graph linked to "Procedural Root".
class FwdProceduralShadingNode : public FwdBaseNode
{
public:
    FwdProceduralShadingNode();
    ~FwdProceduralShadingNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Procedural"; }

    Fwd::ProceduralShadingNode& GetNode() { return m_node; }

private:
    ShadingNodeSettings m_settings;
    FractalNoiseSettings m_fractal;
    Fwd::ProceduralShadingNode m_node;
};

} // namespace Halvenmark::FwdFX
