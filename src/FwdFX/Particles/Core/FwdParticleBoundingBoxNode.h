#pragma once

#include "Fwd/Particles/Core/ParticleBoundingBoxNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

// "Particle Bounding Box": the document side of the node whose box follows
// a linked particle system. It keeps the document node's own colour.
class FwdParticleBoundingBoxNode : public FwdBaseModifier
{
public:
    FwdParticleBoundingBoxNode();
    ~FwdParticleBoundingBoxNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Particle Bounding Box"; }

    Fwd::ParticleBoundingBoxNode& GetNode() { return m_node; }

private:
    float m_smoothingAmount = 0.0f;

    Fwd::ParticleBoundingBoxNode m_node;
};

} // namespace Halvenmark::FwdFX
