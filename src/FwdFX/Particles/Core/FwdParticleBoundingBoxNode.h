#pragma once

#include "Fwd/Particles/Core/ParticleBoundingBoxNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "Particle Bounding Box": the document side of the node whose box follows
// a linked particle system. It keeps the document node's own colour.
class FwdParticleBoundingBoxNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::ParticleBoundingBoxNode>
{
public:
    FwdParticleBoundingBoxNode();
    ~FwdParticleBoundingBoxNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Particle Bounding Box"; }

private:
    float m_smoothingAmount = 0.0f;
};

} // namespace Halvenmark::FwdFX
