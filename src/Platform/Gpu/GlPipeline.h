#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GlStateTranslation.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Platform::Gpu {

class GlDevice;
struct GlShaderProgram;

// The context's pipeline half: state objects, input assembly, shader stages
// and their bindings, draws and dispatches. The context owns one and
// forwards those calls to it.
//
// Everything set is only recorded; a draw or dispatch applies what changed.
// What GL has is mirrored here too, so a state that is set again, or a
// binding that already holds the same object, costs no GL call.
class GlPipeline
{
public:
    explicit GlPipeline(GlDevice& device);
    ~GlPipeline();
    GlPipeline(const GlPipeline&) = delete;
    GlPipeline& operator=(const GlPipeline&) = delete;

    // Unbinds every pipeline object and returns every state to its default.
    void ClearState();
    // The context changed fixed-function GL state behind the pipeline's back
    // (scissor test, colour/depth/stencil write masks, rasteriser discard,
    // framebuffer sRGB...): apply the current state objects again before the
    // next draw.
    void InvalidateGlState();
    // Unordered-access views for the pixel stage (bound with the targets).
    void SetPixelUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                      const uint32_t* initialCounts);
    // A read-only depth-stencil view is bound: depth (stencil) writes stay off
    // whatever the depth-stencil state says.
    void SetReadOnlyDepthStencil(bool depth, bool stencil);

    void SetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask);
    void SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef);
    void SetRasterizerState(RasterizerState* state);

    void SetInputLayout(InputLayout* layout);
    void SetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets);
    void SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset);
    void SetPrimitiveTopology(PrimitiveTopology topology);

    void SetShader(ShaderStage stage, DeviceChild* shader, const GlShaderProgram* program);
    void SetShaderResources(ShaderStage stage, uint32_t startSlot, uint32_t count, ShaderResourceView* const* views);
    // Whether the shaders of the next draw (or, with `dispatch`, of the next
    // dispatch) read or write `resource`: a view of it is bound at a slot
    // their programs use.
    bool ShadersSee(const Resource* resource, bool dispatch) const;
    void SetSamplers(ShaderStage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers);
    void SetConstantBuffers(ShaderStage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers);
    void SetComputeUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                        const uint32_t* initialCounts);

    void Draw(uint32_t vertexCount, uint32_t startVertex);
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance);
    void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance);
    void DrawInstancedIndirect(Buffer* arguments, uint32_t byteOffset);
    void DrawIndexedInstancedIndirect(Buffer* arguments, uint32_t byteOffset);
    void Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);
    void DispatchIndirect(Buffer* arguments, uint32_t byteOffset);
    void CopyStructureCount(Buffer* destination, uint32_t byteOffset, UnorderedAccessView* source);

private:
    static constexpr uint32_t kStages = static_cast<uint32_t>(ShaderStage::Count);
    static constexpr uint32_t kGraphicsStages = kStages - 1;
    static constexpr uint32_t kUavStages = 2; // pixel, compute
    // GL binding points the slot table can name.
    static constexpr uint32_t kTextureUnits = SlotTable::kTextureUnitsPerStage * kGraphicsStages;
    static constexpr uint32_t kUniformBindings = SlotTable::kUniformBlocksPerStage * kGraphicsStages;
    static constexpr uint32_t kStorageBindings = SlotTable::kStorageBlocksPerStage * kGraphicsStages;
    static constexpr uint32_t kImageUnits = SlotTable::kImageUnitsPerStage;

    enum DirtyBit : uint32_t
    {
        kBlendDirty = 1u << 0,
        kDepthStencilDirty = 1u << 1,
        kRasterizerDirty = 1u << 2,
        kLayoutDirty = 1u << 3,
        kVertexBuffersDirty = 1u << 4,
        kIndexBufferDirty = 1u << 5,
        kFixedFunction = kBlendDirty | kDepthStencilDirty | kRasterizerDirty,
    };

    struct Stage
    {
        Core::Ref<DeviceChild> shader;
        const GlShaderProgram* program = nullptr;
        std::array<Core::Ref<ShaderResourceView>, kInputResourceSlots> views;
        uint32_t viewsEnd = 0; // no view is bound at or past this slot
        std::array<Core::Ref<SamplerState>, kSamplerSlots> samplers;
        std::array<Core::Ref<Buffer>, kConstantBufferSlots> constantBuffers;
        bool bindingsDirty = true;
    };

    struct VertexBufferSlot
    {
        Core::Ref<Buffer> buffer;
        uint32_t stride = 0;
        uint32_t offset = 0;
    };

    struct StorageBinding
    {
        GLuint buffer = 0;
        GLintptr offset = 0;
        GLsizeiptr size = 0;
        bool operator==(const StorageBinding&) const = default;
    };

    struct ImageBinding
    {
        GLuint texture = 0;
        GLint level = 0;
        GLboolean layered = GL_FALSE;
        GLint layer = 0;
        GLenum format = GL_R32UI;
        bool operator==(const ImageBinding&) const = default;
    };

    // What GL currently has, so unchanged bindings cost no call.
    struct GlMirror
    {
        bool fixedFunctionKnown = false;
        GlBlendTarget blend[kSimultaneousRenderTargets];
        bool blendUniform = false; // every target has blend[0]'s setting
        bool alphaToCoverage = false;
        float blendFactor[4] = {0, 0, 0, 0};
        uint32_t sampleMask = kDefaultSampleMask;
        GlDepthStencilSettings depthStencil;
        uint32_t stencilRef = 0;
        GlRasterizerSettings rasterizer;
        const void* layout = nullptr;
        uint32_t enabledLocations = 0;
        uint32_t divisors[kGlVertexBufferSlots] = {};
        GLuint elementBuffer = 0;
        GLuint stagePrograms[kGraphicsStages] = {};
        GLuint computeProgram = 0; // the program in use with glUseProgram, 0 while drawing
        uint32_t patchVertices = 0;
        std::array<GLuint, kTextureUnits> textures{};
        std::array<GLuint, kTextureUnits> samplers{};
        std::array<GLuint, kUniformBindings> uniformBuffers{};
        std::array<StorageBinding, kStorageBindings> storage{};
        std::array<ImageBinding, kImageUnits> images{};
    };

    void CreateGlObjects();
    void CheckSlotTableLimits();
    void ForgetGlBindingsIfObjectsWentAway();
    void ResetState();
    bool PrepareDraw();
    void FinishDraw();
    static constexpr GLuint kAllTargets = ~0u;
    void ApplyBlendTarget(GLuint index, const GlBlendTarget& wanted, const GlBlendTarget& current, bool all);
    void ApplyBlend();
    void ApplyDepthStencil();
    void ApplyRasterizer();
    void ApplyInputLayout();
    void ApplyVertexBuffers();
    void ApplyIndexBuffer();
    // False when a set stage has no program (its put-off link failed).
    bool ApplyStagePrograms();
    void ApplyBindings(ShaderStage stage);
    void BindTexture(GLuint unit, GLuint texture, GLuint sampler);
    void BindUniformBuffer(GLuint binding, GLuint buffer);
    void BindStorage(GLuint binding, const StorageBinding& range);
    void BindImage(GLuint unit, const ImageBinding& image);
    UnorderedAccessView* UavFor(ShaderStage stage, uint32_t slot) const;
    void SetUavs(uint32_t stageIndex, uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                 const uint32_t* initialCounts);
    void AfterUavWrites(ShaderStage stage);
    bool PrepareDispatch();
    GLuint IndexBufferForIndirect();

    GlDevice& m_device;
    bool m_glObjects = false;
    uint64_t m_releaseCount = 0; // the device's count when the GL bindings were last known
    GLuint m_vertexArray = 0;
    GLuint m_programPipeline = 0;
    GLuint m_defaultSampler = 0; // Direct3D's default sampler, for empty sampler slots
    GLuint m_scratchIndexBuffer = 0;
    GLsizeiptr m_scratchIndexSize = 0;
    void (*m_polygonOffsetClamp)(GLfloat, GLfloat, GLfloat) = nullptr;

    uint32_t m_dirty = ~0u;
    Core::Ref<BlendState> m_blendState;
    float m_blendFactor[4] = {1, 1, 1, 1};
    uint32_t m_sampleMask = kDefaultSampleMask;
    Core::Ref<DepthStencilState> m_depthStencilState;
    uint32_t m_stencilRef = 0;
    bool m_readOnlyDepth = false;
    bool m_readOnlyStencil = false;
    Core::Ref<RasterizerState> m_rasterizerState;
    GlBlendSettings m_defaultBlend;
    GlDepthStencilSettings m_defaultDepthStencil;
    GlRasterizerSettings m_defaultRasterizer;

    Core::Ref<InputLayout> m_inputLayout;
    std::array<VertexBufferSlot, kGlVertexBufferSlots> m_vertexBuffers;
    uint32_t m_vertexBuffersDirtyMask = 0;
    Core::Ref<Buffer> m_indexBuffer;
    GLenum m_indexType = GL_UNSIGNED_SHORT;
    uint32_t m_indexSize = 2;
    uint32_t m_indexOffset = 0;
    PrimitiveTopology m_topology = PrimitiveTopology::Undefined;
    bool m_hasTopology = false;
    GLenum m_mode = GL_TRIANGLES; // GL_POINTS is 0: m_hasTopology says whether one is set
    uint32_t m_patchVertices = 0;

    std::array<Stage, kStages> m_stages;
    std::array<std::array<Core::Ref<UnorderedAccessView>, kUavSlots>, kUavStages> m_uavs;
    GlMirror m_gl;
};

} // namespace Halvenmark::Platform::Gpu
