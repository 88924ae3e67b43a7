#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/PermutationPrimes.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The emitter that spawns on linked geometry as it is this frame, deformed
// or skinned: on its triangles with a density that follows their area (and
// optionally a painted weight map), at its vertices or along its edges.
// Emission can be masked by a screen-space image, by the viewing angle of
// the surface and by the surface colour, and living particles can be pulled
// back to their spawn points as the mesh moves. Every per-particle step
// runs in one effect shared by all mesh emitters.
class ParticleGPUMeshEmitterNode : public ParticleGPUEmitterNode
{
public:
    enum SpawnMode : int32_t
    {
        kVertices = 0,
        kPolygons = 1,
        kEdges = 2,
    };

    enum PixelCullMode : int32_t
    {
        kCullDisabled = 0,
        kCullAlphaChannel = 1,
        kCullLuminance = 2,
        kCullLuminanceAlpha = 3,
    };

    // The polygon tables are sized to the triangle count rounded up to this.
    static constexpr uint32_t kTableGranularity = 1024;
    static constexpr uint32_t kObjectLinkLimit = 1000;
    static constexpr uint32_t kMaskLinkLimit = 1000;

    ParticleGPUMeshEmitterNode();
    ~ParticleGPUMeshEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    bool IsReadyToEmit(RenderContext& ctx) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // Whether any link holds geometry now (an object with a loaded mesh, a
    // shape, a text, a graph and the like).
    bool HasLinkedGeometry() const;

    // The techniques of a spawn mode (modes outside 0..2 are polygons).
    static const char* EmissionTechnique(int32_t spawnMode);
    static const char* FollowTechnique(int32_t spawnMode);
    // "MAXSPAWNCOUNT" of a "Max Particle Count" value in a system.
    static int32_t MaxSpawnCountOf(float maxParticleCount, uint32_t capacity);
    // "POLYUSEFRACTION" of a "Poly Use Fraction" value in a system.
    static uint32_t PolyUseFractionOf(float fraction, uint32_t capacity);
    // Entries of the polygon tables for T triangles.
    static uint32_t PolygonTableSizeOf(uint32_t triangles);

    // The effect all dispatches use: the user's, else the shared one.
    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    // The offset table the last polygon-mode preparation built: per
    // triangle (running offset, tickets), then (total, triangles covered);
    // null before one or without triangles.
    D3D11::StructuredBuffer* GetPolygonOffsetTable() const { return m_polygonOffsetTable; }
    uint32_t GetPolygonTableSize() const { return m_polygonTableSize; }
    // Per bucket of the ticket range the triangle holding its first ticket,
    // and one entry that closes the last bucket; built with the table for
    // the plain polygon emission, null without a table.
    D3D11::StructuredBuffer* GetTicketBuckets() const { return m_ticketBuckets; }
    static constexpr uint32_t kTicketBuckets = 4096;
    // The polygon emission's technique for what the last preparation bound:
    // the plain one with ticket buckets and without a weight map, vertex
    // colours, a mesh texture, a mask or a colour texture, else the general
    // one.
    const char* PolygonEmissionTechnique(const RenderContext& ctx) const;

    ObjectNodeInput m_objectNodes{"Object Nodes", static_cast<int32_t>(kObjectLinkLimit)};
    ImageNodeInput m_maskNode{"Mask Node", static_cast<int32_t>(kMaskLinkLimit)};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_parentTransformRandomness{"Parent Transform Randomess", 0.0f};
    Scenegraph::Envelope m_emissionVelocity{"Emission Velocity", 0.0f};
    Scenegraph::Envelope m_emissionNormalVelocity{"Emission Normal Direction Velocity", 0.0f};
    Scenegraph::Envelope m_polyUseFraction{"Poly Use Fraction", 1.0f};
    Scenegraph::Envelope m_emitDistanceFromSurface{"Emit Distance From Surface", 0.0f};
    Scenegraph::Envelope m_alphaThreshold{"Alpha Threshold", 0.0f};

    int32_t m_spawnMode = kPolygons;
    bool m_bakeTextureColours = false;
    bool m_randomiseOrder = true;
    bool m_useMeshColours = true;
    bool m_useVertexColours = true;
    // 1-based; 0 weights nothing.
    int32_t m_weightMapIndex = 0;
    int32_t m_pixelCullMode = kCullAlphaChannel;
    float m_incidenceCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The follow weight over a particle's life, as four Bezier values.
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    // What source preparation found.
    struct Source
    {
        ObjectGeometryDesc m_desc;
        ObjectDeformContext m_deform;
        Scenegraph::BaseNode* m_node = nullptr;
        uint32_t m_triangleCount = 0;
    };

    bool PrepareSource(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, bool polygonMode);
    bool FindSource(RenderContext& ctx, Source& source) const;
    void BindSource(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, const Source& source);
    void BindWeightMap(BaseShader& shader, const Source& source);
    void BuildPolygonTables(RenderContext& ctx, BaseShader& shader, uint32_t triangles);
    void BuildTicketBuckets(RenderContext& ctx, BaseShader& shader);
    void ReleasePolygonTable();
    void SetEmissionParameters(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    void BindMask(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    void UnbindAll(BaseShader& shader);

    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
    // One element of four 1.0 values, and one of four zero counts: what a
    // missing geometry stream and a missing GPU count are bound to.
    SharedRef<D3D11::StructuredBuffer> m_onesBuffer;
    SharedRef<D3D11::StructuredBuffer> m_zeroCountBuffer;
    // Locked in the render-target cache from one preparation to the next.
    D3D11::StructuredBufferLease m_polygonOffsetTable;
    uint32_t m_polygonTableSize = 0;
    // The ticket buckets built beside the table, held and given back with it.
    D3D11::StructuredBufferLease m_ticketBuckets;
    // Whether the last preparation bound a weight map, vertex colours, a
    // mesh texture or a mask: reads the plain polygon emission leaves out.
    bool m_boundOptionalReads = true;
    Core::PermutationPrimes m_primes;
};

} // namespace Halvenmark::Fwd
