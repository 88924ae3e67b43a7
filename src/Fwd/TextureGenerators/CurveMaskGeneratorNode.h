#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Font/RegionTessellator.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::D3D11 {
class IndexBuffer;
class VertexBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Curve Mask: one closed cubic Hermite curve through animatable control
// points, each with a position and a tangent that serves both segments
// meeting there; sampled 21 times a segment, filled by the non-zero rule
// and drawn with the freehand mask's passes. Rebuilt when the points
// change, and every 2D frame while one is animated.
class CurveMaskGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "CurveMaskGeneratorNode/effect";
    static constexpr const char* kHandleKey = "CurveMaskGeneratorNode/handle";
    static constexpr int32_t kSamplesPerSegment = 21;
    static constexpr int32_t kOutlineStepsPerSegment = 20;
    static constexpr int32_t kPickSamplesPerSegment = 50;
    static constexpr float kPickDistance = 0.01f;
    static constexpr uint32_t kCapacityStep = 1024;

    // x, y, x tangent, y tangent; each envelope is named by its string.
    struct CurvePoint
    {
        std::string names[4];
        Scenegraph::Envelope envelopes[4];

        void SetName(int32_t j, const std::string& name)
        {
            names[j] = name;
            envelopes[j].m_name = names[j].c_str();
        }
        Core::Vector2 Position() const { return {envelopes[0].m_currentValue, envelopes[1].m_currentValue}; }
        Core::Vector2 Tangent() const { return {envelopes[2].m_currentValue, envelopes[3].m_currentValue}; }
    };

    CurveMaskGeneratorNode();
    ~CurveMaskGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new CurveMaskGeneratorNode(); }
    // The base's, then x, y, x tangent, y tangent of each point in order.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SetShaderParams(RenderContext& ctx) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    // The curve and the point handles, for the editor.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    void ClearPoints();
    CurvePoint& AddPoint();
    // Samples, tessellates and uploads; clears the dirty flag.
    void BuildCurve();
    // The curve point of segment i (from point i to the next, the last back
    // to the first) at t.
    Core::Vector2 CurveAt(int32_t segment, float t) const;
    // The nearest control point within 0.01, else -1; ties keep the lower.
    int32_t FindNearestPoint(const Core::Vector2& position) const;
    // The segment with the nearest of 50 samples within 0.01, else -1.
    int32_t FindNearestSegment(const Core::Vector2& position) const;
    int32_t GetNumPoints() const { return int32_t(m_points.size()); }
    CurvePoint& GetPoint(int32_t index) { return *m_points[size_t(index)]; }
    BaseShader* GetClassEffect(const RenderContext* ctx);

    const Core::Array<Core::Vector2>& GetSamples() const { return m_curveSamples; }
    const Core::RegionTessellator& GetTessellator() const { return m_tessellator; }
    BaseGeometry* GetFillGeometry() const { return m_fillGeometry.Get(); }

    SharedRef<BaseShader> m_shader;
    bool m_dirty = true;
    bool m_animated = false;
    int32_t m_selectedPoint = -1;
    // Rebuilds so far and the segments of the last outline, for checks.
    int32_t m_builds = 0;
    uint32_t m_outlineSegments = 0;

private:
    bool UploadFill();

    std::vector<std::unique_ptr<CurvePoint>> m_points;
    Core::Array<Core::Vector2> m_curveSamples;
    Core::RegionTessellator m_tessellator;
    Core::Ref<BaseGeometry> m_fillGeometry;
    Core::Ref<D3D11::VertexBuffer> m_fillVertices;
    Core::Ref<D3D11::IndexBuffer> m_fillIndices;
    uint32_t m_vertexCapacity = 0;
    uint32_t m_triangleCapacity = 0;
    Core::Ref<BaseGeometry> m_outlineGeometry;
    Core::Ref<D3D11::VertexBuffer> m_outlineVertices;
    SharedRef<BaseGeometry> m_handleGeometry;
};

} // namespace Halvenmark::Fwd
