#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the fbm displacement: the node's transform places
// the noise; octaves, tint colours and the apply mode shape the code, the
// four numbers are animatable. It combines with nothing, so it has no CSG
// properties.
class FwdMeshingFbmNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingFbmNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingFbmNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing FBM Displacement"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_numOctaves = 4;
    float m_noiseScale = 3.0f;
    float m_amplitude = 0.1f;
    float m_lacunarity = 2.0f;
    float m_gain = 0.5f;
    float m_colour0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_colour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_applyMode = Fwd::MeshingFbmNode::kAdd;
};

// The document side of the onion shells: their animatable scale and
// whether they fill both sides of the incoming surface. No CSG properties.
class FwdMeshingOnionNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingOnionNode, MeshingCsgBlock::kWithout>
{
public:
    FwdMeshingOnionNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Onion"; }

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    float m_scale = 3.0f;
    int32_t m_mode = Fwd::MeshingOnionNode::kInnerAndOuter;
};

} // namespace Halvenmark::FwdFX
