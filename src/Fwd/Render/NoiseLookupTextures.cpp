/*
 * Computes the texels of six noise lookup textures on the CPU and hands the textures to effects by
 * semantic. The constructor asks for each texture under its own string key, passing a callback
 * that runs the matching texel generator and creates the texture from the result. The generators
 * depend only on the constant tables and on Hash, so their texels come out the same every time.
 * Bind later looks up the semantics in an effect and sets whatever textures the handle holds.
 */
#include "Fwd/Render/NoiseLookupTextures.h"

#include <array>

#include "Base/LogMessage.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// The permutation of improved noise: every value 0..255 once.
constexpr std::array<uint8_t, 256> kPermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The sixteen gradients of improved noise; the last four repeat earlier
// ones so that a 4-bit index covers them.
constexpr int8_t kGradients3[16][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                       {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1},
                                       {1, 1, 0},  {0, -1, 1},  {-1, 1, 0}, {0, -1, -1}};

// Entry i becomes texel i of the 4D gradient texture, so the order is part of the lookup.
// Components must stay -1, 0 or 1, the values UnitByte maps into a byte.
constexpr int8_t kGradients4[32][4] = {
    {0, -1, -1, -1}, {0, -1, -1, 1}, {0, -1, 1, -1}, {0, -1, 1, 1}, {0, 1, -1, -1}, {0, 1, -1, 1}, {0, 1, 1, -1},
    {0, 1, 1, 1},    {-1, -1, 0, -1}, {-1, 1, 0, -1}, {1, -1, 0, -1}, {1, 1, 0, -1}, {-1, -1, 0, 1}, {-1, 1, 0, 1},
    {1, -1, 0, 1},   {1, 1, 0, 1},   {-1, 0, -1, -1}, {1, 0, -1, -1}, {-1, 0, -1, 1}, {1, 0, -1, 1}, {-1, 0, 1, -1},
    {1, 0, 1, -1},   {-1, 0, 1, 1},  {1, 0, 1, 1},   {0, -1, -1, 0}, {0, -1, -1, 0}, {0, -1, 1, 0}, {0, -1, 1, 0},
    {0, 1, -1, 0},   {0, 1, -1, 0},  {0, 1, 1, 0},   {0, 1, 1, 0}};

constexpr uint32_t kPermutationSize = 256;
constexpr uint32_t kGradient4DWidth = 32;
constexpr uint32_t kVolumeSize = 8;
constexpr uint32_t kRgba8Bytes = 4;
constexpr uint32_t kRgba32FloatBytes = 16;

// Wraps the index, so callers may add to a permuted value without masking: P(256) is P(0), and the
// largest index used here, 255 + 255 + 1 = 511, lands on entry 255.
uint32_t P(uint32_t i) { return kPermutation[i % kPermutationSize]; }

// A gradient component -1, 0 or 1 as 0, 127 or 255.
uint32_t UnitByte(int c) { return static_cast<uint32_t>((static_cast<float>(c) * 0.5f + 0.5f) * 255.0f); }

// Red goes in the lowest byte, which on a little-endian machine gives the R, G, B, A byte order of
// R8G8B8A8. Nothing is masked, so an argument above 255 would spill into the next channel.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

using TexelSource = std::vector<uint32_t> (*)();

// Each kind's one texture of the device while any handle holds it; the
// handles hold the references and the last to go lets the texture go.
// Without a device a handle keeps what it could make for itself.
template <typename T, typename Make>
D3D11::SharedRef<T> ShareNoise(const char* key, Make make)
{
    if (RenderServices* services = RenderServices::Current())
        return services->Shared<T>(key, make);
    // The callback returns a pointer detached from its Ref, so the reference is adopted here
    // rather than added to.
    return D3D11::SharedRef<T>(nullptr, {}, Core::Ref<T>(make(), Core::AdoptRef));
}

// The generator must return width * height texels, because Create gets only a pointer and a row
// pitch (256 * 4 = 1024 bytes for a 256-texel row) and no element count.
D3D11::SharedRef<D3D11::Texture> Share2D(const char* key, const char* semantic, uint32_t width, uint32_t height,
                                         TexelSource texels)
{
    // Captures Share2D's parameters by reference, so the callback must have run before Share2D
    // returns and must not be stored.
    return ShareNoise<D3D11::Texture>(key, [&]() -> D3D11::Texture* {
        Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture);
        const std::vector<uint32_t> data = texels();
        if (!texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, data.data(), width * kRgba8Bytes))
        {
            HM_REPORT(Core::Assert, "texture->Create()") << "Error: unable to create the noise lookup texture "
                                                         << semantic << ".";
            return nullptr;
        }
        // Gives up the local reference so that the texture outlives this scope; the failure path
        // above keeps it, and the Ref drops the texture on return.
        return texture.Detach();
    });
}

D3D11::SharedRef<D3D11::VolumeTexture> ShareVolume(const char* key)
{
    return ShareNoise<D3D11::VolumeTexture>(key, []() -> D3D11::VolumeTexture* {
        Core::Ref<D3D11::VolumeTexture> texture = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        const std::vector<float> data = NoiseLookupTextures::Noise3DTexels();
        // One row is 8 texels of four floats, 8 * 16 = 128 bytes.
        if (!texture->Create(kVolumeSize, kVolumeSize, kVolumeSize, 1, Format::R32G32B32A32_Float, data.data(),
                             kVolumeSize * kRgba32FloatBytes, Format::Unknown, false))
        {
            HM_REPORT(Core::Assert, "texture->Create()")
                << "Error: unable to create the noise lookup texture NOISE3DTEXTURE.";
            return nullptr;
        }
        return texture.Detach();
    });
}

} // namespace

// All arithmetic wraps modulo 2^32. The xor moves the one input that would stay zero through every
// step from key 0 to key 0xBC602F (12345391), far above the keys used here, which end at 65535.
// Changing any constant changes both the hash texture and the noise volume.
uint32_t NoiseLookupTextures::Hash(uint32_t key)
{
    constexpr uint32_t kGolden = 0x9E3779B9u;
    uint32_t h = (key ^ 0xBC602Fu) * kGolden;
    h ^= RotateLeft(h, 6);
    h *= kGolden;
    // HashNoiseTexels keeps just the low byte, and the shift by 12 brings bits 12 to 19 into it.
    return h + ((h >> 12) ^ (h << 5));
}

std::vector<uint32_t> NoiseLookupTextures::PermutationTexels()
{
    std::vector<uint32_t> texels(kPermutationSize);
    for (uint32_t i = 0; i < kPermutationSize; ++i)
        texels[i] = Rgba(P(i), P(i), P(i), P(i));
    return texels;
}

// Stores the two-step permutation of a cell's four corners in one texel: red and green for x at y
// and y + 1, blue and alpha for x + 1. At (0, 0), a is P(0) = 151 and b is P(1) = 160, giving (17,
// 182, 119, 248).
std::vector<uint32_t> NoiseLookupTextures::Permutation2DTexels()
{
    std::vector<uint32_t> texels(kPermutationSize * kPermutationSize);
    for (uint32_t y = 0; y < kPermutationSize; ++y)
        for (uint32_t x = 0; x < kPermutationSize; ++x)
        {
            const uint32_t a = P(x) + y;
            const uint32_t b = P(x + 1) + y;
            texels[y * kPermutationSize + x] = Rgba(P(a), P(a + 1), P(b), P(b + 1));
        }
    return texels;
}

// Folds permutation and gradient lookup into one fetch. For i = 0, P(0) = 151 and 151 % 16 = 7
// selects (-1, 0, -1), stored as (0, 127, 0, 255).
std::vector<uint32_t> NoiseLookupTextures::PermutationGradientTexels()
{
    std::vector<uint32_t> texels(kPermutationSize);
    for (uint32_t i = 0; i < kPermutationSize; ++i)
    {
        const int8_t* g = kGradients3[P(i) % 16];
        texels[i] = Rgba(UnitByte(g[0]), UnitByte(g[1]), UnitByte(g[2]), 255);
    }
    return texels;
}

std::vector<uint32_t> NoiseLookupTextures::Gradient4DTexels()
{
    std::vector<uint32_t> texels(kGradient4DWidth);
    for (uint32_t i = 0; i < kGradient4DWidth; ++i)
    {
        const int8_t* g = kGradients4[i];
        texels[i] = Rgba(UnitByte(g[0]), UnitByte(g[1]), UnitByte(g[2]), UnitByte(g[3]));
    }
    return texels;
}

std::vector<uint32_t> NoiseLookupTextures::HashNoiseTexels()
{
    constexpr uint32_t kSize = kPermutationSize;
    std::vector<uint32_t> texels(kSize * kSize);
    for (uint32_t k = 0; k < kSize * kSize; ++k)
        texels[k] = Hash(k) & 0xFFu;
    // In place and in row order: rows whose offset row was already visited
    // pick up its second byte as well, which the noise shaders expect.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            // The partner texel lies 17 rows down and 37 columns right, wrapping at the edges: (0,
            // 0) reads index 17 * 256 + 37 = 4389. From y = 239 on, the partner row wraps to rows
            // 0 to 16, which already hold two bytes, so those texels fill blue too. Visiting the
            // rows in another order would change the result.
            const uint32_t offset = ((y + 17) % kSize) * kSize + (x + 37) % kSize;
            texels[y * kSize + x] |= texels[offset] << 8;
        }
    return texels;
}

// Keys run from 1 to 2048, one per channel, with x varying fastest. The conversion to float
// rounds, so a hash within 128 of 2^32 would give exactly 1.0: the range includes both 0 and 1.
std::vector<float> NoiseLookupTextures::Noise3DTexels()
{
    constexpr float kToUnit = 1.0f / 4294967296.0f;
    constexpr uint32_t kTexels = kVolumeSize * kVolumeSize * kVolumeSize;
    std::vector<float> texels(kTexels * 4);
    for (uint32_t e = 0; e < kTexels; ++e)
        for (uint32_t c = 0; c < 4; ++c)
            texels[4 * e + c] = static_cast<float>(Hash(4 * e + c + 1)) * kToUnit;
    return texels;
}

// Each size given here must match what its generator returns. A texture that fails to be created
// does not stop the others.
NoiseLookupTextures::NoiseLookupTextures()
{
    m_permTexture = Share2D("NoiseLookupTextures/permTexture", "PERMTEXTURE", kPermutationSize, 1, &PermutationTexels);
    m_permTexture2D = Share2D("NoiseLookupTextures/permTexture2D", "PERMTEXTURE2D", kPermutationSize,
                              kPermutationSize, &Permutation2DTexels);
    m_permGradTexture = Share2D("NoiseLookupTextures/permGradTexture", "PERMGRADTEXTURE", kPermutationSize, 1,
                                &PermutationGradientTexels);
    m_gradTexture4D =
        Share2D("NoiseLookupTextures/gradTexture4D", "GRADTEXTURE4D", kGradient4DWidth, 1, &Gradient4DTexels);
    m_noise3DTexture = ShareVolume("NoiseLookupTextures/noise3DTexture");
    m_hashNoiseTexture = Share2D("NoiseLookupTextures/hashNoiseTexture", "HASHNOISETEXTURE", kPermutationSize,
                                 kPermutationSize, &HashNoiseTexels);
}

NoiseLookupTextures::~NoiseLookupTextures()
{
    m_permTexture.Reset();
    m_permTexture2D.Reset();
    m_permGradTexture.Reset();
    m_gradTexture4D.Reset();
    m_hashNoiseTexture.Reset();
    m_noise3DTexture.Reset();
}

void NoiseLookupTextures::Bind(BaseShader& shader) const
{
    struct Binding
    {
        const char* semantic;
        D3D11::Texture* texture;
    };
    const Binding textures[] = {{"PERMTEXTURE", m_permTexture.Get()},
                                {"PERMTEXTURE2D", m_permTexture2D.Get()},
                                {"PERMGRADTEXTURE", m_permGradTexture.Get()},
                                {"GRADTEXTURE4D", m_gradTexture4D.Get()},
                                {"HASHNOISETEXTURE", m_hashNoiseTexture.Get()}};
    for (const Binding& binding : textures)
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(binding.semantic))
            param->Set(binding.texture);
    // Set apart from the loop because the table holds Texture pointers and this one is a
    // VolumeTexture.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("NOISE3DTEXTURE"))
        param->Set(m_noise3DTexture.Get());
}

} // namespace Halvenmark::Fwd
