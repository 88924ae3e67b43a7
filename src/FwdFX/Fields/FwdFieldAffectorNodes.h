#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/Fields/FieldDerivativeFeedbackAffectorNode.h"
#include "Fwd/Fields/FieldFeedbackNode.h"
#include "Fwd/Fields/FieldImageAffectorNode.h"
#include "Fwd/Fields/FieldMeshCollisionAffectorNode.h"
#include "Fwd/Fields/FieldPrimitiveCollisionAffectorNode.h"
#include "Fwd/Fields/FieldReactionDiffusionAffectorNode.h"
#include "Fwd/Fields/FieldTurbulenceAffectorNode.h"
#include "Fwd/Fields/FieldUpsampleNode.h"
#include "Fwd/Fields/FieldVelocityAffectorNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

// The document sides of the field affectors: nodes below a field root that
// change its field in place each update (pushing velocities, blending an
// image in, running reaction-diffusion or derivative feedback steps,
// colliding the flow with a shape or 3D objects, up-sampling or feeding the
// field back). Each fills any field affector it is handed that is of its
// own engine class. An empty "Shader" hands on null, so the engine node
// draws with its built-in effect.
namespace Halvenmark::FwdFX {

// An affector wrapper: a field wrapper whose updates take any field
// affector of the engine class; with a transform unless `Base` says not.
template <typename Engine, typename Base = FwdBaseNode>
using FwdFieldAffectorBase = FwdFieldWrapper<Base, Engine, Fwd::FieldAffectorNode::m_nodeTypeId>;

// "Image Affector": an image blended into the field, or used as a bump map.
class FwdFieldImageAffectorNode : public FwdFieldAffectorBase<Fwd::FieldImageAffectorNode>
{
public:
    FwdFieldImageAffectorNode();
    ~FwdFieldImageAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Image Affector"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_colourImage = nullptr;
    float m_amount = 1.0f;
    int32_t m_blendMode = 2;
    int32_t m_useAsBumpMap = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "Velocity Affector": a directional push, or a repelling or attracting
// one, inside a falloff around a point or a line.
class FwdFieldVelocityAffectorNode : public FwdFieldAffectorBase<Fwd::FieldVelocityAffectorNode>
{
public:
    FwdFieldVelocityAffectorNode();
    ~FwdFieldVelocityAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Velocity Affector"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_velocityAmount = 1.0f;
    float m_spreadAngle = 0.0f;
    float m_radius = 1000.0f;
    float m_innerRadius = 0.0f;
    float m_randomness = 0.0f;
    int32_t m_mode = Fwd::FieldVelocityAffectorNode::kDirectional;
    int32_t m_falloffShape = Fwd::FieldVelocityAffectorNode::kPoint;
    FXBase::Resource* m_shader = nullptr;
};

// "Turbulence Affector": noise-driven velocities; in the turbulent mode
// the whole field is stirred, so the falloff radii play no part.
class FwdFieldTurbulenceAffectorNode : public FwdFieldAffectorBase<Fwd::FieldTurbulenceAffectorNode>
{
public:
    FwdFieldTurbulenceAffectorNode();
    ~FwdFieldTurbulenceAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Turbulence Affector"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_velocityAmount = 1.0f;
    float m_radius = 1000.0f;
    float m_innerRadius = 0.0f;
    float m_randomness = 0.0f;
    float m_noiseScale = 1.0f;
    float m_noiseThreshold = 0.0f;
    int32_t m_mode = Fwd::FieldTurbulenceAffectorNode::kTurbulent;
    FXBase::Resource* m_shader = nullptr;
};

// The two affectors that run a number of simulation steps on the field per
// update: an amount, the step count and the effect.
template <typename Engine>
class FwdFieldIteratedAffectorNode : public FwdFieldAffectorBase<Engine>
{
public:
    FwdFieldIteratedAffectorNode()
    {
        using FieldWrappers::kAttributes;
        this->AddFloatProperty(kAttributes, "Amount", "1", &m_amount);
        this->AddIntProperty(kAttributes, "Iterations", "4", &m_iterations);
        this->AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    }

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        using FieldWrappers::kAttributes;
        Engine& node = this->BeginEngineUpdate(engineNode);
        this->BindPropertyEnvelope(kAttributes, "Amount", 0, &node.m_amount);
        node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
        // The engine bounds the count it runs; the stored value keeps what
        // was typed.
        node.m_iterations = m_iterations;
    }

private:
    float m_amount = 1.0f;
    int32_t m_iterations = 4;
    FXBase::Resource* m_shader = nullptr;
};

// "Reaction-Diffusion": reaction-diffusion steps on the field; the engine
// node also reads its "Parameter Image" input.
class FwdFieldReactionDiffusionAffectorNode
    : public FwdFieldIteratedAffectorNode<Fwd::FieldReactionDiffusionAffectorNode>
{
public:
    FwdFieldReactionDiffusionAffectorNode();
    ~FwdFieldReactionDiffusionAffectorNode() override;

    const char* GetNodeTypeName() const override { return "Field Reaction-Diffusion"; }
};

// "Derivative Feedback": the field's derivatives fed back into it.
class FwdFieldDerivativeFeedbackAffectorNode
    : public FwdFieldIteratedAffectorNode<Fwd::FieldDerivativeFeedbackAffectorNode>
{
public:
    FwdFieldDerivativeFeedbackAffectorNode();
    ~FwdFieldDerivativeFeedbackAffectorNode() override;

    const char* GetNodeTypeName() const override { return "Field Derivative Feedback"; }
};

// "Primitive Collision Affector": the flow stopped at, and pushed out of,
// an analytic shape. Both radii stay editable for every shape: the engine
// uses them all, the circle's gizmo included.
class FwdFieldPrimitiveCollisionAffectorNode
    : public FwdFieldAffectorBase<Fwd::FieldPrimitiveCollisionAffectorNode>
{
public:
    FwdFieldPrimitiveCollisionAffectorNode();
    ~FwdFieldPrimitiveCollisionAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Primitive Collision Affector"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    int32_t m_shapeType = 0;
    float m_collisionVelocity = 1.0f;
    float m_radiusOuter = 1.0f;
    float m_radiusInner = 0.2f;
    int32_t m_invertShape = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "3D Object Collision Affector": the flow stopped at the 3D objects linked
// to the engine node's "Object" input.
class FwdFieldMeshCollisionAffectorNode : public FwdFieldAffectorBase<Fwd::FieldMeshCollisionAffectorNode>
{
public:
    FwdFieldMeshCollisionAffectorNode();
    ~FwdFieldMeshCollisionAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field 3D Object Collision Affector"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_collisionVelocity = 1.0f;
    int32_t m_invertShape = 0;
    FXBase::Resource* m_shader = nullptr;
};

// The two affectors of the field's output copy, which have no transform:
// an amount bound to the engine envelope of the same name, and the effect.
template <typename Engine>
class FwdFieldOutputAffectorNode : public FwdFieldAffectorBase<Engine, FwdBaseModifier>
{
public:
    explicit FwdFieldOutputAffectorNode(const char* amountName) : m_amountName(amountName)
    {
        using FieldWrappers::kAttributes;
        this->AddFloatProperty(kAttributes, amountName, "0.1", &m_amount);
        this->AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    }

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        using FieldWrappers::kAttributes;
        Engine& node = this->BeginEngineUpdate(engineNode);
        this->BindPropertyEnvelope(kAttributes, m_amountName, 0, &AmountEnvelope(node));
        node.m_activeShader = FieldWrappers::CompiledEffect(m_shader);
    }

protected:
    // The engine envelope the amount drives.
    virtual Core::Envelope& AmountEnvelope(Engine& node) = 0;

private:
    const char* m_amountName;
    float m_amount = 0.1f;
    FXBase::Resource* m_shader = nullptr;
};

// "Field Upsample": a field drawn at a higher resolution with turbulence
// filling in the detail.
class FwdFieldUpsampleNode : public FwdFieldOutputAffectorNode<Fwd::FieldUpsampleNode>
{
public:
    FwdFieldUpsampleNode();
    ~FwdFieldUpsampleNode() override;

    const char* GetNodeTypeName() const override { return "Field Upsample"; }

protected:
    Core::Envelope& AmountEnvelope(Fwd::FieldUpsampleNode& node) override { return node.m_turbulenceAmount; }
};

// "Field Feedback": the previous output blended back into the field.
class FwdFieldFeedbackNode : public FwdFieldOutputAffectorNode<Fwd::FieldFeedbackNode>
{
public:
    FwdFieldFeedbackNode();
    ~FwdFieldFeedbackNode() override;

    const char* GetNodeTypeName() const override { return "Field Feedback"; }

protected:
    Core::Envelope& AmountEnvelope(Fwd::FieldFeedbackNode& node) override { return node.m_feedbackAmount; }
};

} // namespace Halvenmark::FwdFX
