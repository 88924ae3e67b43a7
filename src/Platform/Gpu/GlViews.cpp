/*
 * Creates shader-resource, render-target, depth-stencil and unordered-access views by turning
 * Direct3D descriptions into what GL can bind. Each Create fills in a missing description from the
 * resource, resolves the format and checks the ranges before it hands out a view. GL texture views
 * and texture-buffer objects are made where the resource's own name will not do, and the view that
 * made one deletes it. Shader-resource and unordered-access views share one path, which picks
 * InitTexture or InitBuffer by the resource's kind. After shader writes through a view of
 * compressed blocks, OnWritten must run to bring the result into the real texture.
 */
#include "Platform/Gpu/GlObjects.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::Platform::Gpu {

namespace {

bool IsDepthInternalFormat(GLenum format)
{
    return format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24 || format == GL_DEPTH_COMPONENT32F ||
           format == GL_DEPTH24_STENCIL8 || format == GL_DEPTH32F_STENCIL8;
}

// The GL format a view of `viewFormat` reads its storage with. Depth
// storage can only be viewed as itself: its typed colour members read the
// depth (or, through the texture's mode, the stencil) instead.
GLenum ViewInternalFormat(const GlTextureStorage& storage, const FormatInfo& view)
{
    if (IsDepthInternalFormat(storage.GetInternalFormat()))
        return storage.GetInternalFormat();
    return view.internalFormat;
}

// Resolves a view's format: Unknown means the resource's own (which must
// then be typed); otherwise it must belong to the resource's family.
const FormatInfo* ResolveViewFormat(Format resourceFormat, Format& viewFormat, const char* what)
{
    // The resolved format is written back through the reference, so the caller's description names
    // the real format from here on. The swizzles chosen in the shader-resource InitTexture depend
    // on that.
    if (viewFormat == Format::Unknown)
        viewFormat = resourceFormat;
    const FormatInfo* info = GetFormatInfo(viewFormat);
    if (!info || info->Is(FormatFlag::Typeless) || !IsViewCompatible(resourceFormat, viewFormat))
    {
        HM_WARNING() << what << ": format " << static_cast<uint32_t>(viewFormat) << " cannot view a resource of format "
                     << static_cast<uint32_t>(resourceFormat);
        return nullptr;
    }
    return info;
}

// A request of ~0u means all that remain: with 6 in total and first at 2 it gives 4. When first
// lies past the end it gives 0, which InRange then refuses. Other requests pass through unchecked.
uint32_t ResolveCount(uint32_t requested, uint32_t first, uint32_t total)
{
    return requested == ~0u ? (first < total ? total - first : 0) : requested;
}

// Compares by subtraction, as first + count could wrap: with first 4, count 0xFFFFFFFE and total 6
// the sum would be 2 and seem to fit. The test of first comes earlier so that total - first cannot
// wrap either. An empty range does not count as fitting.
bool InRange(uint32_t first, uint32_t count, uint32_t total)
{
    return count > 0 && first < total && count <= total - first;
}

// A GL texture view over part of a texture's storage.
GLuint MakeTextureView(const GlTextureStorage& storage, GLenum target, GLenum internalFormat, uint32_t firstMip,
                       uint32_t mipCount, uint32_t firstLayer, uint32_t layerCount)
{
    GLuint view = 0;
    // Clears errors left by earlier calls, which would otherwise be taken below for a refusal of
    // this view.
    DrainGlErrors();
    // glTextureView needs a name that has no target yet. glCreateTextures would give it one, so
    // the name comes from glGenTextures.
    glGenTextures(1, &view);
    glTextureView(view, target, storage.GetName(), internalFormat, firstMip, mipCount, firstLayer, layerCount);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &view);
        HM_WARNING() << "GL refused a texture view";
        return 0;
    }
    return view;
}

// The dimension a description-less view of a 2D texture takes: multisampled
// or not, array or not, as the texture is.
template <class Dimension>
Dimension Default2DDimension(const GlTextureStorage& storage)
{
    // The view kinds' dimension enums share these enumerator names, so one template serves
    // shader-resource, render-target and depth-stencil views.
    const bool array = storage.ArraySize() > 1;
    if (storage.SampleCount() > 1)
        return array ? Dimension::Texture2DMSArray : Dimension::Texture2DMS;
    return array ? Dimension::Texture2DArray : Dimension::Texture2D;
}

// A structured buffer may be viewed whole without a description; false for
// any other buffer.
bool WholeStructuredBuffer(Resource* resource, uint32_t& numElements)
{
    BufferDesc bufferDesc;
    // The cast holds because callers come here only after GetTextureStorage has found no texture.
    // numElements is written only when the answer is true.
    static_cast<Buffer*>(resource)->GetDesc(&bufferDesc);
    if (!(bufferDesc.miscFlags & ResourceMisc::BufferStructured))
        return false;
    // A remainder shorter than one structure is left out: 1000 bytes with a stride of 16 give 62
    // elements.
    numElements = bufferDesc.byteWidth / bufferDesc.structureByteStride;
    return true;
}

// What one element of a buffer view is: raw views read 4-byte words (and
// need a buffer that allows them), structured views the buffer's structure,
// typed views texels of their format, which `info` then names. False when
// the view's format does not fit its kind.
bool BufferViewElement(const GlCaps& caps, const BufferDesc& desc, bool raw, Format format, uint32_t& elementBytes,
                       GLint& alignment, const FormatInfo*& info)
{
    // A null info on success is the sign of a raw or structured view. The InitBuffer methods then
    // keep the buffer's name and range instead of making a texture-buffer object.
    info = nullptr;
    alignment = caps.storageBufferOffsetAlignment;
    if (raw)
    {
        if (!(desc.miscFlags & ResourceMisc::BufferAllowRawViews) || format != Format::R32_Typeless)
            return false;
        elementBytes = 4;
    }
    else if (desc.miscFlags & ResourceMisc::BufferStructured)
    {
        if (format != Format::Unknown)
            return false;
        elementBytes = desc.structureByteStride;
    }
    else
    {
        info = GetFormatInfo(format);
        // A texture buffer needs plain typed texels, so typeless, compressed and depth formats are
        // turned away.
        if (!info || info->Is(FormatFlag::Typeless) || info->Is(FormatFlag::Compressed) || info->Is(FormatFlag::Depth))
            return false;
        elementBytes = info->blockBytes;
        // Typed views are read through a texture buffer, whose offset rule in GL is separate from
        // that of storage buffers.
        alignment = caps.textureBufferOffsetAlignment;
    }
    return true;
}

// A texture-buffer object reading part of a buffer as texels of `info`.
GLuint MakeTextureBuffer(const FormatInfo& info, const GlBuffer& buffer, GLintptr offset, GLsizeiptr size)
{
    // The texture holds no texels of its own: it reads the buffer's storage, so later writes to
    // the buffer show through it. The caller owns the returned name.
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_BUFFER, 1, &texture);
    glTextureBufferRange(texture, info.internalFormat, buffer.GetName(), offset, size);
    return texture;
}

} // namespace

// Sets up a new shader-resource or unordered-access view over its texture or
// buffer and hands it out; a view that does not fit is released.
struct GlViewSetUp
{
    // Takes over a newly constructed view. The resource's kind decides which Init runs, and a
    // resource that is neither a texture nor a known buffer keeps the initial error. On failure
    // the view is released and the caller's pointer stays null, as Create left it.
    template <class GlView, class View>
    static HResult Finish(GlView* created, Resource* resource, View** view)
    {
        HResult hr = kErrorInvalidArg;
        if (GlTextureStorage* storage = GetTextureStorage(resource))
            hr = created->InitTexture(*storage);
        else if (GlBuffer* buffer = GetGlBuffer(resource))
            hr = created->InitBuffer(*buffer);
        if (Failed(hr))
        {
            created->Release();
            return hr;
        }
        *view = created;
        return kOk;
    }
};

// ---- Shader-resource views --------------------------------------------------

GlShaderResourceView::GlShaderResourceView(GlDevice& device, Resource* resource, const ShaderResourceViewDesc& desc)
    : GlChild(device, "ShaderResourceView"), m_desc(desc), m_resource(resource)
{
}

GlShaderResourceView::~GlShaderResourceView()
{
    // GL deletes names in whichever context is current, so the device's own is made current first.
    // m_buffer is not deleted, since that name belongs to the buffer resource.
    GetGlDevice().MakeCurrent();
    if (m_texture)
        glDeleteTextures(1, &m_texture);
}

void GlShaderResourceView::GetResource(Resource** resource)
{
    // The caller receives a reference of its own and has to release it.
    m_resource->AddRef();
    *resource = m_resource.Get();
}

HResult GlShaderResourceView::Create(GlDevice& device, Resource* resource, const ShaderResourceViewDesc* desc,
                                     ShaderResourceView** view)
{
    if (!view)
        return kErrorInvalidArg;
    *view = nullptr;
    if (!resource)
        return kErrorInvalidArg;
    ShaderResourceViewDesc resolved;
    if (desc)
    {
        resolved = *desc;
    }
    else if (GlTextureStorage* storage = GetTextureStorage(resource))
    {
        resolved.format = storage->GetFormat();
        // A cube texture with 6 slices is viewed as a TextureCube. With 12 it becomes a
        // TextureCubeArray with numCubes 2, which InitTexture turns back into 12 layers. A
        // multisampled one falls through to the plain 2D dimensions.
        const bool cube = (storage->MiscFlags() & ResourceMisc::TextureCube) != 0;
        if (storage->GetDimension() == ResourceDimension::Texture3D)
            resolved.viewDimension = SrvDimension::Texture3D;
        else if (cube && storage->SampleCount() <= 1)
            resolved.viewDimension = storage->ArraySize() > 6 ? SrvDimension::TextureCubeArray : SrvDimension::TextureCube;
        else
            resolved.viewDimension = Default2DDimension<SrvDimension>(*storage);
        // The array sizes are filled in for several dimensions at once; InitTexture reads just the
        // one that viewDimension names.
        resolved.texture2DArray.arraySize = storage->ArraySize();
        resolved.texture2DMSArray.arraySize = storage->ArraySize();
        resolved.textureCubeArray.numCubes = storage->ArraySize() / 6;
    }
    else if (WholeStructuredBuffer(resource, resolved.buffer.numElements))
    {
        resolved.viewDimension = SrvDimension::Buffer;
    }
    else
    {
        return kErrorInvalidArg;
    }
    return GlViewSetUp::Finish(new GlShaderResourceView(device, resource, resolved), resource, view);
}

HResult GlShaderResourceView::InitTexture(GlTextureStorage& storage)
{
    // A staging texture keeps its texels in a pixel buffer and has no GL texture to view.
    if (!(storage.BindFlags() & BindFlag::ShaderResource) || storage.IsStaging())
    {
        HM_WARNING() << "CreateShaderResourceView: the resource is not bound as a shader resource";
        return kErrorInvalidArg;
    }
    const FormatInfo* info = ResolveViewFormat(storage.GetFormat(), m_desc.format, "CreateShaderResourceView");
    if (!info)
        return kErrorInvalidArg;
    const uint32_t mips = storage.MipLevels();
    const uint32_t layers = storage.ArraySize();
    // These defaults stand wherever a case below sets nothing: multisampled textures have a single
    // mip, a Texture2D view reads layer 0, and GL wants a layer count of 1 for a view of a volume.
    uint32_t firstMip = 0, mipCount = 1, firstLayer = 0, layerCount = 1;
    GLenum target = 0;
    const bool is3D = storage.GetDimension() == ResourceDimension::Texture3D;
    const bool ms = storage.SampleCount() > 1;
    // A count of ~0u takes the rest of the chain: from mip 2 of 9 that is 7 levels.
    auto mipRange = [&](uint32_t first, uint32_t count) {
        firstMip = first;
        mipCount = ResolveCount(count, first, mips);
    };
    switch (m_desc.viewDimension)
    {
    case SrvDimension::Texture2D:
        target = GL_TEXTURE_2D;
        mipRange(m_desc.texture2D.mostDetailedMip, m_desc.texture2D.mipLevels);
        break;
    case SrvDimension::Texture2DArray:
        target = GL_TEXTURE_2D_ARRAY;
        mipRange(m_desc.texture2DArray.mostDetailedMip, m_desc.texture2DArray.mipLevels);
        firstLayer = m_desc.texture2DArray.firstArraySlice;
        layerCount = ResolveCount(m_desc.texture2DArray.arraySize, firstLayer, layers);
        break;
    case SrvDimension::Texture2DMS:
        target = GL_TEXTURE_2D_MULTISAMPLE;
        break;
    case SrvDimension::Texture2DMSArray:
        target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
        firstLayer = m_desc.texture2DMSArray.firstArraySlice;
        layerCount = ResolveCount(m_desc.texture2DMSArray.arraySize, firstLayer, layers);
        break;
    case SrvDimension::Texture3D:
        target = GL_TEXTURE_3D;
        mipRange(m_desc.texture3D.mostDetailedMip, m_desc.texture3D.mipLevels);
        break;
    case SrvDimension::TextureCube:
        target = GL_TEXTURE_CUBE_MAP;
        mipRange(m_desc.textureCube.mostDetailedMip, m_desc.textureCube.mipLevels);
        // A cube is six layers to GL, one for each face, starting here at layer 0.
        layerCount = 6;
        break;
    case SrvDimension::TextureCubeArray:
        target = GL_TEXTURE_CUBE_MAP_ARRAY;
        mipRange(m_desc.textureCubeArray.mostDetailedMip, m_desc.textureCubeArray.mipLevels);
        firstLayer = m_desc.textureCubeArray.first2DArrayFace;
        // The description counts whole cubes and GL counts faces, so 2 cubes are 12 layers. The
        // first face is already given as a layer.
        layerCount = m_desc.textureCubeArray.numCubes * 6;
        break;
    default:
        HM_WARNING() << "CreateShaderResourceView: dimension " << static_cast<uint32_t>(m_desc.viewDimension)
                     << " does not fit a texture";
        return kErrorInvalidArg;
    }
    const bool wantsMs = target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    const bool wantsCube = target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_CUBE_MAP_ARRAY;
    // Comparing the flags for inequality refuses a mismatch both ways: a volume viewed as 2D as
    // well as a 2D texture viewed as a volume, and the same for multisampling. A volume reports
    // one array layer, so the default layer range passes.
    if ((target == GL_TEXTURE_3D) != is3D || wantsMs != ms || (wantsCube && storage.Width() != storage.Height()) ||
        !InRange(firstMip, mipCount, mips) || !InRange(firstLayer, layerCount, layers))
    {
        HM_WARNING() << "CreateShaderResourceView: the view's dimension or ranges do not fit the resource";
        return kErrorInvalidArg;
    }
    m_target = target;
    // Mips and layers are counted anew inside the view, so its level 0 is firstMip of the storage.
    m_texture = MakeTextureView(storage, target, ViewInternalFormat(storage, *info), firstMip, mipCount, firstLayer,
                                layerCount);
    if (!m_texture)
        return kErrorInvalidArg;
    if (info->Is(FormatFlag::Integer))
    {
        // GL counts an integer texture with a filtering minification or
        // magnification as incomplete, and reads of an incomplete texture
        // give zero. Shaders load integer texels (Direct3D has no filtering
        // of them), so the view's own filters, which apply where no sampler
        // is bound, are nearest.
        glTextureParameteri(m_texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(m_texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // One read returns depth or stencil, not both. Only a format with stencil and no depth selects
    // the stencil; a combined format reads the depth. The mode belongs to this view object, so a
    // depth view and a stencil view of the same texture can exist side by side.
    if (info->Is(FormatFlag::Depth) || info->Is(FormatFlag::Stencil))
        glTextureParameteri(m_texture, GL_DEPTH_STENCIL_TEXTURE_MODE,
                            info->Is(FormatFlag::Stencil) && !info->Is(FormatFlag::Depth) ? GL_STENCIL_INDEX
                                                                                            : GL_DEPTH_COMPONENT);
    if (m_desc.format == Format::A8_Unorm)
    {
        // The value is stored in the red channel, while shaders expect it in alpha with the
        // colours at zero.
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(m_texture, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    else if (m_desc.format == Format::B8G8R8X8_Unorm || m_desc.format == Format::B8G8R8X8_Unorm_Srgb)
    {
        // The X8 byte has no defined meaning as alpha, so alpha reads as 1 whatever is stored
        // there.
        glTextureParameteri(m_texture, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    return kOk;
}

HResult GlShaderResourceView::InitBuffer(GlBuffer& buffer)
{
    const BufferDesc& desc = buffer.Desc();
    if (!(desc.bindFlags & BindFlag::ShaderResource))
    {
        HM_WARNING() << "CreateShaderResourceView: the buffer is not bound as a shader resource";
        return kErrorInvalidArg;
    }
    // Only a BufferEx view can carry the raw flag; a plain Buffer view leaves flags at 0.
    uint32_t first = 0, count = 0, flags = 0;
    if (m_desc.viewDimension == SrvDimension::Buffer)
    {
        first = m_desc.buffer.firstElement;
        count = m_desc.buffer.numElements;
    }
    else if (m_desc.viewDimension == SrvDimension::BufferEx)
    {
        first = m_desc.bufferEx.firstElement;
        count = m_desc.bufferEx.numElements;
        flags = m_desc.bufferEx.flags;
    }
    else
    {
        return kErrorInvalidArg;
    }
    const bool raw = (flags & BufferExSrvFlag::Raw) != 0;
    uint32_t elementBytes = 0;
    GLint alignment = 1;
    const FormatInfo* info = nullptr;
    if (!BufferViewElement(GetGlDevice().GetCaps(), desc, raw, m_desc.format, elementBytes, alignment, info))
        return kErrorInvalidArg;
    // Computed in 64 bits so that the range check cannot be passed by wrapping: element 0x40000000
    // of 4 bytes lies at 2^32, which would be offset 0 in 32 bits.
    const uint64_t offset = uint64_t(first) * elementBytes;
    const uint64_t size = uint64_t(count) * elementBytes;
    if (count == 0 || offset + size > desc.byteWidth)
    {
        HM_WARNING() << "CreateShaderResourceView: elements " << first << " + " << count << " outside the buffer";
        return kErrorInvalidArg;
    }
    // GL cannot bind a buffer range at an arbitrary offset. Where the alignment is 256, a raw view
    // may start at element 64 (byte 256) but not at element 3 (byte 12).
    if (offset % alignment != 0)
    {
        HM_WARNING() << "CreateShaderResourceView: a buffer view must start at a multiple of " << alignment
                     << " bytes here";
        return kErrorInvalidArg;
    }
    m_offset = GLintptr(offset);
    m_size = GLsizeiptr(size);
    if (info)
    {
        m_texture = MakeTextureBuffer(*info, buffer, m_offset, m_size);
        m_target = GL_TEXTURE_BUFFER;
    }
    else
    {
        // Raw and structured views need no GL object: the buffer's name goes with m_offset and
        // m_size.
        m_buffer = buffer.GetName();
    }
    return kOk;
}

// ---- Render-target views ------------------------------------------------------

namespace {

// Fills an attachment for `mip` and a layer range of a texture; a view is
// made when the format differs from the storage's or a layered range does
// not start at layer 0 of the whole texture.
HResult MakeAttachment(GlTextureStorage& storage, GLenum internalFormat, uint32_t mip, uint32_t firstLayer,
                       uint32_t layerCount, GlAttachment& attachment, GLuint& ownedView)
{
    const bool is3D = storage.GetDimension() == ResourceDimension::Texture3D;
    // A render target treats the depth slices of a volume as layers, and their number shrinks with
    // the mip.
    const uint32_t layers = is3D ? storage.Depth(mip) : storage.ArraySize();
    if (mip >= storage.MipLevels() || !InRange(firstLayer, layerCount, layers))
        return kErrorInvalidArg;
    attachment.width = storage.Width(mip);
    attachment.height = storage.Height(mip);
    attachment.level = GLint(mip);
    attachment.layer = GLint(firstLayer);
    attachment.layerCount = GLint(layerCount);
    attachment.layered = layerCount > 1;
    attachment.texture = storage.GetName();
    const bool sameFormat = internalFormat == storage.GetInternalFormat();
    const bool wholeLayers = firstLayer == 0 && layerCount == layers;
    // The storage itself can be attached when the format matches and the range is one layer,
    // picked by attachment.layer, or the whole set of layers.
    if (sameFormat && (!attachment.layered || wholeLayers))
        return kOk;
    if (is3D && !wholeLayers && attachment.layered)
    {
        HM_WARNING() << "A render target over part of a volume's depth binds the whole depth of its level";
    }
    const GLenum target = storage.GetTarget();
    // GL cannot cut a texture view to part of a volume's depth, so for 3D the view takes the level
    // whole, which GL expresses as layer 0 and count 1.
    ownedView = MakeTextureView(storage, target, internalFormat, mip, 1, is3D ? 0 : firstLayer,
                                is3D ? 1 : layerCount);
    if (!ownedView)
        return kErrorInvalidArg;
    attachment.texture = ownedView;
    // The view holds just this mip, now its level 0. In an array it also starts at firstLayer, so
    // mip 2 with layers 3 and 4 becomes level 0 from layer 0, two layers. A volume's view spans
    // the whole depth, so there the layer keeps its number.
    attachment.level = 0;
    if (!is3D)
        attachment.layer = 0;
    return kOk;
}

// The level and layer range a render-target or depth-stencil view of a 2D
// texture names; false when the view's dimension is not a 2D one or its
// sampling differs from the texture's.
template <class Desc>
bool Resolve2DAttachmentRange(const Desc& desc, const GlTextureStorage& storage, uint32_t& mip, uint32_t& first,
                              uint32_t& count)
{
    using Dimension = decltype(desc.viewDimension);
    // The multisampled cases leave mip alone, and Texture2D and Texture2DMS leave the layer range
    // alone too, so the caller must pass in the defaults: mip 0, first 0, count 1.
    const bool ms = storage.SampleCount() > 1;
    switch (desc.viewDimension)
    {
    case Dimension::Texture2D:
        mip = desc.texture2D.mipSlice;
        return !ms;
    case Dimension::Texture2DArray:
        mip = desc.texture2DArray.mipSlice;
        first = desc.texture2DArray.firstArraySlice;
        count = ResolveCount(desc.texture2DArray.arraySize, first, storage.ArraySize());
        return !ms;
    case Dimension::Texture2DMS:
        return ms;
    case Dimension::Texture2DMSArray:
        first = desc.texture2DMSArray.firstArraySlice;
        count = ResolveCount(desc.texture2DMSArray.arraySize, first, storage.ArraySize());
        return ms;
    default:
        return false;
    }
}

} // namespace

GlRenderTargetView::GlRenderTargetView(GlDevice& device, Resource* resource, const RenderTargetViewDesc& desc)
    : GlChild(device, "RenderTargetView"), m_desc(desc), m_resource(resource)
{
}

GlRenderTargetView::~GlRenderTargetView()
{
    GetGlDevice().MakeCurrent();
    // m_ownedView is 0 when the storage's own name was attached; that name belongs to the texture
    // and must not be deleted here.
    if (m_ownedView)
        glDeleteTextures(1, &m_ownedView);
}

void GlRenderTargetView::GetResource(Resource** resource)
{
    m_resource->AddRef();
    *resource = m_resource.Get();
}

// The storage is not null here, since Create accepts only textures and m_resource holds on to the
// one it was given.
uint32_t GlRenderTargetView::SampleCount() const { return GetTextureStorage(m_resource.Get())->SampleCount(); }

HResult GlRenderTargetView::Create(GlDevice& device, Resource* resource, const RenderTargetViewDesc* desc,
                                   RenderTargetView** view)
{
    if (!view)
        return kErrorInvalidArg;
    *view = nullptr;
    GlTextureStorage* storage = GetTextureStorage(resource);
    // A null resource is caught here too, as GetTextureStorage answers null for it. Staging
    // textures cannot pass either, because they have no bind flags.
    if (!storage || !(storage->BindFlags() & BindFlag::RenderTarget))
    {
        HM_WARNING() << "CreateRenderTargetView: the resource is not a render-target texture";
        return kErrorInvalidArg;
    }
    RenderTargetViewDesc resolved;
    if (desc)
    {
        resolved = *desc;
    }
    else
    {
        resolved.format = storage->GetFormat();
        if (storage->GetDimension() == ResourceDimension::Texture3D)
            resolved.viewDimension = RtvDimension::Texture3D;
        else
            resolved.viewDimension = Default2DDimension<RtvDimension>(*storage);
        resolved.texture2DArray.arraySize = storage->ArraySize();
        resolved.texture2DMSArray.arraySize = storage->ArraySize();
    }
    // Runs before the view is constructed, so the description stored in the view already holds the
    // resolved format.
    const FormatInfo* info = ResolveViewFormat(storage->GetFormat(), resolved.format, "CreateRenderTargetView");
    if (!info)
        return kErrorInvalidArg;
    auto* created = new GlRenderTargetView(device, resource, resolved);
    created->m_info = info;
    const bool is3D = storage->GetDimension() == ResourceDimension::Texture3D;
    uint32_t mip = 0, first = 0, count = 1;
    bool fits = true;
    if (resolved.viewDimension == RtvDimension::Texture3D)
    {
        fits = is3D;
        mip = resolved.texture3D.mipSlice;
        first = resolved.texture3D.firstWSlice;
        // The rest of the depth is counted at the chosen mip: a volume 16 deep has 8 slices at mip
        // 1, so ~0u from slice 2 gives 6.
        count = ResolveCount(resolved.texture3D.wSize, first, storage->Depth(mip));
    }
    else
    {
        fits = !is3D && Resolve2DAttachmentRange(resolved, *storage, mip, first, count);
    }
    HResult hr = fits ? MakeAttachment(*storage, ViewInternalFormat(*storage, *info), mip, first, count,
                                       created->m_attachment, created->m_ownedView)
                      : kErrorInvalidArg;
    if (Failed(hr))
    {
        HM_WARNING() << "CreateRenderTargetView: the view's dimension or ranges do not fit the resource";
        created->Release();
        return hr;
    }
    *view = created;
    return kOk;
}

// ---- Depth-stencil views --------------------------------------------------------

GlDepthStencilView::GlDepthStencilView(GlDevice& device, Resource* resource, const DepthStencilViewDesc& desc)
    : GlChild(device, "DepthStencilView"), m_desc(desc), m_resource(resource)
{
}

GlDepthStencilView::~GlDepthStencilView()
{
    GetGlDevice().MakeCurrent();
    if (m_ownedView)
        glDeleteTextures(1, &m_ownedView);
}

void GlDepthStencilView::GetResource(Resource** resource)
{
    m_resource->AddRef();
    *resource = m_resource.Get();
}

uint32_t GlDepthStencilView::SampleCount() const { return GetTextureStorage(m_resource.Get())->SampleCount(); }

HResult GlDepthStencilView::Create(GlDevice& device, Resource* resource, const DepthStencilViewDesc* desc,
                                   DepthStencilView** view)
{
    if (!view)
        return kErrorInvalidArg;
    *view = nullptr;
    GlTextureStorage* storage = GetTextureStorage(resource);
    // Volumes are refused outright, which is why the range below is resolved for 2D dimensions
    // only.
    if (!storage || storage->GetDimension() != ResourceDimension::Texture2D ||
        !(storage->BindFlags() & BindFlag::DepthStencil))
    {
        HM_WARNING() << "CreateDepthStencilView: the resource is not a depth-stencil texture";
        return kErrorInvalidArg;
    }
    DepthStencilViewDesc resolved;
    if (desc)
    {
        resolved = *desc;
    }
    else
    {
        resolved.format = storage->GetFormat();
        resolved.viewDimension = Default2DDimension<DsvDimension>(*storage);
        resolved.texture2DArray.arraySize = storage->ArraySize();
        resolved.texture2DMSArray.arraySize = storage->ArraySize();
    }
    const FormatInfo* info = ResolveViewFormat(storage->GetFormat(), resolved.format, "CreateDepthStencilView");
    // A colour format of the same family may be compatible with the storage, but it cannot serve
    // as a depth attachment, so the format itself must be a renderable depth one.
    if (!info || !info->Is(FormatFlag::Depth) || !info->Is(FormatFlag::Renderable))
        return kErrorInvalidArg;
    auto* created = new GlDepthStencilView(device, resource, resolved);
    created->m_hasStencil = info->Is(FormatFlag::Stencil);
    uint32_t mip = 0, first = 0, count = 1;
    // MakeAttachment is given the storage's own format below, so a differing format never causes a
    // GL view here.
    const bool fits = Resolve2DAttachmentRange(resolved, *storage, mip, first, count);
    // A layered range that is not the whole array is attached through a view.
    HResult hr = fits ? MakeAttachment(*storage, storage->GetInternalFormat(), mip, first, count,
                                       created->m_attachment, created->m_ownedView)
                      : kErrorInvalidArg;
    if (Failed(hr))
    {
        HM_WARNING() << "CreateDepthStencilView: the view's dimension or ranges do not fit the resource";
        created->Release();
        return kErrorInvalidArg;
    }
    *view = created;
    return kOk;
}

// ---- Unordered-access views -----------------------------------------------------

GlUnorderedAccessView::GlUnorderedAccessView(GlDevice& device, Resource* resource, const UnorderedAccessViewDesc& desc)
    : GlChild(device, "UnorderedAccessView"), m_desc(desc), m_resource(resource)
{
}

GlUnorderedAccessView::~GlUnorderedAccessView()
{
    GetGlDevice().MakeCurrent();
    // m_imageTexture is not deleted by itself: it repeats m_ownedView or names a texture that
    // belongs to the storage. The counter buffer was made for this view alone.
    if (m_ownedView)
        glDeleteTextures(1, &m_ownedView);
    if (m_counter)
        glDeleteBuffers(1, &m_counter);
}

void GlUnorderedAccessView::GetResource(Resource** resource)
{
    m_resource->AddRef();
    *resource = m_resource.Get();
}

HResult GlUnorderedAccessView::Create(GlDevice& device, Resource* resource, const UnorderedAccessViewDesc* desc,
                                      UnorderedAccessView** view)
{
    if (!view)
        return kErrorInvalidArg;
    *view = nullptr;
    if (!resource)
        return kErrorInvalidArg;
    UnorderedAccessViewDesc resolved;
    if (desc)
    {
        resolved = *desc;
    }
    else if (GlTextureStorage* storage = GetTextureStorage(resource))
    {
        // There is no multisampled choice here, because InitTexture refuses multisampled textures
        // for unordered access.
        resolved.format = storage->GetFormat();
        if (storage->GetDimension() == ResourceDimension::Texture3D)
            resolved.viewDimension = UavDimension::Texture3D;
        else
            resolved.viewDimension = storage->ArraySize() > 1 ? UavDimension::Texture2DArray : UavDimension::Texture2D;
        resolved.texture2DArray.arraySize = storage->ArraySize();
    }
    else if (WholeStructuredBuffer(resource, resolved.buffer.numElements))
    {
        resolved.viewDimension = UavDimension::Buffer;
    }
    else
    {
        return kErrorInvalidArg;
    }
    return GlViewSetUp::Finish(new GlUnorderedAccessView(device, resource, resolved), resource, view);
}

HResult GlUnorderedAccessView::InitTexture(GlTextureStorage& storage)
{
    if (!(storage.BindFlags() & BindFlag::UnorderedAccess) || storage.SampleCount() > 1)
    {
        HM_WARNING() << "CreateUnorderedAccessView: the texture is not bound for unordered access";
        return kErrorInvalidArg;
    }
    const FormatInfo& resourceInfo = storage.GetFormatInfo();
    const FormatInfo* info = nullptr;
    bool reinterpreted = false;
    if (resourceInfo.Is(FormatFlag::Compressed))
    {
        // Shaders write whole blocks as integers: one element per 4 x 4 block.
        info = GetFormatInfo(m_desc.format);
        // The sizes must agree so that one integer texel can be copied to one block bit for bit.
        // An 8-byte block needs, for example, two 32-bit integers, and a 16-byte block four.
        if (!info || info->blockBytes != resourceInfo.blockBytes || !info->Is(FormatFlag::Integer))
        {
            HM_WARNING() << "CreateUnorderedAccessView: a block-compressed texture is written as one "
                         << resourceInfo.blockBytes << "-byte integer element per block";
            return kErrorInvalidArg;
        }
        // From here on the view writes to the storage's shadow texture, and OnWritten has a copy
        // to do.
        m_blockShadow = true;
    }
    else if (m_desc.format != Format::Unknown &&
             IsUnorderedAccessReinterpretation(storage.GetFormat(), m_desc.format) &&
             !IsDepthInternalFormat(storage.GetInternalFormat()))
    {
        // The texels are read as another format of their size: the image
        // is a GL view of the storage in that format, so that the image
        // unit, the shader's declared format and clears all agree on it.
        info = GetFormatInfo(m_desc.format);
        reinterpreted = true;
    }
    else
    {
        // Reached for ordinary views and for depth storage, which GL cannot view as a colour
        // format.
        info = ResolveViewFormat(storage.GetFormat(), m_desc.format, "CreateUnorderedAccessView");
        if (!info)
            return kErrorInvalidArg;
    }
    const bool is3D = storage.GetDimension() == ResourceDimension::Texture3D;
    uint32_t mip = 0, first = 0, count = 1;
    bool fits = true;
    switch (m_desc.viewDimension)
    {
    case UavDimension::Texture2D:
        fits = !is3D;
        mip = m_desc.texture2D.mipSlice;
        break;
    case UavDimension::Texture2DArray:
        fits = !is3D;
        mip = m_desc.texture2DArray.mipSlice;
        first = m_desc.texture2DArray.firstArraySlice;
        count = ResolveCount(m_desc.texture2DArray.arraySize, first, storage.ArraySize());
        break;
    case UavDimension::Texture3D:
        fits = is3D;
        mip = m_desc.texture3D.mipSlice;
        first = m_desc.texture3D.firstWSlice;
        // The mip is tested before Depth is asked about it. A mip past the end gives a count of 0,
        // and the view is refused below.
        count = mip < storage.MipLevels() ? ResolveCount(m_desc.texture3D.wSize, first, storage.Depth(mip)) : 0;
        break;
    default:
        fits = false;
        break;
    }
    const uint32_t layers = is3D ? (mip < storage.MipLevels() ? storage.Depth(mip) : 0) : storage.ArraySize();
    if (!fits || mip >= storage.MipLevels() || !InRange(first, count, layers))
    {
        HM_WARNING() << "CreateUnorderedAccessView: the view's dimension or ranges do not fit the resource";
        return kErrorInvalidArg;
    }
    m_imageFormat = info->internalFormat;
    m_imageInfo = m_blockShadow || reinterpreted ? info : &storage.GetFormatInfo();
    m_imageLevel = GLint(mip);
    // GetBlockShadow makes the texture on first use and hands back the same one later, so views of
    // one texture share it. It can return 0, which the check further down turns into an error.
    m_imageTexture = m_blockShadow ? storage.GetBlockShadow(m_desc.format) : storage.GetName();
    if (reinterpreted)
    {
        // Covers all mips and layers, so the level and layer numbers worked out for the storage
        // remain valid in the view.
        m_ownedView = MakeTextureView(storage, storage.GetTarget(), info->internalFormat, 0, storage.MipLevels(), 0,
                                      is3D ? 1 : storage.ArraySize());
        m_imageTexture = m_ownedView;
    }
    if (!m_imageTexture)
        return kErrorInvalidArg;
    if (is3D)
    {
        // Images of a volume always see its whole depth.
        if (first != 0 || count != layers)
            HM_WARNING() << "An unordered-access view over part of a volume's depth binds the whole depth";
        m_imageLayered = GL_TRUE;
    }
    else if (m_desc.viewDimension == UavDimension::Texture2D)
    {
        m_imageLayered = GL_FALSE;
    }
    else if (count == 1)
    {
        m_imageLayered = GL_FALSE;
        // An array view of a single slice is bound as one plain 2D image, selected by its layer.
        m_imageLayer = GLint(first);
    }
    else if (first == 0 && count == layers)
    {
        m_imageLayered = GL_TRUE;
    }
    else
    {
        // A view of the range alone, in the image's format.
        if (m_ownedView)
            glDeleteTextures(1, &m_ownedView);
        m_ownedView = MakeTextureView(storage, GL_TEXTURE_2D_ARRAY,
                                      reinterpreted ? info->internalFormat : storage.GetInternalFormat(), mip, 1,
                                      first, count);
        if (!m_ownedView)
            return kErrorInvalidArg;
        m_imageTexture = m_ownedView;
        m_imageLevel = 0;
        m_imageLayered = GL_TRUE;
    }
    return kOk;
}

HResult GlUnorderedAccessView::InitBuffer(GlBuffer& buffer)
{
    const BufferDesc& desc = buffer.Desc();
    if (!(desc.bindFlags & BindFlag::UnorderedAccess) || m_desc.viewDimension != UavDimension::Buffer)
    {
        HM_WARNING() << "CreateUnorderedAccessView: the buffer is not bound for unordered access";
        return kErrorInvalidArg;
    }
    const uint32_t flags = m_desc.buffer.flags;
    const bool structured = (desc.miscFlags & ResourceMisc::BufferStructured) != 0;
    const bool raw = (flags & BufferUavFlag::Raw) != 0;
    // Append and Counter views are treated alike: either flag calls for the hidden counter buffer.
    const bool counter = (flags & (BufferUavFlag::Append | BufferUavFlag::Counter)) != 0;
    // Only structured views carry a counter.
    if (counter && (raw || !structured))
        return kErrorInvalidArg;
    uint32_t elementBytes = 0;
    GLint alignment = 1;
    const FormatInfo* info = nullptr;
    if (!BufferViewElement(GetGlDevice().GetCaps(), desc, raw, m_desc.format, elementBytes, alignment, info))
        return kErrorInvalidArg;
    const uint64_t offset = uint64_t(m_desc.buffer.firstElement) * elementBytes;
    const uint64_t size = uint64_t(m_desc.buffer.numElements) * elementBytes;
    // Catches an empty view, one that runs past the end of the buffer and one that starts at an
    // offset GL cannot bind. The sums are 64-bit and so do not wrap.
    if (size == 0 || offset + size > desc.byteWidth || offset % alignment != 0)
    {
        HM_WARNING() << "CreateUnorderedAccessView: elements " << m_desc.buffer.firstElement << " + "
                     << m_desc.buffer.numElements << " do not fit the buffer or its alignment";
        return kErrorInvalidArg;
    }
    m_offset = GLintptr(offset);
    m_size = GLsizeiptr(size);
    if (info)
    {
        // A typed view is bound as an image, which needs a texture, so the buffer's range is
        // wrapped in a texture-buffer object that this view owns.
        m_ownedView = MakeTextureBuffer(*info, buffer, m_offset, m_size);
        m_imageTexture = m_ownedView;
        m_imageFormat = info->internalFormat;
        m_imageInfo = info;
    }
    else
    {
        m_buffer = buffer.GetName();
    }
    if (counter)
    {
        // The count lives in a 4-byte buffer of its own, apart from the elements, and starts at 0
        // until SetCounter changes it.
        const uint32_t zero = 0;
        glCreateBuffers(1, &m_counter);
        glNamedBufferData(m_counter, sizeof zero, &zero, GL_DYNAMIC_COPY);
    }
    return kOk;
}

// Does nothing for a view without a counter. The value kKeepUavCount leaves the present count as
// it is, so appending can go on from where it stopped.
void GlUnorderedAccessView::SetCounter(uint32_t value)
{
    if (m_counter && value != kKeepUavCount)
        glNamedBufferSubData(m_counter, 0, sizeof value, &value);
}

// To be called after shaders have written through the view; it does nothing unless the view goes
// through a block shadow. Until it has run, the compressed texture still holds its old blocks.
void GlUnorderedAccessView::OnWritten()
{
    if (!m_blockShadow)
        return;
    // Shader image writes are not ordered against later GL commands by themselves, so the barrier
    // must come before the copy or stale texels could be copied.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    // Only the mip that this view writes is brought back, with all its layers.
    GetTextureStorage(m_resource.Get())->CopyBlockShadowToBlocks(GLuint(m_imageLevel));
}

} // namespace Halvenmark::Platform::Gpu
