/*
 * Keeps the animatable values, switches and texture links of a material block and writes them into
 * a SurfaceProperties. Each block holds two pool slots: a FillState with what a fill normally
 * reads, and a Store with the envelopes and inputs. TakeFillRecord reads the fill values and marks
 * those that may change unannounced. FillSurfaceProperties reuses that record until the envelope
 * change generation moves, rereading only the marked values, then copies whole runs of floats and
 * switches. Those copies depend on the field offsets asserted here and on PrepareSurfaceRuns
 * writing in the same order.
 */
#include "Resource/MaterialParameters.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#include "Resource/SurfaceProperties.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Objects/MappingNode.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Node type ids are multiplied along the class hierarchy, as MaterialNode::GetNodeTypeId does;
// these are the factors that the mapping input and the IsAKindOf tests are given.
constexpr uint32_t kMappingPrime = 1669;
constexpr uint32_t kInputSelectorPrime = 2111;

// The fixed envelope order of a block.
using OwnEnvelopeList = Scenegraph::Envelope* [MaterialParameters::kOwnEnvelopeCount];

void ListOwnEnvelopes(MaterialParameters& m, OwnEnvelopeList& out)
{
    // CopyFrom pairs the envelopes of two blocks by position, so this order is shared by all
    // blocks. Each colour envelope follows its own four channels.
    Scenegraph::Envelope* const list[] = {
        &m.m_colourR, &m.m_colourG, &m.m_colourB, &m.m_colourA, &m.m_colour,
        &m.m_specularColourR, &m.m_specularColourG, &m.m_specularColourB, &m.m_specularColourA,
        &m.m_specularColour, &m.m_rimColourR, &m.m_rimColourG, &m.m_rimColourB, &m.m_rimColourA,
        &m.m_rimColour, &m.m_brightness, &m.m_alpha, &m.m_metallicness, &m.m_roughness, &m.m_specularity,
        &m.m_specularAnisotrophy, &m.m_emissiveness, &m.m_density, &m.m_glowAmount, &m.m_bakedDiffuseIntensity,
        &m.m_alphaSortBias, &m.m_normalMapStrength, &m.m_normalSmoothness, &m.m_motionBlurVelocityScale,
        &m.m_displacement, &m.m_displacementOffset, &m.m_rimLightingIntensity, &m.m_rimLightingFalloff,
        &m.m_uvScaleX, &m.m_uvScaleY, &m.m_uvOffsetX, &m.m_uvOffsetY, &m.m_diffuseUVScaleX,
        &m.m_diffuseUVScaleY, &m.m_diffuseUVOffsetX, &m.m_diffuseUVOffsetY, &m.m_textureMipBias};
    static_assert(sizeof(list) / sizeof(list[0]) == MaterialParameters::kOwnEnvelopeCount);
    std::copy(std::begin(list), std::end(list), out);
}

// Every envelope of the block, exposed shader's included, in reporting order.
int32_t ListAllEnvelopes(MaterialParameters& m, Core::Envelope** out, int32_t capacity)
{
    OwnEnvelopeList own;
    ListOwnEnvelopes(m, own);
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    for (const auto& parameter : m.m_exposedShader.m_parameters)
    {
        // The clamp has to match the one in GetNumEnvelopes, which gives CopyFrom the size of its
        // arrays. A channel count outside 0 to 4 would otherwise index past the four values used
        // here.
        const int32_t channels = std::clamp(parameter->m_channelCount, 0, 4);
        for (int32_t c = 0; c < channels; ++c)
            Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &parameter->m_values[c]);
    }
    return count;
}

// Stores plain pointers from a colour envelope to its sibling channels. An Envelopes object
// therefore has to stay at its address; pool slots never move, which keeps the links good for the
// life of the block.
void LinkChannels(Scenegraph::ColourEnvelope& colour, Scenegraph::Envelope& r, Scenegraph::Envelope& g,
                  Scenegraph::Envelope& b, Scenegraph::Envelope& a)
{
    colour.m_channelEnvelopes[0] = &r;
    colour.m_channelEnvelopes[1] = &g;
    colour.m_channelEnvelopes[2] = &b;
    colour.m_channelEnvelopes[3] = &a;
}

bool IsActive(const Core::BaseNode* node)
{
    return node && node->m_enabled != 0;
}

} // namespace

// Fill states and stores in creation order: whole chunks of slots, handed
// out front to back, and a block's slot goes back to a free list when it is
// destroyed. Chunks are never freed. Each pool is never destroyed itself,
// so that a block destroyed at exit still finds it.
template <typename T, bool kHugePages>
class MaterialParameters::StoragePool
{
public:
    static StoragePool& Get()
    {
        // A function-local static is initialised once even when several threads arrive together,
        // so the first two blocks may be made on different threads.
        static StoragePool* const pool = new StoragePool;
        return *pool;
    }

    // A freshly constructed T in the next free slot.
    T* Acquire()
    {
        void* slot = nullptr;
        {
            // The lock covers the choice of a slot only. T is constructed after this scope ends,
            // so a slow constructor holds nobody up, and the catch block below can call Free,
            // which locks the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty())
            {
                // With std::greater the heap's front is the lowest address; pop_heap moves it to
                // the back, where it can be taken off cheaply.
                std::pop_heap(m_free.begin(), m_free.end(), std::greater<>());
                slot = m_free.back();
                m_free.pop_back();
            }
            else
            {
                if (!m_lastChunk || m_usedInLastChunk == kSlotsPerChunk)
                {
                    // If the allocation throws, the assignment does not happen and the count below
                    // is not reset, so the pool stays as it was.
                    m_lastChunk = NewChunk();
                    m_usedInLastChunk = 0;
                }
                // Slots are taken front to back: for a T of 400 bytes the first three lie at
                // offsets 0, 400 and 800.
                slot = m_lastChunk + size_t(m_usedInLastChunk++) * sizeof(T);
            }
        }
        try
        {
            return ::new (slot) T();
        }
        catch (...)
        {
            // No object came into being, so there is no destructor to run; only the raw slot goes
            // back.
            Free(slot);
            throw;
        }
    }

    // The destructor runs before the slot is listed as free: once Free has returned, another
    // thread may already be constructing a new T there.
    void Release(T* item)
    {
        item->~T();
        Free(item);
    }

private:
    // A huge page of fill states (some 5,000 of them), or 64 stores (about
    // 600 KB, which the allocator maps on its own, away from the blocks).
    static constexpr size_t kHugePageSize = size_t{2} << 20;
    // Whole slots only: a T of 400 bytes gives 2097152 / 400 = 5242 slots and leaves 352 bytes of
    // the huge page unused.
    static constexpr int32_t kSlotsPerChunk = kHugePages ? int32_t(kHugePageSize / sizeof(T)) : 64;
    static constexpr size_t kChunkAlignment = kHugePages ? kHugePageSize : alignof(T);
    // A T larger than a huge page would bring the slot count to 0; the second condition turns that
    // into a compile error.
    static_assert(sizeof(T) % alignof(T) == 0 && kSlotsPerChunk > 0);

    // Runs under the lock taken in Acquire, as it changes m_chunks; it must not lock m_mutex
    // itself.
    unsigned char* NewChunk()
    {
        const size_t bytes = size_t(kSlotsPerChunk) * sizeof(T);
        void* chunk = ::operator new(bytes, std::align_val_t{kChunkAlignment});
        // Only advice: without huge pages the pool works the same.
        if (kHugePages)
            ::madvise(chunk, bytes, MADV_HUGEPAGE);
        m_chunks.push_back(chunk);
        return static_cast<unsigned char*>(chunk);
    }

    void Free(void* slot)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(slot);
        std::push_heap(m_free.begin(), m_free.end(), std::greater<>());
    }

    // Guards the four members that follow. The objects in the slots are not covered by it.
    std::mutex m_mutex;
    std::vector<void*> m_chunks;
    unsigned char* m_lastChunk = nullptr;
    int32_t m_usedInLastChunk = 0;
    // A heap, lowest address first: blocks made after many were destroyed
    // take their slots in address order again.
    std::vector<void*> m_free;
};

MaterialParameters::Envelopes::Envelopes()
{
    LinkChannels(m_colour, m_colourR, m_colourG, m_colourB, m_colourA);
    LinkChannels(m_specularColour, m_specularColourR, m_specularColourG, m_specularColourB, m_specularColourA);
    LinkChannels(m_rimColour, m_rimColourR, m_rimColourG, m_rimColourB, m_rimColourA);
}

// Called from the constructor's initialiser list. If no store can be had, the constructor never
// completes and the destructor does not run, so the fill state already taken has to be given back
// here before the exception goes on.
MaterialParameters::Store* MaterialParameters::AcquireStore(FillState* fillState)
{
    try
    {
        return StorePool::Get().Acquire();
    }
    catch (...)
    {
        FillStatePool::Get().Release(fillState);
        throw;
    }
}

// Members are initialised in the order of their declaration, whatever this list says: m_fillState
// has to be declared ahead of m_store, whose initialiser passes it to AcquireStore.
MaterialParameters::MaterialParameters(bool keepInputFlags)
    : m_fillState(FillStatePool::Get().Acquire()), m_store(AcquireStore(m_fillState))
{
    // The two kinds FillSurfaceProperties can follow: a mapping node linked directly, or a
    // selector that picks one.
    m_mappingInput.AddAllowedNodeType(kMappingPrime);
    m_mappingInput.AddAllowedNodeType(kInputSelectorPrime);
    if (!keepInputFlags)
    {
        for (Scenegraph::NodeInput& input : m_textureInputs)
            input.m_flag = 0;
        m_mappingInput.m_flag = 0;
    }
}

MaterialParameters::~MaterialParameters()
{
    // The reverse of the order in which the constructor took them. Both slots can be handed to
    // another block as soon as they are released.
    StorePool::Get().Release(m_store);
    FillStatePool::Get().Release(m_fillState);
}

int32_t MaterialParameters::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListAllEnvelopes(*this, out, capacity);
}

// Has to agree with ListAllEnvelopes entry for entry. Exposed parameters with 3 channels and 1
// channel add 4 to the fixed count; one with a negative channel count adds nothing.
int32_t MaterialParameters::GetNumEnvelopes() const
{
    int32_t count = kOwnEnvelopeCount;
    for (const auto& parameter : m_exposedShader.m_parameters)
        count += std::clamp(parameter->m_channelCount, 0, 4);
    return count;
}

int32_t MaterialParameters::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput& input : m_textureInputs)
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &input);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_mappingInput);
    return count;
}

namespace {

// Storage order differs from slot order in two swapped pairs, 1 with 2 and 6 with 7. It is a
// permutation, so no two slots share a texture entry.
constexpr int32_t kTextureIndexOfSlot[MaterialParameters::kTextureSlotCount] = {0, 2, 1, 3, 4, 5, 7, 6, 8};
// Read together with the table above: slot 6 takes its texture from m_textures[7] and writes it to
// the surface's alpha slot.
constexpr int32_t kSurfaceSlotOfSlot[MaterialParameters::kTextureSlotCount] = {
    SurfaceProperties::kColourSlot,       SurfaceProperties::kDiffuseSlot,
    SurfaceProperties::kNormalMapSlot,    SurfaceProperties::kSpecularSlot,
    SurfaceProperties::kDisplacementSlot, SurfaceProperties::kRoughnessSlot,
    SurfaceProperties::kAlphaSlot,        SurfaceProperties::kMetallicnessSlot,
    SurfaceProperties::kEmissivenessSlot};

} // namespace

// The slot is not checked here or in SurfaceSlotOfSlot: callers pass 0 to kTextureSlotCount - 1,
// as SetTexture and GetTexture make sure of beforehand.
int32_t MaterialParameters::TextureIndexOfSlot(int32_t slot)
{
    return kTextureIndexOfSlot[slot];
}

int32_t MaterialParameters::SurfaceSlotOfSlot(int32_t slot)
{
    return kSurfaceSlotOfSlot[slot];
}

void MaterialParameters::SetTexture(int32_t slot, D3D11::Texture* texture)
{
    if (slot < 0 || slot >= kTextureSlotCount)
        return;
    const int32_t index = TextureIndexOfSlot(slot);
    // Null does not clear the slot but brings back its default, the texture last taken over by
    // SetDefaultsFromSurface or CopyFrom. The result is null only where that default is null.
    m_textures[index] = texture ? texture : m_defaultTextures[index];
}

D3D11::Texture* MaterialParameters::GetTexture(int32_t slot) const
{
    return slot >= 0 && slot < kTextureSlotCount ? m_textures[TextureIndexOfSlot(slot)] : nullptr;
}

void MaterialParameters::SetDefaultsFromSurface(const SurfaceProperties& surface)
{
    const float colour[4] = {surface.m_colour.x, surface.m_colour.y, surface.m_colour.z, surface.m_colour.w};
    const float specular[4] = {surface.m_specularColour.x, surface.m_specularColour.y, surface.m_specularColour.z,
                               surface.m_specularColour.w};
    const float rim[4] = {surface.m_rimColour.x, surface.m_rimColour.y, surface.m_rimColour.z, surface.m_rimColour.w};
    Scenegraph::Envelope* const colourChannels[] = {&m_colourR, &m_colourG, &m_colourB, &m_colourA};
    Scenegraph::Envelope* const specularChannels[] = {&m_specularColourR, &m_specularColourG, &m_specularColourB,
                                                      &m_specularColourA};
    Scenegraph::Envelope* const rimChannels[] = {&m_rimColourR, &m_rimColourG, &m_rimColourB, &m_rimColourA};
    for (int c = 0; c < 4; ++c)
    {
        // SetValue changes the constants. A fill reads current values, so it shows the new colours
        // only after the envelopes have been updated.
        colourChannels[c]->SetValue(colour[c]);
        specularChannels[c]->SetValue(specular[c]);
        rimChannels[c]->SetValue(rim[c]);
    }
    // The imported colour already carries the surface's brightness and
    // opacity.
    m_brightness.SetValue(1.0f);
    m_alpha.SetValue(1.0f);
    const std::pair<Scenegraph::Envelope*, float> values[] = {
        {&m_roughness, surface.m_roughness},
        {&m_metallicness, surface.m_metallicness},
        {&m_specularity, surface.m_specularity},
        {&m_specularAnisotrophy, surface.m_specularAnisotrophy},
        {&m_emissiveness, surface.m_emissiveness},
        {&m_density, surface.m_density},
        {&m_glowAmount, surface.m_glowAmount},
        {&m_bakedDiffuseIntensity, surface.m_bakedDiffuseIntensity},
        {&m_normalSmoothness, surface.m_normalSmoothness},
        {&m_normalMapStrength, surface.m_normalMapStrength},
        {&m_alphaSortBias, surface.m_alphaSortBias},
        {&m_displacement, surface.m_displacement},
        {&m_displacementOffset, surface.m_displacementOffset},
        {&m_rimLightingIntensity, surface.m_rimLightingIntensity},
        {&m_rimLightingFalloff, surface.m_rimLightingFalloff},
        {&m_uvScaleX, surface.m_uvScale.x},
        {&m_uvScaleY, surface.m_uvScale.y},
        {&m_uvOffsetX, surface.m_uvOffset.x},
        {&m_uvOffsetY, surface.m_uvOffset.y},
        {&m_diffuseUVScaleX, surface.m_diffuseUvScale.x},
        {&m_diffuseUVScaleY, surface.m_diffuseUvScale.y},
        {&m_diffuseUVOffsetX, surface.m_diffuseUvOffset.x},
        {&m_diffuseUVOffsetY, surface.m_diffuseUvOffset.y},
        {&m_textureMipBias, surface.m_textureMipBias},
    };
    for (const auto& [envelope, value] : values)
        envelope->SetValue(value);

    m_castsShadows = surface.m_castsShadows;
    m_lit = surface.m_lit;
    m_subsurfaceScattering = surface.m_subsurfaceScattering;
    m_environmentMapping = surface.m_environmentMapping;
    m_normalMapMode = surface.m_normalMapMode;
    m_parallaxMapping = surface.m_parallaxMapping;
    m_alphaMode = surface.m_alphaMode;
    m_blendMode = surface.m_blendMode;
    m_reflections = surface.m_reflections;
    m_refractions = surface.m_refractions;
    m_invertNormalBits = static_cast<int32_t>(surface.m_invertNormalFlags);
    m_rimLightingEnabled = surface.m_rimLightingEnabled;
    m_rimLightingUseMaterialColour = surface.m_rimLightingUseMaterialColour;
    m_textureFilterMode = surface.m_textureFilterMode;
    m_textureWrapModeU = surface.m_textureWrapModeU;
    m_textureWrapModeV = surface.m_textureWrapModeV;
    m_backfaceCullMode = surface.m_backfaceCullMode;
    m_flipPolygons = surface.m_flipPolygons;
    m_wireframe = surface.m_wireframe;
    m_uvRemapFiltering = surface.m_uvRemapFiltering;
    m_useDiffuseMapAsAmbientOcclusion = surface.m_useDiffuseMapAsAmbientOcclusion;
    m_flatShadeColours = surface.m_flatShadeColours;

    for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
    {
        const int32_t index = TextureIndexOfSlot(slot);
        // The default is replaced along with the texture, so a later SetTexture with null returns
        // to this surface's texture and not to an earlier one. A null from the surface is stored
        // as it is.
        m_textures[index] = m_defaultTextures[index] = surface.GetTexture(SurfaceSlotOfSlot(slot));
    }
}

// Copies constants, switches, shader and textures; keyframes and links stay as they are on both
// sides. Envelopes are matched by position, which is exact for the fixed ones and fits the exposed
// ones only as far as both blocks list the same parameters.
void MaterialParameters::CopyFrom(const MaterialParameters& other)
{
    // GetEnvelopes is not const because it hands out writable envelopes; the source's are only
    // read below.
    auto& source = const_cast<MaterialParameters&>(other);
    std::vector<Core::Envelope*> mine(static_cast<size_t>(GetNumEnvelopes()));
    std::vector<Core::Envelope*> theirs(size_t(other.GetNumEnvelopes()));
    const int32_t mineCount = GetEnvelopes(mine.data(), int32_t(mine.size()));
    const int32_t theirCount = source.GetEnvelopes(theirs.data(), int32_t(theirs.size()));
    // The shorter list sets the limit, so surplus exposed parameters on either side are left
    // alone.
    for (int32_t i = 0; i < std::min(mineCount, theirCount); ++i)
        mine[i]->SetValue(theirs[i]->GetValue());

    m_castsShadows = other.m_castsShadows;
    m_lit = other.m_lit;
    m_subsurfaceScattering = other.m_subsurfaceScattering;
    m_environmentMapping = other.m_environmentMapping;
    m_normalMapMode = other.m_normalMapMode;
    m_parallaxMapping = other.m_parallaxMapping;
    m_alphaMode = other.m_alphaMode;
    m_blendMode = other.m_blendMode;
    m_reflections = other.m_reflections;
    m_refractions = other.m_refractions;
    m_invertNormalBits = other.m_invertNormalBits;
    m_backfaceCullMode = other.m_backfaceCullMode;
    m_flipPolygons = other.m_flipPolygons;
    m_wireframe = other.m_wireframe;
    m_uvRemapFiltering = other.m_uvRemapFiltering;
    m_displacementUsePolygonUVs = other.m_displacementUsePolygonUVs;
    m_displacementFixTessellationSeams = other.m_displacementFixTessellationSeams;
    m_useDiffuseMapAsAmbientOcclusion = other.m_useDiffuseMapAsAmbientOcclusion;
    m_flatShadeColours = other.m_flatShadeColours;
    m_shader = other.m_shader;
    for (int32_t i = 0; i < kTextureSlotCount; ++i)
    {
        m_textures[i] = other.m_textures[i];
        // The source's current texture, not its default, becomes the default of the copy:
        // SetTexture with null then gives back what was copied. Both arrays are in storage order
        // here, so no slot table is needed.
        m_defaultTextures[i] = other.m_textures[i];
    }
}

namespace {

// The envelopes the surface fill reads, in FillRecord order.
enum FillValue : int32_t
{
    // An index is used three ways: as a place in m_fillValues, in kMembers and as a bit of the
    // 64-bit m_liveMask, which leaves room beyond the 38 values in use. The four channels of each
    // colour must stay next to each other for the range tests in ColourOf.
    kColourR,
    kColourG,
    kColourB,
    kColourA,
    kBrightness,
    kAlpha,
    kSpecularR,
    kSpecularG,
    kSpecularB,
    kSpecularA,
    kRimR,
    kRimG,
    kRimB,
    kRimA,
    kMetallicness,
    kRoughness,
    kSpecularity,
    kAnisotropy,
    kEmissiveness,
    kDensity,
    kGlowAmount,
    kBakedDiffuse,
    kAlphaSortBias,
    kNormalMapStrength,
    kNormalSmoothness,
    kDisplacement,
    kDisplacementOffset,
    kRimIntensity,
    kRimFalloff,
    kUvScaleX,
    kUvScaleY,
    kUvOffsetX,
    kUvOffsetY,
    kDiffuseUvScaleX,
    kDiffuseUvScaleY,
    kDiffuseUvOffsetX,
    kDiffuseUvOffsetY,
    kMipBias,
    kFillValueEnd
};

bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

} // namespace

// Member order of FillValue; the colour channels' colour envelope goes with
// them.
struct MaterialParameters::FillEnvelopes
{
    static_assert(kFillValueEnd == kFillValueCount);

    static const Scenegraph::Envelope& Get(const Envelopes& m, int32_t index)
    {
        using Member = Scenegraph::Envelope Envelopes::*;
        // The size comes from the enum, so an entry too many does not compile, but one too few
        // does, leaving a null member pointer at the end. A new fill value needs its member added
        // here at the same position.
        static constexpr Member kMembers[kFillValueEnd] = {
            &Envelopes::m_colourR,
            &Envelopes::m_colourG,
            &Envelopes::m_colourB,
            &Envelopes::m_colourA,
            &Envelopes::m_brightness,
            &Envelopes::m_alpha,
            &Envelopes::m_specularColourR,
            &Envelopes::m_specularColourG,
            &Envelopes::m_specularColourB,
            &Envelopes::m_specularColourA,
            &Envelopes::m_rimColourR,
            &Envelopes::m_rimColourG,
            &Envelopes::m_rimColourB,
            &Envelopes::m_rimColourA,
            &Envelopes::m_metallicness,
            &Envelopes::m_roughness,
            &Envelopes::m_specularity,
            &Envelopes::m_specularAnisotrophy,
            &Envelopes::m_emissiveness,
            &Envelopes::m_density,
            &Envelopes::m_glowAmount,
            &Envelopes::m_bakedDiffuseIntensity,
            &Envelopes::m_alphaSortBias,
            &Envelopes::m_normalMapStrength,
            &Envelopes::m_normalSmoothness,
            &Envelopes::m_displacement,
            &Envelopes::m_displacementOffset,
            &Envelopes::m_rimLightingIntensity,
            &Envelopes::m_rimLightingFalloff,
            &Envelopes::m_uvScaleX,
            &Envelopes::m_uvScaleY,
            &Envelopes::m_uvOffsetX,
            &Envelopes::m_uvOffsetY,
            &Envelopes::m_diffuseUVScaleX,
            &Envelopes::m_diffuseUVScaleY,
            &Envelopes::m_diffuseUVOffsetX,
            &Envelopes::m_diffuseUVOffsetY,
            &Envelopes::m_textureMipBias,
        };
        return m.*kMembers[index];
    }

    // Finds the colour envelope whose own link can drive a channel, which TakeFillRecord has to
    // know besides the channel's links. Values that are no colour channel, such as kBrightness,
    // give null.
    static const Scenegraph::ColourEnvelope* ColourOf(const Envelopes& m, int32_t index)
    {
        if (index >= kColourR && index <= kColourA)
            return &m.m_colour;
        if (index >= kSpecularR && index <= kSpecularA)
            return &m.m_specularColour;
        if (index >= kRimR && index <= kRimA)
            return &m.m_rimColour;
        return nullptr;
    }
};

namespace {

// The surface's two runs of floats the fill writes whole, and its two runs
// of switches; each field's place is checked against the run it is in.
#define HM_SURFACE_OFFSET(field) static_cast<int32_t>(offsetof(SurfaceProperties, field))
// Checks at compile time that a field lies the given number of elements after the first of its
// run. For m_rimColour at 8, that is 32 bytes after m_colour.
#define HM_IN_RUN(first, field, index, type)                                                                  \
    static_assert(HM_SURFACE_OFFSET(field) - HM_SURFACE_OFFSET(first) == (index) * int32_t(sizeof(type)))
// Each colour takes four floats, so the colours start at 0, 4 and 8 and the single values begin at
// 12. The indices are those PrepareSurfaceRuns uses for its first array.
HM_IN_RUN(m_colour, m_specularColour, 4, float);
HM_IN_RUN(m_colour, m_rimColour, 8, float);
HM_IN_RUN(m_colour, m_roughness, 12, float);
HM_IN_RUN(m_colour, m_metallicness, 13, float);
HM_IN_RUN(m_colour, m_specularAnisotrophy, 14, float);
HM_IN_RUN(m_colour, m_specularity, 15, float);
HM_IN_RUN(m_colour, m_displacement, 16, float);
HM_IN_RUN(m_colour, m_displacementOffset, 17, float);
HM_IN_RUN(m_emissiveness, m_density, 1, float);
HM_IN_RUN(m_emissiveness, m_glowAmount, 2, float);
HM_IN_RUN(m_emissiveness, m_bakedDiffuseIntensity, 3, float);
HM_IN_RUN(m_emissiveness, m_normalSmoothness, 4, float);
HM_IN_RUN(m_emissiveness, m_normalMapStrength, 5, float);
HM_IN_RUN(m_emissiveness, m_alphaSortBias, 6, float);
HM_IN_RUN(m_emissiveness, m_rimLightingFalloff, 7, float);
HM_IN_RUN(m_emissiveness, m_rimLightingIntensity, 8, float);
// From here on each field is a pair of floats, so the index goes up by two and the run ends after
// element 16.
HM_IN_RUN(m_emissiveness, m_uvScale, 9, float);
HM_IN_RUN(m_emissiveness, m_uvOffset, 11, float);
HM_IN_RUN(m_emissiveness, m_diffuseUvScale, 13, float);
HM_IN_RUN(m_emissiveness, m_diffuseUvOffset, 15, float);
static_assert(sizeof(Core::Vector4) == 16 && sizeof(Core::Vector2) == 8);
HM_IN_RUN(m_lit, m_castsShadows, 1, int32_t);
HM_IN_RUN(m_lit, m_subsurfaceScattering, 2, int32_t);
HM_IN_RUN(m_lit, m_environmentMapping, 3, int32_t);
HM_IN_RUN(m_lit, m_normalMapMode, 4, int32_t);
HM_IN_RUN(m_lit, m_parallaxMapping, 5, int32_t);
HM_IN_RUN(m_lit, m_alphaMode, 6, int32_t);
HM_IN_RUN(m_lit, m_blendMode, 7, int32_t);
HM_IN_RUN(m_lit, m_reflections, 8, int32_t);
HM_IN_RUN(m_lit, m_refractions, 9, int32_t);
HM_IN_RUN(m_lit, m_invertNormalFlags, 10, int32_t);
HM_IN_RUN(m_lit, m_backfaceCullMode, 11, int32_t);
HM_IN_RUN(m_lit, m_flipPolygons, 12, int32_t);
HM_IN_RUN(m_lit, m_wireframe, 13, int32_t);
HM_IN_RUN(m_rimLightingEnabled, m_rimLightingUseMaterialColour, 1, int32_t);
HM_IN_RUN(m_rimLightingEnabled, m_textureFilterMode, 2, int32_t);
HM_IN_RUN(m_rimLightingEnabled, m_textureWrapModeU, 3, int32_t);
HM_IN_RUN(m_rimLightingEnabled, m_textureWrapModeV, 4, int32_t);
HM_IN_RUN(m_rimLightingEnabled, m_uvRemapFiltering, 5, int32_t);
#undef HM_IN_RUN
#undef HM_SURFACE_OFFSET
// One more than the last index asserted for each run. A switch added to a run needs its assertion
// on both sides and a higher count here, or the copy stops short of it.
constexpr int32_t kSwitchRunA = 14;
constexpr int32_t kSwitchRunB = 6;

// The same runs in the block's switches.
#define HM_SWITCH_AT(first, field, index)                                                                        \
    static_assert(offsetof(MaterialParameters::Switches, field) - offsetof(MaterialParameters::Switches, first) == \
                  (index) * sizeof(int32_t))
// The source side must mirror the target side index by index, since the copy goes by position. The
// names may differ: m_invertNormalBits lands in m_invertNormalFlags, both at 10.
HM_SWITCH_AT(m_lit, m_castsShadows, 1);
HM_SWITCH_AT(m_lit, m_subsurfaceScattering, 2);
HM_SWITCH_AT(m_lit, m_environmentMapping, 3);
HM_SWITCH_AT(m_lit, m_normalMapMode, 4);
HM_SWITCH_AT(m_lit, m_parallaxMapping, 5);
HM_SWITCH_AT(m_lit, m_alphaMode, 6);
HM_SWITCH_AT(m_lit, m_blendMode, 7);
HM_SWITCH_AT(m_lit, m_reflections, 8);
HM_SWITCH_AT(m_lit, m_refractions, 9);
HM_SWITCH_AT(m_lit, m_invertNormalBits, 10);
HM_SWITCH_AT(m_lit, m_backfaceCullMode, 11);
HM_SWITCH_AT(m_lit, m_flipPolygons, 12);
HM_SWITCH_AT(m_lit, m_wireframe, 13);
HM_SWITCH_AT(m_rimLightingEnabled, m_rimLightingUseMaterialColour, 1);
HM_SWITCH_AT(m_rimLightingEnabled, m_textureFilterMode, 2);
HM_SWITCH_AT(m_rimLightingEnabled, m_textureWrapModeU, 3);
HM_SWITCH_AT(m_rimLightingEnabled, m_textureWrapModeV, 4);
HM_SWITCH_AT(m_rimLightingEnabled, m_uvRemapFiltering, 5);
#undef HM_SWITCH_AT

} // namespace

// Turns the raw values into the two arrays laid out like the surface's float runs. The places
// follow the surface, not FillValue, so a changed order there needs the same change here.
void MaterialParameters::PrepareSurfaceRuns(FillState& record, const float* v)
{
    float* a = record.m_surfaceRunA;
    const float brightness = v[kBrightness];
    // Brightness scales red, green and blue without a limit: 0.5 at brightness 2 gives 1.0.
    // Opacity goes by m_alpha instead, so brightening a material does not make it less
    // transparent.
    a[0] = v[kColourR] * brightness;
    a[1] = v[kColourG] * brightness;
    a[2] = v[kColourB] * brightness;
    a[3] = v[kColourA] * v[kAlpha];
    a[4] = v[kSpecularR];
    a[5] = v[kSpecularG];
    a[6] = v[kSpecularB];
    a[7] = v[kSpecularA];
    a[8] = v[kRimR];
    a[9] = v[kRimG];
    a[10] = v[kRimB];
    a[11] = v[kRimA];
    const float roughness = v[kRoughness];
    // Written as a comparison, so a NaN roughness also ends at the minimum. Roughness comes before
    // metallicness in the surface, the other way round from FillValue.
    a[12] = roughness > kMinimumRoughness ? roughness : kMinimumRoughness;
    a[13] = std::clamp(v[kMetallicness], 0.0f, 1.0f);
    const float anisotropy = v[kAnisotropy];
    a[14] = anisotropy > 0.0f ? anisotropy : 0.0f;
    const float specularity = v[kSpecularity];
    // Negative or NaN specularity becomes 0, and the rest is scaled to a tenth: 5 is stored as
    // 0.5.
    a[15] = (specularity > 0.0f ? specularity : 0.0f) * 0.1f;
    a[16] = v[kDisplacement];
    a[17] = v[kDisplacementOffset];
    static_assert(kSurfaceRunA == 18);

    float* b = record.m_surfaceRunB;
    b[0] = v[kEmissiveness];
    b[1] = v[kDensity];
    b[2] = v[kGlowAmount];
    b[3] = v[kBakedDiffuse];
    b[4] = v[kNormalSmoothness];
    b[5] = v[kNormalMapStrength];
    b[6] = v[kAlphaSortBias];
    // Falloff before intensity, as the surface has them; FillValue lists them the other way round.
    b[7] = v[kRimFalloff];
    b[8] = v[kRimIntensity];
    b[9] = v[kUvScaleX];
    b[10] = v[kUvScaleY];
    b[11] = v[kUvOffsetX];
    b[12] = v[kUvOffsetY];
    b[13] = v[kDiffuseUvScaleX];
    b[14] = v[kDiffuseUvScaleY];
    b[15] = v[kDiffuseUvOffsetX];
    b[16] = v[kDiffuseUvOffsetY];
    static_assert(kSurfaceRunB == 17);
    record.m_mipBias = v[kMipBias];
}

// Rebuilds the whole record from the envelopes and links. It can be const because it writes
// through the m_fillState and m_store pointers, so the block's own members do not change.
void MaterialParameters::TakeFillRecord() const
{
    FillState& record = *m_fillState;
    float* const values = m_store->m_fillValues;
    // Taken first: a change made while the record is read moves it on, and
    // the next fill takes the record again.
    record.m_generation = Core::Envelope::GetChangeGeneration();
    record.m_liveMask = 0;
    record.m_unsettled = false;
    for (int32_t i = 0; i < kFillValueEnd; ++i)
    {
        const Scenegraph::Envelope& envelope = FillEnvelopes::Get(m_envelopes, i);
        const Scenegraph::ColourEnvelope* colour = FillEnvelopes::ColourOf(m_envelopes, i);
        values[i] = envelope.m_currentValue;
        // The per-frame pass may give these a new value without any call
        // that notes a change; an angle's round trip through degrees need
        // not give back its constant.
        const bool driven = envelope.m_keyframes || envelope.m_artnetChannel != Core::kNoArtnetChannel ||
                            envelope.m_input.GetNumNodes() > 0 || envelope.m_isAngle ||
                            (colour && colour->m_input.GetNumNodes() > 0);
        // A new constant reaches the current value with the next pass.
        const bool settled = SameBits(envelope.m_currentValue, envelope.m_value);
        // A live value is read again at each fill. For brightness, index 4, this sets bit 4 and
        // the mask gains 16. A settled constant sets nothing and costs nothing until the
        // generation moves.
        if (driven || !settled)
            record.m_liveMask |= uint64_t{1} << i;
        // Marks a constant that was set but has not yet reached the current value. Fills then take
        // the whole record each time; once a pass has brought the two together, the value drops
        // out of the live mask as well.
        if (!driven && !settled)
            record.m_unsettled = true;
    }
    // One bit per slot, in slot order and not storage order. Fills test these bits instead of the
    // inputs, so a link made or cut is noticed only when the record is next taken.
    record.m_linkedSlots = 0;
    for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
    {
        if (m_textureInputs[slot].GetNumNodes() > 0)
            record.m_linkedSlots |= 1u << slot;
    }
    record.m_mappingLinked = m_mappingInput.GetNumNodes() > 0;
    // Done here so that a fill without live values can go straight to the copies.
    PrepareSurfaceRuns(record, values);
}

// Brings the record up to date by the cheapest of three ways: taking it whole, rereading the live
// values, or using it as it stands. It then writes floats, switches, textures and mapping in that
// order; the mapping comes last because it replaces some of the floats.
void MaterialParameters::FillSurfaceProperties(SurfaceProperties& surface, Scenegraph::RenderContext& ctx,
                                               bool keepAllTextures) const
{
    // Read through m_fillState and m_store only (one line of the block): the
    // other members are references that live in the block, and reading them
    // would touch more of it. The store itself is read only for live values,
    // links and the inputs' addresses.
    FillState& record = *m_fillState;
    Store& store = *m_store;
    const Switches& switches = record.m_switches;
    // The generation is common to all envelopes, so a noted change in one block makes the others
    // take their records once more too. That costs time but cannot leave an old value in place.
    if (record.m_unsettled || record.m_generation != Core::Envelope::GetChangeGeneration())
        TakeFillRecord();
    else if (record.m_liveMask != 0)
    {
        // Each round takes the lowest set bit and clears it with live - 1: a mask of binary 10100
        // visits indices 2 and 4, then stops.
        for (uint64_t live = record.m_liveMask; live != 0; live &= live - 1)
        {
            const int32_t i = std::countr_zero(live);
            store.m_fillValues[i] = FillEnvelopes::Get(store.m_envelopes, i).m_currentValue;
        }
        // The runs are rebuilt whole even for one live value, because some entries combine
        // several: a change of brightness alters three of them.
        PrepareSurfaceRuns(record, store.m_fillValues);
    }

    // One copy fills the members from m_colour through m_displacementOffset, the next those from
    // m_emissiveness through m_diffuseUvOffset. Any padding or reordering within them is stopped
    // by the offset assertions.
    std::memcpy(static_cast<void*>(&surface.m_colour), record.m_surfaceRunA, sizeof(record.m_surfaceRunA));
    std::memcpy(static_cast<void*>(&surface.m_emissiveness), record.m_surfaceRunB, sizeof(record.m_surfaceRunB));
    surface.m_textureMipBias = record.m_mipBias;

    // Switches are copied at every fill without a change test, so setting one takes effect with
    // the next fill and needs no new generation.
    std::memcpy(&surface.m_lit, &switches.m_lit, kSwitchRunA * sizeof(int32_t));
    std::memcpy(&surface.m_rimLightingEnabled, &switches.m_rimLightingEnabled, kSwitchRunB * sizeof(int32_t));
    surface.m_useDiffuseMapAsAmbientOcclusion = switches.m_useDiffuseMapAsAmbientOcclusion;
    surface.m_flatShadeColours = switches.m_flatShadeColours;
    // Polygon UVs are bit 0 and the seam fix is bit 1, so both together give 3. Any nonzero switch
    // counts as set.
    surface.m_displacementFlags =
        (switches.m_displacementUsePolygonUVs ? 1u : 0u) + (switches.m_displacementFixTessellationSeams ? 2u : 0u);

    // Most blocks have no texture and no link: one test of all nine
    // pointers at once skips the slot walk, which would write nothing.
    uintptr_t anyTexture = 0;
    for (const D3D11::Texture* texture : record.m_textures)
        anyTexture |= reinterpret_cast<uintptr_t>(texture);
    const bool walkSlots = keepAllTextures || anyTexture != 0 || record.m_linkedSlots != 0;
    for (int32_t slot = 0; walkSlots && slot < kTextureSlotCount; ++slot)
    {
        D3D11::Texture* texture = record.m_textures[kTextureIndexOfSlot[slot]];
        const Scenegraph::NodeInput& input = store.m_textureInputs[slot];
        // A skipped slot keeps whatever the surface already had there. With keepAllTextures every
        // slot is written, so a null texture then replaces an earlier one. A linked slot is
        // written even without a texture, for the sake of its input.
        if (!keepAllTextures && !texture && (record.m_linkedSlots & (1u << slot)) == 0)
            continue;
        SurfaceProperties::TextureSlot& target = surface.m_textures[kSurfaceSlotOfSlot[slot]];
        target.m_texture = texture;
        // The surface now points at an input inside this block's store, so it must not be used for
        // textures after the block is destroyed.
        target.m_sourceInput = const_cast<Scenegraph::NodeInput*>(&input);
    }

    // Set back at each fill, so a surface that was filled while a mapping was linked does not keep
    // it after the link is gone or its node is disabled.
    surface.m_mappingType = 0;
    surface.m_mappingSourceChannel = 2;
    surface.m_mappingPerPixel = 0;
    surface.m_uvDerivatives = 0;
    surface.m_mappingTransform = Core::Matrix();
    // There is no break: with several usable mappings linked, the last one in the list decides.
    // The recorded flag is tested first, which spares unlinked blocks the look at the input.
    for (int32_t i = 0; record.m_mappingLinked && i < m_mappingInput.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_mappingInput.GetNode(i);
        if (!IsActive(node))
            continue;
        if (node->IsAKindOf(kInputSelectorPrime))
        {
            auto* selector = dynamic_cast<Scenegraph::InputSelectorModifierNode*>(node);
            // A selector whose index lies past its inputs is passed over, and an earlier mapping
            // in the list stays in force.
            if (!selector || selector->GetSelectedIndex() >= selector->m_inputs.GetNumNodes())
                continue;
            node = selector->GetSelectedNode();
        }
        // Tested again because the selector may have put another node in place: one that is
        // missing, disabled or no mapping is skipped. A selector chosen by a selector is not
        // followed further.
        if (!IsActive(node) || !node->IsAKindOf(kMappingPrime))
            continue;
        auto* mapping = dynamic_cast<Scenegraph::MappingNode*>(node);
        if (!mapping)
            continue;
        surface.m_mappingType = mapping->m_mappingType;
        surface.m_mappingSourceChannel = mapping->m_sourceChannel;
        surface.m_mappingPerPixel = mapping->m_generatePerPixel;
        mapping->GetMappingMatrix(surface.m_mappingTransform, ctx);
        // Replaces the UV scale and offset that came with the second float run, which is why the
        // loop must stay below the copies. The diffuse UV values keep what the block gave them.
        surface.m_uvScale = Core::Vector2(mapping->m_uvScaleX.m_currentValue, mapping->m_uvScaleY.m_currentValue);
        surface.m_uvOffset = Core::Vector2(mapping->m_uvOffsetX.m_currentValue, mapping->m_uvOffsetY.m_currentValue);
    }

    surface.m_shadingCode = record.m_shadingCode;
    surface.m_shadingNode = record.m_shadingNode;
}

// Lists the line settings in one fixed order, starting at the front of the array. The silhouette
// fade comes last, apart from the normal fade, so a reader going by position must not expect the
// two side by side.
int32_t LineParameters::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope :
         {&m_linesVisible, &m_linesAlpha, &m_thickLineWidth, &m_lineNormalDifferenceAngle, &m_lineNormalFadeSharpness,
          &m_lineDepthBias, &m_unsharedLinesWeight, &m_silhouetteLinesWeight, &m_normalDifferenceLinesWeight,
          &m_otherLinesWeight, &m_lineSilhouetteFadeSharpness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

} // namespace Halvenmark::HalvenmarkResource
