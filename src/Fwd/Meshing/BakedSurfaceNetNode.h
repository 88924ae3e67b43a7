#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/BakedSurfaceNet.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {
class SurfaceNet;
struct SurfaceProperties;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Fwd {

class EffectRenderElement;

// Plays a baked meshing animation: each frame the words of the frame for
// the current time become a smoothed surface-net mesh on the CPU, which is
// uploaded into buffers sized once for the animation's largest frame and
// drawn in the unit cube of the node's space, in the forward, shadow and
// G-buffer passes and, for the bake and capture systems, in theirs.
class BakedSurfaceNetNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1453;
    static constexpr const char* kEffectName = "RenderBakedSurfaceNet";
    // One thread a triangle in the capture pass.
    static constexpr uint32_t kCaptureGroupSize = 64;
    static constexpr int32_t kCapturePass = -15;

    BakedSurfaceNetNode();
    ~BakedSurfaceNetNode() override;
    BakedSurfaceNetNode(const BakedSurfaceNetNode&) = delete;
    BakedSurfaceNetNode& operator=(const BakedSurfaceNetNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    // The animation to play (its resource keeps it), or null. The same one
    // again changes nothing; another rebuilds the mesher and every buffer.
    void SetAnimation(const HalvenmarkResource::BakedSurfaceNet* animation);
    // Draws the current mesh in the pass with the technique the pass takes;
    // other passes draw nothing. Answers false: nothing is left to draw.
    bool Draw(RenderContext& ctx, int32_t passId);
    // The element callback: Draw of the node in `data`.
    static bool DrawElement(void* data, EffectRenderElement* element, RenderContext& ctx,
                            RenderManager* renderManager, int32_t passId, BaseShader* shader);
    // Draws the current frame into a pass the bake or capture systems run
    // (-5, -15) with the node's own surface as the material.
    void RenderForCapture(RenderContext& ctx, RenderManager* renderManager, int32_t passId);
    // Registers the node's surface as a material of this frame, for the
    // triangle capture; an inactive node registers nothing.
    void RegisterCaptureMaterial(RenderContext& ctx);

    // The frame played at `time` seconds: whole frames at `rate`, time 0
    // before the start and the last frame after the end. `frameCount` > 0.
    static uint32_t FrameAt(float time, uint32_t rate, uint32_t frameCount);
    // The plain white surface the node draws with.
    static void SetDefaultSurface(HalvenmarkResource::SurfaceProperties& surface);

    const HalvenmarkResource::BakedSurfaceNet* GetAnimation() const { return m_animation; }
    const HalvenmarkResource::SurfaceNet* GetSurfaceNet() const { return m_surfaceNet.get(); }
    const HalvenmarkResource::BakedSurfaceNet::Frame* GetCurrentFrame() const { return m_currentFrame; }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    D3D11::StructuredBuffer* GetPositionBuffer() const { return m_positionBuffer.Get(); }
    D3D11::StructuredBuffer* GetNormalBuffer() const { return m_normalBuffer.Get(); }
    D3D11::StructuredBuffer* GetIndexBuffer() const { return m_indexBuffer.Get(); }

    // The per-vertex lighting a lighting bake gave the node, one byte a
    // vertex, and where the bake keeps those bytes in its shared array.
    void SetBakedLighting(const uint8_t* bytes, uint32_t count, uint32_t sharedOffset);
    const std::vector<uint8_t>& GetBakedLighting() const { return m_bakedLighting; }
    uint32_t GetBakedLightingOffset() const { return m_bakedLightingOffset; }

    // The wrapper's shader; null takes the shared effect at the next frame.
    BaseShader* m_shader = nullptr;

private:
    bool CreateBuffers(uint32_t capacity);
    void ReleaseBuffers();
    // The frame to draw now, or null; a frame whose words leave the record
    // is reported once for the animation.
    const HalvenmarkResource::BakedSurfaceNet::Frame* ChooseFrame(float time);
    void UploadFrame(const HalvenmarkResource::BakedSurfaceNet::Frame& frame);
    void UploadVertexStreams(const HalvenmarkResource::BakedSurfaceNet::Frame& frame);
    void UploadStructuredBuffers();
    void AddElement(RenderContext& ctx, RenderManager& renderManager);

    const HalvenmarkResource::BakedSurfaceNet* m_animation = nullptr;
    std::unique_ptr<HalvenmarkResource::SurfaceNet> m_surfaceNet;
    const HalvenmarkResource::BakedSurfaceNet::Frame* m_currentFrame = nullptr;
    Core::Ref<BaseGeometry> m_geometry;
    Core::Ref<D3D11::StructuredBuffer> m_positionBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_normalBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_indexBuffer;
    std::vector<Core::Vector4> m_positions;
    std::vector<Core::Vector4> m_normals;
    // One byte a vertex slot, all 255; kept for effects that may want a
    // per-vertex flag, read by nothing here.
    std::vector<uint8_t> m_vertexFlags;
    SharedRef<BaseShader> m_defaultShader;
    // The geometry's streams and indices, written in place each frame.
    Core::Ref<D3D11::VertexBuffer> m_positionStream;
    Core::Ref<D3D11::VertexBuffer> m_normalStream;
    Core::Ref<D3D11::VertexBuffer> m_colourStream;
    Core::Ref<D3D11::IndexBuffer> m_triangleIndices;
    uint32_t m_capacity = 0;
    bool m_badFrameReported = false;
    std::vector<uint8_t> m_bakedLighting;
    uint32_t m_bakedLightingOffset = 0;
};

} // namespace Halvenmark::Fwd
