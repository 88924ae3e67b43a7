#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldBaseRenderNode.h"
#include "Fwd/Fields/FieldLightingNode.h"
#include "Fwd/Fields/FieldRenderAsShadingNode.h"
#include "Fwd/Fields/FieldRenderNode.h"
#include "Fwd/Fields/FieldShadowNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

// The document sides of the nodes that make a field visible: the field
// renderer (image, slice stack or ray-marched volume), the renderer onto
// object surfaces, and the shadow and lighting passes that shade a field's
// density before it is drawn. A renderer fills any field render node of its
// engine class that it is handed, a shadow or lighting wrapper any field
// affector of its class. An empty "Shader" hands on null, so the engine
// node draws with its built-in effect.
namespace Halvenmark::FwdFX {

// "Field Renderer".
class FwdFieldRenderNode
    : public FwdFieldWrapper<FwdBaseNode, Fwd::FieldRenderNode, Fwd::FieldBaseRenderNode::m_nodeTypeId>
{
public:
    // The slice counts the engine draws a volume with.
    static constexpr int32_t kMinSlices = 1;
    static constexpr int32_t kMaxSlices = 1024;

    FwdFieldRenderNode();
    ~FwdFieldRenderNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Renderer"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_alpha = 1.0f;
    float m_brightness = 1.0f;
    float m_visible = 1.0f;
    float m_sortBias = 0.0f;
    float m_velocityAlphaScale = 1.0f;
    float m_alphaHeightScale = 1.0f;
    int32_t m_raymarch3DFields = 0;
    int32_t m_blendMode = 1;
    int32_t m_velocityToAlpha = 0;
    int32_t m_volumetric = 0;
    int32_t m_numSlices = 16;
    int32_t m_showVelocities = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "Render To Object Surface": a field painted onto linked 3D objects.
class FwdFieldRenderAsShadingNode
    : public FwdFieldWrapper<FwdBaseNode, Fwd::FieldRenderAsShadingNode, Fwd::FieldBaseRenderNode::m_nodeTypeId>
{
public:
    FwdFieldRenderAsShadingNode();
    ~FwdFieldRenderAsShadingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Render As Shading"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmount = 1.0f;
    float m_brightness = 1.0f;
    float m_visible = 1.0f;
    float m_sortBias = 1.0f;
    float m_velocityAlphaScale = 1.0f;
    int32_t m_blendMode = 1;
    int32_t m_useFieldAlphaChannel = 0;
    int32_t m_velocityToAlpha = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "Field Shadows": light marched through the density along one axis,
// scattered and tinted, with hot regions glowing.
class FwdFieldShadowNode
    : public FwdFieldWrapper<FwdBaseModifier, Fwd::FieldShadowNode, Fwd::FieldAffectorNode::m_nodeTypeId>
{
public:
    FwdFieldShadowNode();
    ~FwdFieldShadowNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Shadow"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmount = 1.0f;
    int32_t m_blendMode = 0;
    float m_shadowDensity = 1.0f;
    float m_scatterAmount = 0.2f;
    float m_tintColour[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    int32_t m_applyToSolidObjects = 0;
    int32_t m_lightDirection = Fwd::FieldShadowNode::kMinusY;
    float m_temperatureIntensity = 5.0f;
    float m_temperatureFadePower = 2.0f;
    float m_temperatureEmissiveColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    FXBase::Resource* m_shader = nullptr;
};

// "Field Lighting": the density lit by the linked lights.
class FwdFieldLightingNode
    : public FwdFieldWrapper<FwdBaseModifier, Fwd::FieldLightingNode, Fwd::FieldAffectorNode::m_nodeTypeId>
{
public:
    FwdFieldLightingNode();
    ~FwdFieldLightingNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Lighting"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_blendAmount = 1.0f;
    int32_t m_blendMode = Fwd::FieldLightingNode::kReplace;
    float m_shadowDensity = 1.0f;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
