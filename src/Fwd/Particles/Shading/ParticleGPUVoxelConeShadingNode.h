#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUTrailRenderNode;

// Lights particles and particle trails by linked lights through their own
// density. Every call splats the particles (and the trail points of linked
// trail renderers) into a 128-cubed volume placed by the bounds node (or
// this node; the grid spans -1..1 on each axis of that transform), builds
// five mip levels of it by compute, fills a forward-lighting record from the
// linked lights, and lets the effect trace cones through the levels towards
// each light. Both volumes come from the render-target cache and go back
// within the call. Render thread only.
class ParticleGPUVoxelConeShadingNode : public ParticleGPUShadingNode
{
public:
    static constexpr uint32_t kGridSize = 128;
    static constexpr uint32_t kLevels = 5;
    // One thread a texel, 4 x 4 x 4 a group.
    static constexpr uint32_t kLevelGroupSide = 4;
    static constexpr const char* kShaderName = "ParticleVoxelConeShadingShader";
    static constexpr const char* kTrailTechnique = "GenerateTrailColours";
    static constexpr const char* kLightBufferName = "LightConstantBuffer";

    using LightRecord = ShaderStructures::ForwardLightingConstantBufferStruct;

    ParticleGPUVoxelConeShadingNode();
    ~ParticleGPUVoxelConeShadingNode() override;

    // "Bounds Node", "Lights", "Sources", "Affected Emitters", then the
    // transform node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The transform envelopes, then "Density Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;
    // Shades the calling trail renderer's points; "Sources" trails only add
    // to the density.
    void PrepareShading(RenderContext& ctx, ParticleGPURenderNode* trailRenderer) override;

    // The world matrix of the first "Bounds Node" connection, else this
    // node's own.
    Core::Matrix GetGridTransform() const;
    // The linked lights that are on now, into a zeroed record: point and
    // spot lights in connection order (those past 16 of a kind dropped),
    // directions and the one directional entry in the grid's space (the
    // context's inverse world); the directional count stays 0.
    void FillLightRecord(const RenderContext& ctx, LightRecord& record) const;
    // The record the last call wrote into the light buffer.
    const LightRecord& GetLightRecord() const { return m_lightRecord; }

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    BaseGeometry* GetPointGeometry() const { return m_pointGeometry.Get(); }
    uint32_t GetGridSize() const { return m_gridSize; }

    Scenegraph::NodeInput m_boundsInput{"Bounds Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_lightsInput{"Lights", Core::kManyLinkInput};
    Scenegraph::NodeInput m_sourcesInput{"Sources", Core::kManyLinkInput};
    Scenegraph::Envelope m_densityScale{"Density Scale", 1.0f};

    // What the last call did, for the tools that show a node's work: the
    // splat draws of particles and of trails, the groups a side of each
    // level pass, the trail colour groups and the shading dispatches.
    uint32_t m_particleSplats = 0;
    uint32_t m_trailSplats = 0;
    uint32_t m_levelGroups[kLevels] = {};
    uint32_t m_trailColourGroups = 0;
    uint32_t m_shadingDispatches = 0;

private:
    void ResetCounts();
    void BindGridParameters(BaseShader& shader);
    // The splatted and mip-mapped cone volume, locked in the cache; null
    // without a cache or a volume.
    D3D11::VolumeTextureLease BuildConeVolume(RenderContext& ctx, BaseShader& shader, ParticleBufferSet* buffers,
                                              ParticleGPUTrailRenderNode* caller);
    void SplatTrail(RenderContext& ctx, BaseShader& shader, ParticleGPUTrailRenderNode& trail);
    void BuildLevels(RenderContext& ctx, BaseShader& shader, D3D11::VolumeTexture& splat,
                     D3D11::VolumeTexture& cone);
    void BindLights(const RenderContext& ctx, BaseShader& shader);
    void RecolourTrail(RenderContext& ctx, BaseShader& shader, ParticleGPUTrailRenderNode& trail);

    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<D3D11::ConstantBuffer> m_lightBuffer;
    LightRecord m_lightRecord;
    uint32_t m_gridSize = kGridSize;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
