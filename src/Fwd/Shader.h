#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/Shader.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::Fwd {

class ShaderCache;

// Feature bits of a variant key; each set bit defines its name as "1".
enum ShaderFeature : uint32_t
{
    kFeatureRenderToVoxels = 0x1,
    kFeatureMappingPerPixel = 0x2,
    kFeatureMddVertexAnimation = 0x4,
    kFeatureViewportShadingMode = 0x8,
    kFeatureDeformers = 0x10,
    kFeatureFertilizer = 0x20,
    kFeatureTessellation = 0x40,
    kFeatureNormalMapping = 0x80,
    kFeatureParallaxMapping = 0x100,
    kFeatureDeformerVertexColours = 0x200,
    kFeatureMappingEnabled = 0x400,
    kFeatureVoxelsOutputSdf = 0x800,
    kFeatureUseLighting = 0x1000,
    kFeatureSelectMultipleMaterials = 0x2000,
    kFeatureMotionBlur = 0x4000,
    kFeatureObjectSpaceNormalMaps = 0x8000,
    kFeatureMetallicnessTexture = 0x10000,
    kFeatureSpecularMap = 0x20000,
    kFeatureDisplacementMapping = 0x40000,
    kFeatureInstancedColour = 0x80000,
    kFeatureInstancedTransform = 0x100000,
    kFeatureDiffuseMap = 0x200000,
    kFeatureAlphaDither = 0x400000,
    kFeatureLinearSpaceLighting = 0x800000,
    kFeatureEmissivenessMap = 0x1000000,
    kFeatureUvCamera = 0x2000000,
    kFeatureShadingNodes = 0x4000000,
    kFeatureColourTexture = 0x8000000,
    kFeatureAlphaTexture = 0x10000000,
    kFeatureUvRemapTexture = 0x20000000,
    kFeatureRoughnessTexture = 0x40000000,
    kFeatureUvCrop = 0x80000000u,
};

// The define name of one feature bit; "" for anything but a single bit.
const char* GetFeatureDefineName(uint32_t bit);
// The technique name of a pass-technique index; "" outside 0..21.
const char* GetPassTechniqueName(int index);

constexpr int kNumPassTechniques = 22;
// At most one define per feature bit, the viewport count, the clip box, the
// seven forward-light omissions, the baked lightmap, one per custom define,
// and the terminating pair.
constexpr int kMaxShaderDefines = 32 + 1 + 1 + 7 + 1 + 32 + 1;
// The name the generated procedural shading code is included under.
inline constexpr const char* kGeneratedProceduralCodeInclude = "GeneratedProceduralShaderCode.h";

// What identifies one compiled variant of an uber-shader.
struct ShaderVariantKey
{
    // The low bits of m_extra count the multi-viewports; this bit asks for
    // the clip-box test.
    static constexpr uint32_t kViewportCountMask = 0xFu;
    static constexpr uint32_t kClipBoxExtra = 0x100u;
    // Forward-lit variants leave out the light kinds their frame has none
    // of: the software rasteriser runs every branch and at least one pass
    // of every loop whatever its count, so an empty light loop costs as
    // much as a full one. A bit set leaves the kind out; none set is the
    // whole lighting code, which any frame may use.
    static constexpr uint32_t kNoDirectionalLightsExtra = 0x1000u;
    static constexpr uint32_t kNoPointLightsExtra = 0x2000u;
    static constexpr uint32_t kNoSpotLightsExtra = 0x4000u;
    static constexpr uint32_t kNoAreaLightsExtra = 0x8000u;
    static constexpr uint32_t kNoMaskedAmbientLightsExtra = 0x10000u;
    static constexpr uint32_t kNoEnvironmentMapsExtra = 0x20000u;
    static constexpr uint32_t kNoSpotShadowsExtra = 0x40000u;
    static constexpr uint32_t kForwardLightOmissionsMask = 0x7F000u;
    static constexpr int kForwardLightOmissionCount = 7;
    // A draw with a baked lightmap. Only these variants read one: the
    // rasteriser would sample it for every pixel of the others too, whatever
    // their channel count of 0 says.
    static constexpr uint32_t kBakedLightmapExtra = 0x80000u;
    // The clip-box test and the lightmap read with every light kind: the
    // code a listed or stored variant is made of, so that it can serve any
    // draw of its mask, value and text (the test keeps every pixel outside
    // a clip box, the read gives white without a lightmap).
    static constexpr uint32_t kWholeVariantExtra = kClipBoxExtra | kBakedLightmapExtra;

    uint32_t m_featureMask = 0;
    uint32_t m_value = 0;
    // 0, or the number of multi-viewports (1..15), with kClipBoxExtra, the
    // forward-light omissions and kBakedLightmapExtra.
    uint32_t m_extra = 0;
    // Generated procedural shading code; empty when the material has none.
    std::string m_proceduralCode;

    // The words first: the text is compared only when they all match.
    bool operator==(const ShaderVariantKey& other) const
    {
        return m_featureMask == other.m_featureMask && m_value == other.m_value && m_extra == other.m_extra &&
               m_proceduralCode == other.m_proceduralCode;
    }

    // Whether the variant compiled for this key draws a draw of `draw`'s key
    // with the same pixels: the same mask, value, viewports and text, no
    // light kind left out that the draw's frame has, and the clip-box test
    // and the lightmap read wherever the draw needs them.
    bool CanServe(const ShaderVariantKey& draw) const
    {
        const uint32_t needed = draw.m_extra & (kClipBoxExtra | kBakedLightmapExtra);
        return m_featureMask == draw.m_featureMask && m_value == draw.m_value &&
               (m_extra & kViewportCountMask) == (draw.m_extra & kViewportCountMask) &&
               (m_extra & kForwardLightOmissionsMask & ~draw.m_extra) == 0 && (m_extra & needed) == needed &&
               m_proceduralCode == draw.m_proceduralCode;
    }
};

// One compiled variant: its effect, its key, and the effect's technique for
// each pass-technique name, resolved once so a draw costs a table lookup.
class ShaderVariant
{
public:
    ShaderVariant(Core::Ref<BaseShader> shader, ShaderVariantKey key);
    ~ShaderVariant();
    ShaderVariant(const ShaderVariant&) = delete;
    ShaderVariant& operator=(const ShaderVariant&) = delete;

    // The technique a render pass draws with; null without an effect or
    // when the effect lacks the technique.
    D3D11::ShaderTechnique* GetTechniqueForPass(int passId) const;

    Core::Ref<BaseShader> m_shader;
    ShaderVariantKey m_key;
    D3D11::ShaderTechnique* m_techniques[kNumPassTechniques] = {};
    // Made from a project's list or a stored set: it stands for every draw
    // it can serve (ShaderVariantKey::CanServe), not only for its own key.
    // A variant a draw asked for serves that key alone, so that a frame
    // keeps the lean variant of what it draws.
    bool m_standsForItsDraws = false;
};

// An uber-shader: one HLSL source whose features are switched by defines,
// and the variants compiled from it, in creation order. Main thread only.
class Shader : public Core::BaseUberShader
{
public:
    // A selectable option of the shader: two texts and (name, value) pairs.
    struct Option
    {
        std::string m_name;
        std::string m_description;
        std::vector<std::pair<std::string, std::string>> m_values;
    };

    // One entry of a stored-variant stream: its key words and text, and the
    // compiled effect.
    struct StoredVariant
    {
        ShaderVariantKey m_key;
        std::vector<uint8_t> m_blob;
    };

    // Copies the source. The custom defines are the names the source lists
    // in the annotations of its "CompileSwitches" variable, "Switch0" first.
    Shader(const char* source, uint64_t length);
    // Also creates the variants of a stored-variant stream. Every read is
    // bounded by the stream's size; entries that cannot be used are skipped
    // with a report.
    Shader(const char* source, uint64_t length, Core::Stream& stream);
    ~Shader() override;

    // Nothing to gather: the stored variants are already in their images.
    void PrepareVariantList() override {}
    void SaveVariantList(Core::Stream& stream) override;
    // The same for callers that need to know whether the stream took it.
    bool WriteVariantList(Core::Stream& stream) const;

    // The key of a draw: its flags and what the context and manager say.
    static ShaderVariantKey BuildSelectKey(const RenderContext& ctx, const RenderManager& manager, bool deformers,
                                           bool fertilizer, bool useLighting, int normalMappingMode, int alphaMode,
                                           int instancingMode, uint32_t value, bool tessellation, bool specularMap,
                                           bool diffuseMap, bool displacementMapping, bool roughnessTexture,
                                           bool renderToVoxels);
    ShaderVariant* SelectVariant(const RenderContext& ctx, const RenderManager& manager, bool deformers,
                                 bool fertilizer, bool useLighting, int normalMappingMode, int alphaMode,
                                 int instancingMode, uint32_t value, bool tessellation, bool specularMap,
                                 bool diffuseMap, bool displacementMapping, bool roughnessTexture, bool renderToVoxels);
    // The variant of the key, compiled on first request. Without one of
    // that very key, a listed or stored variant that can serve the draw
    // answers (the one that leaves out the most), so a project's list spares
    // its draws the compile. A key that failed to compile answers null until
    // ClearVariants, without compiling again.
    ShaderVariant* GetVariant(const ShaderVariantKey& key);
    // Compiles one variant now; null on failure.
    ShaderVariant* CreateVariant(const ShaderVariantKey& key);
    // Releases every variant and forgets the keys that failed.
    void ClearVariants();

    // How many variants every uber-shader of the process has compiled from
    // source, at a draw or ahead of it (a variant made from the blob cache or
    // a stored set is not counted). Main thread only.
    static uint64_t GetNumCompiles() { return s_numCompiles; }
    static void CountCompile() { ++s_numCompiles; }

    // The key's (name, value) pairs, ending with a (null, null) pair; the
    // number of entries written, the terminator included. `defines` holds
    // at least kMaxShaderDefines entries.
    int BuildDefines(const ShaderVariantKey& key, D3D11::ShaderMacro* defines) const;
    // The value-word bit of a custom define (exact name, letter case and
    // length); 0 when the shader has no such define.
    uint32_t GetCustomDefineBit(std::string_view name) const;
    // The bit a draw sets in its variant value to switch on the compile
    // switch of that name: 1 << i for the i-th name of the source's
    // "CompileSwitches" list, 0 for a name the list lacks.
    uint32_t GetCompileSwitchBit(std::string_view name) const { return GetCustomDefineBit(name); }

    // Entries of a precompiled list that wait for a shading-code text.
    void AddListedWithoutCode(const ShaderVariantKey& key) { m_listedWithoutCode.push_back(key); }
    const std::vector<ShaderVariantKey>& GetListedWithoutCode() const { return m_listedWithoutCode; }
    void ClearListedWithoutCode() { m_listedWithoutCode.clear(); }

    // Adds a variant made elsewhere (a variant set, a finished precompile).
    void AddVariant(ShaderVariant* variant) { m_variants.Add(variant); }
    // The 22 pass techniques of an effect, null where it has none.
    static void ResolveTechniques(ShaderVariant& variant);

    const Core::Array<ShaderVariant*>& GetVariants() const { return m_variants; }
    int GetNumVariants() const { return m_variants.GetCount(); }
    const Core::Array<std::string>& GetCustomDefines() const { return m_customDefines; }
    void SetCustomDefines(const std::vector<std::string>& names);
    std::string_view GetSource() const { return std::string_view(m_source.data(), m_source.size()); }
    int GetSourceLength() const { return m_sourceLength; }
    const Core::Array<StoredVariant*>& GetStoredVariants() const { return m_storedVariants; }
    bool WasBuiltFromCache() const { return m_builtFromStream; }
    bool GetUseDiskCache() const { return m_useDiskCache; }
    void SetUseDiskCache(bool use) { m_useDiskCache = use; }
    int GetNumFailedKeys() const { return static_cast<int>(m_failedKeys.size()); }
    // Marks the source as a project's or a user's, compiled in a child process.
    void SetSourceFromOutside(bool outside) { m_sourceFromOutside = outside; }
    // Takes ownership of an image for SaveVariantList.
    void AddStoredVariant(StoredVariant* stored) { m_storedVariants.Add(stored); }

    // The longest key text a stored-variant entry holds.
    static constexpr uint32_t kStoredTextCapacity = 15;
    static constexpr uint32_t kStoredHeaderSize = 40;

private:
    void ReadStoredVariants(Core::Stream& stream);

    std::string m_source;
    int m_sourceLength = 0;
    Core::Array<ShaderVariant*> m_variants;
    Core::Array<StoredVariant*> m_storedVariants;
    Core::Array<Option*> m_options;
    Core::Array<std::string> m_customDefines;
    // Keys whose compile failed, so a draw asking every frame compiles once.
    std::vector<ShaderVariantKey> m_failedKeys;
    std::vector<ShaderVariantKey> m_listedWithoutCode;
    bool m_useDiskCache = false;
    // The process-wide blob cache, held while this shader lives.
    ShaderCache* m_cache = nullptr;
    bool m_builtFromStream = false;
    bool m_sourceFromOutside = false;
    static inline uint64_t s_numCompiles = 0;
};

} // namespace Halvenmark::Fwd
