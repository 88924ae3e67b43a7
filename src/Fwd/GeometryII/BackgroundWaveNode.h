#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// One triangle of the wave for the effect: each corner's scaled position
// and its normal packed into four bytes (x, y, z, 0).
struct WaveTriangle
{
    struct Corner
    {
        float m_position[3];
        uint32_t m_packedNormal;
    };
    Corner m_corners[3];
};
static_assert(sizeof(WaveTriangle) == 48, "the effect reads 48-byte triangles");

// A fixed wave-shaped model drawn only by a user's effect, in one of five
// render modes: order-independent transparency in eight vertical slices
// (0), depth, back and front faces (1), a screen-space grid of triangle
// lists traced per pixel (2), depth peeling in view-space slabs (3) and a
// plain draw (4). Any other mode draws nothing.
class BackgroundWaveNode : public Scenegraph::Node
{
public:
    static constexpr float kPositionScale = 0.01f;
    static constexpr uint32_t kSlices = 8;
    static constexpr uint32_t kSliceListEntriesPerPixel = 4;
    static constexpr uint32_t kTriangleListEntries = 8388608;
    static constexpr float kGridScale = 0.125f;
    static constexpr float kSlabDepth = 0.5f;

    BackgroundWaveNode();
    ~BackgroundWaveNode() override;
    BackgroundWaveNode(const BackgroundWaveNode&) = delete;
    BackgroundWaveNode& operator=(const BackgroundWaveNode&) = delete;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void DrawWave(RenderContext& ctx);

    // Builds the mesh and the triangle buffer once a device exists; true
    // when they are there.
    bool BuildWaveMesh();

    // A normal component in -1..1 as a byte of the packed normal.
    static uint32_t PackNormalComponent(float n);
    static uint32_t PackNormal(float x, float y, float z);
    // The columns each slice of an output covers; what lies right of
    // kSlices x the width is in no slice.
    static uint32_t SliceWidth(uint32_t outputWidth) { return outputWidth / kSlices; }
    // The near ends of the depth-peeling slabs over a view-space extent.
    static void DepthSlabs(float zmin, float zmax, std::vector<float>& nears);

    BaseGeometry* GetWaveGeometry() const { return m_waveGeometry.Get(); }
    BaseGeometry* GetTriangleGeometry() const { return m_triangleGeometry.Get(); }
    D3D11::StructuredBuffer* GetTriangleBuffer() const { return m_triangleBuffer.Get(); }
    bool HoldsScratch() const { return m_scratchTarget || m_linkedListBuffer || m_headBuffer; }

    // Not owned; the wrapper writes them.
    BaseShader* m_shader = nullptr;
    D3D11::Texture* m_backgroundTexture = nullptr;
    int32_t m_mode = 0;

private:
    static bool DrawCallback(void* data, EffectRenderElement* element, RenderContext& ctx, RenderManager* manager,
                             int32_t passKind, BaseShader* shader);
    void ReleaseScratch();
    // Runs the technique over the geometry; nothing when the effect lacks it.
    bool DrawWith(RenderContext& ctx, const char* technique, BaseGeometry* geometry);
    void DrawSlicedTransparency(RenderContext& ctx);
    void DrawDepthBackFront(RenderContext& ctx);
    void DrawTriangleGrid(RenderContext& ctx);
    void DrawDepthPeeled(RenderContext& ctx);
    void DrawPlain(RenderContext& ctx);

    Core::Ref<BaseGeometry> m_waveGeometry;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    Core::Ref<D3D11::StructuredBuffer> m_triangleBuffer;
    D3D11::RenderTargetLease m_scratchTarget;
    D3D11::StructuredBufferLease m_linkedListBuffer;
    D3D11::StructuredBufferLease m_headBuffer;
    std::vector<float> m_slabs;
};

} // namespace Halvenmark::Fwd
