#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Colours particles by how crowded their neighbourhood is: every frame all
// particles are splatted into a 128-cubed density volume placed by the
// bounds node (or this node), the volume is blurred along x, y and z, and
// the effect reads the blurred density at each particle of the affected
// emitters. The grid spans -1..1 on each axis of its transform. Every
// volume comes from the render-target cache and goes back within the call.
class ParticleGPUDensityShadingNode : public ParticleGPUShadingNode
{
public:
    static constexpr uint32_t kGridResolution = 128;
    static constexpr const char* kShaderName = "ParticleDensityShadingShader";
    static constexpr const char* kBlurTechniques[3] = {"BlurVolumeX", "BlurVolumeY", "BlurVolumeZ"};

    ParticleGPUDensityShadingNode();
    ~ParticleGPUDensityShadingNode() override;

    // "Bounds Node", "Affected Emitters", then the transform node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Density Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    // The world matrix of the linked bounds node, else this node's own.
    Core::Matrix GetGridTransform() const;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    BaseGeometry* GetPointGeometry() const { return m_pointGeometry.Get(); }
    BaseGeometry* GetSliceGeometry() const { return m_sliceGeometry.Get(); }
    uint32_t GetGridResolution() const { return m_gridResolution; }

    Scenegraph::NodeInput m_boundsNode{"Bounds Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_densityScale{"Density Scale", 1.0f};

private:
    // The splatted and thrice-blurred volume, locked in the cache; null
    // without a cache or a volume. The context's world matrix is the same
    // afterwards.
    D3D11::VolumeTextureLease BuildDensityVolume(RenderContext& ctx, BaseShader& shader,
                                                 const Core::Matrix& particleToGrid);
    D3D11::VolumeTextureLease TakeVolume();
    bool DrawInto(D3D11::VolumeTexture& volume, RenderContext& ctx, BaseShader& shader, BaseGeometry& geometry,
                  const char* technique);

    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    uint32_t m_gridResolution = kGridResolution;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
