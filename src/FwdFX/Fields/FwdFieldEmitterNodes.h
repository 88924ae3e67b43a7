#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Fields/FieldFieldEmitterNode.h"
#include "Fwd/Fields/FieldImageEmitterNode.h"
#include "Fwd/Fields/FieldKinectMeshEmitterNode.h"
#include "Fwd/Fields/FieldMeshEmitterNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

// The document sides of the field emitters that write an image, a shape, a
// depth-camera mesh, 3D objects or another field into the field of the root
// above them. Each fills any field emitter it is handed that is of its own
// engine class.
namespace Halvenmark::FwdFX {

// An emitter wrapper: a field wrapper on the transform base whose updates
// take any field emitter of the engine class.
template <typename Engine>
using FwdFieldEmitterWrapper = FwdFieldWrapper<FwdBaseNode, Engine, Fwd::FieldEmitterNode::m_nodeTypeId>;

// "Image Emitter": an image blended into the colour field.
class FwdFieldImageEmitterNode : public FwdFieldEmitterWrapper<Fwd::FieldImageEmitterNode>
{
public:
    FwdFieldImageEmitterNode();
    ~FwdFieldImageEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Image Emitter"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_colourImage = nullptr;
    float m_amount = 1.0f;
    int32_t m_blendMode = 1;
    FXBase::Resource* m_shader = nullptr;
    int32_t m_emitOnce = 0;
};

// "Primitive Emitter": an analytic shape with a soft edge.
class FwdFieldPrimitiveEmitterNode : public FwdFieldEmitterWrapper<Fwd::FieldPrimitiveEmitterNode>
{
public:
    FwdFieldPrimitiveEmitterNode();
    ~FwdFieldPrimitiveEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Primitive Emitter"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    int32_t m_shapeType = Fwd::kFieldCircle;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_amount = 1.0f;
    float m_hardness = 1.0f;
    float m_radiusOuter = 0.5f;
    float m_radiusInner = 0.2f;
    float m_angle = 5.0f;
    float m_fanBladeWidth = 0.5f;
    float m_colourRampAngleScale = 1.0f;
    int32_t m_emitOnce = 0;
    int32_t m_blendMode = 1;
    FXBase::Resource* m_shader = nullptr;
};

// "Kinect Mesh Emitter": a depth-camera mesh drawn into the field; it
// always emits.
class FwdFieldKinectMeshEmitterNode : public FwdFieldEmitterWrapper<Fwd::FieldKinectMeshEmitterNode>
{
public:
    FwdFieldKinectMeshEmitterNode();
    ~FwdFieldKinectMeshEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Kinect Mesh Emitter"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_amount = 1.0f;
    float m_depthThickness = 1.0f;
    int32_t m_blendMode = 1;
    FXBase::Resource* m_shader = nullptr;
};

// "3D Object Emitter": the linked objects voxelised, or filled from their
// distance volume, into the field. Without a linked object the node is
// invalid.
class FwdFieldMeshEmitterNode : public FwdFieldEmitterWrapper<Fwd::FieldMeshEmitterNode>
{
public:
    FwdFieldMeshEmitterNode();
    ~FwdFieldMeshEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Field Mesh Emitter"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_amount = 1.0f;
    float m_threshold = 0.0f;
    int32_t m_blendMode = 1;
    int32_t m_objectColours = 1;
    int32_t m_objectLighting = 0;
    int32_t m_wireframe = 0;
    int32_t m_filled = 0;
    int32_t m_emitOnce = 0;
    int32_t m_voxelResolution = 0;
    FXBase::Resource* m_shader = nullptr;
};

// "Field Emitter": another field's colours and velocities fed into this
// one.
class FwdFieldFieldEmitterNode : public FwdFieldEmitterWrapper<Fwd::FieldFieldEmitterNode>
{
public:
    FwdFieldFieldEmitterNode();
    ~FwdFieldFieldEmitterNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Field Emitter"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    int32_t m_outputColours = 1;
    int32_t m_outputVelocities = 1;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_blendAmount = 1.0f;
    float m_velocityScale = 1.0f;
    int32_t m_blendMode = 1;
    int32_t m_emitOnce = 0;
    FXBase::Resource* m_shader = nullptr;
};

} // namespace Halvenmark::FwdFX
