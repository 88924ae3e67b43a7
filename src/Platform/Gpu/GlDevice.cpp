/*
 * Sets up a Direct3D 11 style device on a GL context and governs how long it lives. CreateDevice
 * picks a context source, and GlDevice::Create reads the limits and sets the global GL state that
 * the rest of the layer relies on. The creation methods here make the context current and pass the
 * work to the object classes. Objects register themselves in m_children, and the device deletes
 * itself only when its last outside reference, its last child and the last outside reference to
 * its context have all gone.
 */
#include "Platform/Gpu/GlDevice.h"

#include <algorithm>
#include <cstdlib>

#include "Base/LogMessage.h"
#include "Platform/Gpu/GlDeviceContext.h"
#include "Platform/Gpu/GlFormat.h"
#include "Platform/Gpu/GlObjects.h"

namespace Halvenmark::Platform::Gpu {

GlDevice::GlDevice(std::unique_ptr<GlContextSource> source) : m_source(std::move(source)) {}

GlDevice::~GlDevice()
{
    // Keeps DeleteIfUnused from deleting a second time when objects destroyed below unregister
    // themselves.
    m_destroying = true;
    MakeCurrent();
    delete m_context;
    // Every shader has gone; the programs kept for re-use go with the
    // context that made them.
    m_programs.reset();
    // A stale pointer here could equal the address of a later device, whose MakeCurrent would then
    // skip the bind.
    if (s_current == this)
        s_current = nullptr;
}

namespace {

// Passes on errors and high-severity messages; the rest, such as minor performance hints, is
// dropped.
void APIENTRY ReportGlMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                                const void*)
{
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        HM_WARNING() << "GL: " << message;
}

} // namespace

HResult GlDevice::Create(std::unique_ptr<GlContextSource> source, GlDevice** device)
{
    *device = nullptr;
    if (!source)
        return kErrorFail;
    auto* created = new GlDevice(std::move(source));
    // Recorded without a bind because the source arrives with its context already current; the GL
    // calls below depend on that.
    s_current = created;
    created->ReadCaps();
    NoteRendererName(created->m_caps.renderer);
    // Direct3D's conventions: depth from 0 to 1 and memory row 0 at the top
    // of every target, so that viewports, scissors, uploads and readbacks
    // pass through unchanged.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Cube maps sample across face edges as Direct3D's always do.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Writes to sRGB targets are encoded, as Direct3D's are; other
    // targets are unaffected.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // HM_GL_DEBUG=1 reports every GL error as it happens.
    if (const char* debug = getenv("HM_GL_DEBUG"); debug && debug[0] == '1')
    {
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the GL call that caused the message, so a
        // breakpoint there shows the caller.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(ReportGlMessage, nullptr);
    }
    // Rows are tightly packed in both directions. GL's default alignment of 4 would take a 3-byte
    // row as 4 bytes and skew each row after it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    created->m_context = new GlDeviceContext(*created);
    // The device owns its context; callers' references are counted on the
    // context itself, from zero.
    created->m_context->Release();
    *device = created;
    return kOk;
}

void GlDevice::ReadCaps()
{
    auto text = [](GLenum name) {
        // glGetString returns null on failure, and a std::string must not be built from null.
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return std::string(s ? s : "");
    };
    m_caps.renderer = text(GL_RENDERER);
    m_caps.version = text(GL_VERSION);
    glGetIntegerv(GL_MAX_SAMPLES, &m_caps.maxSamples);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &m_caps.uniformBufferOffsetAlignment);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &m_caps.storageBufferOffsetAlignment);
    glGetIntegerv(GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, &m_caps.textureBufferOffsetAlignment);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_caps.maxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &m_caps.max3DTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &m_caps.maxArrayLayers);
    // A driver that does not know this query leaves the variable alone, so the limit falls back to
    // 1, meaning no anisotropy.
    GLfloat anisotropy = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
    m_caps.maxSamplerAnisotropy = SamplerAnisotropyLimit(m_caps.renderer, anisotropy, getenv("HM_GL_MAX_ANISOTROPY"));
}

// The override is taken only if the whole string parses as a number of 1 or more, and it is still
// capped by the driver. With a driver limit of 16, "8" gives 8 and "32" gives 16, also on a
// software renderer; "4x" and "0.5" are reported and ignored. Without a usable override, a
// software renderer gets 1.
float SamplerAnisotropyLimit(const std::string& renderer, float driverLimit, const char* override)
{
    const float limit = std::max(driverLimit, 1.0f);
    if (override && override[0] != '\0')
    {
        char* end = nullptr;
        const float value = std::strtof(override, &end);
        if (end != override && *end == '\0' && value >= 1.0f)
            return std::min(value, limit);
        HM_WARNING() << "HM_GL_MAX_ANISOTROPY: '" << override << "' is not a number of 1 or more; it is ignored";
    }
    const bool software = renderer.find("llvmpipe") != std::string::npos ||
                          renderer.find("softpipe") != std::string::npos;
    return software ? 1.0f : limit;
}

// s_current is one record for the whole process while GL binds contexts per thread, so the
// shortcut in MakeCurrent assumes that devices are used from one thread.
void GlDevice::MakeCurrentSlow()
{
    if (!m_source->MakeCurrent())
        HM_WARNING() << "Cannot make the GL context current";
    s_current = this;
}

void GlDevice::OnFinalRelease()
{
    // ClearState can release the last references to children. m_released is still false then, so
    // their unregistering cannot delete the device in the middle of this function.
    MakeCurrent();
    // The context's bindings are references too: they go with the device,
    // and so do the views of clears it kept (no one can see them now).
    m_context->ClearState();
    m_context->DropPendingClears();
    {
        std::lock_guard lock(m_childrenMutex);
        m_released = true;
    }
    // Live objects keep the device (and its GL context) until the last goes.
    ReportLiveObjects();
    DeleteIfUnused();
}

void GlDevice::OnContextUnreferenced() { DeleteIfUnused(); }

void GlDevice::DeleteIfUnused()
{
    {
        // The test and the claim through m_destroying share one lock, so two callers cannot both
        // go on to delete. The lock ends before the delete because the mutex is a member, and
        // children unregistering during destruction take it again.
        std::lock_guard lock(m_childrenMutex);
        if (!m_released || m_destroying || CountLiveLocked() != 0)
            return;
        m_destroying = true;
    }
    delete this;
}

// The caller holds m_childrenMutex. With two buffers and an unreferenced context registered, the
// set has 3 entries and the result is 2. The membership test avoids subtracting a context that is
// not in the set.
uint32_t GlDevice::CountLiveLocked() const
{
    // The context is always registered; it is alive while someone holds it.
    size_t live = m_children.size();
    if (m_context && m_children.count(m_context) && m_context->GetRefCount() == 0)
        --live;
    return static_cast<uint32_t>(live);
}

void GlDevice::RegisterChild(DeviceChild* child)
{
    // Relaxed order is enough for a statistic that guards no other data.
    m_createdCount.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(m_childrenMutex);
    // Called from the GlChild constructor, when the object is not yet complete, so only its
    // address may be stored here.
    m_children.insert(child);
}

void GlDevice::UnregisterChild(DeviceChild* child)
{
    ++m_releaseCount;
    {
        std::lock_guard lock(m_childrenMutex);
        m_children.erase(child);
    }
    // May destroy the device, so nothing may touch it after this call; ~GlChild makes it its last
    // act.
    DeleteIfUnused();
}

uint32_t GlDevice::ReportLiveObjects() const
{
    std::lock_guard lock(m_childrenMutex);
    const uint32_t live = CountLiveLocked();
    if (live == 0)
        return 0;
    HM_WARNING() << "Device has " << live << " live objects";
    for (DeviceChild* child : m_children)
        if (child != m_context || child->GetRefCount() != 0)
            HM_WARNING() << "Live " << child->GetTypeName() << " at " << static_cast<const void*>(child)
                         << ", references: " << child->GetRefCount();
    return live;
}

uint32_t GlDevice::GetLiveObjectCount() const
{
    std::lock_guard lock(m_childrenMutex);
    return CountLiveLocked();
}

void GlDevice::GetImmediateContext(DeviceContext** context)
{
    // The caller owns this reference, and it alone can keep the device alive after the device's
    // own references have gone.
    m_context->AddRef();
    *context = m_context;
}

HResult GlDevice::CreateBuffer(const BufferDesc& desc, const SubresourceData* initialData, Buffer** buffer)
{
    // GL creates names in whichever context is current, so the bind comes before the object's
    // Create, here and in the methods below.
    MakeCurrent();
    return GlBuffer::Create(*this, desc, initialData, buffer);
}

HResult GlDevice::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initialData,
                                  Texture2D** texture)
{
    MakeCurrent();
    return GlTexture2D::Create(*this, desc, initialData, texture);
}

HResult GlDevice::CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initialData,
                                  Texture3D** texture)
{
    MakeCurrent();
    return GlTexture3D::Create(*this, desc, initialData, texture);
}

HResult GlDevice::CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                           ShaderResourceView** view)
{
    MakeCurrent();
    return GlShaderResourceView::Create(*this, resource, desc, view);
}

HResult GlDevice::CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                         RenderTargetView** view)
{
    MakeCurrent();
    return GlRenderTargetView::Create(*this, resource, desc, view);
}

HResult GlDevice::CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                         DepthStencilView** view)
{
    MakeCurrent();
    return GlDepthStencilView::Create(*this, resource, desc, view);
}

HResult GlDevice::CreateUnorderedAccessView(Resource* resource, const UnorderedAccessViewDesc* desc,
                                            UnorderedAccessView** view)
{
    MakeCurrent();
    return GlUnorderedAccessView::Create(*this, resource, desc, view);
}

HResult GlDevice::CreateQuery(const QueryDesc& desc, Query** query)
{
    MakeCurrent();
    return GlQuery::Create(*this, desc, query);
}

HResult GlDevice::CheckFormatSupport(Format format, uint32_t* support) const
{
    if (!support)
        return kErrorInvalidArg;
    *support = 0;
    const FormatInfo* info = GetFormatInfo(format);
    if (!info)
        return kErrorFail;
    uint32_t bits = FormatSupport::Texture2D | FormatSupport::Texture3D | FormatSupport::TextureCube |
                    FormatSupport::Mip | FormatSupport::CpuLockable;
    if (!info->Is(FormatFlag::Typeless))
        bits |= FormatSupport::ShaderLoad | FormatSupport::ShaderSample;
    if (!info->Is(FormatFlag::Compressed) && !info->Is(FormatFlag::Depth))
        bits |= FormatSupport::Buffer | FormatSupport::IaVertexBuffer | FormatSupport::TypedUnorderedAccessView;
    if (format == Format::R16_Uint || format == Format::R32_Uint)
        bits |= FormatSupport::IaIndexBuffer;
    if (info->Is(FormatFlag::Renderable) && !info->Is(FormatFlag::Depth))
    {
        bits |= FormatSupport::RenderTarget | FormatSupport::MultisampleRenderTarget |
                FormatSupport::MultisampleLoad | FormatSupport::MipAutogen;
        // Integer targets can be rendered to but neither blended nor resolved by averaging.
        if (!info->Is(FormatFlag::Integer))
            bits |= FormatSupport::Blendable | FormatSupport::MultisampleResolve;
    }
    if (info->Is(FormatFlag::Depth) && info->Is(FormatFlag::Renderable))
        bits |= FormatSupport::DepthStencil | FormatSupport::MultisampleRenderTarget;
    if (format == Format::R8G8B8A8_Unorm || format == Format::B8G8R8A8_Unorm ||
        format == Format::R8G8B8A8_Unorm_Srgb || format == Format::B8G8R8A8_Unorm_Srgb ||
        format == Format::R10G10B10A2_Unorm || format == Format::R16G16B16A16_Float)
        bits |= FormatSupport::Display;
    *support = bits;
    return kOk;
}

HResult GlDevice::CheckMultisampleQualityLevels(Format format, uint32_t sampleCount, uint32_t* qualityLevels) const
{
    if (!qualityLevels)
        return kErrorInvalidArg;
    *qualityLevels = 0;
    const FormatInfo* info = GetFormatInfo(format);
    // An unsupported format or count is not an error: the answer is kOk with 0 levels. With a
    // limit of 8, counts 1, 2, 4 and 8 give one level; 3 fails because 3 & 2 is 2, and 16 exceeds
    // the limit. Zero needs its own test, as it would pass the bit check.
    if (!info || info->Is(FormatFlag::Compressed) || info->blockBytes == 12)
        return kOk;
    // One quality level for every power-of-two count up to the driver's limit.
    if (sampleCount >= 1 && sampleCount <= static_cast<uint32_t>(m_caps.maxSamples) &&
        (sampleCount & (sampleCount - 1)) == 0)
        *qualityLevels = 1;
    return kOk;
}

HResult CreateDevice(Adapter*, const DeviceOptions* options, Device** device, FeatureLevel* featureLevel,
                     DeviceContext** context)
{
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    std::unique_ptr<GlContextSource> source = options && options->window
                                                  ? CreateWindowContextSource(options->window)
                                                  : CreateSurfacelessContextSource();
    if (!source)
        return kErrorNotFound;
    GlDevice* created = nullptr;
    const HResult hr = GlDevice::Create(std::move(source), &created);
    if (Failed(hr))
        return hr;
    if (featureLevel)
        *featureLevel = created->GetFeatureLevel();
    // Taken before the Release below: if the caller wants only the context, this reference keeps
    // the device alive. If neither is wanted, that Release ends the device, and the call serves
    // only to learn the feature level.
    if (context)
        created->GetImmediateContext(context);
    if (device)
        *device = created;
    else
        created->Release();
    return kOk;
}

} // namespace Halvenmark::Platform::Gpu
