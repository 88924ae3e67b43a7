#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the analytic shapes of a distance graph: the shape
// choice, every shape's dimensions and the shell. A new node is a unit
// sphere combined by union.
class FwdMeshingPrimitiveNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingPrimitiveNode>
{
public:
    FwdMeshingPrimitiveNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Primitive"; }

    // The shape the engine node is given for a stored "Primitive Type": a
    // value no shape has would leave the graph without a distance and its
    // text without a compile, so it falls back to the property's default.
    static int32_t EngineShape(int32_t stored);

protected:
    bool QueryOwnProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
    float m_sphereRadius = 1.0f;
    float m_cylinderRadius = 1.0f;
    float m_cylinderHeight = 1.0f;
    float m_coneBaseRadius = 1.0f;
    float m_boxSizeX = 1.0f;
    float m_boxSizeY = 1.0f;
    float m_boxSizeZ = 1.0f;
    float m_boxBevelRadius = 0.0f;
    float m_pyramidSizeX = 1.0f;
    float m_pyramidSizeZ = 1.0f;
    float m_torusInnerRadius = 0.25f;
    float m_torusOuterRadius = 0.75f;
    int32_t m_fillMode = Fwd::MeshingPrimitiveNode::kFilled;
    float m_shellThickness = 0.05f;
};

} // namespace Halvenmark::FwdFX
