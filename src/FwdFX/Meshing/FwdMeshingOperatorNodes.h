#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingDomainOperatorNodes.h"
#include "Fwd/Meshing/MeshingDummyNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The CSG modes a group or operator wrapper offers: all ten, or all but
// "Smooth Subtract".
enum class MeshingOperatorCsgModes
{
    kAll,
    kWithoutSmoothSubtract,
};

// Answers the "CSG Mode" item list and widget with the offered modes; false
// for any other property or query.
bool AnswerMeshingOperatorCsgMode(FXBase::PropertyQuery& query, MeshingOperatorCsgModes modes);

// A transformable wrapper of a group or of an operator on space. It declares
// "CSG Mode" and "CSG Blend Weight" first among its properties and nothing
// else of the CSG block, so the engine node keeps its own custom code, colour
// and flags. The engine class need not be a meshing node: it only has to
// carry `m_csgMode` and the "CSG Blend Weight" envelope `m_csgBlendWeight`.
template <typename Engine, MeshingOperatorCsgModes Modes>
class MeshingOperatorWrapper : public MeshingWrapper<FwdBaseNode, Engine, MeshingCsgBlock::kWithout>
{
    using Wrapper = MeshingWrapper<FwdBaseNode, Engine, MeshingCsgBlock::kWithout>;

protected:
    MeshingOperatorWrapper()
    {
        this->AddIntProperty(Wrapper::kAttributes, "CSG Mode", "1", &m_csgMode);
        this->AddFloatProperty(Wrapper::kAttributes, "CSG Blend Weight", "1", &m_csgBlendWeight);
    }

    // First of the envelopes an update binds.
    void BindCsgBlendWeight(Engine& target) { this->BindAttributeEnvelope("CSG Blend Weight", target.m_csgBlendWeight); }
    void CopyCsgMode(Engine& target) const { target.m_csgMode = m_csgMode; }

    bool QueryOwnProperty(FXBase::PropertyQuery& query) override
    {
        return AnswerMeshingOperatorCsgMode(query, Modes);
    }

    int32_t m_csgMode = MeshingPrimitiveProperties::kUnion;
    float m_csgBlendWeight = 1.0f;
};

// The document side of a group of the distance graph: its children are
// combined as one shape by the group's CSG mode and blend weight.
class FwdMeshingDummyNode
    : public MeshingOperatorWrapper<Fwd::MeshingDummyNode, MeshingOperatorCsgModes::kWithoutSmoothSubtract>
{
public:
    FwdMeshingDummyNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Dummy"; }
};

// The document side of the displacement settings: declared, saved and
// loaded so that projects holding the node keep them, though nothing in the
// distance graph reads them.
class FwdMeshingDisplacementNode
    : public MeshingWrapper<FwdBaseNode, Fwd::MeshingDisplacementNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingDisplacementNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Displacement"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_shader = nullptr;
    int32_t m_displacementDirection = Fwd::MeshingDisplacementNode::kNormal;
    float m_blendWeight = 1.0f;
    float m_radius = 1000.0f;
    float m_noiseAmount = 1.0f;
    float m_noiseScale = 1.0f;
    float m_noiseRate = 1.0f;
};

// The document side of the repeat operator: the repeated axes, the
// direction, whether the counts limit the copies, and the spacing and counts
// per axis.
class FwdMeshingRepeatNode : public MeshingOperatorWrapper<Fwd::MeshingRepeatNode, MeshingOperatorCsgModes::kAll>
{
public:
    FwdMeshingRepeatNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Repeat"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_repeatMode = Fwd::MeshingRepeatNode::kX;
    int32_t m_positiveDirectionOnly = 0;
    int32_t m_limitRepeatCount = 0;
    float m_repeatSpacing[3] = {1.0f, 1.0f, 1.0f};
    float m_repeatCount[3] = {5.0f, 5.0f, 5.0f};
};

// The document side of the mirror operator: the folded axes or octant and
// the offset of the fold per axis.
class FwdMeshingMirrorNode : public MeshingOperatorWrapper<Fwd::MeshingMirrorNode, MeshingOperatorCsgModes::kAll>
{
public:
    FwdMeshingMirrorNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Mirror"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_mirrorMode = Fwd::MeshingMirrorNode::kMirrorX;
    float m_mirrorOffset[3] = {1.0f, 1.0f, 1.0f};
};

// The document side of the spherical inversion: only its transform and CSG
// values.
class FwdMeshingSphericalInversionNode
    : public MeshingOperatorWrapper<Fwd::MeshingSphericalInversionNode, MeshingOperatorCsgModes::kWithoutSmoothSubtract>
{
public:
    FwdMeshingSphericalInversionNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Spherical Inversion"; }
};

// The document side of the cloner: the number of copies its children are
// evaluated in, each one step of the node's transform further.
class FwdMeshingClonerNode : public MeshingOperatorWrapper<Fwd::MeshingClonerNode, MeshingOperatorCsgModes::kAll>
{
public:
    FwdMeshingClonerNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Cloner"; }

private:
    float m_cloneCount = 5.0f;
};

} // namespace Halvenmark::FwdFX
