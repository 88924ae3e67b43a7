#pragma once

#include <array>
#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ControlPointWarpPasses.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Maps the layer image onto a bicubic Bezier patch set by four corner
// points and four inner points, in image space (x 0..1 left to right, y
// 0..1 bottom to top). The image is drawn as a mesh of 64 x 64 cells whose
// vertices the vertex stage places on the patch; what the patch leaves
// uncovered is transparent black. The overlay shows the mesh lines and the
// control net.
class BezierImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "BezierWarpShader";
    static constexpr uint32_t kSubdivisions = 64;
    static constexpr uint32_t kNetPoints = 16;
    // The overlay's squares: two triangles for each net point.
    static constexpr uint32_t kPointTriangles = 2 * kNetPoints;

    using ControlNet = std::array<Core::Vector2, kNetPoints>;

    BezierImageWarpNode();
    ~BezierImageWarpNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", the centre points as X, Y pairs in point
    // order, then the corner points likewise.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The 4 x 4 net, row 0 at the bottom, column 0 at the left, row-major:
    // the corners, the edge points on the straight lines between them at
    // the weights 0.67 / 0.33 and 0.34 / 0.66, and the centres inside.
    static ControlNet BuildControlNet(const Core::Vector2 corners[4], const Core::Vector2 centres[4]);
    // Where the patch of the net places (u, v), both 0..1, v upwards.
    static Core::Vector2 EvaluatePatch(const ControlNet& net, float u, float v);

    const ControlNet& GetControlNet() const { return m_controlNet; }

    Scenegraph::Envelope m_centrePoints[8] = {
        {"Centre Point 0 X", 0.33f}, {"Centre Point 0 Y", 0.33f}, {"Centre Point 1 X", 0.66f},
        {"Centre Point 1 Y", 0.33f}, {"Centre Point 2 X", 0.33f}, {"Centre Point 2 Y", 0.66f},
        {"Centre Point 3 X", 0.66f}, {"Centre Point 3 Y", 0.66f}};
    Scenegraph::Envelope m_cornerPoints[8] = {
        {"Corner Point 0 X", 0.0f}, {"Corner Point 0 Y", 0.0f}, {"Corner Point 1 X", 1.0f},
        {"Corner Point 1 Y", 0.0f}, {"Corner Point 2 X", 0.0f}, {"Corner Point 2 Y", 1.0f},
        {"Corner Point 3 X", 1.0f}, {"Corner Point 3 Y", 1.0f}};
    int32_t m_showControlPoints = 0;
    const uint32_t m_subdivisions = kSubdivisions;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Sets the blend parameters, "NUMSUBDIVS" and "CONTROLPOINTS" from the
    // envelopes' current values.
    void SetParameters();

    ControlPointWarp::WarpGeometries m_geometries;
    ControlNet m_controlNet{};
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
