#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ControlPointWarpPasses.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Maps the layer image onto the bilinear quadrilateral through four points
// in image space (x 0..1 left to right, y 0..1 bottom to top): P0 takes the
// bottom-left corner, P1 the bottom-right, P2 the top-left, P3 the
// top-right. Drawn as a mesh of 50 x 50 cells; what the quadrilateral
// leaves uncovered is transparent black. The overlay shows its outline and
// the four points.
class FourPointImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FourPointWarpShader";
    static constexpr uint32_t kSubdivisions = 50;
    static constexpr uint32_t kMeshTriangles = 2 * kSubdivisions * kSubdivisions;
    static constexpr uint32_t kOutlineLines = 4;
    static constexpr uint32_t kPointTriangles = 8;

    FourPointImageWarpNode();
    ~FourPointImageWarpNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Point 0 X", "Point 0 Y" ... "Point 3 Y".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // Where the quadrilateral places (u, v), both 0..1, v upwards.
    static Core::Vector2 EvaluateQuad(const Core::Vector2 points[4], float u, float v);

    Scenegraph::Envelope m_points[8] = {{"Point 0 X", 0.0f}, {"Point 0 Y", 0.0f}, {"Point 1 X", 1.0f},
                                        {"Point 1 Y", 0.0f}, {"Point 2 X", 0.0f}, {"Point 2 Y", 1.0f},
                                        {"Point 3 X", 1.0f}, {"Point 3 Y", 1.0f}};
    int32_t m_showControlPoints = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Sets the blend parameters and "CONTROLPOINTS" from the envelopes'
    // current values.
    void SetParameters();

    ControlPointWarp::WarpGeometries m_geometries;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
