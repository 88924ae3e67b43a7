#pragma once

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// Turns itself by three device angles (heading, pitch, bank in radians),
// halving the gap to the last reported angles every frame.
class AccelerometerNode : public Node
{
public:
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;

    void SetTargetAngles(float heading, float pitch, float bank) { m_targetAngles = {heading, pitch, bank}; }

    Core::Vector3 m_targetAngles;
    Core::Vector3 m_smoothedAngles;
};

} // namespace Halvenmark::Scenegraph
