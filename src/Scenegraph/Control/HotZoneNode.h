#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// Tests whether tracked points lie inside zones: each "Test Points" node's
// world position against the unit shape of each "Zones" node (or of the hot
// zone itself when no zone is connected). Reports the first zone hit, 1-based,
// and whether any was hit.
class HotZoneNode : public Node
{
public:
    enum Shape : int32_t
    {
        kBox3D = 0,
        kBox2D = 1,
        kSphere = 2,
        kCircle = 3,
    };

    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // One test: both outputs from 0, then the zones in connection order.
    void RunTest();
    // Whether a point in a zone's local space lies inside the shape (strict
    // comparisons: a point on the surface is outside).
    static bool IsInside(int32_t shape, const Core::Vector3& local);

    NodeInput m_testPoints{"Test Points", Core::kManyLinkInput};
    NodeInput m_zones{"Zones", Core::kManyLinkInput};
    int32_t m_shape = kBox3D;
    Envelope m_currentHitZone{"Current Hit Zone", 0.0f};
    Envelope m_anyZoneHit{"Any Zone Hit", 0.0f};

private:
    void SetOutputs(float zone, float any);
    // True when some test point lies inside the shape placed by `world`; a
    // zone that cannot be inverted (a zero scale) holds nothing.
    bool HoldsAnyPoint(const Core::Matrix& world) const;
};

} // namespace Halvenmark::Scenegraph
