/*
 * Records Direct3D-style pipeline state and turns it into OpenGL calls when a draw or dispatch
 * needs it. The setters mostly keep references and mark dirty flags; PrepareDraw and
 * PrepareDispatch make the context current, apply what is dirty and skip calls whose values match
 * m_gl, the record of what GL was last given. Graphics stages run through a program pipeline
 * object and compute through glUseProgram, and since both share binding points, switching marks
 * bindings dirty. After shaders that write unordered-access views, AfterUavWrites orders those
 * writes. Fixed-function state changed elsewhere must be reported through InvalidateGlState, or
 * m_gl no longer matches GL.
 */
#include "Platform/Gpu/GlPipeline.h"

#include "Base/LogMessage.h"
#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GlDeviceContext.h"
#include "Platform/Gpu/GlObjects.h"
#include "Platform/Gpu/GlPipelineObjects.h"
#include "Platform/Gpu/GlWorkarounds.h"

#include <algorithm>
#include <cstring>

namespace Halvenmark::Platform::Gpu {

namespace {

// The order must follow the graphics values of ShaderStage: ApplyStagePrograms uses one index for
// both this table and m_stages. Compute has no entry because it never goes through the program
// pipeline.
constexpr GLbitfield kStageBits[] = {GL_VERTEX_SHADER_BIT, GL_TESS_CONTROL_SHADER_BIT, GL_TESS_EVALUATION_SHADER_BIT,
                                     GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};

uint32_t Index(ShaderStage stage) { return static_cast<uint32_t>(stage); }

// Binds `count` objects from `startSlot` on (null `items` unbinds them);
// what falls past the last slot is dropped. True when a slot changed: a
// stage whose slots hold what they held needs no binding again.
template <class T, size_t Slots>
bool BindSlots(std::array<Core::Ref<T>, Slots>& slots, uint32_t startSlot, uint32_t count, T* const* items)
{
    if (startSlot >= Slots)
        return false;
    // Subtracting first keeps the sum of start and count from wrapping. With 16 slots, a start of
    // 14 and a count of 4, only slots 14 and 15 are written. The early return above keeps the
    // subtraction from going below zero.
    count = std::min(count, uint32_t(Slots) - startSlot);
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        T* item = items ? items[i] : nullptr;
        Core::Ref<T>& slot = slots[startSlot + i];
        // Comparing first also saves the reference counting of a Reset when the slot already holds
        // the item.
        if (slot.Get() != item)
        {
            slot.Reset(item);
            changed = true;
        }
    }
    return changed;
}

// A marker and not a real count, so it has to be tested before SetUavs cuts the count down to the
// slots that exist.
constexpr uint32_t kKeepUnorderedAccessViews = 0xFFFFFFFFu;

// After shaders wrote through unordered-access views nothing tells GL which
// later reads depend on it (a draw reading the buffer as vertices, a copy,
// a map, another dispatch): wait for all of them.
constexpr GLbitfield kUavBarrier = GL_ALL_BARRIER_BITS;

GlBuffer* AsGlBuffer(Buffer* buffer) { return buffer ? GetGlBuffer(buffer) : nullptr; }
// Gives 0, GL's name for no object, both for a null buffer and for one without a GL buffer behind
// it. Binding code can pass the result straight on to unbind, while the indirect calls test for 0
// and give up.
GLuint NameOf(Buffer* buffer)
{
    GlBuffer* gl = AsGlBuffer(buffer);
    return gl ? gl->GetName() : 0;
}

} // namespace

GlPipeline::GlPipeline(GlDevice& device) : m_device(device)
{
    // The settings used while no state object is set. Translating them once here lets the Apply
    // methods treat a null state like any other, without translating a description on each draw.
    m_defaultBlend = TranslateBlend(BlendDesc());
    m_defaultDepthStencil = TranslateDepthStencil(DepthStencilDesc());
    m_defaultRasterizer = TranslateRasterizer(RasterizerDesc());
}

GlPipeline::~GlPipeline()
{
    // References are dropped whether or not GL objects were ever made; the early return below only
    // skips deleting names that do not exist.
    ResetState();
    if (!m_glObjects)
        return;
    // GL deletes names in whichever context is current, so this has to come before the calls
    // below.
    m_device.MakeCurrent();
    glDeleteVertexArrays(1, &m_vertexArray);
    glDeleteProgramPipelines(1, &m_programPipeline);
    glDeleteSamplers(1, &m_defaultSampler);
    // Made only by an indexed indirect draw with a byte offset, so it may still be 0 here.
    if (m_scratchIndexBuffer)
        glDeleteBuffers(1, &m_scratchIndexBuffer);
}

// Made on first use: the context is constructed before the device has
// finished reading its GL context.
void GlPipeline::CreateGlObjects()
{
    // Tells the destructor that there are names to delete, and keeps PrepareDraw and
    // PrepareDispatch from coming here a second time.
    m_glObjects = true;
    const GlCaps& caps = m_device.GetCaps();
    Workarounds::Detect(nullptr, caps.renderer.c_str(), caps.version.c_str());
    glCreateVertexArrays(1, &m_vertexArray);
    // Bound once and left bound: the attribute formats, vertex buffers and index buffer set later
    // are all stored in the bound vertex array.
    glBindVertexArray(m_vertexArray);
    glCreateProgramPipelines(1, &m_programPipeline);
    glBindProgramPipeline(m_programPipeline);
    // Stands in where a shader samples a texture but the sampler slot is empty. Binding 0 there
    // would make GL use the texture object's own sampling parameters.
    m_defaultSampler = CreateGlSampler(TranslateSampler(SamplerDesc()));
    // Direct3D cuts strips at the all-ones index of either index size.
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    // May stay null when neither name is found; ApplyRasterizer then uses glPolygonOffset, which
    // takes no clamp.
    m_polygonOffsetClamp =
        reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(m_device.GetProcAddress("glPolygonOffsetClamp"));
    if (!m_polygonOffsetClamp)
        m_polygonOffsetClamp =
            reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(m_device.GetProcAddress("glPolygonOffsetClampEXT"));
    // The new vertex array and program pipeline have nothing set yet, so the record starts over
    // with them.
    m_gl = GlMirror();
    CheckSlotTableLimits();
}

// The slot table gives every stage its own range of each GL namespace;
// a driver with fewer binding points than that would silently lose the top
// ones. (llvmpipe: 90 uniform-buffer and 80 storage-buffer bindings, 192
// texture and image units: the table's 70, 80, 80 and 8 fit.)
void GlPipeline::CheckSlotTableLimits()
{
    struct Limit
    {
        GLenum name;
        uint32_t needed;
        const char* what;
    };
    const Limit limits[] = {
        {GL_MAX_UNIFORM_BUFFER_BINDINGS, kUniformBindings, "uniform-buffer bindings"},
        {GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, kStorageBindings, "storage-buffer bindings"},
        {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, kTextureUnits, "texture units"},
        {GL_MAX_IMAGE_UNITS, kImageUnits, "image units"},
    };
    for (const Limit& limit : limits)
    {
        GLint value = 0;
        glGetIntegerv(limit.name, &value);
        // Only a warning: the pipeline carries on, and shaders that stay within the driver's
        // bindings still work.
        if (static_cast<uint32_t>(value) < limit.needed)
            HM_WARNING() << "GPU layer: the driver has " << value << " " << limit.what << ", the slot table uses "
                         << limit.needed << "; shaders using the upper ones will not see their resources";
    }
}

// GL unbinds a deleted object everywhere and may give its name to the next
// object made, so after any object went away the recorded bindings cannot
// be trusted: everything is bound anew.
void GlPipeline::ForgetGlBindingsIfObjectsWentAway()
{
    // The count is compared for being different and not for being larger, so one pass covers any
    // number of releases since the last draw or dispatch.
    const uint64_t releases = m_device.GetReleaseCount();
    if (releases == m_releaseCount)
        return;
    m_releaseCount = releases;
    // Not a name any binding below will ask for, so each comparison with the record fails once and
    // the real name is bound again. Zero would not do, since it is a valid request to unbind.
    constexpr GLuint kUnknown = ~0u;
    m_gl.textures.fill(kUnknown);
    m_gl.samplers.fill(kUnknown);
    m_gl.uniformBuffers.fill(kUnknown);
    m_gl.storage.fill(StorageBinding{kUnknown, 0, 0});
    m_gl.images.fill(ImageBinding{kUnknown, 0, GL_FALSE, 0, GL_R32UI});
    m_gl.elementBuffer = kUnknown;
    std::fill(std::begin(m_gl.stagePrograms), std::end(m_gl.stagePrograms), kUnknown);
    // Zero means that no compute program is in use and must stay so, or the next draw would take
    // itself to be coming back from a dispatch. Any other value becomes unknown, which makes a
    // dispatch call glUseProgram again.
    if (m_gl.computeProgram != 0)
        m_gl.computeProgram = kUnknown;
    m_gl.layout = &m_gl; // no layout lives there, so the next one is applied
    // One bit for each vertex-buffer slot: with 4 slots this would be 0b1111. The shift needs
    // kGlVertexBufferSlots to be below 32, the width of the mask.
    m_vertexBuffersDirtyMask = (1u << kGlVertexBufferSlots) - 1;
    // Fixed-function state is left out: it names no GL objects, so deleting some cannot change it.
    // Layout, vertex buffers and index buffer are only applied when flagged, so clearing their
    // records alone would not bring them back.
    m_dirty |= kLayoutDirty | kVertexBuffersDirty | kIndexBufferDirty;
    for (Stage& stage : m_stages)
        stage.bindingsDirty = true;
}

// Returns the recorded state to its defaults and drops the references held in slots, without a GL
// call. The dirty flags carry the change to GL at the next draw. m_gl is left alone because it
// describes what GL still holds, and later comparisons depend on that.
void GlPipeline::ResetState()
{
    m_blendState.Reset();
    std::fill(m_blendFactor, m_blendFactor + 4, 1.0f);
    m_sampleMask = kDefaultSampleMask;
    m_depthStencilState.Reset();
    m_stencilRef = 0;
    m_rasterizerState.Reset();
    m_inputLayout.Reset();
    for (VertexBufferSlot& slot : m_vertexBuffers)
        slot = VertexBufferSlot();
    m_vertexBuffersDirtyMask = (1u << kGlVertexBufferSlots) - 1;
    m_indexBuffer.Reset();
    m_indexOffset = 0;
    m_topology = PrimitiveTopology::Undefined;
    // Until a topology is set again, PrepareDraw refuses every draw, so the old m_mode and
    // m_patchVertices can stay as they are.
    m_hasTopology = false;
    for (Stage& stage : m_stages)
    {
        stage.shader.Reset();
        stage.program = nullptr;
        for (auto& v : stage.views) v.Reset();
        // No slot holds a view any more, so SetShaderResources can skip calls that only pass
        // nulls.
        stage.viewsEnd = 0;
        for (auto& s : stage.samplers) s.Reset();
        for (auto& b : stage.constantBuffers) b.Reset();
        stage.bindingsDirty = true;
    }
    for (auto& stageUavs : m_uavs)
        for (auto& uav : stageUavs)
            uav.Reset();
    m_dirty = ~0u;
}

void GlPipeline::ClearState() { ResetState(); }

// Has to be called after other code changed blend, depth, stencil or rasterizer state directly.
// The recorded values are then ignored and the next draw sets all of them again. Bindings,
// programs and the vertex array are not covered.
void GlPipeline::InvalidateGlState()
{
    m_gl.fixedFunctionKnown = false;
    m_dirty |= kFixedFunction;
}

// Overrides the depth and stencil writes of whatever state object is set, for a target bound
// read-only. The state object is not changed; ApplyDepthStencil puts the override into its own
// copy. Both flags outlive ResetState.
void GlPipeline::SetReadOnlyDepthStencil(bool depth, bool stencil)
{
    if (depth != m_readOnlyDepth || stencil != m_readOnlyStencil)
        m_dirty |= kDepthStencilDirty;
    m_readOnlyDepth = depth;
    m_readOnlyStencil = stencil;
}

// ---- Recording ---------------------------------------------------------------

void GlPipeline::SetBlendState(BlendState* state, const float blendFactor[4], uint32_t sampleMask)
{
    // Taken without looking for a change, as ApplyBlend compares each value with m_gl and drops
    // the calls that would set nothing new.
    m_blendState.Reset(state);
    // A null factor is Direct3D's (1, 1, 1, 1).
    for (int i = 0; i < 4; ++i)
        m_blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
    m_sampleMask = sampleMask;
    m_dirty |= kBlendDirty;
}

// The reference value is not part of the state object, so a new one with the same object still has
// to mark the state dirty.
void GlPipeline::SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef)
{
    m_depthStencilState.Reset(state);
    m_stencilRef = stencilRef;
    m_dirty |= kDepthStencilDirty;
}

void GlPipeline::SetRasterizerState(RasterizerState* state)
{
    m_rasterizerState.Reset(state);
    m_dirty |= kRasterizerDirty;
}

void GlPipeline::SetInputLayout(InputLayout* layout)
{
    // Applying a layout walks its attributes, all 32 locations and the slots, so setting the same
    // one again is worth stopping here.
    if (layout == m_inputLayout.Get())
        return;
    m_inputLayout.Reset(layout);
    m_dirty |= kLayoutDirty;
}

void GlPipeline::SetVertexBuffers(uint32_t startSlot, uint32_t count, Buffer* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets)
{
    if (startSlot >= kGlVertexBufferSlots)
        return;
    // The slots that do not exist are dropped, as in BindSlots. This one has its own loop because
    // stride and offset belong to the slot too: the same buffer at another offset needs binding
    // again.
    count = std::min(count, kGlVertexBufferSlots - startSlot);
    for (uint32_t i = 0; i < count; ++i)
    {
        VertexBufferSlot& slot = m_vertexBuffers[startSlot + i];
        Buffer* buffer = buffers ? buffers[i] : nullptr;
        const uint32_t stride = strides ? strides[i] : 0, offset = offsets ? offsets[i] : 0;
        if (slot.buffer.Get() == buffer && slot.stride == stride && slot.offset == offset)
            continue;
        slot.buffer.Reset(buffer);
        slot.stride = stride;
        slot.offset = offset;
        // One bit for each slot, so ApplyVertexBuffers visits just the changed ones. The bit and
        // the flag go together: without kVertexBuffersDirty the mask would not be read.
        m_vertexBuffersDirtyMask |= 1u << (startSlot + i);
        m_dirty |= kVertexBuffersDirty;
    }
}

void GlPipeline::SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset)
{
    m_indexBuffer.Reset(buffer);
    // Any format but R32_Uint counts as 16-bit. m_indexType and m_indexSize must agree, since one
    // tells GL how to read the indices and the other turns startIndex into bytes.
    const bool wide = format == Format::R32_Uint;
    m_indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    m_indexSize = wide ? 4 : 2;
    // Not part of GL's index-buffer binding. It is added to the pointer argument of direct indexed
    // draws, and IndexBufferForIndirect handles it for the indirect ones.
    m_indexOffset = offset;
    m_dirty |= kIndexBufferDirty;
}

// Sets no dirty flag: the mode is an argument of each draw, and PrepareDraw compares the patch
// size itself.
void GlPipeline::SetPrimitiveTopology(PrimitiveTopology topology)
{
    m_topology = topology;
    uint32_t mode = 0, patchVertices = 0;
    if (!TranslateTopology(topology, mode, patchVertices))
    {
        m_hasTopology = false; // draws with an undefined topology draw nothing, as on Direct3D
        return;
    }
    m_hasTopology = true;
    m_mode = mode;
    m_patchVertices = patchVertices;
}

// Keeps a reference to the shader but only a plain pointer to its program, so the program must
// live as long as the shader does. A null shader should come with a null program, because the
// later code looks at the program to tell whether the stage is in use.
void GlPipeline::SetShader(ShaderStage stage, DeviceChild* shader, const GlShaderProgram* program)
{
    Stage& s = m_stages[Index(stage)];
    if (s.shader.Get() == shader)
        return;
    s.shader.Reset(shader);
    s.program = program;
    // The new program may read other slots or use other binding points, so its bindings are due
    // even when no slot changed.
    s.bindingsDirty = true;
}

void GlPipeline::SetShaderResources(ShaderStage stage, uint32_t startSlot, uint32_t count,
                                    ShaderResourceView* const* views)
{
    Stage& s = m_stages[Index(stage)];
    // Unbinding whole ranges happens after every pass; past the last slot
    // that may hold a view, nulls change nothing.
    uint32_t last = 0; // one past the last view given
    for (uint32_t i = 0; views && i < count; ++i)
        if (views[i])
            last = i + 1;
    // With views in slots 0 to 3, viewsEnd is 4, so nulls for slots 4 and up return here without
    // walking the range.
    if (last == 0 && startSlot >= s.viewsEnd)
        return;
    if (BindSlots(s.views, startSlot, count, views))
        s.bindingsDirty = true;
    // viewsEnd is an upper limit and not a count: slots below it may be empty, but none from it on
    // holds a view. It may therefore be too high but never too low. A view at index 2 of a call
    // starting at slot 5 raises it to at least 8.
    if (last != 0)
        s.viewsEnd = std::max(s.viewsEnd, std::min<uint32_t>(startSlot + last, kInputResourceSlots));
    else if (startSlot + uint64_t(count) >= s.viewsEnd)
        s.viewsEnd = startSlot;
}

void GlPipeline::SetSamplers(ShaderStage stage, uint32_t startSlot, uint32_t count, SamplerState* const* samplers)
{
    Stage& s = m_stages[Index(stage)];
    // Samplers reach GL together with the textures in ApplyBindings, so a changed sampler makes
    // the whole stage's bindings due.
    if (BindSlots(s.samplers, startSlot, count, samplers))
        s.bindingsDirty = true;
}

void GlPipeline::SetConstantBuffers(ShaderStage stage, uint32_t startSlot, uint32_t count, Buffer* const* buffers)
{
    Stage& s = m_stages[Index(stage)];
    if (BindSlots(s.constantBuffers, startSlot, count, buffers))
        s.bindingsDirty = true;
}

// Shared by the pixel views (index 0) and the compute views (index 1); UavFor relies on the same
// numbering. Null views unbind the range. Unlike the other setters it may call GL at once, because
// a starting count has to be written to the view's counter buffer.
void GlPipeline::SetUavs(uint32_t stageIndex, uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                         const uint32_t* initialCounts)
{
    if (startSlot >= kUavSlots)
        return;
    count = std::min(count, kUavSlots - startSlot);
    for (uint32_t i = 0; i < count; ++i)
    {
        UnorderedAccessView* view = views ? views[i] : nullptr;
        m_uavs[stageIndex][startSlot + i].Reset(view);
        auto* gl = static_cast<GlUnorderedAccessView*>(view);
        // The counter is written even when the view was already in the slot, since giving a count
        // resets it. A null array or kKeepUavCount leaves the counter as the shaders left it.
        if (gl && gl->HasCounter() && initialCounts && initialCounts[i] != kKeepUavCount)
        {
            m_device.MakeCurrent();
            // Shaders may still be writing the counter.
            m_device.GetContext().OrderShaderWrites(GL_BUFFER_UPDATE_BARRIER_BIT);
            gl->SetCounter(initialCounts[i]);
        }
    }
    m_stages[Index(stageIndex == 0 ? ShaderStage::Pixel : ShaderStage::Compute)].bindingsDirty = true;
}

void GlPipeline::SetPixelUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                              const uint32_t* initialCounts)
{
    // The all-ones count keeps the views bound; any other set replaces all
    // of them, as on Direct3D.
    if (count == kKeepUnorderedAccessViews)
        return;
    // Slots outside the given range are emptied as well, so a call with a count of 0 unbinds all
    // pixel views. Compute views are set range by range and keep the others.
    for (auto& uav : m_uavs[0])
        uav.Reset();
    SetUavs(0, startSlot, count, views, initialCounts);
}

void GlPipeline::SetComputeUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                                const uint32_t* initialCounts)
{
    // Leaves slots outside the range as they were, unlike the pixel version.
    SetUavs(1, startSlot, count, views, initialCounts);
}

// Tells whether the next draw, or with dispatch the next dispatch, can reach the resource through
// a view. It goes by the bindings of the current programs and not by the slots alone, so a view in
// a slot that no program uses does not count. The resource must not be null, because an empty slot
// also leaves bound null.
bool GlPipeline::ShadersSee(const Resource* resource, bool dispatch) const
{
    for (uint32_t index = 0; index < kStages; ++index)
    {
        const Stage& s = m_stages[index];
        const auto stage = static_cast<ShaderStage>(index);
        // Dispatches look at the compute stage alone and draws at all the others.
        if (!s.program || (stage == ShaderStage::Compute) != dispatch)
            continue;
        for (const ShaderBinding& b : s.program->bindings)
        {
            const Resource* bound = nullptr;
            switch (b.kind)
            {
            // Leaves bound null, so a constant buffer never counts as a match.
            case BindingKind::ConstantBuffer:
                break;
            case BindingKind::Texture:
            case BindingKind::Buffer:
                if (const auto* view = static_cast<const GlShaderResourceView*>(s.views[b.slot].Get()))
                    bound = view->GetResourceNoRef();
                break;
            case BindingKind::ImageUav:
            case BindingKind::BufferUav:
            // A counter belongs to its view, so it is answered with the view's resource.
            case BindingKind::UavCounter:
                if (const auto* view = static_cast<const GlUnorderedAccessView*>(UavFor(stage, b.slot)))
                    bound = view->GetResourceNoRef();
                break;
            }
            if (bound == resource)
                return true;
        }
    }
    return false;
}

// Only the pixel and compute stages have view slots; other stages and slots past the end get null,
// which ApplyBindings treats as an empty slot.
UnorderedAccessView* GlPipeline::UavFor(ShaderStage stage, uint32_t slot) const
{
    if (slot >= kUavSlots)
        return nullptr;
    if (stage == ShaderStage::Pixel)
        return m_uavs[0][slot].Get();
    if (stage == ShaderStage::Compute)
        return m_uavs[1][slot].Get();
    return nullptr;
}

// ---- Fixed-function state ------------------------------------------------

// One target's blending, or with kAllTargets every target's at once (the
// common case: without independent blending one call sets all of them).
void GlPipeline::ApplyBlendTarget(GLuint i, const GlBlendTarget& t, const GlBlendTarget& g, bool all)
{
    const bool every = i == kAllTargets;
    // With all set the recorded values are not to be relied on, so each group is sent. Otherwise a
    // group goes out when one of its values differs, because GL takes the whole group in one call.
    if (all || t.enable != g.enable)
    {
        if (every)
            t.enable ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        else
            t.enable ? glEnablei(GL_BLEND, i) : glDisablei(GL_BLEND, i);
    }
    if (all || t.srcRgb != g.srcRgb || t.dstRgb != g.dstRgb || t.srcAlpha != g.srcAlpha || t.dstAlpha != g.dstAlpha)
    {
        if (every)
            glBlendFuncSeparate(t.srcRgb, t.dstRgb, t.srcAlpha, t.dstAlpha);
        else
            glBlendFuncSeparatei(i, t.srcRgb, t.dstRgb, t.srcAlpha, t.dstAlpha);
    }
    if (all || t.equationRgb != g.equationRgb || t.equationAlpha != g.equationAlpha)
    {
        if (every)
            glBlendEquationSeparate(t.equationRgb, t.equationAlpha);
        else
            glBlendEquationSeparatei(i, t.equationRgb, t.equationAlpha);
    }
    if (all || t.writeMask != g.writeMask)
    {
        // Direct3D keeps the write mask as bits and GL wants four booleans. A mask with only Red
        // and Alpha gives true, false, false, true.
        const GLboolean r = (t.writeMask & ColourWrite::Red) != 0, gr = (t.writeMask & ColourWrite::Green) != 0,
                        b = (t.writeMask & ColourWrite::Blue) != 0, a = (t.writeMask & ColourWrite::Alpha) != 0;
        if (every)
            glColorMask(r, gr, b, a);
        else
            glColorMaski(i, r, gr, b, a);
    }
}

void GlPipeline::ApplyBlend()
{
    const GlBlendSettings& s =
        m_blendState ? static_cast<GlBlendState*>(m_blendState.Get())->Settings() : m_defaultBlend;
    // Until the fixed-function state is known the recorded values may be wrong, so nothing may be
    // skipped on their account.
    const bool all = !m_gl.fixedFunctionKnown;
    if (!s.independent)
    {
        // Compared with the first target while GL holds one setting for all.
        ApplyBlendTarget(kAllTargets, s.targets[0], m_gl.blend[0], all || !m_gl.blendUniform);
        // The call changed every target, so every record has to follow; a later switch to
        // independent blending compares target by target.
        std::fill(std::begin(m_gl.blend), std::end(m_gl.blend), s.targets[0]);
        m_gl.blendUniform = true;
    }
    else
    {
        for (GLuint i = 0; i < kSimultaneousRenderTargets; ++i)
        {
            ApplyBlendTarget(i, s.targets[i], m_gl.blend[i], all);
            m_gl.blend[i] = s.targets[i];
        }
        m_gl.blendUniform = false;
    }
    if (all || s.alphaToCoverage != m_gl.alphaToCoverage)
        s.alphaToCoverage ? glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE) : glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    m_gl.alphaToCoverage = s.alphaToCoverage;
    // A bytewise comparison may at worst repeat a call, as for 0.0 and -0.0, which differ in their
    // bits only.
    if (all || std::memcmp(m_blendFactor, m_gl.blendFactor, sizeof m_blendFactor) != 0)
        glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
    std::copy(m_blendFactor, m_blendFactor + 4, m_gl.blendFactor);
    if (all || m_sampleMask != m_gl.sampleMask)
    {
        // The default mask is the same as no masking, so the test is turned off for it. The mask
        // word is still sent, and GL ignores it while the test is off.
        m_sampleMask == kDefaultSampleMask ? glDisable(GL_SAMPLE_MASK) : glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, m_sampleMask);
    }
    m_gl.sampleMask = m_sampleMask;
}

// Merges the state object, or the defaults, with the read-only flags and the stencil reference,
// then sends what differs from the record.
void GlPipeline::ApplyDepthStencil()
{
    // A copy and not a reference, because the read-only flags change it below and the state object
    // may be in use with writable targets too.
    GlDepthStencilSettings s = m_depthStencilState
                                   ? static_cast<GlDepthStencilState*>(m_depthStencilState.Get())->Settings()
                                   : m_defaultDepthStencil;
    if (m_readOnlyDepth)
        s.depthWrite = false;
    if (m_readOnlyStencil)
        s.writeMask = 0;
    GlDepthStencilSettings& g = m_gl.depthStencil;
    const bool all = !m_gl.fixedFunctionKnown;
    if (all || s.depthTest != g.depthTest)
        s.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (all || s.depthWrite != g.depthWrite)
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    if (all || s.depthFunc != g.depthFunc)
        glDepthFunc(s.depthFunc);
    if (all || s.stencilTest != g.stencilTest)
        s.stencilTest ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    if (all || s.writeMask != g.writeMask)
        glStencilMask(s.writeMask);
    // GL takes function, reference and read mask in one call for each face, while Direct3D shares
    // reference and read mask between faces. A change of either therefore resends both faces, and
    // a changed function only its own.
    const bool refChanged = m_stencilRef != m_gl.stencilRef || s.readMask != g.readMask;
    if (all || refChanged || s.front.func != g.front.func)
        glStencilFuncSeparate(GL_FRONT, s.front.func, static_cast<GLint>(m_stencilRef), s.readMask);
    if (all || refChanged || s.back.func != g.back.func)
        glStencilFuncSeparate(GL_BACK, s.back.func, static_cast<GLint>(m_stencilRef), s.readMask);
    if (all || s.front.stencilFail != g.front.stencilFail || s.front.depthFail != g.front.depthFail ||
        s.front.pass != g.front.pass)
        glStencilOpSeparate(GL_FRONT, s.front.stencilFail, s.front.depthFail, s.front.pass);
    if (all || s.back.stencilFail != g.back.stencilFail || s.back.depthFail != g.back.depthFail ||
        s.back.pass != g.back.pass)
        glStencilOpSeparate(GL_BACK, s.back.stencilFail, s.back.depthFail, s.back.pass);
    // Stores the settings after the read-only override. When the flag is cleared again, the state
    // object's own write setting differs from this record and is sent.
    g = s;
    m_gl.stencilRef = m_stencilRef;
}

void GlPipeline::ApplyRasterizer()
{
    const GlRasterizerSettings& s = m_rasterizerState
                                        ? static_cast<GlRasterizerState*>(m_rasterizerState.Get())->Settings()
                                        : m_defaultRasterizer;
    GlRasterizerSettings& g = m_gl.rasterizer;
    const bool all = !m_gl.fixedFunctionKnown;
    if (all || s.polygonMode != g.polygonMode)
        glPolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
    if (all || s.cullEnable != g.cullEnable)
        s.cullEnable ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    if (all || s.cullFace != g.cullFace)
        glCullFace(s.cullFace);
    if (all || s.frontFace != g.frontFace)
        glFrontFace(s.frontFace);
    if (all || s.polygonOffset != g.polygonOffset)
    {
        // GL has a separate switch for filled, line and point polygons. All three move together,
        // so the bias holds whatever the polygon mode.
        const GLenum modes[] = {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT};
        for (GLenum mode : modes)
            s.polygonOffset ? glEnable(mode) : glDisable(mode);
    }
    // The three values go to GL in one call, so a change in one sends them all.
    if (all || s.offsetFactor != g.offsetFactor || s.offsetUnits != g.offsetUnits || s.offsetClamp != g.offsetClamp)
    {
        if (m_polygonOffsetClamp)
            m_polygonOffsetClamp(s.offsetFactor, s.offsetUnits, s.offsetClamp);
        else
            glPolygonOffset(s.offsetFactor, s.offsetUnits);
    }
    if (all || s.depthClamp != g.depthClamp)
        s.depthClamp ? glEnable(GL_DEPTH_CLAMP) : glDisable(GL_DEPTH_CLAMP);
    if (all || s.scissorTest != g.scissorTest)
        s.scissorTest ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    if (all || s.lineSmooth != g.lineSmooth)
        s.lineSmooth ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
    // No setting changes it, so it is enabled only when the state is unknown.
    if (all)
        glEnable(GL_MULTISAMPLE);
    g = s;
}

// ---- Input assembly ----------------------------------------------------------

void GlPipeline::ApplyInputLayout()
{
    const auto* layout = static_cast<GlInputLayout*>(m_inputLayout.Get());
    // m_gl.layout holds an address only for this comparison and is not read through here; after
    // objects went away it points at m_gl itself, which no layout equals.
    if (layout == m_gl.layout)
        return;
    const uint32_t wanted = layout ? layout->LocationMask() : 0;
    // Slots the layout does not use keep a divisor of 0, so one left from an earlier instanced
    // layout is cleared below.
    uint32_t divisors[kGlVertexBufferSlots] = {};
    if (layout)
        for (const GlVertexAttribute& a : layout->Attributes())
        {
            // Integer attributes need their own call: glVertexAttribFormat would hand them to the
            // shader as floats.
            if (a.format.integer)
                glVertexAttribIFormat(a.location, a.format.size, a.format.type, a.offset);
            else
                glVertexAttribFormat(a.location, a.format.size, a.format.type, a.format.normalized, a.offset);
            // Ties the attribute to a slot and not to a buffer. Layout and vertex buffers can thus
            // change separately, and a new layout does not need the buffers bound again.
            glVertexAttribBinding(a.location, a.slot);
            // GL keeps the divisor for each slot, so attributes that share a slot must agree on
            // it; the last one written counts.
            divisors[a.slot] = a.divisor;
        }
    for (uint32_t location = 0; location < 32; ++location)
    {
        // Only locations whose state differs are touched. If 0b011 is enabled and 0b110 wanted,
        // location 2 is enabled, location 0 disabled and location 1 left alone.
        const uint32_t bit = 1u << location;
        if ((wanted & bit) && !(m_gl.enabledLocations & bit))
            glEnableVertexAttribArray(location);
        else if (!(wanted & bit) && (m_gl.enabledLocations & bit))
            glDisableVertexAttribArray(location);
    }
    for (uint32_t slot = 0; slot < kGlVertexBufferSlots; ++slot)
        if (divisors[slot] != m_gl.divisors[slot])
        {
            glVertexBindingDivisor(slot, divisors[slot]);
            m_gl.divisors[slot] = divisors[slot];
        }
    m_gl.enabledLocations = wanted;
    m_gl.layout = layout;
}

void GlPipeline::ApplyVertexBuffers()
{
    uint32_t mask = m_vertexBuffersDirtyMask;
    while (mask)
    {
        // Takes the lowest set bit, and the next line clears it. A mask of 0b1010 gives slot 1,
        // then slot 3, then ends. The builtin is undefined for 0, which the loop condition keeps
        // out.
        const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        const VertexBufferSlot& v = m_vertexBuffers[slot];
        // An empty slot gives name 0, which unbinds it.
        glBindVertexBuffer(slot, NameOf(v.buffer.Get()), v.offset, static_cast<GLsizei>(v.stride));
    }
    m_vertexBuffersDirtyMask = 0;
}

void GlPipeline::ApplyIndexBuffer()
{
    // Only the name goes to GL here. Index type and offset are given with each draw, so a change
    // in those alone binds nothing.
    const GLuint name = NameOf(m_indexBuffer.Get());
    if (name != m_gl.elementBuffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    m_gl.elementBuffer = name;
}

// ---- Shader stages and bindings -----------------------------------------------

bool GlPipeline::ApplyStagePrograms()
{
    if (m_gl.computeProgram != 0)
    {
        // Back from dispatching: the program pipeline takes over again, and
        // the stages that share binding points with compute bind anew.
        glUseProgram(0);
        m_gl.computeProgram = 0;
        m_stages[Index(ShaderStage::Vertex)].bindingsDirty = true;
        m_stages[Index(ShaderStage::Pixel)].bindingsDirty = true;
    }
    bool complete = true;
    for (uint32_t i = 0; i < kGraphicsStages; ++i)
    {
        // A stage without a shader gets 0, which clears whatever an earlier draw left there, such
        // as a geometry shader.
        const GLuint program = m_stages[i].program ? m_stages[i].program->Program() : 0;
        // A stage whose put-off link failed draws nothing, as a shader
        // that could not be made would not have been set.
        complete &= program != 0 || !m_stages[i].program;
        if (program != m_gl.stagePrograms[i])
        {
            glUseProgramStages(m_programPipeline, kStageBits[i], program);
            m_gl.stagePrograms[i] = program;
        }
    }
    return complete;
}

void GlPipeline::BindTexture(GLuint unit, GLuint texture, GLuint sampler)
{
    // Texture and sampler are compared apart, because a unit often keeps its sampler while the
    // texture changes. The unit must be below the size of the record arrays.
    if (m_gl.textures[unit] != texture)
    {
        glBindTextureUnit(unit, texture);
        m_gl.textures[unit] = texture;
    }
    if (m_gl.samplers[unit] != sampler)
    {
        glBindSampler(unit, sampler);
        m_gl.samplers[unit] = sampler;
    }
}

void GlPipeline::BindUniformBuffer(GLuint binding, GLuint buffer)
{
    if (m_gl.uniformBuffers[binding] != buffer)
    {
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
        m_gl.uniformBuffers[binding] = buffer;
    }
}

void GlPipeline::BindStorage(GLuint binding, const StorageBinding& range)
{
    if (m_gl.storage[binding] == range)
        return;
    // An empty range has no offset or size to give, so the binding point is simply cleared.
    if (range.buffer == 0)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
    else
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, range.buffer, range.offset, range.size);
    m_gl.storage[binding] = range;
}

// The image is bound in the view's format. A shader may declare another
// (HLSL's RWTexture2D<float4> is rgba32f); llvmpipe converts stores to the
// unit's format, which is what Direct3D's typed stores do.
void GlPipeline::BindImage(GLuint unit, const ImageBinding& image)
{
    // The whole description is compared: the same texture at another level or layer, or in another
    // format, is a different image binding.
    if (m_gl.images[unit] == image)
        return;
    glBindImageTexture(unit, image.texture, image.level, image.layered, image.layer, GL_READ_WRITE, image.format);
    m_gl.images[unit] = image;
}

void GlPipeline::ApplyBindings(ShaderStage stage)
{
    Stage& s = m_stages[Index(stage)];
    // Without a program the flag stays set, so the bindings are made once a shader arrives. With
    // one, only what its binding list names is bound; slots it does not use stay recorded and cost
    // nothing.
    if (!s.bindingsDirty || !s.program)
        return;
    s.bindingsDirty = false;
    for (const ShaderBinding& b : s.program->bindings)
    {
        switch (b.kind)
        {
        case BindingKind::ConstantBuffer:
            // b.slot is the Direct3D slot within the stage and b.binding the GL binding point; the
            // list of the program translates one into the other.
            BindUniformBuffer(b.binding, NameOf(s.constantBuffers[b.slot].Get()));
            break;
        case BindingKind::Texture:
        {
            const auto* view = static_cast<GlShaderResourceView*>(s.views[b.slot].Get());
            // Stays 0 for textures read without a sampler, which leaves the unit to the texture's
            // own parameters.
            GLuint sampler = 0;
            if (b.samplerSlot != kNoSlot)
            {
                const auto* state = static_cast<GlSamplerState*>(s.samplers[b.samplerSlot].Get());
                sampler = state ? state->GetName() : m_defaultSampler;
            }
            // A buffer view in a slot the shader reads as a texture binds nothing, because its
            // name belongs to another kind of GL object. The buffer and image cases below check
            // the view's kind for the same reason.
            BindTexture(b.binding, view && view->IsTexture() ? view->GetTextureName() : 0, sampler);
            break;
        }
        case BindingKind::Buffer:
        {
            const auto* view = static_cast<GlShaderResourceView*>(s.views[b.slot].Get());
            // Left as it is when the slot is empty or holds a texture view, so BindStorage clears
            // whatever an earlier program had bound there.
            StorageBinding range;
            if (view && !view->IsTexture())
                range = {view->GetBufferName(), view->GetBufferOffset(), view->GetBufferSize()};
            BindStorage(b.binding, range);
            break;
        }
        case BindingKind::ImageUav:
        {
            const auto* view = static_cast<GlUnorderedAccessView*>(UavFor(stage, b.slot));
            ImageBinding image;
            if (view && view->IsImage())
                image = {view->GetImageTexture(), view->GetImageLevel(), view->IsImageLayered(), view->GetImageLayer(),
                         view->GetImageFormat()};
            BindImage(b.binding, image);
            break;
        }
        case BindingKind::BufferUav:
        {
            const auto* view = static_cast<GlUnorderedAccessView*>(UavFor(stage, b.slot));
            StorageBinding range;
            if (view && !view->IsImage())
                range = {view->GetBufferName(), view->GetBufferOffset(), view->GetBufferSize()};
            BindStorage(b.binding, range);
            break;
        }
        case BindingKind::UavCounter:
        {
            const auto* view = static_cast<GlUnorderedAccessView*>(UavFor(stage, b.slot));
            StorageBinding range;
            // The counter is bound as a storage buffer of its own, of one 32-bit value, beside the
            // view's data.
            if (view && view->HasCounter())
                range = {view->GetCounterBuffer(), 0, sizeof(uint32_t)};
            BindStorage(b.binding, range);
            break;
        }
        }
    }
}

// Has to follow the draw or dispatch that did the writing. It returns early for programs that
// write no views, which spares ordinary draws the barrier.
void GlPipeline::AfterUavWrites(ShaderStage stage)
{
    const GlShaderProgram* program = m_stages[Index(stage)].program;
    if (!program || !program->writesUavs)
        return;
    GlDeviceContext& context = m_device.GetContext();
    // The writes are noted before they are ordered, so that the ordering call comes with them
    // already on record.
    context.NoteUnorderedShaderWrites();
    context.OrderShaderWrites(kUavBarrier);
    for (const ShaderBinding& b : program->bindings)
        if (b.kind == BindingKind::ImageUav || b.kind == BindingKind::BufferUav)
            if (auto* view = static_cast<GlUnorderedAccessView*>(UavFor(stage, b.slot)))
            {
                // Both the view and its resource are told, since the resource may be reached later
                // without the view, for instance by a copy or a map.
                view->OnWritten();
                context.NoteGpuWrite(view->GetResourceNoRef());
            }
}

// ---- Draws -------------------------------------------------------------------

bool GlPipeline::PrepareDraw()
{
    // First of all, because everything below talks to whichever context is current. When this
    // method returns false, the caller must not draw.
    m_device.MakeCurrent();
    if (!m_glObjects)
        CreateGlObjects();
    // Before anything is compared with m_gl, or a new object that got a deleted one's name would
    // seem to be bound already.
    ForgetGlBindingsIfObjectsWentAway();
    // Nothing to draw without a vertex shader or a topology (Direct3D draws nothing too).
    if (!m_hasTopology || !m_stages[Index(ShaderStage::Vertex)].program)
        return false;
    // Comes before the flags are read, so whatever it marks dirty is still applied for this draw.
    m_device.GetContext().PrepareOutput();
    if (!m_gl.fixedFunctionKnown)
        m_dirty |= kFixedFunction;
    if (m_dirty & kBlendDirty)
        ApplyBlend();
    if (m_dirty & kDepthStencilDirty)
        ApplyDepthStencil();
    if (m_dirty & kRasterizerDirty)
        ApplyRasterizer();
    // Only true once all three parts were applied. When the state was unknown, the lines above
    // flagged all three, so none can have been skipped.
    m_gl.fixedFunctionKnown = true;
    if (m_dirty & kLayoutDirty)
        ApplyInputLayout();
    if (m_dirty & kVertexBuffersDirty)
        ApplyVertexBuffers();
    if (m_dirty & kIndexBufferDirty)
        ApplyIndexBuffer();
    // Cleared even if a program turns out incomplete below: this state has reached GL by now, and
    // the shader bindings have flags of their own.
    m_dirty = 0;
    if (!ApplyStagePrograms())
        return false;
    // After the programs, because returning from a dispatch marks the vertex and pixel bindings
    // dirty there.
    for (uint32_t i = 0; i < kGraphicsStages; ++i)
        ApplyBindings(static_cast<ShaderStage>(i));
    // Topologies that are not patches have 0 here, which GL would reject, and leave the last patch
    // size in place.
    if (m_patchVertices != 0 && m_patchVertices != m_gl.patchVertices)
    {
        glPatchParameteri(GL_PATCH_VERTICES, static_cast<GLint>(m_patchVertices));
        m_gl.patchVertices = m_patchVertices;
    }
    return true;
}

// Pixel is the only graphics stage with view slots, so it is the only one whose writes need
// ordering.
void GlPipeline::FinishDraw() { AfterUavWrites(ShaderStage::Pixel); }

void GlPipeline::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    if (!PrepareDraw())
        return;
    glDrawArrays(m_mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
    FinishDraw();
}

void GlPipeline::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    // The index buffer is tested first, so a draw without one leaves the pending state untouched.
    if (!m_indexBuffer || !PrepareDraw())
        return;
    // GL takes a byte position passed as a pointer. With an offset of 64, a startIndex of 10 and
    // 16-bit indices it is 64 + 10 * 2 = 84. The sum is made in pointer width, so on 64-bit
    // targets it cannot wrap at 32 bits.
    const auto offset = static_cast<uintptr_t>(m_indexOffset) + uintptr_t{startIndex} * m_indexSize;
    // baseVertex is added to each index after it is read: index 5 with a base of 100 fetches
    // vertex 105. It may be negative.
    glDrawElementsBaseVertex(m_mode, static_cast<GLsizei>(indexCount), m_indexType,
                             reinterpret_cast<const void*>(offset), baseVertex);
    FinishDraw();
}

void GlPipeline::DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance)
{
    if (!PrepareDraw())
        return;
    // startInstance moves only where attributes with a divisor are read from; gl_InstanceID in the
    // shader still starts at 0.
    glDrawArraysInstancedBaseInstance(m_mode, static_cast<GLint>(startVertex),
                                      static_cast<GLsizei>(vertexCountPerInstance),
                                      static_cast<GLsizei>(instanceCount), startInstance);
    FinishDraw();
}

void GlPipeline::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance)
{
    if (!m_indexBuffer || !PrepareDraw())
        return;
    // The same byte position as in DrawIndexed; the instance arguments do not affect it.
    const auto offset = static_cast<uintptr_t>(m_indexOffset) + uintptr_t{startIndex} * m_indexSize;
    glDrawElementsInstancedBaseVertexBaseInstance(m_mode, static_cast<GLsizei>(indexCountPerInstance), m_indexType,
                                                  reinterpret_cast<const void*>(offset),
                                                  static_cast<GLsizei>(instanceCount), baseVertex, startInstance);
    FinishDraw();
}

// Direct3D's argument layouts of indirect draws and dispatches are GL's
// command structures field for field, so the buffers are read as they are.
void GlPipeline::DrawInstancedIndirect(Buffer* arguments, uint32_t byteOffset)
{
    const GLuint name = NameOf(arguments);
    // GL demands an offset that is a multiple of 4. The arguments are tested before PrepareDraw,
    // so a bad call changes no GL state.
    if (name == 0 || byteOffset % 4 != 0 || !PrepareDraw())
        return;
    // Bound on each call and not recorded in m_gl, so no stale record can arise when the buffer is
    // deleted.
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, name);
    glDrawArraysIndirect(m_mode, reinterpret_cast<const void*>(uintptr_t{byteOffset}));
    FinishDraw();
}

// GL's indexed indirect draw has no byte offset into the index buffer: a
// buffer bound with one is copied from that offset into a scratch buffer.
GLuint GlPipeline::IndexBufferForIndirect()
{
    GlBuffer* buffer = AsGlBuffer(m_indexBuffer.Get());
    if (m_indexOffset == 0)
        return buffer->GetName();
    // What is left after the offset: 1024 bytes bound at 256 leave 768. It is computed signed, so
    // an offset past the end gives a negative size and is refused below instead of becoming a huge
    // one.
    const GLsizeiptr size = static_cast<GLsizeiptr>(buffer->Desc().byteWidth) - m_indexOffset;
    if (size <= 0)
        return 0;
    // The scratch buffer only grows. Its storage is immutable, so a larger one needs a new object;
    // a smaller request uses the front of the one there is.
    if (size > m_scratchIndexSize)
    {
        if (m_scratchIndexBuffer)
            glDeleteBuffers(1, &m_scratchIndexBuffer);
        glCreateBuffers(1, &m_scratchIndexBuffer);
        glNamedBufferStorage(m_scratchIndexBuffer, size, nullptr, 0);
        m_scratchIndexSize = size;
    }
    // Copied on every such draw, because the contents of the index buffer may have changed since
    // the last. The indices land at offset 0, so the firstIndex in the arguments counts from the
    // bound offset, as the caller expects.
    glCopyNamedBufferSubData(buffer->GetName(), m_scratchIndexBuffer, m_indexOffset, 0, size);
    return m_scratchIndexBuffer;
}

void GlPipeline::DrawIndexedInstancedIndirect(Buffer* arguments, uint32_t byteOffset)
{
    const GLuint name = NameOf(arguments);
    if (name == 0 || byteOffset % 4 != 0 || !m_indexBuffer || !PrepareDraw())
        return;
    // After PrepareDraw, which has made the context current and brought m_gl.elementBuffer up to
    // date for the comparisons below.
    const GLuint indices = IndexBufferForIndirect();
    if (indices == 0)
        return;
    if (indices != m_gl.elementBuffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, name);
    glDrawElementsIndirect(m_mode, m_indexType, reinterpret_cast<const void*>(uintptr_t{byteOffset}));
    // Puts the recorded buffer back. The scratch buffer was bound without a note in m_gl, and the
    // next direct indexed draw would otherwise read its indices from it.
    if (indices != m_gl.elementBuffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_gl.elementBuffer);
    FinishDraw();
}

// ---- Compute ---------------------------------------------------------------------

bool GlPipeline::PrepareDispatch()
{
    m_device.MakeCurrent();
    if (!m_glObjects)
        CreateGlObjects();
    ForgetGlBindingsIfObjectsWentAway();
    Stage& s = m_stages[Index(ShaderStage::Compute)];
    const GLuint program = s.program ? s.program->Program() : 0;
    // Covers both no compute shader and a program that could not be had. The graphics programs and
    // bindings are untouched so far, so draws go on as before.
    if (program == 0)
        return false;
    // Consecutive dispatches of one shader keep the program in use. The next draw finds this
    // record nonzero and switches back in ApplyStagePrograms.
    if (m_gl.computeProgram != program)
    {
        glUseProgram(program);
        m_gl.computeProgram = program;
    }
    // Compute shares the vertex and pixel stages' binding points.
    s.bindingsDirty = true;
    m_stages[Index(ShaderStage::Vertex)].bindingsDirty = true;
    m_stages[Index(ShaderStage::Pixel)].bindingsDirty = true;
    ApplyBindings(ShaderStage::Compute);
    return true;
}

void GlPipeline::Dispatch(uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    if (!PrepareDispatch())
        return;
    // A group count of 0 in any direction is valid in GL and runs nothing.
    glDispatchCompute(groupsX, groupsY, groupsZ);
    AfterUavWrites(ShaderStage::Compute);
}

void GlPipeline::DispatchIndirect(Buffer* arguments, uint32_t byteOffset)
{
    const GLuint name = NameOf(arguments);
    // The same checks as for indirect draws, made before the compute program is put in use.
    if (name == 0 || byteOffset % 4 != 0 || !PrepareDispatch())
        return;
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, name);
    glDispatchComputeIndirect(static_cast<GLintptr>(byteOffset));
    AfterUavWrites(ShaderStage::Compute);
}

void GlPipeline::CopyStructureCount(Buffer* destination, uint32_t byteOffset, UnorderedAccessView* source)
{
    GlBuffer* buffer = AsGlBuffer(destination);
    auto* view = static_cast<GlUnorderedAccessView*>(source);
    // The sum is made in 64 bits so that an offset near the top of the range cannot wrap past the
    // check. With 16 bytes, offset 12 is the last that fits; 16 is refused.
    if (!buffer || !view || !view->HasCounter() || byteOffset % 4 != 0 ||
        uint64_t{byteOffset} + 4 > buffer->Desc().byteWidth)
    {
        HM_WARNING() << "CopyStructureCount: needs a buffer with room at a 4-byte aligned offset and a view with a counter";
        return;
    }
    m_device.MakeCurrent();
    // Copies the one 32-bit counter on the GPU, without reading it back. The writes of earlier
    // shaders are already ordered, as AfterUavWrites issues a barrier for all uses.
    glCopyNamedBufferSubData(view->GetCounterBuffer(), buffer->GetName(), 0, byteOffset, sizeof(uint32_t));
    // Only the destination changed; the counter was just read.
    m_device.GetContext().NoteGpuWrite(destination);
}

} // namespace Halvenmark::Platform::Gpu
