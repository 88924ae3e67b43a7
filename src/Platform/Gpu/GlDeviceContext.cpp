/*
 * Carries out a Direct3D-style immediate context on OpenGL: it records output state, then turns
 * clears, copies, maps and queries into GL calls. Targets, viewports and scissors are only stored
 * when set, with dirty flags, and reach GL in ApplyOutput. Replaceable clears wait in a small
 * list, and commands that read or write a resource first issue or drop its entries, so texels
 * change in the order of the calls. Work that touches resources calls OrderShaderWrites before its
 * GL command, so earlier shader writes have landed. Copies into staging memory leave a fence
 * stamped with the flush epoch, which Map compares with the current epoch to count reads of
 * unflushed work.
 */
#include "Platform/Gpu/GlDeviceContext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"

namespace Halvenmark::Platform::Gpu {

namespace {

// A format without stencil must go to the depth point alone: attached to the combined point it
// would leave the framebuffer incomplete.
GLenum DepthAttachmentPoint(bool hasStencil) { return hasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT; }

// Empty and inverted boxes fail as well as ones that reach too far. The sides are unsigned, so no
// test against zero is needed. A far side whose sum wrapped round 32 bits comes out below its near
// side and fails too.
bool BoxInside(const Box& box, uint32_t width, uint32_t height, uint32_t depth)
{
    return box.left < box.right && box.top < box.bottom && box.front < box.back && box.right <= width &&
           box.bottom <= height && box.back <= depth;
}

// A subresource's extent: width, height, and depth (3D) or one layer.
Box WholeSubresource(const SubresourceLayout& layout) { return Box{0, 0, 0, layout.width, layout.height, layout.depth}; }

// A whole-texture copy between block-compressed texels and integer ones:
// each texel of one texture is a block of the other (the same byte count),
// so the uncompressed texture is the other's size in blocks, a quarter of it
// along each side. Encoders write blocks as integers this way.
bool TexelsAreBlocks(const GlTextureStorage& a, const GlTextureStorage& b)
{
    const FormatInfo& aInfo = a.GetFormatInfo();
    const FormatInfo& bInfo = b.GetFormatInfo();
    const bool aBlocks = aInfo.Is(FormatFlag::Compressed), bBlocks = bInfo.Is(FormatFlag::Compressed);
    // Exactly one of the two must be compressed, with a block and a texel of equal byte size, for
    // example an 8-byte block against a two-component 32-bit integer texel.
    if (aBlocks == bBlocks || aInfo.blockBytes != bInfo.blockBytes || a.Depth() != 1 || b.Depth() != 1)
        return false;
    const GlTextureStorage& blocks = aBlocks ? a : b;
    const GlTextureStorage& texels = aBlocks ? b : a;
    const uint32_t side = blocks.GetFormatInfo().blockSize;
    // The division rounds up because a block cut by the edge is still stored whole: a compressed
    // width of 10 with blocks of 4 needs (10 + 3) / 4 = 3 texels.
    return texels.Width() == (blocks.Width() + side - 1) / side && texels.Height() == (blocks.Height() + side - 1) / side;
}

// Packs four clear values into one texel of `info`'s memory layout, each
// value's low bits into its component (a bitwise clear). The texel lives in
// the answer itself: clears run every frame and allocate nothing.
std::array<uint8_t, 16> PackUintTexel(const FormatInfo& info, const uint32_t values[4])
{
    // Zero-filled, so bytes past the format's texel size stay zero. Sixteen bytes hold the largest
    // texel packed here, four components of 32 bits.
    std::array<uint8_t, 16> texel{};
    if (info.uploadType == GL_UNSIGNED_INT_2_10_10_10_REV)
    {
        // The first value takes the lowest bits. Values {1, 2, 3, 1} give 1 | 2 << 10 | 3 << 20 |
        // 1 << 30 = 0x40300801. The masks keep an oversized value out of its neighbour's bits.
        const uint32_t word = (values[0] & 0x3FF) | (values[1] & 0x3FF) << 10 | (values[2] & 0x3FF) << 20 |
                              (values[3] & 0x3) << 30;
        std::memcpy(texel.data(), &word, 4);
        return texel;
    }
    if (info.uploadType == GL_UNSIGNED_INT_10F_11F_11F_REV)
    {
        // Two fields of 11 bits and one of 10; the fourth value has no place and is dropped. The
        // bits go in as given, with no conversion to the small float formats.
        const uint32_t word = (values[0] & 0x7FF) | (values[1] & 0x7FF) << 11 | (values[2] & 0x3FF) << 22;
        std::memcpy(texel.data(), &word, 4);
        return texel;
    }
    // An 8-byte texel of four components gives 2 bytes each, so the third value lands at byte 4.
    // The inner bound avoids a division by zero, and the limit of 4 keeps the copy within one
    // 32-bit source value.
    const uint32_t componentBytes = std::min(info.blockBytes / std::max(1u, info.components), 4u);
    for (uint32_t c = 0; c < info.components && c < 4; ++c)
    {
        // Blue-first layouts take the second value first as Direct3D does
        // (components in memory order).
        std::memcpy(&texel[c * componentBytes], &values[c], componentBytes);
    }
    return texel;
}

// Clears the texels an image view sees: its level, and its layer or layers.
void ClearImage(GlUnorderedAccessView& view, GLenum format, GLenum type, const void* texel)
{
    // Dereferenced without a check, so the caller must already know that the view's resource is a
    // texture. Both clears test this first.
    GlTextureStorage& storage = *GetTextureStorage(view.GetResourceNoRef());
    if (view.IsImageLayered() || storage.GetDimension() == ResourceDimension::Texture3D)
    {
        // This form takes no region and clears the whole level with all its layers or slices.
        glClearTexImage(view.GetImageTexture(), view.GetImageLevel(), format, type, texel);
        return;
    }
    const GLint level = view.GetImageLevel();
    // For array textures the z offset is the layer. A depth of 1 leaves the neighbouring layers as
    // they are, and the sizes are those of the level, not of the base image.
    glClearTexSubImage(view.GetImageTexture(), level, 0, 0, view.GetImageLayer(), storage.Width(level),
                       storage.Height(level), 1, format, type, texel);
}

// What both unordered-access clears start with: the kept clears of the
// view's resource carried out, then the view and its description once
// earlier shader writes have landed. Null for no view.
GlUnorderedAccessView* PrepareUavClear(GlDeviceContext& context, GlDevice& device, UnorderedAccessView* view,
                                       UnorderedAccessViewDesc& desc)
{
    if (!view)
        return nullptr;
    // Kept clears come first: one issued after the caller's clear would overwrite it with an older
    // value.
    context.IssuePendingClears(static_cast<GlUnorderedAccessView*>(view)->GetResourceNoRef());
    device.MakeCurrent();
    auto* uav = static_cast<GlUnorderedAccessView*>(view);
    uav->GetDesc(&desc);
    // The full barrier covers whichever route the clear takes, buffer or texture, and also lets
    // OrderShaderWrites forget the outstanding writes.
    device.GetContext().OrderShaderWrites(GL_ALL_BARRIER_BITS);
    return uav;
}

// Viewports and scissor rectangles are kept alike: up to a fixed number of
// slots are stored, and reading gives back as many as the caller has room for.
template <class Item, size_t Slots>
uint32_t StoreSlots(std::array<Item, Slots>& slots, uint32_t count, const Item* items)
{
    // Surplus items are dropped without an error: with 16 slots and a count of 20, the first 16
    // are kept and 16 is returned. Slots past the returned count keep old values, so readers must
    // go by that count.
    const uint32_t stored = std::min(count, uint32_t(Slots));
    for (uint32_t i = 0; i < stored; ++i)
        slots[i] = items[i];
    return stored;
}

// On entry the count is the room in the caller's array; on return it is the number stored, even if
// fewer were copied. With 3 stored and room for 2, two items are written and the count becomes 3.
// A null array just asks for the number.
template <class Item, size_t Slots>
void ReadSlots(const std::array<Item, Slots>& slots, uint32_t stored, uint32_t* count, Item* items)
{
    if (items)
        for (uint32_t i = 0; i < std::min(*count, stored); ++i)
            items[i] = slots[i];
    *count = stored;
}

} // namespace

// Framebuffers are made with glCreate rather than glGen because the glNamedFramebuffer calls need
// objects that exist already, not just reserved names. The constructor body makes no GL context
// current itself, so one must be current by then.
GlDeviceContext::GlDeviceContext(GlDevice& device) : GlChild(device, "DeviceContext"), m_pipeline(device)
{
    glCreateFramebuffers(1, &m_drawFramebuffer);
    // Scratch framebuffer 0 is the reading side of layer reads and resolves; 1 is the writing side
    // of resolves and the target of depth clears. Their users detach what they attached before
    // returning.
    glCreateFramebuffers(2, m_scratchFramebuffers);
}

GlDeviceContext::~GlDeviceContext()
{
    // Framebuffer names belong to one GL context, so deleting them with another one current would
    // hit the wrong objects or none.
    GetGlDevice().MakeCurrent();
    glDeleteFramebuffers(1, &m_drawFramebuffer);
    glDeleteFramebuffers(2, m_scratchFramebuffers);
}

// ---- Output ----------------------------------------------------------------------

void GlDeviceContext::Attach(GLuint framebuffer, GLenum attachment, const GlAttachment* view)
{
    // Texture 0 detaches the point. A layered view attaches its whole level, so shaders can choose
    // the layer; other views attach the one layer they name.
    if (!view)
        glNamedFramebufferTexture(framebuffer, attachment, 0, 0);
    else if (view->layered)
        glNamedFramebufferTexture(framebuffer, attachment, view->texture, view->level);
    else
        glNamedFramebufferTextureLayer(framebuffer, attachment, view->texture, view->level, view->layer);
}

// Binds exactly the given set: slots from the count upwards are emptied. GL is left alone until
// ApplyOutput, so several changes between two draws cost one round of attaching.
void GlDeviceContext::OMSetRenderTargets(uint32_t count, RenderTargetView* const* views,
                                         DepthStencilView* depthStencil)
{
    count = std::min(count, kSimultaneousRenderTargets);
    for (uint32_t i = 0; i < kSimultaneousRenderTargets; ++i)
    {
        RenderTargetView* view = i < count && views ? views[i] : nullptr;
        // Setting the same view again leaves the attachments clean, which spares the next
        // ApplyOutput from attaching everything anew.
        if (m_renderTargets[i].Get() != view)
        {
            m_renderTargets[i].Reset(view);
            m_attachmentsDirty = true;
        }
    }
    if (m_depthStencil.Get() != depthStencil)
    {
        m_depthStencil.Reset(depthStencil);
        m_attachmentsDirty = true;
    }
    m_renderTargetCount = count;
    // A read-only depth-stencil view turns the state objects' writes off.
    auto* depth = static_cast<GlDepthStencilView*>(depthStencil);
    // This runs even if no view changed. Without a depth-stencil view both flags are false, so an
    // earlier read-only view stops having an effect.
    m_pipeline.SetReadOnlyDepthStencil(depth && depth->IsReadOnlyDepth(), depth && depth->IsReadOnlyStencil());
    if (m_attachmentsDirty)
        m_outputDirty = true;
}

void GlDeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(uint32_t count, RenderTargetView* const* views,
                                                                DepthStencilView* depthStencil,
                                                                uint32_t uavStartSlot, uint32_t uavCount,
                                                                UnorderedAccessView* const* uavs,
                                                                const uint32_t* initialCounts)
{
    // Only the targets become framebuffer attachments; the unordered-access views go to the
    // pipeline. With no targets set, ApplyOutput has to give the framebuffer a size itself.
    OMSetRenderTargets(count, views, depthStencil);
    m_pipeline.SetPixelUnorderedAccessViews(uavStartSlot, uavCount, uavs, initialCounts);
}

// Each view handed out carries a reference of its own, which the caller must release. Entries past
// the supported number of targets are filled with null rather than left unwritten.
void GlDeviceContext::OMGetRenderTargets(uint32_t count, RenderTargetView** views, DepthStencilView** depthStencil)
{
    for (uint32_t i = 0; views && i < count; ++i)
    {
        views[i] = i < kSimultaneousRenderTargets ? m_renderTargets[i].Get() : nullptr;
        if (views[i])
            views[i]->AddRef();
    }
    if (depthStencil)
    {
        *depthStencil = m_depthStencil.Get();
        if (*depthStencil)
            (*depthStencil)->AddRef();
    }
}

void GlDeviceContext::RSSetViewports(uint32_t count, const Viewport* viewports)
{
    m_viewportCount = StoreSlots(m_viewports, count, viewports);
    // The flag is raised even for identical viewports, as no comparison is made here. The
    // attachments stay clean, so ApplyOutput repeats only its cheaper part.
    m_outputDirty = true;
}

void GlDeviceContext::RSGetViewports(uint32_t* count, Viewport* viewports)
{
    ReadSlots(m_viewports, m_viewportCount, count, viewports);
}

void GlDeviceContext::RSSetScissorRects(uint32_t count, const ScissorRect* rects)
{
    m_scissorCount = StoreSlots(m_scissors, count, rects);
    m_outputDirty = true;
}

void GlDeviceContext::RSGetScissorRects(uint32_t* count, ScissorRect* rects)
{
    ReadSlots(m_scissors, m_scissorCount, count, rects);
}

// Brings the draw framebuffer, viewports and scissors in GL up to date. Attachments are redone
// only when marked dirty, while the binding, viewports and scissors are set on each call.
void GlDeviceContext::ApplyOutput()
{
    GetGlDevice().MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFramebuffer);
    if (m_attachmentsDirty)
    {
        GLenum drawBuffers[kSimultaneousRenderTargets];
        bool any = false;
        for (uint32_t i = 0; i < kSimultaneousRenderTargets; ++i)
        {
            auto* view = static_cast<GlRenderTargetView*>(m_renderTargets[i].Get());
            // Empty slots are attached too, as null, so that a texture left there by an earlier
            // set or by AttachAloneForDraw is taken off.
            Attach(m_drawFramebuffer, GL_COLOR_ATTACHMENT0 + i, view ? &view->Attachment() : nullptr);
            // Slot numbers are kept even with gaps: with targets 0 and 2 bound the list starts
            // colour 0, none, colour 2, so shader output 2 still reaches target 2.
            drawBuffers[i] = view ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            any = any || view;
        }
        glNamedFramebufferDrawBuffers(m_drawFramebuffer, kSimultaneousRenderTargets, drawBuffers);
        auto* depth = static_cast<GlDepthStencilView*>(m_depthStencil.Get());
        // Both depth and stencil are detached first. Going from a depth-stencil texture to a
        // depth-only one replaces just the depth point, and the old texture would otherwise stay
        // on the stencil point.
        Attach(m_drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
        if (depth)
            Attach(m_drawFramebuffer, DepthAttachmentPoint(depth->HasStencil()), &depth->Attachment());
        m_attachmentless = !any && !depth;
        // Zero matches no size computed below, since those start at 1, so the first draw without
        // attachments is sure to set the framebuffer's size.
        m_attachmentlessWidth = m_attachmentlessHeight = 0;
        m_attachmentsDirty = false;
    }
    if (m_attachmentless)
    {
        // Drawing with unordered-access views only: the framebuffer takes its
        // size from this draw's viewports, which can change without the
        // attachments changing.
        GLint width = 1, height = 1;
        for (uint32_t i = 0; i < m_viewportCount; ++i)
        {
            // The size must reach the far edge of every viewport, not just the largest extent: one
            // at x = 16 with width 100 needs 116.
            width = std::max(width, GLint(m_viewports[i].topLeftX + m_viewports[i].width));
            height = std::max(height, GLint(m_viewports[i].topLeftY + m_viewports[i].height));
        }
        // The last size set is remembered, so repeated draws with the same viewports make no
        // further parameter calls.
        if (width != m_attachmentlessWidth || height != m_attachmentlessHeight)
        {
            // GL counts a framebuffer without attachments as complete only if its default width
            // and height are not zero, hence the minimum of 1.
            glNamedFramebufferParameteri(m_drawFramebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, width);
            glNamedFramebufferParameteri(m_drawFramebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, height);
            m_attachmentlessWidth = width;
            m_attachmentlessHeight = height;
        }
    }
    // Viewports and scissors pass through unchanged: the clip origin is the
    // upper left, as in Direct3D.
    for (uint32_t i = 0; i < m_viewportCount; ++i)
    {
        const Viewport& v = m_viewports[i];
        glViewportIndexedf(i, v.topLeftX, v.topLeftY, v.width, v.height);
        glDepthRangeIndexed(i, v.minDepth, v.maxDepth);
    }
    for (uint32_t i = 0; i < m_scissorCount; ++i)
    {
        const ScissorRect& r = m_scissors[i];
        // GL rejects a negative size and would keep the previous rectangle. An inverted rectangle
        // becomes an empty one instead and lets no pixel through.
        glScissorIndexed(i, r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    }
    m_outputDirty = false;
}

// Must run before framebuffer clears and blits, which in GL do obey some of the state that draws
// leave behind.
void GlDeviceContext::ClearTargetsWithoutState()
{
    // Clears and blits ignore the scissor and the write masks in Direct3D.
    glDisable(GL_SCISSOR_TEST);
    // The colour, depth and stencil masks limit GL's buffer clears just as they limit draws, so a
    // mask left by the last draw would leave parts uncleared.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // With rasteriser discard on, GL drops buffer clears altogether.
    glDisable(GL_RASTERIZER_DISCARD);
    // The state was changed behind the pipeline's back, so it has to be told; otherwise later
    // draws could run with the scissor off and the masks open.
    m_pipeline.InvalidateGlState();
}

// ---- Clears --------------------------------------------------------------------------

void GlDeviceContext::ClearRenderTargetView(RenderTargetView* view, const float colour[4])
{
    if (!view)
        return;
    auto* target = static_cast<GlRenderTargetView*>(view);
    Resource* resource = target->GetResourceNoRef();
    // Earlier kept clears of this resource must go first: dropped if this clear covers them,
    // otherwise issued now. The zero is the depth-stencil flags, which a colour clear has none of.
    ReplacePendingClears(resource, CoversWholeResource(target->Attachment(), resource), true, 0);
    ClearColourNow(*target, colour);
}

// Clears at once through the draw framebuffer and leaves the list of kept clears alone. The public
// clears and the list itself both end here, so it must not look at that list.
void GlDeviceContext::ClearColourNow(GlRenderTargetView& target, const float colour[4])
{
    GetGlDevice().MakeCurrent();
    const GLuint fbo = m_drawFramebuffer;
    // The target is put in slot 0, which is why the clears below name draw buffer 0 whichever slot
    // the view is bound to.
    AttachAloneForDraw(target);
    ClearTargetsWithoutState();
    const FormatInfo& info = target.GetFormatInfo();
    // GL leaves the result undefined if an integer target is cleared with the float call, so the
    // numeric kind of the format picks the call. The conversion cuts off fractions: 2.9 becomes 2.
    if (info.Is(FormatFlag::Integer))
    {
        if (info.Is(FormatFlag::Signed))
        {
            const GLint values[4] = {GLint(colour[0]), GLint(colour[1]), GLint(colour[2]), GLint(colour[3])};
            glClearNamedFramebufferiv(fbo, GL_COLOR, 0, values);
        }
        else
        {
            const GLuint values[4] = {GLuint(colour[0]), GLuint(colour[1]), GLuint(colour[2]), GLuint(colour[3])};
            glClearNamedFramebufferuiv(fbo, GL_COLOR, 0, values);
        }
    }
    else
    {
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, colour);
    }
}

void GlDeviceContext::AttachAloneForDraw(GlRenderTargetView& target)
{
    // A clear through a framebuffer of its own is carried out over the
    // whole target at once, before the draws that follow into the same
    // target. Through the draw framebuffer, attached as ApplyOutput attaches
    // a lone target without depth, the software rasteriser keeps the clear
    // as the starting colour of the draws' pass. The next draw attaches its
    // own targets again.
    GLenum drawBuffers[kSimultaneousRenderTargets];
    // The slots after the first are emptied, or targets of the previous draw would stay attached
    // beside this one.
    for (uint32_t i = 0; i < kSimultaneousRenderTargets; ++i)
    {
        Attach(m_drawFramebuffer, GL_COLOR_ATTACHMENT0 + i, i == 0 ? &target.Attachment() : nullptr);
        drawBuffers[i] = i == 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    }
    glNamedFramebufferDrawBuffers(m_drawFramebuffer, kSimultaneousRenderTargets, drawBuffers);
    Attach(m_drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, nullptr);
    // The draw framebuffer no longer matches m_renderTargets. Both flags are needed: one makes
    // ApplyOutput attach again, the other marks the output as a whole as out of date.
    m_attachmentsDirty = true;
    m_outputDirty = true;
}

namespace {

// The parts of a depth-stencil view a clear with `flags` writes.
uint32_t ClearedParts(const GlDepthStencilView& target, uint32_t flags)
{
    // A stencil request on a format without stencil is dropped: depth and stencil flags together
    // on a depth-only view give depth alone, and stencil by itself gives 0.
    return (flags & ClearFlag::Depth) | (target.HasStencil() ? (flags & ClearFlag::Stencil) : 0u);
}

} // namespace

void GlDeviceContext::ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    if (!view || !(flags & (ClearFlag::Depth | ClearFlag::Stencil)))
        return;
    auto* target = static_cast<GlDepthStencilView*>(view);
    Resource* resource = target->GetResourceNoRef();
    // Passes the parts really written, not the raw flags, so a kept stencil clear is not dropped
    // on behalf of a clear that leaves stencil alone.
    ReplacePendingClears(resource, CoversWholeResource(target->Attachment(), resource), false,
                         ClearedParts(*target, flags));
    ClearDepthStencilNow(*target, flags, depth, stencil);
}

// Works through scratch framebuffer 1, so the attachments of the draw framebuffer stay valid. Like
// ClearColourNow it does not touch the list of kept clears.
void GlDeviceContext::ClearDepthStencilNow(GlDepthStencilView& target, uint32_t flags, float depth, uint8_t stencil)
{
    GetGlDevice().MakeCurrent();
    const GLuint fbo = m_scratchFramebuffers[1];
    const GLenum point = DepthAttachmentPoint(target.HasStencil());
    Attach(fbo, point, &target.Attachment());
    // There is no colour attachment here, so the draw buffer is switched off; a resolve may have
    // left it pointing at colour attachment 0.
    glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    ClearTargetsWithoutState();
    const bool clearDepth = (flags & ClearFlag::Depth) != 0;
    const bool clearStencil = (flags & ClearFlag::Stencil) != 0 && target.HasStencil();
    // The integer clear reads a GLint through a pointer, so the 8-bit value is widened into a
    // variable of that type first.
    const GLint stencilValue = stencil;
    // Both parts are cleared by one call when both are wanted. Otherwise the part not asked for
    // must keep its contents, so it is not named at all.
    if (clearDepth && clearStencil)
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, stencilValue);
    else if (clearDepth)
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    else if (clearStencil)
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &stencilValue);
    // ResolveSubresource draws into the same framebuffer, and a depth texture left here with
    // another size or sample count could spoil that one's completeness.
    Attach(fbo, point, nullptr);
}

// ---- Replaceable clears ------------------------------------------------------------
// A kept clear is carried out before the first command that could see the
// resource's texels: a draw with it attached or bound where its shaders
// read or write, a dispatch likewise, a copy, an upload, a resolve, mips, a map, a clear
// of part of it, and the present of a swap chain's buffer. Another clear of
// all of it that writes as much takes its place. Clears are kept only for
// views of the whole of a single-level, single-layer 2D texture.

bool GlDeviceContext::CoversWholeResource(const GlAttachment& attachment, Resource* resource)
{
    // A resource that is no texture has no storage here and gives false, so its clears are not
    // kept. The level and layer tests then hold for the one subresource such a texture has.
    const GlTextureStorage* storage = GetTextureStorage(resource);
    return storage && storage->GetDimension() == ResourceDimension::Texture2D && storage->MipLevels() == 1 &&
           storage->ArraySize() == 1 && attachment.level == 0 && attachment.layer == 0;
}

// Clears away every kept entry of the resource before a new clear of it. Entries the new clear
// overwrites entirely are dropped unissued; if others remain they are carried out now. On return
// the resource has no entry left, so the list holds at most one per resource.
void GlDeviceContext::ReplacePendingClears(const Resource* resource, bool wholeResource, bool colour,
                                           uint32_t flags)
{
    if (m_pendingClearCount == 0)
        return;
    bool others = false;
    for (uint32_t i = 0; i < m_pendingClearCount;)
    {
        PendingClear& pending = m_pendingClears[i];
        if (pending.resource != resource)
        {
            ++i;
            continue;
        }
        // A kept depth-stencil clear goes only if the new one writes all its parts. Kept depth
        // under a new depth and stencil clear is dropped; kept depth and stencil under a new depth
        // clear is not, since its stencil value would be lost.
        const bool replaced =
            wholeResource && (pending.colourView ? colour : !colour && (flags & pending.flags) == pending.flags);
        if (!replaced)
        {
            others = true;
            ++i;
            continue;
        }
        // Shifting down keeps the entries in the order they were made, which KeepClear relies on
        // to find the oldest at index 0. The index stays put because the next entry has just moved
        // into it.
        for (uint32_t j = i + 1; j < m_pendingClearCount; ++j)
            m_pendingClears[j - 1] = m_pendingClears[j];
        // The vacated last entry is reset so that it no longer holds on to its view.
        m_pendingClears[--m_pendingClearCount] = PendingClear{};
    }
    if (others)
        IssuePendingClearsNow(resource);
}

// Carries out the kept clears of one resource, or all of them when given null, in the order they
// were recorded.
void GlDeviceContext::IssuePendingClearsNow(const Resource* resource)
{
    // Due entries are copied out first and the list is brought to its final state before any GL
    // work, so the clears run from copies that no change to the list can disturb.
    std::array<PendingClear, kMaxPendingClears> due;
    uint32_t dueCount = 0, kept = 0;
    for (uint32_t i = 0; i < m_pendingClearCount; ++i)
    {
        if (!resource || m_pendingClears[i].resource == resource)
            due[dueCount++] = m_pendingClears[i];
        else
            m_pendingClears[kept++] = m_pendingClears[i];
    }
    // The entries past the new end are moved-over leftovers; resetting them lets go of the views
    // they still hold.
    for (uint32_t i = kept; i < m_pendingClearCount; ++i)
        m_pendingClears[i] = PendingClear{};
    m_pendingClearCount = kept;
    for (uint32_t i = 0; i < dueCount; ++i)
    {
        const PendingClear& pending = due[i];
        if (pending.colourView)
            ClearColourNow(*static_cast<GlRenderTargetView*>(pending.colourView.Get()), pending.colour.data());
        else if (pending.depthView)
            ClearDepthStencilNow(*static_cast<GlDepthStencilView*>(pending.depthView.Get()), pending.flags,
                                 pending.depth, pending.stencil);
    }
}

// The pipeline decides which resources its shaders see, for a dispatch or for a draw. Resources
// that no shader sees keep their entries and may yet have them replaced.
void GlDeviceContext::IssuePendingClearsSeenByShaders(bool dispatch)
{
    for (uint32_t i = 0; i < m_pendingClearCount;)
    {
        // After issuing, the index stays, because the list has closed up and a different entry now
        // sits there. Advancing would skip it.
        if (m_pipeline.ShadersSee(m_pendingClears[i].resource, dispatch))
            IssuePendingClearsNow(m_pendingClears[i].resource);
        else
            ++i;
    }
}

// A kept clear of a bound target must land before the draw, or it would wipe out what was drawn.
// Attachments are handled first, then whatever the shaders read or write.
void GlDeviceContext::IssuePendingClearsSeenByDraw()
{
    // The loop ends as soon as the list is empty, so a draw with nothing kept skips the targets.
    for (uint32_t i = 0; i < kSimultaneousRenderTargets && m_pendingClearCount != 0; ++i)
        if (auto* view = static_cast<GlRenderTargetView*>(m_renderTargets[i].Get()))
            IssuePendingClears(view->GetResourceNoRef());
    if (auto* depth = static_cast<GlDepthStencilView*>(m_depthStencil.Get()))
        IssuePendingClears(depth->GetResourceNoRef());
    IssuePendingClearsSeenByShaders(false);
}

// Adds an entry at the end of the list, holding only the resource; the caller fills in the view
// and values. ReplacePendingClears must have run for the resource before. The reference is good
// only until the list next changes, since entries are shifted in place.
GlDeviceContext::PendingClear& GlDeviceContext::KeepClear(Resource* resource)
{
    // When every entry is taken, the oldest is carried out to make room.
    if (m_pendingClearCount == kMaxPendingClears)
        IssuePendingClearsNow(m_pendingClears[0].resource);
    PendingClear& pending = m_pendingClears[m_pendingClearCount++];
    pending = PendingClear{};
    pending.resource = resource;
    return pending;
}

void GlDeviceContext::ClearRenderTargetViewReplaceable(RenderTargetView* view, const float colour[4])
{
    if (!view)
        return;
    auto* target = static_cast<GlRenderTargetView*>(view);
    Resource* resource = target->GetResourceNoRef();
    // A view of one level or layer among several is cleared at once, as the list has no record of
    // which part an entry covers.
    if (!CoversWholeResource(target->Attachment(), resource))
    {
        ClearRenderTargetView(view, colour);
        return;
    }
    // This has to come before KeepClear: run afterwards, it would find the new entry and drop it
    // as replaced by itself.
    ReplacePendingClears(resource, true, true, 0);
    PendingClear& pending = KeepClear(resource);
    pending.colourView.Reset(view);
    // The colour is copied because the clear may be carried out long after the caller's array is
    // gone.
    std::copy(colour, colour + 4, pending.colour.begin());
}

void GlDeviceContext::ClearDepthStencilViewReplaceable(DepthStencilView* view, uint32_t flags, float depth,
                                                       uint8_t stencil)
{
    if (!view || !(flags & (ClearFlag::Depth | ClearFlag::Stencil)))
        return;
    auto* target = static_cast<GlDepthStencilView*>(view);
    Resource* resource = target->GetResourceNoRef();
    const uint32_t parts = ClearedParts(*target, flags);
    // Zero parts means a stencil clear of a format without stencil. Nothing would be written, so
    // it is not worth an entry.
    if (parts == 0 || !CoversWholeResource(target->Attachment(), resource))
    {
        ClearDepthStencilView(view, flags, depth, stencil);
        return;
    }
    ReplacePendingClears(resource, true, false, parts);
    PendingClear& pending = KeepClear(resource);
    pending.depthView.Reset(view);
    // Storing the reduced parts matters for later replacement: a depth-only texture cleared with
    // both flags is kept as depth, so a later clear with just the depth flag can still replace it.
    pending.flags = parts;
    pending.depth = depth;
    pending.stencil = stencil;
}

// Writes the bits of the values without converting them to the view's format. Buffers are cleared
// through an integer format of equal texel size, textures through their stored layout.
void GlDeviceContext::ClearUnorderedAccessViewUint(UnorderedAccessView* view, const uint32_t values[4])
{
    UnorderedAccessViewDesc desc;
    GlUnorderedAccessView* uav = PrepareUavClear(*this, GetGlDevice(), view, desc);
    if (!uav)
        return;
    if (GlBuffer* buffer = GetGlBuffer(uav->GetResourceNoRef()))
    {
        const FormatInfo* info = GetFormatInfo(desc.format);
        if (desc.format == Format::Unknown || desc.format == Format::R32_Typeless || !info)
        {
            // Structured and raw views: every 32-bit word takes the first value.
            glClearNamedBufferSubData(buffer->GetName(), GL_R32UI, uav->GetBufferOffset(), uav->GetBufferSize(),
                                      GL_RED_INTEGER, GL_UNSIGNED_INT, &values[0]);
        }
        else
        {
            // Once packed, the texel is only a pattern of bytes. The integer formats below have
            // the same size and make GL repeat it unchanged, whatever the view's real format is.
            const std::array<uint8_t, 16> texel = PackUintTexel(*info, values);
            // The three choices must agree on the texel size. For 8 bytes they are RG32UI,
            // RG_INTEGER and UNSIGNED_INT, two words of 4 bytes; for 2 bytes they are R16UI,
            // RED_INTEGER and UNSIGNED_SHORT.
            const GLenum unit = info->blockBytes == 1 ? GL_R8UI : info->blockBytes == 2 ? GL_R16UI
                              : info->blockBytes == 4 ? GL_R32UI : info->blockBytes == 8 ? GL_RG32UI
                              : info->blockBytes == 12 ? GL_RGB32UI : GL_RGBA32UI;
            const GLenum transfer = info->blockBytes == 1 ? GL_UNSIGNED_BYTE : info->blockBytes == 2 ? GL_UNSIGNED_SHORT
                                                                                                     : GL_UNSIGNED_INT;
            const GLenum layout = info->blockBytes <= 4 ? GL_RED_INTEGER : info->blockBytes == 8 ? GL_RG_INTEGER
                                : info->blockBytes == 12 ? GL_RGB_INTEGER : GL_RGBA_INTEGER;
            glClearNamedBufferSubData(buffer->GetName(), unit, uav->GetBufferOffset(), uav->GetBufferSize(), layout,
                                      transfer, texel.data());
        }
        return;
    }
    const FormatInfo* info = GetFormatInfo(desc.format);
    // Checked before ClearImage, which dereferences the storage.
    if (!info || !GetTextureStorage(uav->GetResourceNoRef()))
        return;
    // The values' low bits go into the view's components (a bitwise clear,
    // no clamping), written as the storage's own texels.
    const FormatInfo& stored = uav->GetImageFormatInfo();
    // The layout comes from the view's format, while the upload format and type come from the
    // stored one, so GL reads the packed bytes as the storage's own.
    const std::array<uint8_t, 16> texel = PackUintTexel(*info, values);
    ClearImage(*uav, stored.uploadFormat, stored.uploadType, texel.data());
    uav->OnWritten();
}

void GlDeviceContext::ClearUnorderedAccessViewFloat(UnorderedAccessView* view, const float values[4])
{
    UnorderedAccessViewDesc desc;
    GlUnorderedAccessView* uav = PrepareUavClear(*this, GetGlDevice(), view, desc);
    if (!uav)
        return;
    if (GlBuffer* buffer = GetGlBuffer(uav->GetResourceNoRef()))
    {
        const FormatInfo* info = GetFormatInfo(desc.format);
        // With no format to convert to, the first value alone is used and the other three are
        // ignored.
        if (!info || desc.format == Format::R32_Typeless)
        {
            // Untyped views take the float's bits in every word.
            glClearNamedBufferSubData(buffer->GetName(), GL_R32F, uav->GetBufferOffset(), uav->GetBufferSize(), GL_RED,
                                      GL_FLOAT, &values[0]);
        }
        else
        {
            // GL is always given four floats and keeps the components that the internal format
            // has.
            glClearNamedBufferSubData(buffer->GetName(), info->internalFormat, uav->GetBufferOffset(),
                                      uav->GetBufferSize(), GL_RGBA, GL_FLOAT, values);
        }
        return;
    }
    if (!GetTextureStorage(uav->GetResourceNoRef()))
        return;
    ClearImage(*uav, GL_RGBA, GL_FLOAT, values);
    uav->OnWritten();
}

// ---- Copies ------------------------------------------------------------------------

void GlDeviceContext::CopyResource(Resource* destination, Resource* source)
{
    // The source's kept clear must be in its texels before they are read, and the destination's
    // must not come later and wipe out the copy. Hence both run ahead of the checks.
    IssuePendingClears(source);
    IssuePendingClears(destination);
    if (!destination || !source || destination == source || destination->GetType() != source->GetType())
    {
        HM_WARNING() << "CopyResource: the resources must be two of the same kind";
        return;
    }
    GetGlDevice().MakeCurrent();
    if (GlBuffer* to = GetGlBuffer(destination))
    {
        GlBuffer* from = GetGlBuffer(source);
        // The types were found equal above, so the source is a buffer too. A whole-resource copy
        // needs equal sizes, as there is no range to cut it down to.
        if (to->Desc().byteWidth != from->Desc().byteWidth || to->Desc().usage == Usage::Immutable)
        {
            HM_WARNING() << "CopyResource: buffers of different sizes";
            return;
        }
        OrderShaderWrites(GL_BUFFER_UPDATE_BARRIER_BIT);
        glCopyNamedBufferSubData(from->GetName(), to->GetName(), 0, 0, to->Desc().byteWidth);
        // Staging buffers are read by the CPU, so the copy leaves a fence behind it. The epoch
        // records which flush period the write belongs to.
        if (to->Desc().usage == Usage::Staging)
            to->Fence().Insert(m_flushEpoch);
        return;
    }
    GlTextureStorage& to = *GetTextureStorage(destination);
    GlTextureStorage& from = *GetTextureStorage(source);
    const bool sameShape = to.Width() == from.Width() && to.Height() == from.Height() && to.Depth() == from.Depth();
    // Equal level, layer and sample counts make subresource number n mean the same level and layer
    // on both sides, which the loop below depends on.
    if ((!sameShape && !TexelsAreBlocks(to, from)) || to.MipLevels() != from.MipLevels() ||
        to.ArraySize() != from.ArraySize() || to.SampleCount() != from.SampleCount())
    {
        HM_WARNING() << "CopyResource: textures of different shapes";
        return;
    }
    // The box is measured on the source, since between blocks and integer texels the two sides
    // differ in size.
    for (uint32_t sub = 0; sub < to.SubresourceCount(); ++sub)
        CopyTextureRegion(to, sub, 0, 0, 0, from, sub, WholeSubresource(from.Layout(sub)));
}

void GlDeviceContext::CopySubresourceRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                            uint32_t y, uint32_t z, Resource* source, uint32_t sourceSubresource,
                                            const Box* sourceBox)
{
    IssuePendingClears(source);
    IssuePendingClears(destination);
    if (!destination || !source || destination->GetType() != source->GetType())
    {
        HM_WARNING() << "CopySubresourceRegion: the resources must be two of the same kind";
        return;
    }
    GetGlDevice().MakeCurrent();
    if (GlBuffer* to = GetGlBuffer(destination))
    {
        GlBuffer* from = GetGlBuffer(source);
        // For buffers a box is a range of bytes: only left and right count, and x is the byte
        // offset in the destination.
        const uint32_t begin = sourceBox ? sourceBox->left : 0;
        const uint32_t end = sourceBox ? sourceBox->right : from->Desc().byteWidth;
        // The sum is taken in 64 bits because in 32 it could wrap: x = 0xFFFFFFF0 with a length of
        // 0x20 would come out as 0x10 and pass. The order test comes before it, so the length
        // itself cannot be negative.
        if (destinationSubresource != 0 || sourceSubresource != 0 || begin >= end || end > from->Desc().byteWidth ||
            uint64_t(x) + (end - begin) > to->Desc().byteWidth || to->Desc().usage == Usage::Immutable)
        {
            HM_WARNING() << "CopySubresourceRegion: the byte range lies outside a buffer";
            return;
        }
        OrderShaderWrites(GL_BUFFER_UPDATE_BARRIER_BIT);
        glCopyNamedBufferSubData(from->GetName(), to->GetName(), begin, x, end - begin);
        if (to->Desc().usage == Usage::Staging)
            to->Fence().Insert(m_flushEpoch);
        return;
    }
    GlTextureStorage& to = *GetTextureStorage(destination);
    GlTextureStorage& from = *GetTextureStorage(source);
    // Checked before the layouts are looked up by these indices.
    if (destinationSubresource >= to.SubresourceCount() || sourceSubresource >= from.SubresourceCount())
    {
        HM_WARNING() << "CopySubresourceRegion: no such subresource";
        return;
    }
    const SubresourceLayout& fromLayout = from.Layout(sourceSubresource);
    const SubresourceLayout& toLayout = to.Layout(destinationSubresource);
    // Without a box the whole source subresource is taken, so it must also fit the destination at
    // (x, y, z). The destination's far corner is worked out only after the source box has passed,
    // so the differences do not wrap.
    const Box box = sourceBox ? *sourceBox : WholeSubresource(fromLayout);
    // A box that leaves either subresource copies nothing (Direct3D leaves
    // the result undefined; nothing half-copied is the safe reading).
    if (!BoxInside(box, fromLayout.width, fromLayout.height, fromLayout.depth) ||
        !BoxInside(Box{x, y, z, x + (box.right - box.left), y + (box.bottom - box.top), z + (box.back - box.front)},
                   toLayout.width, toLayout.height, toLayout.depth))
    {
        HM_WARNING() << "CopySubresourceRegion: the box lies outside the source or the destination";
        return;
    }
    CopyTextureRegion(to, destinationSubresource, x, y, z, from, sourceSubresource, box);
}

// Chooses a route by where the two textures live: GPU to GPU by an image copy, GPU to staging by a
// pixel read, and from staging by buffer copies or an upload. The caller has checked that the box
// fits; formats and usages are checked here.
void GlDeviceContext::CopyTextureRegion(GlTextureStorage& to, uint32_t toSub, uint32_t x, uint32_t y, uint32_t z,
                                        GlTextureStorage& from, uint32_t fromSub, const Box& box)
{
    const FormatInfo& toInfo = to.GetFormatInfo();
    const FormatInfo& fromInfo = from.GetFormatInfo();
    // Only the bytes per block or texel must match, because the copies move raw bits and convert
    // nothing.
    if (toInfo.blockBytes != fromInfo.blockBytes || to.SampleCount() != from.SampleCount() ||
        to.GetUsage() == Usage::Immutable || to.GetUsage() == Usage::Dynamic)
    {
        HM_WARNING() << "CopySubresourceRegion: formats " << static_cast<uint32_t>(fromInfo.format) << " and "
                     << static_cast<uint32_t>(toInfo.format) << " or their usages do not allow a copy";
        return;
    }
    const SubresourceLayout& toLayout = to.Layout(toSub);
    const SubresourceLayout& fromLayout = from.Layout(fromSub);
    // Sizes are in source texels. For a compressed source they are converted to rows of blocks
    // further down.
    const uint32_t width = box.right - box.left, height = box.bottom - box.top, depth = box.back - box.front;
    // One barrier serves all the routes below: texture updates, transfers through pixel buffers,
    // and reads through a framebuffer.
    OrderShaderWrites(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_PIXEL_BUFFER_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);

    if (!to.IsStaging() && !from.IsStaging())
    {
        if (BlocksCrossLevelEdge(to, toLayout, x, y, from, width, height))
        {
            CopyBlocksThroughMemory(to, toSub, x, y, z, from, fromLayout, box);
            return;
        }
        const bool toIs3D = to.GetDimension() == ResourceDimension::Texture3D;
        const bool fromIs3D = from.GetDimension() == ResourceDimension::Texture3D;
        // GL takes the layer of an array texture in the z argument, so array textures pass their
        // layer there and 3D textures a slice. The two sides are decided separately, which allows
        // a slice to be copied into an array layer.
        glCopyImageSubData(from.GetName(), from.GetTarget(), fromLayout.mip, box.left, box.top,
                           fromIs3D ? box.front : fromLayout.layer, to.GetName(), to.GetTarget(), toLayout.mip, x, y,
                           toIs3D ? z : toLayout.layer, width, height, depth);
        return;
    }
    if (to.IsStaging() && !from.IsStaging())
    {
        ReadTextureToStaging(to, toLayout, x, y, z, from, fromLayout, box);
        // The fence has to follow the read commands; placed before them it could signal while the
        // GPU is still writing.
        to.Fence().Insert(m_flushEpoch);
        return;
    }
    // From staging: rows of the pixel buffer, written by the CPU.
    const uint32_t rowBytes = RowPitch(fromInfo, width);
    // Rows here are rows of blocks for compressed formats: a height of 16 with blocks of 4 gives 4
    // rows.
    const uint32_t rows = RowCount(fromInfo, height);
    // Whole rows lying one after another in the buffer unpack into the
    // texture straight from it: no copy through memory.
    const bool wholeRows = box.left == 0 && rowBytes == fromLayout.rowPitch &&
                           (depth == 1 || fromLayout.depthPitch == rowBytes * rows);
    // GL does not unpack from a buffer that is mapped in the ordinary way, so such a source takes
    // the row-by-row path.
    if (!to.IsStaging() && wholeRows && !from.IsMapped())
    {
        // The top is counted in block rows: top = 8 with blocks of 4 skips two row pitches. The
        // left needs no term because whole rows start at 0.
        const uintptr_t offset = uintptr_t(fromLayout.offset) + uintptr_t(box.front) * fromLayout.depthPitch +
                                 uintptr_t(box.top / fromInfo.blockSize) * fromLayout.rowPitch;
        // A false answer falls through to the path through memory, so the upload may decline.
        if (to.UploadFromPixelBuffer(toSub, Box{x, y, z, x + width, y + height, z + depth}, from.GetStagingBuffer(),
                                     offset))
            return;
    }
    std::vector<uint8_t> texels(size_t(rowBytes) * rows * depth);
    for (uint32_t d = 0; d < depth; ++d)
        for (uint32_t r = 0; r < rows; ++r)
        {
            // The byte position of one row. With 8-byte blocks of 4 x 4, a row pitch of 32, left =
            // 8 and top = 4, the first row starts 1 * 32 + 2 * 8 = 48 bytes into its slice.
            const uint32_t offset = fromLayout.offset + (box.front + d) * fromLayout.depthPitch +
                                    (box.top / fromInfo.blockSize + r) * fromLayout.rowPitch +
                                    box.left / fromInfo.blockSize * fromInfo.blockBytes;
            if (to.IsStaging())
            {
                const uint32_t target = toLayout.offset + (z + d) * toLayout.depthPitch +
                                        (y / toInfo.blockSize + r) * toLayout.rowPitch +
                                        x / toInfo.blockSize * toInfo.blockBytes;
                // Rows go one at a time because the two staging layouts can have different
                // pitches.
                glCopyNamedBufferSubData(from.GetStagingBuffer(), to.GetStagingBuffer(), offset, target, rowBytes);
            }
            else
            {
                // The rows are packed tightly in memory, without the padding of the staging
                // layout, which is what the pitches given to Upload at the end describe.
                glGetNamedBufferSubData(from.GetStagingBuffer(), offset, rowBytes,
                                        &texels[(size_t(d) * rows + r) * rowBytes]);
            }
        }
    if (to.IsStaging())
    {
        to.Fence().Insert(m_flushEpoch);
        return;
    }
    to.Upload(toSub, Box{x, y, z, x + width, y + height, z + depth}, texels.data(), rowBytes, rowBytes * rows);
}

// True when integer texels are copied into blocks and the last ones hang over the level. On a
// level 10 wide, 3 texels cover 3 * 4 = 12 and cross the edge; on one 8 wide, 2 texels cover
// exactly 8 and do not.
bool GlDeviceContext::BlocksCrossLevelEdge(const GlTextureStorage& to, const SubresourceLayout& toLayout, uint32_t x,
                                           uint32_t y, const GlTextureStorage& from, uint32_t width, uint32_t height)
{
    const FormatInfo& toInfo = to.GetFormatInfo();
    if (!toInfo.Is(FormatFlag::Compressed) || from.GetFormatInfo().Is(FormatFlag::Compressed))
        return false;
    return x + width * toInfo.blockSize > toLayout.width || y + height * toInfo.blockSize > toLayout.height;
}

void GlDeviceContext::CopyBlocksThroughMemory(GlTextureStorage& to, uint32_t toSub, uint32_t x, uint32_t y,
                                              uint32_t z, GlTextureStorage& from, const SubresourceLayout& fromLayout,
                                              const Box& box)
{
    // Texels of integers written into blocks, where the last row or column
    // of blocks is cut by the level's edge (a level whose side is no
    // multiple of 4): GL's image copy refuses a region past the level's
    // texels, while the compressed upload takes one that ends at the edge.
    const FormatInfo& info = from.GetTransferInfo();
    const SubresourceLayout& toLayout = to.Layout(toSub);
    const uint32_t width = box.right - box.left, height = box.bottom - box.top, depth = box.back - box.front;
    const uint32_t rowBytes = RowPitch(info, width);
    // The source is uncompressed, so its height in texels is already the number of block rows the
    // upload needs.
    std::vector<uint8_t> blocks(size_t(rowBytes) * height * depth);
    const bool fromIs3D = from.GetDimension() == ResourceDimension::Texture3D;
    // Array textures are addressed by layer and 3D textures by slice through the same z argument.
    const GLint zOffset = fromIs3D ? GLint(box.front) : GLint(fromLayout.layer);
    glGetTextureSubImage(from.GetName(), fromLayout.mip, box.left, box.top, zOffset, width, height, depth,
                         info.uploadFormat, info.uploadType, GLsizei(blocks.size()), blocks.data());
    const uint32_t blockSize = to.GetFormatInfo().blockSize;
    // The region is given in the destination's texels and cut at the edge: 3 blocks from x = 0 on
    // a level 10 wide give a right side of 10, not 12. The data still holds whole blocks.
    const Box region{x, y, z, std::min(x + width * blockSize, toLayout.width),
                     std::min(y + height * blockSize, toLayout.height), z + depth};
    to.Upload(toSub, region, blocks.data(), rowBytes, rowBytes * height);
}

// Reads one layer through a framebuffer into the bound GL_PIXEL_PACK_BUFFER, using the pack
// settings of the caller; the pointer is a byte offset into that buffer. False means nothing was
// read and another way must be taken.
bool GlDeviceContext::ReadColourLayerToPackBuffer(const GlTextureStorage& source, const SubresourceLayout& from,
                                                  const Box& box, const FormatInfo& info, void* offset)
{
    constexpr uint32_t kNotReadAsStored =
        FormatFlag::Depth | FormatFlag::Stencil | FormatFlag::Compressed | FormatFlag::Integer | FormatFlag::Srgb;
    // glReadPixels takes one 2D layer from a single-sampled colour attachment. Formats flagged
    // above, 3D textures and boxes deeper than 1 are left to the caller's fallback.
    if (!info.Is(FormatFlag::Renderable) || (info.flags & kNotReadAsStored) != 0 || source.SampleCount() != 1 ||
        source.GetDimension() == ResourceDimension::Texture3D || box.back - box.front != 1)
        return false;
    const GLuint read = m_scratchFramebuffers[0];
    glNamedFramebufferTextureLayer(read, GL_COLOR_ATTACHMENT0, source.GetName(), GLint(from.mip), GLint(from.layer));
    glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
    const bool complete = glCheckNamedFramebufferStatus(read, GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
    {
        // The read binding is saved and put back because a draw may have left its own framebuffer
        // bound there.
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
        glReadPixels(GLint(box.left), GLint(box.top), GLsizei(box.right - box.left), GLsizei(box.bottom - box.top),
                     info.uploadFormat, info.uploadType, offset);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    }
    // Detached whether or not the read took place, so the scratch framebuffer does not keep the
    // texture for its next user.
    Attach(read, GL_COLOR_ATTACHMENT0, nullptr);
    return complete;
}

// Writes a box of a GPU texture into the staging layout of another. Most formats go directly into
// the pixel buffer without waiting; compressed and 24-bit depth texels pass through CPU memory.
// The caller inserts the fence.
void GlDeviceContext::ReadTextureToStaging(GlTextureStorage& to, const SubresourceLayout& toLayout, uint32_t x,
                                           uint32_t y, uint32_t z, GlTextureStorage& from,
                                           const SubresourceLayout& fromLayout, const Box& box)
{
    const FormatInfo& info = from.GetTransferInfo();
    const uint32_t width = box.right - box.left, height = box.bottom - box.top, depth = box.back - box.front;
    const bool fromIs3D = from.GetDimension() == ResourceDimension::Texture3D;
    const GLint zOffset = fromIs3D ? GLint(box.front) : GLint(fromLayout.layer);
    // The byte at which the box begins in the staging buffer, with positions divided by the block
    // size so that compressed formats step in whole blocks.
    const uint32_t destination = toLayout.offset + z * toLayout.depthPitch + y / info.blockSize * toLayout.rowPitch +
                                 x / info.blockSize * info.blockBytes;
    const bool depth24 = info.uploadType == GL_UNSIGNED_INT_24_8;
    if (!info.Is(FormatFlag::Compressed) && !depth24)
    {
        // Straight into the pixel buffer: the GPU writes it, the fence tells
        // the CPU when.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, to.GetStagingBuffer());
        // GL counts the row length in texels, not bytes: a pitch of 1024 with 4-byte texels is
        // 256. This makes each row land at the staging layout's own pitch.
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(toLayout.rowPitch / info.blockBytes));
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, GLint(toLayout.height));
        // The bytes from the first one written to the end of the last subresource. GL checks the
        // read against this size and refuses one that would run past it.
        const GLsizei room = GLsizei(to.Layout(to.SubresourceCount() - 1).offset +
                                     to.Layout(to.SubresourceCount() - 1).depthPitch *
                                         to.Layout(to.SubresourceCount() - 1).depth -
                                     destination);
        // While a pack buffer is bound, GL takes the pointer argument as an offset into that
        // buffer.
        void* const offset = reinterpret_cast<void*>(static_cast<uintptr_t>(destination));
        if (!ReadColourLayerToPackBuffer(from, fromLayout, box, info, offset))
            glGetTextureSubImage(from.GetName(), fromLayout.mip, box.left, box.top, zOffset, width, height, depth,
                                 info.uploadFormat, info.uploadType, room, offset);
        // The pack settings and the binding are global to the GL context. Left in place, later
        // reads meant for CPU memory would go into this buffer, with the wrong row length.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return;
    }
    // Blocks and 24-bit depth go through memory: blocks because GL's packing
    // of compressed rows needs the block size spelt out, depth because its
    // words are laid out the other way round.
    const uint32_t rowBytes = RowPitch(info, width);
    const uint32_t rows = RowCount(info, height);
    // Sized in block rows, packed tightly. The CPU has to wait for the GPU here, unlike on the
    // direct path.
    std::vector<uint8_t> texels(size_t(rowBytes) * rows * depth);
    if (info.Is(FormatFlag::Compressed))
        glGetCompressedTextureSubImage(from.GetName(), fromLayout.mip, box.left, box.top, zOffset, width, height, depth,
                                       GLsizei(texels.size()), texels.data());
    else
        glGetTextureSubImage(from.GetName(), fromLayout.mip, box.left, box.top, zOffset, width, height, depth,
                             info.uploadFormat, info.uploadType, GLsizei(texels.size()), texels.data());
    if (depth24)
        for (size_t i = 0; i + 4 <= texels.size(); i += 4)
        {
            uint32_t w;
            std::memcpy(&w, &texels[i], 4);
            // GL keeps depth in the upper 24 bits and stencil in the lowest 8; this rotation puts
            // stencil on top. For example, 0xABCDEF12 becomes 0x12ABCDEF.
            w = (w >> 8) | (w << 24);
            std::memcpy(&texels[i], &w, 4);
        }
    // The tight rows are spread out to the staging pitches, so the padding between rows is left
    // unwritten.
    for (uint32_t d = 0; d < depth; ++d)
        for (uint32_t r = 0; r < rows; ++r)
            glNamedBufferSubData(to.GetStagingBuffer(), destination + d * toLayout.depthPitch + r * toLayout.rowPitch,
                                 rowBytes, &texels[(size_t(d) * rows + r) * rowBytes]);
}

void GlDeviceContext::UpdateSubresource(Resource* destination, uint32_t subresource, const Box* box,
                                        const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    // A kept clear carried out after the upload would erase it, even when the box covers only part
    // of the texture.
    IssuePendingClears(destination);
    if (!destination || !data)
        return;
    GetGlDevice().MakeCurrent();
    if (GlBuffer* buffer = GetGlBuffer(destination))
    {
        const BufferDesc& desc = buffer->Desc();
        // As in buffer copies, the box gives a byte range. The data pointer stands for its first
        // byte, and the pitches are not used.
        const uint32_t begin = box ? box->left : 0;
        const uint32_t end = box ? box->right : desc.byteWidth;
        if (desc.usage != Usage::Default || subresource != 0 || begin >= end || end > desc.byteWidth)
        {
            HM_WARNING() << "UpdateSubresource: the buffer is not a default-usage one or the range lies outside it";
            return;
        }
        OrderShaderWrites(GL_BUFFER_UPDATE_BARRIER_BIT);
        glNamedBufferSubData(buffer->GetName(), begin, end - begin, data);
        return;
    }
    GlTextureStorage& storage = *GetTextureStorage(destination);
    // Depth-stencil and multisampled textures are turned away, along with any usage but the
    // default one.
    if (storage.GetUsage() != Usage::Default || storage.SampleCount() > 1 ||
        (storage.BindFlags() & BindFlag::DepthStencil) || subresource >= storage.SubresourceCount())
    {
        HM_WARNING() << "UpdateSubresource: only single-sampled colour textures of default usage take CPU data";
        return;
    }
    const SubresourceLayout& layout = storage.Layout(subresource);
    // Without a box the whole subresource is replaced, so the data must cover all of it at the
    // given pitches.
    const Box region = box ? *box : WholeSubresource(layout);
    if (!BoxInside(region, layout.width, layout.height, layout.depth))
    {
        HM_WARNING() << "UpdateSubresource: the box lies outside the subresource";
        return;
    }
    // Ordered just before the upload, so a shader write issued earlier cannot land on top of the
    // new texels.
    OrderShaderWrites(GL_TEXTURE_UPDATE_BARRIER_BIT);
    storage.Upload(subresource, region, data, rowPitch, depthPitch);
}

void GlDeviceContext::ResolveSubresource(Resource* destination, uint32_t destinationSubresource, Resource* source,
                                         uint32_t sourceSubresource, Format format)
{
    IssuePendingClears(source);
    IssuePendingClears(destination);
    // Null for resources that are not textures, which the test below turns into a warning.
    GlTextureStorage* to = GetTextureStorage(destination);
    GlTextureStorage* from = GetTextureStorage(source);
    if (!to || !from || from->SampleCount() < 2 || to->SampleCount() != 1 || to->IsStaging() ||
        destinationSubresource >= to->SubresourceCount() || sourceSubresource >= from->SubresourceCount())
    {
        HM_WARNING() << "ResolveSubresource: needs a multisampled source and a single-sampled destination";
        return;
    }
    const SubresourceLayout& toLayout = to->Layout(destinationSubresource);
    const SubresourceLayout& fromLayout = from->Layout(sourceSubresource);
    const FormatInfo* info = GetFormatInfo(format);
    // Sizes must match because GL does not scale while it resolves samples. The format must suit
    // both textures, which may themselves be stored in a different but compatible one.
    if (toLayout.width != fromLayout.width || toLayout.height != fromLayout.height || !info ||
        info->Is(FormatFlag::Integer) || !IsViewCompatible(from->GetFormat(), format) ||
        !IsViewCompatible(to->GetFormat(), format))
    {
        HM_WARNING() << "ResolveSubresource: sizes or format " << static_cast<uint32_t>(format) << " do not match";
        return;
    }
    GetGlDevice().MakeCurrent();
    const GLuint read = m_scratchFramebuffers[0];
    const GLuint draw = m_scratchFramebuffers[1];
    // Multisampled textures have a single level, hence level 0 here, while the destination may be
    // any level of its texture.
    glNamedFramebufferTextureLayer(read, GL_COLOR_ATTACHMENT0, from->GetName(), 0, fromLayout.layer);
    glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferTextureLayer(draw, GL_COLOR_ATTACHMENT0, to->GetName(), toLayout.mip, toLayout.layer);
    glNamedFramebufferDrawBuffer(draw, GL_COLOR_ATTACHMENT0);
    // The scissor test clips blits, so one left on by a draw would resolve only part of the image.
    ClearTargetsWithoutState();
    // Blitting from a multisampled to a single-sampled framebuffer combines the samples. The
    // rectangles are equal, so the filter has nothing to interpolate.
    glBlitNamedFramebuffer(read, draw, 0, 0, fromLayout.width, fromLayout.height, 0, 0, toLayout.width,
                           toLayout.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Both scratch framebuffers serve other work with other sizes and sample counts, so neither
    // may keep its attachment.
    Attach(read, GL_COLOR_ATTACHMENT0, nullptr);
    Attach(draw, GL_COLOR_ATTACHMENT0, nullptr);
}

void GlDeviceContext::GenerateMips(ShaderResourceView* view)
{
    auto* srv = static_cast<GlShaderResourceView*>(view);
    if (srv)
        IssuePendingClears(srv->GetResourceNoRef());
    GlTextureStorage* storage = srv ? GetTextureStorage(srv->GetResourceNoRef()) : nullptr;
    // Views of buffers, null views and textures created without the flag all end in the same
    // warning.
    if (!storage || !(storage->MiscFlags() & ResourceMisc::GenerateMips))
    {
        HM_WARNING() << "GenerateMips: the texture was not made to generate mips";
        return;
    }
    GetGlDevice().MakeCurrent();
    // Generating mips reads the base level, so shader writes to it must be visible first.
    OrderShaderWrites(GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);
    glGenerateTextureMipmap(srv->GetTextureName());
}

// ---- CPU access ------------------------------------------------------------------------

HResult GlDeviceContext::Map(Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                             MappedSubresource* mapped)
{
    // The clear has to be carried out before the CPU looks at the memory, or it would see the
    // contents from before it.
    IssuePendingClears(resource);
    if (!resource || !mapped)
        return kErrorInvalidArg;
    *mapped = MappedSubresource{};
    // A removed device gives its own reason rather than a mapping error. The result was zeroed
    // just above, so a caller that ignores the failure finds no stale pointer.
    if (Failed(GetGlDevice().GetDeviceRemovedReason()))
        return GetGlDevice().GetDeviceRemovedReason();
    GetGlDevice().MakeCurrent();
    const bool reads = type == MapType::Read || type == MapType::ReadWrite;
    HResult result = kErrorInvalidArg;
    GlFence* fence = nullptr;
    if (GlBuffer* buffer = GetGlBuffer(resource))
    {
        // Buffers have one subresource; any other index is an invalid argument.
        result = subresource == 0 ? buffer->Map(type, flags, mapped) : kErrorInvalidArg;
        fence = &buffer->Fence();
    }
    else
    {
        GlTextureStorage* storage = GetTextureStorage(resource);
        result = storage->Map(subresource, type, flags, mapped);
        fence = &storage->Fence();
    }
    if (reads && !Failed(result))
    {
        ++m_readbackCounts.readMaps;
        // The depth pitch is added as the size of the mapping, so for several slices only one is
        // counted.
        m_readbackCounts.bytesMapped += mapped->depthPitch;
        // Equal epochs mean the write being read was recorded after the last Flush. A copy stamped
        // 5 and mapped while the epoch is still 5 is counted; after a Flush the epoch is 6 and it
        // is not.
        if (fence->GetWriteEpoch() == m_flushEpoch)
            ++m_readbackCounts.readsOfUnflushedWrites;
    }
    return result;
}

void GlDeviceContext::Unmap(Resource* resource, uint32_t subresource)
{
    if (!resource)
        return;
    GetGlDevice().MakeCurrent();
    // The subresource matters only to textures, since a buffer has just one mapping.
    if (GlBuffer* buffer = GetGlBuffer(resource))
        buffer->Unmap();
    else
        GetTextureStorage(resource)->Unmap(subresource);
}

// ---- Queries -------------------------------------------------------------------------

void GlDeviceContext::Begin(Query* query)
{
    if (!query)
        return;
    // Queries are GL objects of the device's context, so it has to be current before they are
    // touched.
    GetGlDevice().MakeCurrent();
    static_cast<GlQuery*>(query)->Begin();
}

void GlDeviceContext::End(Query* query)
{
    if (!query)
        return;
    GetGlDevice().MakeCurrent();
    static_cast<GlQuery*>(query)->End();
}

HResult GlDeviceContext::GetData(Query* query, void* data, uint32_t dataSize, uint32_t flags)
{
    if (!query)
        return kErrorInvalidArg;
    // A caller polling for a result gets a failure once the device is removed, rather than being
    // told to wait for a result that may not come.
    if (Failed(GetGlDevice().GetDeviceRemovedReason()))
        return GetGlDevice().GetDeviceRemovedReason();
    GetGlDevice().MakeCurrent();
    return static_cast<GlQuery*>(query)->GetData(data, dataSize, flags);
}

// ---- Whole context -----------------------------------------------------------------

void GlDeviceContext::ClearState()
{
    GetGlDevice().MakeCurrent();
    // Goes through the ordinary setter so that the references are released and the dirty flags
    // raised. Kept clears are commands already given, not state, and stay in the list.
    OMSetRenderTargets(0, nullptr, nullptr);
    m_viewportCount = 0;
    m_scissorCount = 0;
    m_outputDirty = true;
    m_pipeline.ClearState();
}

void GlDeviceContext::Flush()
{
    GetGlDevice().MakeCurrent();
    glFlush();
    // The epoch moves on after the flush, so fences stamped earlier count as flushed and later
    // ones do not. Kept clears are not issued here and remain replaceable.
    ++m_flushEpoch;
}

// Issues the barrier only while shader writes are outstanding, so commands can call it freely
// without cost when there were none.
void GlDeviceContext::OrderShaderWrites(GLbitfield barriers)
{
    if (!m_unorderedShaderWrites)
        return;
    glMemoryBarrier(barriers);
    ++m_barrierCount;
    // Only a full barrier orders every kind of access to the writes.
    if (barriers == GL_ALL_BARRIER_BITS)
        m_unorderedShaderWrites = false;
}

// For GPU writes made outside the copy functions here. Only staging resources get a fence, as they
// are the ones whose contents are meant for the CPU; for others the call does nothing.
void GlDeviceContext::NoteGpuWrite(Resource* resource)
{
    if (GlBuffer* buffer = GetGlBuffer(resource))
    {
        if (buffer->Desc().usage == Usage::Staging)
            buffer->Fence().Insert(m_flushEpoch);
    }
    else if (GlTextureStorage* storage = GetTextureStorage(resource); storage && storage->IsStaging())
    {
        storage->Fence().Insert(m_flushEpoch);
    }
}

} // namespace Halvenmark::Platform::Gpu
