#pragma once

#include <cstdint>
#include <string_view>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// A light that stands for many deferred lights made on the GPU from
// geometry. It adds one light record a frame (of its own light type) while
// it is bright enough and has a source; the deferred renderer then asks it
// for its generated lights, each a copy of the node's own light placed,
// sized and coloured by one polygon, vertex or particle of the source.
class MeshLightNode : public LightNode
{
public:
    static constexpr const char* kShaderName = "LightGeneratorShader";
    // Records the generated-light buffer holds; a generator that makes more
    // stores none past them.
    static constexpr uint32_t kMaxGeneratedLights = 256;
    static constexpr uint32_t kThreadsPerGroup = 64;
    static constexpr uint32_t kParticleSystemPrime = 401;

    ~MeshLightNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void FillLightRecord(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm,
                         Scenegraph::LightDescription& record) override;
    using LightNode::GenerateLights;
    // The generated lights in a buffer of the cache with their number in
    // its counter, lent to the caller; empty without an effect that has the
    // class's techniques, a render manager, or anything dispatched.
    D3D11::StructuredBufferLease GenerateLights(RenderContext& ctx, Scenegraph::LightDescription& light) override;
    // The same from a geometry already resolved.
    D3D11::StructuredBufferLease GenerateLightsForMesh(RenderContext& ctx, Scenegraph::LightDescription& light,
                                                       const ObjectGeometryDesc& desc);

    // Whether the submission test lets a record through: |R b + G b + B b|
    // above the black threshold, with a source connected.
    bool WantsLightRecord() const;
    // The effect GenerateLights uses: the wrapper's, else the class's
    // shared one (made at the first call with a device).
    BaseShader* GetGeneratorShader();
    // Binds the mesh's buffers and dispatches the class's mesh technique;
    // false when it dispatched nothing.
    virtual bool DispatchMesh(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc) = 0;

    ObjectNodeInput m_sourceInput;
    // The effect of the wrapper's "Shader" resource; not owned.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_sharedShader;

protected:
    MeshLightNode(const char* inputName, int32_t connections, int32_t lightType, std::string_view sharedKey);

    // Whether the effect has every technique the class runs.
    virtual bool HasTechniques(BaseShader& shader) const = 0;
    // The source's other form than a mesh; false when it dispatched nothing.
    virtual bool DispatchWithoutMesh(RenderContext&, BaseShader&) { return false; }
    // A one-element buffer for the streams a source lacks, made once.
    D3D11::StructuredBuffer* PlaceholderBuffer();
    // The mesh's vertices, colours and material, shared by both kinds.
    void BindVertices(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc);
    // The effect with the node's own light and a cleared buffer of the
    // cache bound for writing; null when generation cannot run.
    BaseShader* BeginGeneration(RenderContext& ctx, Scenegraph::LightDescription& light,
                                D3D11::StructuredBufferLease& lights);
    // Unbinds the buffer; answers it when something was dispatched, else
    // gives it back.
    static D3D11::StructuredBufferLease EndGeneration(BaseShader& shader, D3D11::StructuredBufferLease lights,
                                                      bool dispatched);

private:
    int32_t m_generatedLightType;
    std::string_view m_sharedKey;
    Core::Ref<D3D11::StructuredBuffer> m_placeholder;
};

// "Area Lights From Polygons": one rectangular area light per triangle or
// quad of the linked meshes (the first that resolves).
class MeshAreaLightNode : public MeshLightNode
{
public:
    static constexpr const char* kTechnique = "GenerateLights";

    MeshAreaLightNode();
    ~MeshAreaLightNode() override;

    bool DispatchMesh(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc) override;
    // The polygons the generator walks: the source's polygon list when it
    // keeps one, else its triangles, never more than its indices hold.
    static uint32_t CountPolygons(const ObjectGeometryDesc& desc);

protected:
    bool HasTechniques(BaseShader& shader) const override;
};

// "Point Lights From Vertices": one point light per vertex of the linked
// mesh, or per live particle of a linked GPU particle system.
class MeshPointLightNode : public MeshLightNode
{
public:
    static constexpr const char* kVertexTechnique = "GeneratePointLights";
    static constexpr const char* kParticleTechnique = "GenerateParticlePointLights";

    // The folded grid of the particle pass: 64 slots a group, more groups
    // than one axis holds halved (rounding up) into doubled rows.
    struct ParticleGrid
    {
        uint32_t m_groups = 0;
        uint32_t m_rows = 1;
    };
    static ParticleGrid GetParticleGrid(uint32_t slots);

    MeshPointLightNode();
    ~MeshPointLightNode() override;

    bool DispatchMesh(RenderContext& ctx, BaseShader& shader, const ObjectGeometryDesc& desc) override;
    // One light per live, coloured slot of the particle buffers, placed by
    // `world`; false without buffers or slots.
    bool DispatchParticles(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer* positionLife,
                           D3D11::StructuredBuffer* colours, uint32_t slots, const Core::Matrix& world);
    // GenerateLights for particle buffers already found.
    D3D11::StructuredBufferLease GenerateLightsForParticles(RenderContext& ctx, Scenegraph::LightDescription& light,
                                                            D3D11::StructuredBuffer* positionLife,
                                                            D3D11::StructuredBuffer* colours, uint32_t slots,
                                                            const Core::Matrix& world);

protected:
    bool HasTechniques(BaseShader& shader) const override;
    bool DispatchWithoutMesh(RenderContext& ctx, BaseShader& shader) override;
};

} // namespace Halvenmark::Fwd
