#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// A transform whose rotation is the orientation of one sensor of the
// process's sensor source, with the node's own position and scale. Its
// rotation envelopes play no part. Without a source the orientation stays
// the identity, and the node is a plain position-and-scale transform.
class MocapSensorNode : public Node
{
public:
    MocapSensorNode();
    ~MocapSensorNode() override;

    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Local = scaling x rotation(orientation) x translation; world = local
    // x the parent's world matrix, or local without a parent.
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;

    // Filter settings for a source that delivers orientations; no
    // computation reads them yet.
    Envelope m_smoothing{"Smoothing", 0.0f};
    Envelope m_predictAmount{"Predict Amount", 0.0f};
    Envelope m_maxStepDistance{"Max Step Distance", 1.0f};
    Core::Quaternion m_orientation;
    int32_t m_sensorId = 0;

private:
    // Takes the sensor's orientation from the source when there is one and
    // it answers.
    void FetchOrientation();
};

} // namespace Halvenmark::Scenegraph
