#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/RealflowParticleNodeBase.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// A Realflow particle animation drawn as fading camera-facing sprites. It
// keeps its own point list, refilled on the CPU every frame from the tracks
// through every placement instance, and is not part of the GPU particle
// system.
class RealflowParticleNode : public HalvenmarkResource::RealflowParticleNode
{
public:
    static constexpr const char* kShaderName = "RealflowParticlesShader";
    // Above this many points the two vertex streams would pass 200 MB: such
    // a request gets no geometry and a report instead.
    static constexpr uint64_t kMaxVertices = uint64_t(1) << 24;

    RealflowParticleNode();
    ~RealflowParticleNode() override;

    Core::BaseNode* CreateClone() override;
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    // The capacity the particle set, step and instance limit need:
    // (n + P / max(n, 1)) x max(instances, 1); 0 without a particle set.
    uint64_t RequiredCapacity() const;
    // Releases, keeps or makes the point geometry so that it matches the
    // particle set, the particle step and the instance limit.
    void CheckGeometry();
    // Fills the points from every instance at its own time and advances the
    // instance clocks by dt; answers the draw count.
    uint32_t Update(float dt);

    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetDrawCount() const { return m_drawCount; }
    // The CPU-side copies of the two streams (null without geometry).
    const float* GetPositions() const;
    const float* GetAges() const;

    BaseShader* m_activeShader = nullptr;
    D3D11::Texture* m_activeTexture = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    SharedRef<D3D11::Texture> m_defaultTexture;

private:
    static bool Draw(void* data, EffectRenderElement* element, RenderContext& ctx, RenderManager* renderManager,
                     int32_t passKind, BaseShader* shader);
    // The shared effect and texture need a device: taken at the first frame
    // with one, so that a document loads without one.
    void TakeSharedObjects();
    bool CreateGeometry(uint32_t capacity);
    void ReleaseGeometry();
    float* PositionData() const;
    float* AgeData() const;

    Core::Ref<BaseGeometry> m_geometry;
    uint32_t m_capacity = 0;
    uint32_t m_drawCount = 0;
    // A refused capacity is reported once, not every frame.
    uint64_t m_refusedCapacity = 0;
};

} // namespace Halvenmark::Fwd
