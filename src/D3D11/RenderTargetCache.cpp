/*
 * Lends GPU surfaces and buffers and keeps them for reuse, in ten pools sorted by kind. A Get
 * method searches its pool for an unlocked match, creates a resource on a miss and returns it
 * locked, or returns null when creation fails. The Lease methods wrap the same calls in a
 * CacheLease. After the unlock an entry can be lent again, AgeEntries counts how long it lies
 * unused, and the release methods free entries by that count. Locked entries survive these
 * releases; only Clear, which the destructor also runs, lets them go.
 */
#include "D3D11/RenderTargetCache.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

namespace {

// Must equal the number of lists in Pools(), since the loops over the pools run up to it.
constexpr int32_t kPoolCount = 10;

bool IsBlockCompressed(Format format)
{
    // The test is on the enum's numeric value, with both ends included. GetTexture uses the answer
    // to choose how a texture is created.
    return uint32_t(format) >= 70 && uint32_t(format) <= 84;
}

// The view a depth-stencil of this format is given (see DepthStencil::Create).
Format DepthViewFormatFor(Format format)
{
    return format == Format::D24_Unorm_S8_Uint ? Format::D24_Unorm_S8_Uint : Format::D32_Float;
}

// Levels a resource asked for with `requested` levels has: 0 asks for the
// full chain, which the resource then records as its length. Matching on
// the recorded count lets such requests find their entries again.
uint32_t CreatedLevels(uint32_t requested, uint32_t width, uint32_t height, uint32_t depth = 1)
{
    if (requested != 0)
        return requested;
    // Counts the halvings of the largest side down to 1: for 1024 x 512 that is 1024, 512 and so
    // on to 1, so 11 levels. If all sides are 0 the answer is still 1.
    uint32_t levels = 0;
    for (uint32_t size = std::max({width, height, depth}); size > 0; size >>= 1)
        ++levels;
    return std::max(1u, levels);
}

// The cache is a device listener itself and passes device loss on to its render targets and
// depth-stencils, so those must not be called by the device as well. A missing device or a null
// listener is ignored.
void TakeOffListenerList(Core::RenderDeviceListener* listener)
{
    if (g_renderDevice && listener)
        g_renderDevice->RemoveListener(listener);
}

void ReportLargeBuffer(uint64_t bytes)
{
    // Only a log entry: creation goes on either way, and a buffer of exactly kLargeBufferBytes is
    // not reported.
    if (bytes > RenderTargetCache::kLargeBufferBytes)
        HM_INFO() << "Large buffer! " << bytes << " bytes";
}

} // namespace

// ---- Entry lists ---------------------------------------------------------

RenderTargetCache::CacheEntryList::~CacheEntryList()
{
    // The array holds plain pointers and cannot release what they point to, so Clear has to come
    // before Free.
    Clear();
    m_entries.Free();
}

// Frees unlocked entries whose idle count has reached the limit and packs the others to the front
// in their old order. With a limit of 128 and three entries, one locked, one idle for 130 and one
// idle for 3, the second is freed and the third moves from index 2 to index 1.
void RenderTargetCache::CacheEntryList::ReleaseIdle(uint32_t frames)
{
    int32_t kept = 0;
    const int32_t count = m_entries.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CacheEntry* entry = m_entries[i];
        if (!entry->IsLocked() && entry->idleFrames >= frames)
        {
            entry->resource->Release();
            delete entry;
            continue;
        }
        m_entries[kept++] = entry;
    }
    // The slots past the kept ones hold stale copies of pointers that were moved or deleted, so
    // they are dropped without looking at the entries.
    while (m_entries.GetCount() > kept)
        m_entries.RemoveAt(m_entries.GetCount() - 1);
}

void RenderTargetCache::CacheEntryList::ReleaseUnlocked()
{
    // An idle count of 0 or more is true of each entry, so only the lock protects one here.
    ReleaseIdle(0);
}

void RenderTargetCache::CacheEntryList::Clear()
{
    // Locks are not looked at: the pool gives up its reference even to a resource on loan. A
    // borrower without a reference of its own must be finished before this runs.
    for (CacheEntry* entry : m_entries)
    {
        entry->resource->Release();
        delete entry;
    }
    m_entries.Clear();
}

uint64_t RenderTargetCache::CacheEntryList::GetBytes() const
{
    uint64_t bytes = 0;
    // Adds up the estimates noted when the entries were made; the GPU is not asked.
    for (const CacheEntry* entry : m_entries)
        bytes += entry->bytes;
    return bytes;
}

// ---- The cache -----------------------------------------------------------

RenderTargetCache::RenderTargetCache()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

RenderTargetCache::~RenderTargetCache()
{
    // The cache leaves the listener list before it empties the pools, so no device notice can
    // reach it halfway through.
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    Clear();
}

RenderTargetCache::CacheEntryList* RenderTargetCache::Pools(int32_t index)
{
    // A new pool has to be added here, in kPoolCount and in the list inside GetTotalKilobytes. The
    // index is not checked.
    CacheEntryList* pools[kPoolCount] = {&m_renderTargets,     &m_depthStencils,     &m_textures,
                                         &m_volumeTextures,    &m_textureArrays,     &m_depthTextureArrays,
                                         &m_structuredBuffers, &m_spareBuffers,      &m_indexBuffers,
                                         &m_rawBuffers};
    return pools[index];
}

// Sizes below 2^31 are plain pixels. With the top bit set the size is relative to the viewport,
// and the low byte is a signed power of two: for a viewport width of 1920, 0x80000000 gives 1920,
// 0xFFFFFFFF gives 960 (low byte -1) and 0x80000001 gives 3840.
uint32_t RenderTargetCache::ResolveSize(uint32_t requested, float viewportSize)
{
    if (int32_t(requested) >= 0)
        return requested;
    // A viewport that is negative, not a number or beyond 32 bits is clamped
    // rather than converted with undefined results.
    uint32_t size = 0;
    // As a float this literal rounds to 2^32, so whatever falls below it fits into uint32_t. A NaN
    // fails both comparisons and leaves 0.
    if (viewportSize >= 4294967295.0f)
        size = 0xFFFFFFFFu;
    else if (viewportSize > 0.0f)
        size = uint32_t(viewportSize);
    // Going through int8_t gives the byte its sign: 0xFF is -1 and 0x80 is -128.
    const int32_t shift = int8_t(requested & 0xFF);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such a shift is answered with
    // 0.
    if (shift < 0)
        return -shift >= 32 ? 0 : size >> -shift;
    // The shift runs in 64 bits and the result is cut to the low 32.
    if (shift > 0)
        return shift >= 32 ? 0 : uint32_t(uint64_t(size) << shift);
    return size;
}

uint32_t RenderTargetCache::BytesPerPixel(Format format)
{
    return format == Format::Unknown ? 0 : Texture::BytesPerPixel(format);
}

void RenderTargetCache::ResolveViewportSize(uint32_t& width, uint32_t& height) const
{
    // Without a device the viewport counts as 0 x 0: relative sizes resolve to 0, while plain ones
    // pass unchanged.
    const float viewportWidth = g_renderDevice ? g_renderDevice->m_viewport.width : 0.0f;
    const float viewportHeight = g_renderDevice ? g_renderDevice->m_viewport.height : 0.0f;
    width = ResolveSize(width, viewportWidth);
    height = ResolveSize(height, viewportHeight);
}

// Lends the first unlocked entry that the matcher accepts, locking it before it is returned so
// that a second request cannot get the same one. The cast relies on each pool holding resources of
// type T only. Whatever the last borrower left in the resource is still there, as nothing is
// cleared. Null tells the caller to create a new one.
template <typename T, typename Matches>
T* RenderTargetCache::FindIdle(CacheEntryList& pool, Matches matches)
{
    const int32_t count = pool.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CacheEntry* entry = pool[i];
        if (entry->lockCount != 0)
            continue;
        T* resource = static_cast<T*>(entry->resource);
        if (!matches(*resource))
            continue;
        ++entry->lockCount;
        // Set back while locking, so that ageing starts from 0 after the unlock; AgeEntries leaves
        // locked entries alone.
        entry->idleFrames = 0;
        return resource;
    }
    return nullptr;
}

// The pool takes over the reference the resource was created with and gives it back in ReleaseIdle
// or Clear, so callers must not release it after this. The entry starts with one lock, the
// caller's. The key sizes are stored with the entry, but the matchers compare the resource's own
// description.
RenderTargetCache::CacheEntry* RenderTargetCache::AddLocked(CacheEntryList& pool, Core::RefCounter* resource,
                                                            uint32_t width, uint32_t height, uint32_t depth,
                                                            uint64_t bytes)
{
    auto* entry = new CacheEntry;
    entry->resource = resource;
    entry->keyWidth = width;
    entry->keyHeight = height;
    entry->keyDepth = depth;
    entry->bytes = bytes;
    entry->lockCount = 1;
    entry->idleFrames = 0;
    pool.Append(entry);
    return entry;
}

RenderTarget* RenderTargetCache::GetRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t sampleCount)
{
    // The entry's key is the request as it came in, while the search uses the resolved size. After
    // a viewport change the same relative request therefore looks for another size, and the old
    // targets stay until they are released as idle.
    const uint32_t keyWidth = width, keyHeight = height;
    ResolveViewportSize(width, height);
    if (RenderTarget* found = FindIdle<RenderTarget>(m_renderTargets, [&](RenderTarget& target) {
            return target.m_desc.width == width && target.m_desc.height == height && target.m_desc.format == format &&
                   target.m_desc.sampleDesc.count == sampleCount;
        }))
        return found;
    HM_INFO() << "Creating new render target in cache, width = " << width << ", height = " << height
              << ", format = " << uint32_t(format);
    auto* target = new RenderTarget;
    // On failure the target is in no pool yet, so it has to be released here.
    if (!target->Create(width, height, format, sampleCount))
    {
        HM_REPORT(Core::Assert, "false");
        target->Release();
        return nullptr;
    }
    TakeOffListenerList(target);
    TakeOffListenerList(target->m_texture.Get());
    // Each sample is counted: 1920 x 1080 in a 4-byte format with 4 samples is 33177600 bytes, or
    // 32400 KB. Widening the first factor keeps the whole product in 64 bits.
    const uint64_t bytes = uint64_t(BytesPerPixel(format)) * target->m_desc.width * target->m_desc.height *
                           std::max(1u, sampleCount);
    AddLocked(m_renderTargets, target, keyWidth, keyHeight, 0, bytes);
    return target;
}

DepthStencil* RenderTargetCache::GetDepthStencil(uint32_t width, uint32_t height, Format depthFormat,
                                                 uint32_t sampleCount)
{
    const uint32_t keyWidth = width, keyHeight = height;
    ResolveViewportSize(width, height);
    // Compared with the view the format is actually given, so that formats
    // the device widens (16-bit depth) still find their entries again.
    const Format viewFormat = DepthViewFormatFor(depthFormat);
    // A 16-bit depth request, for instance, is looked up as D32_Float, the view format its earlier
    // entry was given.
    if (DepthStencil* found = FindIdle<DepthStencil>(m_depthStencils, [&](DepthStencil& depth) {
            return depth.m_desc.width == width && depth.m_desc.height == height &&
                   depth.m_viewDesc.format == viewFormat && depth.m_desc.sampleDesc.count == sampleCount;
        }))
        return found;
    HM_INFO() << "Creating new DepthStencil in cache, width = " << width << ", height = " << height
              << ", format = " << uint32_t(depthFormat);
    auto* depth = new DepthStencil;
    if (!depth->Create(width, height, depthFormat, sampleCount))
    {
        HM_REPORT(Core::Assert, "false");
        depth->Release();
        return nullptr;
    }
    TakeOffListenerList(depth);
    TakeOffListenerList(depth->m_texture.Get());
    // Four bytes per sample fit both view formats that DepthViewFormatFor can give.
    const uint64_t bytes =
        uint64_t(4) * depth->m_desc.width * depth->m_desc.height * std::max(1u, depth->m_desc.sampleDesc.count);
    AddLocked(m_depthStencils, depth, keyWidth, keyHeight, 0, bytes);
    return depth;
}

Texture* RenderTargetCache::GetTexture(uint32_t width, uint32_t height, Format format, Format viewFormat,
                                       uint32_t mipLevels, bool unorderedAccess, Format uavFormat)
{
    // Width and height are compared as given, so they must be plain pixel sizes. An Unknown view
    // or access format means that the caller has no preference, and a texture with another format
    // there still matches. Whether there is an unordered-access view has to agree exactly.
    if (Texture* found = FindIdle<Texture>(m_textures, [&](Texture& texture) {
            const bool hasUav = bool(texture.m_unorderedAccessView);
            return texture.m_desc.width == width && texture.m_desc.height == height &&
                   texture.m_desc.format == format &&
                   texture.m_desc.mipLevels == CreatedLevels(mipLevels, width, height) &&
                   hasUav == unorderedAccess &&
                   (viewFormat == Format::Unknown || viewFormat == texture.m_viewFormat) &&
                   (!hasUav || uavFormat == Format::Unknown || uavFormat == texture.m_uavFormat);
        }))
        return found;
    HM_INFO() << "Creating new texture in cache, width = " << width << ", height = " << height
              << ", format = " << uint32_t(format);
    auto* texture = new Texture;
    // Direct3D cannot render into block-compressed formats, so they take the plain Create path.
    // Writable textures take it too, because that call carries the access format.
    const bool created = unorderedAccess || IsBlockCompressed(format)
                             ? texture->Create(width, height, mipLevels, format, false, nullptr, 0, viewFormat,
                                               unorderedAccess, uavFormat)
                             : texture->CreateRenderTarget(width, height, mipLevels, format, viewFormat);
    if (!created)
    {
        HM_REPORT(Core::Assert, "false");
        texture->Release();
        return nullptr;
    }
    TakeOffListenerList(texture);
    // The estimate covers the top mip level only.
    const uint64_t bytes = uint64_t(BytesPerPixel(format)) * width * height;
    AddLocked(m_textures, texture, width, height, 0, bytes);
    return texture;
}

VolumeTexture* RenderTargetCache::GetVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, Format format,
                                                   Format viewFormat, uint32_t mipLevels, bool unorderedAccess,
                                                   bool renderTarget)
{
    const bool both = unorderedAccess && renderTarget;
    // Asking for neither use gives a render target, unorderedAccess alone gives a writable volume
    // without a target binding, and both together give both. The flags are later compared for
    // equality, so a volume with more bindings than asked for is not lent.
    const uint32_t bindFlags = BindFlag::ShaderResource | (unorderedAccess ? BindFlag::UnorderedAccess : 0u) |
                               (!unorderedAccess || renderTarget ? BindFlag::RenderTarget : 0u);
    if (VolumeTexture* found = FindIdle<VolumeTexture>(m_volumeTextures, [&](VolumeTexture& volume) {
            return volume.m_desc.width == width && volume.m_desc.height == height && volume.m_desc.depth == depth &&
                   volume.m_desc.format == format &&
                   volume.m_desc.mipLevels == CreatedLevels(mipLevels, width, height, depth) &&
                   volume.m_desc.bindFlags == bindFlags;
        }))
        return found;
    HM_INFO() << "Creating new volume texture in cache, width = " << width << ", height = " << height
              << ", depth = " << depth << ", format = " << uint32_t(format)
              << " has uav = " << (unorderedAccess ? "yes" : "no");
    auto* volume = new VolumeTexture;
    bool created = false;
    // This creator gets the level count already worked out, while the two below receive the raw
    // request, in which 0 stands for the full chain. For 64 x 64 x 128 the full chain is 8 levels,
    // as depth counts too.
    if (both)
        created = volume->CreateWritableRenderTargetVolume(width, height, depth, format, viewFormat,
                                                           CreatedLevels(mipLevels, width, height, depth));
    else if (unorderedAccess)
        created = volume->Create(width, height, depth, mipLevels, format, nullptr, 0, viewFormat, true);
    else
        created = volume->CreateRenderTargetVolume(width, height, depth, mipLevels, format, viewFormat);
    if (!created)
    {
        HM_REPORT(Core::Assert, "false");
        volume->Release();
        return nullptr;
    }
    // Each depth slice counts at full size, again for the top level alone.
    const uint64_t bytes = uint64_t(BytesPerPixel(format)) * width * height * depth;
    AddLocked(m_volumeTextures, volume, width, height, depth, bytes);
    return volume;
}

TextureArray* RenderTargetCache::GetTextureArray(uint32_t width, uint32_t height, uint32_t slices, Format format,
                                                 Format viewFormat, bool cube, uint32_t mipLevels,
                                                 bool unorderedAccess, uint32_t miscFlags, uint32_t bindFlags)
{
    ResolveViewportSize(width, height);
    // An array asked for without a view format is viewed in its own format.
    const Format shaderViewFormat = viewFormat != Format::Unknown ? viewFormat : format;
    // The misc and bind flags only have to be contained in those of the array: one made with 0x3
    // serves a request for 0x1, but not the other way round. For arrays with unordered access the
    // format of the render-target view is not compared.
    if (TextureArray* found = FindIdle<TextureArray>(m_textureArrays, [&](TextureArray& array) {
            const bool hasUav = bool(array.m_unorderedAccessView);
            return array.m_desc.width == width && array.m_desc.height == height &&
                   array.m_desc.arraySize == slices && array.m_desc.format == format &&
                   array.m_shaderViewDesc.format == shaderViewFormat && array.IsCube() == cube &&
                   array.m_desc.mipLevels == CreatedLevels(mipLevels, width, height) && hasUav == unorderedAccess &&
                   (array.m_renderTargetViewDesc.format == format || (hasUav && unorderedAccess)) &&
                   (array.m_desc.miscFlags & miscFlags) == miscFlags &&
                   (array.m_desc.bindFlags & bindFlags) == bindFlags;
        }))
        return found;
    HM_INFO() << "Creating new texture array in cache, width = " << width << ", height = " << height
              << ", depth = " << slices << ", format = " << uint32_t(format);
    auto* array = new TextureArray;
    if (!array->CreateRenderTargetArray(width, height, slices, mipLevels, format, viewFormat, cube, unorderedAccess,
                                        miscFlags, bindFlags))
    {
        HM_REPORT(Core::Assert, "false");
        array->Release();
        return nullptr;
    }
    // For example 1024 x 1024 with 6 slices in a 4-byte format is 25165824 bytes, or 24576 KB.
    const uint64_t bytes = uint64_t(BytesPerPixel(format)) * width * height * slices;
    AddLocked(m_textureArrays, array, width, height, slices, bytes);
    return array;
}

TextureArray* RenderTargetCache::GetDepthTextureArray(uint32_t width, uint32_t height, uint32_t slices,
                                                      Format depthViewFormat, Format shaderViewFormat,
                                                      Format textureFormat, bool cube, uint32_t sampleCount)
{
    ResolveViewportSize(width, height);
    // All three formats have to agree. In Direct3D one typeless texture can be viewed in several
    // formats, so the texture format alone would not show that the views are the ones asked for.
    if (TextureArray* found = FindIdle<TextureArray>(m_depthTextureArrays, [&](TextureArray& array) {
            return array.m_desc.width == width && array.m_desc.height == height &&
                   array.m_desc.arraySize == slices && array.m_desc.format == textureFormat &&
                   array.m_shaderViewDesc.format == shaderViewFormat &&
                   array.m_depthStencilViewDesc.format == depthViewFormat && array.IsCube() == cube &&
                   array.m_desc.sampleDesc.count == sampleCount;
        }))
        return found;
    HM_INFO() << "Creating new texture array in cache, width = " << width << ", height = " << height
              << ", depth = " << slices << ", format = " << uint32_t(depthViewFormat);
    auto* array = new TextureArray;
    if (!array->CreateDepthArray(width, height, slices, textureFormat, depthViewFormat, shaderViewFormat, cube,
                                 sampleCount))
    {
        HM_REPORT(Core::Assert, "false");
        array->Release();
        return nullptr;
    }
    const uint64_t bytes = uint64_t(BytesPerPixel(textureFormat)) * width * height * slices;
    // Depth arrays have a pool of their own, and UnlockTextureArray has to find the same one
    // again.
    AddLocked(m_depthTextureArrays, array, width, height, slices, bytes);
    return array;
}

StructuredBuffer* RenderTargetCache::GetStructuredBuffer(uint32_t count, uint32_t size, bool append, bool counter)
{
    // Count and element size are compared one by one: 100 elements of 16 bytes and 200 of 8 take
    // the same memory, but shaders would step through them differently.
    if (StructuredBuffer* found = FindIdle<StructuredBuffer>(m_structuredBuffers, [&](StructuredBuffer& buffer) {
            return buffer.m_elementCount == count && buffer.m_elementSize == size && buffer.m_append == append &&
                   buffer.m_counter == counter;
        }))
        return found;
    if (append)
        HM_INFO() << "Creating new append structured buffer in cache, num elements = " << count
                  << ", element size = " << size;
    else
        HM_INFO() << "Creating new structured buffer in cache, num elements = " << count
                  << ", element size = " << size;
    // Widened before multiplying: 3000000 elements of 2048 bytes are 6144000000 bytes, more than
    // 32 bits can hold.
    const uint64_t bytes = uint64_t(count) * size;
    ReportLargeBuffer(bytes);
    auto* buffer = new StructuredBuffer;
    // Counter and append buffers share one creator, and its last argument tells them apart; a
    // plain buffer has no counter and goes through Create.
    const bool created = counter  ? buffer->CreateWithCounter(count, size, true)
                         : append ? buffer->CreateWithCounter(count, size, false)
                                  : buffer->Create(count, size, false, true, nullptr);
    if (!created)
    {
        HM_REPORT(Core::Assert, "false");
        buffer->Release();
        return nullptr;
    }
    TakeOffListenerList(buffer);
    AddLocked(m_structuredBuffers, buffer, count, 1, 0, bytes);
    return buffer;
}

RawBuffer* RenderTargetCache::GetRawBuffer(uint32_t size)
{
    // The buffer is made with the size rounded to whole words; matching the
    // rounded size lets odd requests find it again.
    const uint32_t rounded = size % 4 != 0 ? (size + 3) & ~3u : size;
    if (RawBuffer* found = FindIdle<RawBuffer>(m_rawBuffers, [&](RawBuffer& buffer) {
            return buffer.m_size == rounded;
        }))
        return found;
    HM_INFO() << "Creating new raw buffer in cache, size = " << size;
    ReportLargeBuffer(size);
    auto* buffer = new RawBuffer;
    if (!buffer->Create(size, true, false))
    {
        HM_REPORT(Core::Assert, "false");
        buffer->Release();
        return nullptr;
    }
    TakeOffListenerList(buffer);
    // The key keeps the size that was asked for, while the byte count is the size the buffer
    // really has.
    AddLocked(m_rawBuffers, buffer, size, 1, 0, buffer->m_size);
    return buffer;
}

IndexBuffer* RenderTargetCache::GetIndexBuffer(uint32_t size)
{
    // The sizes must be equal: a larger idle buffer is not lent for a smaller request.
    if (IndexBuffer* found = FindIdle<IndexBuffer>(m_indexBuffers, [&](IndexBuffer& buffer) {
            return buffer.GetSize() == size;
        }))
        return found;
    HM_INFO() << "Creating new Index buffer in cache, size = " << size;
    auto* buffer = new IndexBuffer;
    if (!buffer->Create(size, false, nullptr, true))
    {
        HM_REPORT(Core::Assert, "false");
        buffer->Release();
        return nullptr;
    }
    TakeOffListenerList(buffer);
    AddLocked(m_indexBuffers, buffer, size, 1, 0, buffer->GetSize());
    return buffer;
}

// Ties a resource to the pool it came from. That must be the pool the Get method searched, because
// UnlockEntry looks through one pool only. When the Get method fails, null is passed on to the
// lease.
template <typename T>
CacheLease<T> RenderTargetCache::Lent(CacheEntryList& pool, T* resource)
{
    return CacheLease<T>(*this, pool, resource);
}

// The Lease methods take the same arguments and follow the same matching as their Get
// counterparts. The resource arrives with the one lock that the Get method has put on it.
RenderTargetLease RenderTargetCache::LeaseRenderTarget(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                                       uint32_t sampleCount)
{
    return Lent(m_renderTargets, GetRenderTarget(width, height, format, sampleCount));
}

DepthStencilLease RenderTargetCache::LeaseDepthStencil(uint32_t width, uint32_t height,
                                                       Platform::Gpu::Format depthFormat, uint32_t sampleCount)
{
    return Lent(m_depthStencils, GetDepthStencil(width, height, depthFormat, sampleCount));
}

TextureLease RenderTargetCache::LeaseTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                             Platform::Gpu::Format viewFormat, uint32_t mipLevels,
                                             bool unorderedAccess, Platform::Gpu::Format uavFormat)
{
    return Lent(m_textures, GetTexture(width, height, format, viewFormat, mipLevels, unorderedAccess, uavFormat));
}

VolumeTextureLease RenderTargetCache::LeaseVolumeTexture(uint32_t width, uint32_t height, uint32_t depth,
                                                         Platform::Gpu::Format format,
                                                         Platform::Gpu::Format viewFormat, uint32_t mipLevels,
                                                         bool unorderedAccess, bool renderTarget)
{
    return Lent(m_volumeTextures, GetVolumeTexture(width, height, depth, format, viewFormat, mipLevels,
                                                   unorderedAccess, renderTarget));
}

TextureArrayLease RenderTargetCache::LeaseTextureArray(uint32_t width, uint32_t height, uint32_t slices,
                                                       Platform::Gpu::Format format,
                                                       Platform::Gpu::Format viewFormat, bool cube,
                                                       uint32_t mipLevels, bool unorderedAccess, uint32_t miscFlags,
                                                       uint32_t bindFlags)
{
    return Lent(m_textureArrays, GetTextureArray(width, height, slices, format, viewFormat, cube, mipLevels,
                                                 unorderedAccess, miscFlags, bindFlags));
}

TextureArrayLease RenderTargetCache::LeaseDepthTextureArray(uint32_t width, uint32_t height, uint32_t slices,
                                                            Platform::Gpu::Format depthViewFormat,
                                                            Platform::Gpu::Format shaderViewFormat,
                                                            Platform::Gpu::Format textureFormat, bool cube,
                                                            uint32_t sampleCount)
{
    // Colour and depth arrays share one C++ type, so the compiler would not notice the wrong pool
    // here.
    return Lent(m_depthTextureArrays, GetDepthTextureArray(width, height, slices, depthViewFormat, shaderViewFormat,
                                                           textureFormat, cube, sampleCount));
}

StructuredBufferLease RenderTargetCache::LeaseStructuredBuffer(uint32_t count, uint32_t size, bool append,
                                                               bool counter)
{
    return Lent(m_structuredBuffers, GetStructuredBuffer(count, size, append, counter));
}

RawBufferLease RenderTargetCache::LeaseRawBuffer(uint32_t size)
{
    return Lent(m_rawBuffers, GetRawBuffer(size));
}

IndexBufferLease RenderTargetCache::LeaseIndexBuffer(uint32_t size)
{
    return Lent(m_indexBuffers, GetIndexBuffer(size));
}

// Finds the entry by the resource's address and takes one lock away. Nothing is freed: the entry
// can be lent again at once and begins to age with the next AgeEntries.
void RenderTargetCache::UnlockEntry(CacheEntryList& pool, Core::RefCounter* resource)
{
    const int32_t count = pool.GetCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CacheEntry* entry = pool[i];
        if (entry->resource != resource)
            continue;
        // One unlock too many is reported and leaves the count at 0.
        if (entry->IsLocked())
            --entry->lockCount;
        else
            HM_REPORT(Core::Assert, "cacheEntryList[i]->IsLocked()");
        return;
    }
    HM_REPORT(Core::Assert, "false") << "Error: trying to unlock a cache entry that is not managed by the cache";
}

void RenderTargetCache::UnlockRenderTarget(RenderTarget* target)
{
    // Null matches no entry, so it ends in the error report, whereas UnlockTextureArray ignores
    // it.
    UnlockEntry(m_renderTargets, target);
}

void RenderTargetCache::UnlockTextureArray(TextureArray* array)
{
    if (!array)
        return;
    // Both array pools hold the same type, so the array itself has to tell where it belongs: one
    // with m_depthStencil set is looked for among the depth arrays.
    UnlockEntry(array->m_depthStencil ? m_depthTextureArrays : m_textureArrays, array);
}

// The idle count is a count of calls, so it equals frames only if this runs once per frame.
void RenderTargetCache::AgeEntries()
{
    for (int32_t p = 0; p < kPoolCount; ++p)
    {
        CacheEntryList& pool = *Pools(p);
        for (int32_t i = 0; i < pool.GetCount(); ++i)
        {
            if (!pool[i]->IsLocked())
                ++pool[i]->idleFrames;
        }
    }
}

void RenderTargetCache::ReleaseUnlocked()
{
    for (int32_t p = 0; p < kPoolCount; ++p)
        Pools(p)->ReleaseUnlocked();
}

// Returns what is left after the release, locked entries included, which is how TrimToBudget knows
// whether to go on.
uint64_t RenderTargetCache::ReleaseOlderThan(uint32_t frames)
{
    for (int32_t p = 0; p < kPoolCount; ++p)
        Pools(p)->ReleaseIdle(frames);
    return GetTotalKilobytes();
}

// Frees the longest unused entries first and grows stricter only while the total is over budget:
// the limits are 128, 64, 32, 16 and 8. Locked entries and those idle for less than 8 stay, so the
// total can still end above the budget. If it starts within the budget nothing is freed, however
// old.
void RenderTargetCache::TrimToBudget(uint64_t budgetKilobytes)
{
    uint64_t remaining = GetTotalKilobytes();
    uint32_t threshold = 128;
    for (int pass = 0; pass < 5 && remaining > budgetKilobytes; ++pass)
    {
        remaining = ReleaseOlderThan(threshold);
        threshold /= 2;
    }
}

uint64_t RenderTargetCache::GetTotalKilobytes() const
{
    uint64_t bytes = 0;
    // The pools are named again because Pools() is not const and cannot be called from here.
    for (const CacheEntryList* pool :
         {&m_renderTargets, &m_depthStencils, &m_textures, &m_volumeTextures, &m_textureArrays,
          &m_depthTextureArrays, &m_structuredBuffers, &m_spareBuffers, &m_indexBuffers, &m_rawBuffers})
        bytes += pool->GetBytes();
    // Dividing the sum once keeps small buffers from vanishing in the rounding: three of 512 bytes
    // give 1 KB, whereas each alone would give 0.
    return bytes >> 10;
}

void RenderTargetCache::Clear()
{
    // The pools stay usable afterwards; the next request simply creates its resource anew.
    for (int32_t p = 0; p < kPoolCount; ++p)
        Pools(p)->Clear();
}

bool RenderTargetCache::OnLostDevice()
{
    HM_INFO() << "RenderTargetCache.OnLostDevice";
    // Stands in for the device's own calls, since these objects were taken off its listener list.
    // The first one to answer false ends the walk, and the entries after it are not told.
    for (int32_t i = 0; i < m_renderTargets.GetCount(); ++i)
    {
        if (!static_cast<RenderTarget*>(m_renderTargets[i]->resource)->OnLostDevice())
            return false;
    }
    for (int32_t i = 0; i < m_depthStencils.GetCount(); ++i)
    {
        if (!static_cast<DepthStencil*>(m_depthStencils[i]->resource)->OnLostDevice())
            return false;
    }
    return true;
}

bool RenderTargetCache::OnResetDevice()
{
    HM_INFO() << "RenderTargetCache.OnResetDevice";
    // Nothing is rebuilt or dropped here; the pools keep their entries.
    return true;
}

} // namespace Halvenmark::D3D11
