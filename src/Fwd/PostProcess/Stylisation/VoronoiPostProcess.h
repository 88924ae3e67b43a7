#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {
class ObjectNode;
}

namespace Halvenmark::Fwd {

class ObjectLayer;
class ParticleGPUNode;

// Breaks a layer's image into Voronoi cells whose sites are 2D particles:
// the screen positions of a GPU particle system's particles, or of an
// object's vertices. Every pixel belongs to its nearest site (measured from
// a noise-distorted position). In "Reflection Warping" mode each cell shifts
// its part of the image by its site's random offset, with darkened cracks
// and colour fringes along the borders; in "Cell Colour" mode each cell is
// filled with the image's colour at its site, with a thin dark border line
// and a light rim. All of it runs on the GPU: two compute stages make the
// sites and the per-pixel search, one draw makes the image.
class VoronoiPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "VoronoiPostProcessShader";
    static constexpr uint32_t kObjectNodePrime = 211;
    static constexpr int32_t kMaxLinks = 1000;
    // The generators run in groups of 64 sites, the search in 8 x 8 tiles.
    static constexpr uint32_t kSiteGroupSize = 64;
    static constexpr uint32_t kTileSize = 8;
    static constexpr uint32_t kSiteBytes = 8;
    static constexpr uint32_t kClosestRecordBytes = 16;
    // What a pixel whose tile found no site holds: site 0 at this distance,
    // as nearest and as second.
    static constexpr float kNoSiteDistance = 10000.0f;

    enum Mode : int32_t
    {
        kReflectionWarping = 0,
        kCellColour = 1,
    };

    // One pixel's search result, as the GPU writes it.
    struct ClosestRecord
    {
        uint32_t m_nearest;
        float m_nearestDistance;
        uint32_t m_second;
        float m_secondDistance;
    };
    static_assert(sizeof(ClosestRecord) == kClosestRecordBytes);

    // The sites of one render: a particle system's particle state or an
    // object's active layer, with the count and the strength scale.
    struct Source
    {
        ParticleGPUNode* m_particles = nullptr;
        HalvenmarkResource::ObjectNode* m_object = nullptr;
        ObjectLayer* m_layer = nullptr;
        uint32_t m_count = 0;
        float m_scale = 1.0f;

        bool IsObject() const { return m_particles == nullptr && m_layer != nullptr; }
    };

    // The buffers of one render, from the render-target cache.
    struct Buffers
    {
        D3D11::StructuredBufferLease m_positions;
        D3D11::StructuredBufferLease m_warpOffsets;
        D3D11::StructuredBufferLease m_scales;
        D3D11::StructuredBufferLease m_closest;
    };

    // The site count rounded up to whole generator groups, and the groups
    // (at least one).
    static uint32_t PaddedSiteCount(uint32_t sites);
    static uint32_t GeneratorGroups(uint32_t sites);
    // The search's tiles across and down an image, and its records.
    static uint32_t SearchGroups(uint32_t pixels);
    static uint64_t ClosestRecordCount(uint32_t width, uint32_t height);

    VoronoiPostProcess();
    ~VoronoiPostProcess() override;

    // "Particle Node", "Vignette Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", then the five strengths.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    Core::BaseNode* CreateClone() override;

    // The sites the links give at the context's time: the particle system
    // when one counts, else the object; a later link replaces an earlier
    // one of its kind. No count (and no sites) without either, or when the
    // chosen one has nothing to give.
    Source FindSource(const RenderContext& ctx) const;
    // The parameters, the sites and the search for an image of the given
    // size, into `buffers`; false, with nothing run, without an effect, a
    // cache or sites. An object source leaves the context's world matrix
    // set to the object's.
    bool Search(const Source& source, uint32_t width, uint32_t height, RenderContext& ctx, Buffers& buffers);

    Scenegraph::NodeInput m_particleNode{"Particle Node", kMaxLinks};
    Scenegraph::NodeInput m_vignetteNode{"Vignette Node", kMaxLinks};
    Scenegraph::Envelope m_warpAmount{"Warp Amount", 0.0f};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_noiseDistortion{"Noise Distortion", 0.0f};
    Scenegraph::Envelope m_crackAmount{"Crack Amount", 0.0f};
    Scenegraph::Envelope m_chromaticAberration{"Chromatic Aberration", 0.0f};
    // 0 "Reflection Warping"; any other value "Cell Colour".
    int32_t m_mode = kReflectionWarping;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void BindParameters(BaseShader& shader, const Source& source, uint32_t width, uint32_t height,
                        D3D11::Texture* input) const;
    void BindVignette(BaseShader& shader) const;
    bool GenerateSites(BaseShader& shader, const Source& source, RenderContext& ctx,
                       D3D11::RenderTargetCache& cache, Buffers& buffers);
    bool FindClosestSites(BaseShader& shader, uint32_t width, uint32_t height, RenderContext& ctx,
                          D3D11::RenderTargetCache& cache, Buffers& buffers);
    // The cells into a new target that replaces the input; false, the input
    // kept, without the mode's technique.
    bool DrawCells(BaseShader& shader, D3D11::RenderTarget*& inOut, RenderContext& ctx,
                   D3D11::RenderTargetCache& cache, const Buffers& buffers);
    void UnbindBuffers(BaseShader& shader) const;

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
