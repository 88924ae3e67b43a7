// One 1280 x 720 deferred frame through the screen effects that follow the
// G-buffer: HDAO darkens the lighting samples of every tile, the planar
// environment map rebuilds the 8-level mip chain of its 1024 x 512 image and
// adds the mirrored image to every environment-mapped sample, the deferred
// decal paints its lattice over the lit samples, then fog scattering
// replaces the composited image with its fogged copy. The G-buffer, its
// tile lists and a composited image are made once; each frame runs the
// nodes over them. Beside it a plain GL program runs the same passes, with
// the same ring of taps, mip chain, lattice and fog, on resources it makes
// once. The engine side counts what the render-target cache holds and the
// heap blocks allocated after the third frame: neither may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GBufferPlainTextures.h"
#include "HeapAccounting.h"
#include "PairedDeferredFrames.h"

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/ScreenSpaceLighting/DeferredDecalNode.h"
#include "Fwd/ScreenSpaceLighting/FogScatteringPostProcess.h"
#include "Fwd/ScreenSpaceLighting/HDAONode.h"
#include "Fwd/ScreenSpaceLighting/PlanarEnvmapNode.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// Runs four screen passes over a prepared G-buffer, in the engine and in plain GL, and reports
// times, leftovers and image means. EngineScene::Create and PlainScreenEffects::Open build
// everything once and return null or an error text; Frame may run only after a null. Within a
// frame the first three passes change the lighting in place and in a fixed order, while fog works
// on the composited image. Lighting and image carry over between frames, so both halves must start
// from the same seed and clear colour for their means to be comparable.
constexpr uint32_t kWidth = 1280;
// The plain shaders repeat this size as the literal kSize in kCommon, so a change here must be
// made there too.
constexpr uint32_t kHeight = 720;
// The parts of a frame, in order.
constexpr int kParts = 4;
// Indexed by the same numbers that both Frame methods pass to clock.End, so a reordered pass needs
// its name and its number moved together.
const char* const kPartNames[kParts] = {"hdao", "planar_envmap", "decal", "fog"};

// The document nodes' defaults.
constexpr float kHdaoIntensity = 1.0f;
// The second depth test uses depth plus the normal's z times this scale: a surface at 7 whose
// normal has z = -1 is tested at 6.
constexpr float kHdaoNormalScale = 1.0f;
// A tap counts when centre minus tap lies strictly between the accept and reject radii. With a
// centre at 7, a tap at 6 counts, one at 1 is too far in front, and one at 8 lies behind. Both
// taps of a pair must count.
constexpr float kHdaoRejectRadius = 5.0f;
constexpr float kHdaoAcceptRadius = 0.0f;
constexpr float kHdaoAcceptAngle = 10.0f;
constexpr float kFogColour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
constexpr float kSunColour[4] = {1.0f, 0.8f, 0.5f, 1.0f};
constexpr float kFogDensity = 0.2f;
constexpr float kFogBlend = 0.2f;
constexpr float kSunIntensity = 1.0f;
constexpr float kSunFalloff = 0.5f;
// Longer rays are fogged as if they ended here, which bounds the exponent in the fog formula.
constexpr float kMaxDistance = 300.0f;
// The plain shader also caps fog at 1, so on that side a value above 1 has no further effect.
constexpr float kMaxFogIntensity = 10.0f;
// The one material of the G-buffer: lit and environment mapped.
constexpr float kSpecularity = 0.5f;
// Also picks the level of the planar map's chain in the plain shader: 5 * 0.5 = 2.5, an even blend
// of levels 2 and 3.
constexpr float kRoughness = 0.5f;
// At zero the metallic term of the plain shader vanishes, and the weight is the Fresnel value
// alone: 0.5 seen head-on, rising to 1 at grazing angles.
constexpr float kMetallicness = 0.0f;
// The planar map: its image, its brightness, and the plane hung behind the
// camera facing the scene, 8 by 4 units.
constexpr uint32_t kImageWidth = 1024;
constexpr uint32_t kImageHeight = 512;
constexpr float kPlanarBrightness = 1.0f;
constexpr float kPlaneScaleX = 8.0f;
constexpr float kPlaneScaleY = 4.0f;
constexpr float kPlaneZ = -2.0f;

// The plane's frame: its x and y span the image, its z turned to face +z
// from behind the camera.
Core::Matrix PlaneFrame()
{
    Core::Matrix frame;
    frame.SetIdentity();
    frame.m[0][0] = kPlaneScaleX;
    frame.m[1][1] = kPlaneScaleY;
    // Turns the plane's z axis round, so a direction towards -z in the world has a positive z in
    // the plane's frame.
    frame.m[2][2] = -1.0f;
    // Row 3 holds the translation, as points are row vectors here: the plane's origin lands at z =
    // -2, behind the camera at the origin.
    frame.m[3][2] = kPlaneZ;
    return frame;
}

// A smooth image with some structure, so that the chain and the lookups
// read varied texels: RGBA float, rows top first.
std::vector<float> PlanarImage()
{
    std::vector<float> texels(size_t(kImageWidth) * kImageHeight * 4);
    for (uint32_t y = 0; y < kImageHeight; ++y)
        for (uint32_t x = 0; x < kImageWidth; ++x)
        {
            // Four floats per texel, row after row: x = 2, y = 1 starts at (1024 + 2) * 4 = 4104.
            float* t = &texels[(size_t(y) * kImageWidth + x) * 4];
            // Takes the texel's centre, so the first and last columns lie half a texel inside 0
            // and 1.
            const float u = (float(x) + 0.5f) / float(kImageWidth);
            const float v = (float(y) + 0.5f) / float(kImageHeight);
            // Scaled and shifted so that the sine's -1 to 1 becomes 0 to 1; no channel of the
            // image goes negative.
            t[0] = 0.5f + 0.5f * std::sin(u * 21.0f);
            t[1] = 0.3f + 0.6f * v;
            t[2] = 0.5f + 0.5f * std::cos(v * 13.0f + u * 5.0f);
            t[3] = 1.0f;
        }
    return texels;
}

// The light every lighting sample starts from, on both sides, so that the
// occlusion shows in the means of the two halves' lighting.
constexpr float kLightingSeed[4] = {0.5f, 0.5f, 0.5f, 0.25f};

// Both halves read this one copy, made on the first call, so they process the same surfaces.
const Fwd::Test::GBuffer& SharedGBuffer()
{
    static const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
    return g;
}

// ---- The engine's frame --------------------------------------------------------------

struct EngineScene
{
    // Declared first and therefore destroyed last, after the layer, context and nodes that work
    // with it.
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Core::Ref<D3D11::Texture> planarImage;
    Fwd::HDAONode hdao;
    Fwd::PlanarEnvmapNode planar;
    Fwd::DeferredDecalNode decal;
    Fwd::FogScatteringPostProcess fog;

    EngineScene() = default;
    // Copying is ruled out because the manager holds the address of this object's layer; a copy's
    // manager would point into the original.
    EngineScene(const EngineScene&) = delete;
    EngineScene& operator=(const EngineScene&) = delete;

    // The body runs while all members still exist. It first cuts the links between them, the
    // planar node's image and the manager's layer list and material table, and then releases what
    // the layer holds.
    ~EngineScene()
    {
        planar.SetEnvmapImage(nullptr);
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    // Returns null on success, otherwise a text saying what failed. Each step relies on earlier
    // ones, and the scene can be destroyed after a failure at any of them.
    const char* Create(D3D11::RenderDevice& device)
    {
        ResetCamera();
        // Lit and environment mapped together, so that the planar map has samples to add its light
        // to.
        materials = Bench::OneMaterialTable(
            Fwd::ShaderStructures::MATERIAL_FLAG_LIT | Fwd::ShaderStructures::MATERIAL_FLAG_ENVMAPS, kSpecularity,
            kRoughness, kMetallicness, 0.0f);
        if (!materials)
            return "no material buffer";
        manager.m_materialBuffer = materials;
        if (const char* error = Bench::FillDeferredLayer(manager, ctx, layer, fill, device, SharedGBuffer()))
            return error;
        // Must follow the fill, because the seeding reads the element count of the layer's
        // lighting buffer.
        SeedLighting(*device.GetContext());
        layer.AllocateTarget(layer.m_compositionBuffer, kWidth, kHeight, Platform::Gpu::Format::R16G16B16A16_Float,
                             1, nullptr);
        if (!layer.m_compositionBuffer)
            return "no composite target";
        // The same colour that PlainScreenEffects::Open clears its images to; change both together
        // or the image means stop being comparable.
        layer.m_compositionBuffer->Clear(0.4f, 0.45f, 0.5f, 1.0f);

        hdao.m_intensity.m_currentValue = kHdaoIntensity;
        hdao.m_normalScale.m_currentValue = kHdaoNormalScale;
        hdao.m_rejectRadius.m_currentValue = kHdaoRejectRadius;
        hdao.m_acceptRadius.m_currentValue = kHdaoAcceptRadius;
        hdao.m_acceptAngle.m_currentValue = kHdaoAcceptAngle;
        std::copy(kFogColour, kFogColour + 4, fog.m_fogScatterColour);
        std::copy(kSunColour, kSunColour + 4, fog.m_sunlightColour);
        fog.m_fogDensity.m_currentValue = kFogDensity;
        fog.m_blendAmount.m_currentValue = kFogBlend;
        fog.m_sunIntensity.m_currentValue = kSunIntensity;
        fog.m_sunFalloff.m_currentValue = kSunFalloff;
        fog.m_maxDistance.m_currentValue = kMaxDistance;
        fog.m_maxFogIntensity.m_currentValue = kMaxFogIntensity;

        const std::vector<float> image = PlanarImage();
        planarImage = Core::MakeRefAdopted(new D3D11::Texture());
        // The row pitch is in bytes: 1024 texels of four 4-byte floats make 16,384.
        if (!planarImage->Create(kImageWidth, kImageHeight, 1, Platform::Gpu::Format::R32G32B32A32_Float, false,
                                 image.data(), kImageWidth * 16))
            return "no planar image";
        planar.SetEnvmapImage(planarImage.Get());
        planar.m_brightness.m_currentValue = kPlanarBrightness;
        planar.m_worldMatrix = PlaneFrame();
        // With an identity frame the decal's lattice lies in world units.
        decal.m_worldMatrix.SetIdentity();
        // Asks for both effects now, so that a load failure is reported here and not met in the
        // middle of a timed frame.
        if (!planar.GetShader() || !decal.GetShader())
            return "the planar map's or the decal's effect did not load";
        return nullptr;
    }

    void SeedLighting(Platform::Gpu::DeviceContext& context)
    {
        // Packs four half floats into two words, the even channel in the low 16 bits. The seed's
        // 0.5 is 0x3800 and its 0.25 is 0x3400, so the words are 0x38003800 and 0x34003800.
        uint32_t packed[2] = {};
        for (int c = 0; c < 4; ++c)
            packed[c / 2] |= uint32_t(Core::FloatToHalf(kLightingSeed[c])) << (16 * (c % 2));
        // Two words, 8 bytes, for each lighting sample. The vector has to cover the whole buffer,
        // because the upload below passes no box and so replaces all of it.
        std::vector<uint32_t> words(size_t(layer.m_lightingMsaaBuffer->m_elementCount) * 2);
        for (size_t i = 0; i < words.size(); i += 2)
            std::memcpy(&words[i], packed, sizeof(packed));
        context.UpdateSubresource(layer.m_lightingMsaaBuffer->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
    }

    // Called from Create and again at the start of each frame, so that every frame starts from the
    // same camera.
    void ResetCamera() { Bench::AimTestCamera(ctx, manager); }

    // Heap blocks each part of the last frame allocated.
    int64_t blocks[kParts] = {};
    // With `partSeconds`, the device is waited for after each part and the
    // part's seconds are kept there.
    double* partSeconds = nullptr;

    // One frame as the render manager runs these jobs: HDAO among the
    // G-buffer pass's post-jobs, fog first among the transparent pass's
    // pre-jobs. The lighting samples and the image carry over from frame to
    // frame on both sides.
    void Frame(Platform::Gpu::DeviceContext* context)
    {
        // Created before any work, so that the first part's figures start here. Each End(i) closes
        // part i.
        Bench::FramePartClock clock(blocks, partSeconds, context);
        ResetCamera();
        // Set for the length of the nodes' work and cleared afterwards, so the context does not
        // keep pointing at the layer between frames.
        ctx.m_currentRenderLayer = &layer;
        // Occlusion comes first, so it darkens the light already there and not what the planar map
        // adds in this frame. The decal follows both, and paints over their result.
        hdao.Execute(ctx, &manager);
        clock.End(0);
        planar.RenderPlanarEnvmap(ctx, &manager);
        clock.End(1);
        decal.ApplyDecal(ctx, &manager);
        clock.End(2);
        fog.Execute(ctx, &manager);
        clock.End(3);
        ctx.m_currentRenderLayer = nullptr;
        context->Flush();
        // Waits for the device, so that a frame's time includes its execution and no work spills
        // into the next measurement.
        glFinish();
    }
};

// The mean red, green and blue of the layer's composited image.
double EngineImageMean(Bench::RenderDeviceSetup& setup, Fwd::RenderLayer& layer)
{
    // Reads the image back from the device, so it is called after the timed frames and not between
    // them.
    return Bench::EngineTargetMean(*setup.device, *setup.context, layer.m_compositionBuffer);
}

// ---- The plain GL program ------------------------------------------------------------

// The G-buffer, the test camera (at the origin, looking down +z) and the
// linear depth of a stored depth.
const char* const kCommon = R"(#version 450
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 3) uniform sampler2D depthTexture;
layout(location = 0) uniform vec4 projection; // x scale, y scale, q, -near q
const ivec2 kSize = ivec2(1280, 720);
float LinearDepth(float d)
{
    return projection.w / (d - projection.z);
}
)";

// HDAO over every pixel's lighting: the ring of 20 offsets, four tap pairs
// each, both with plain and with pushed depths.
const char* const kHdao = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform vec4 settings; // normal scale, reject radius, accept radius, intensity
layout(location = 2) uniform float acceptAngle;
const ivec2 kEdgeOffsets[4] = ivec2[](ivec2(1, 8), ivec2(8, -1), ivec2(5, 4), ivec2(4, -4));
const vec2 kRing[20] = vec2[](
    vec2(1, -1), vec2(0, 1), vec2(0, 3), vec2(2, 1), vec2(3, -1), vec2(1, -3), vec2(1, -5), vec2(3, -3),
    vec2(5, -1), vec2(4, 1), vec2(2, 3), vec2(0, 5), vec2(0, 7), vec2(2, 5), vec2(4, 3), vec2(6, 1),
    vec2(7, -1), vec2(5, -3), vec2(3, -5), vec2(1, -7));
const vec4 kWeights[20] = vec4[](
    vec4(1, 0.5, 0.44721, 0.70711), vec4(0.5, 0.44721, 0.70711, 1), vec4(0.3, 0.29104, 0.37947, 0.4),
    vec4(0.42426, 0.33282, 0.37947, 0.53666), vec4(0.4, 0.3, 0.29104, 0.37947),
    vec4(0.53666, 0.42426, 0.33282, 0.37947), vec4(0.3153, 0.29069, 0.2414, 0.25495),
    vec4(0.36056, 0.29069, 0.26, 0.30641), vec4(0.26, 0.21667, 0.21372, 0.25495),
    vec4(0.29069, 0.2414, 0.25495, 0.3153), vec4(0.29069, 0.26, 0.30641, 0.36056),
    vec4(0.21667, 0.21372, 0.25495, 0.26), vec4(0.175, 0.17365, 0.19799, 0.2),
    vec4(0.22136, 0.2087, 0.2401, 0.25997), vec4(0.24749, 0.21864, 0.2401, 0.28),
    vec4(0.22136, 0.1923, 0.19799, 0.23016), vec4(0.2, 0.175, 0.17365, 0.19799),
    vec4(0.25997, 0.22136, 0.2087, 0.2401), vec4(0.28, 0.24749, 0.21864, 0.2401),
    vec4(0.23016, 0.22136, 0.1923, 0.19799));
const ivec2 kPairA[4] = ivec2[](ivec2(0, 1), ivec2(1, 1), ivec2(1, 0), ivec2(0, 0));
const ivec2 kPairB[4] = ivec2[](ivec2(1, 0), ivec2(0, 0), ivec2(0, 1), ivec2(1, 1));
bool Inside(ivec2 p) { return all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, kSize)); }
vec3 Encoded(ivec2 p) { return Inside(p) ? texelFetch(normalTexture, p, 0).xyz * 0.5 + 0.5 : vec3(0.0); }
vec2 Tap(ivec2 p)
{
    float z = LinearDepth(Inside(p) ? texelFetch(depthTexture, p, 0).r : 0.0);
    return vec2(z, z + (2.0 * Encoded(p).z - 1.0) * settings.x);
}
float Counts(float centre, float tap)
{
    float difference = centre - tap;
    return settings.z < difference && difference < settings.y ? 1.0 : 0.0;
}
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    float d = texelFetch(depthTexture, p, 0).r;
    if (!(d < 1.0))
        return;
    float sum = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        float dp = dot(Encoded(clamp(p + kEdgeOffsets[k], ivec2(0), kSize - 1)),
                       Encoded(clamp(p - kEdgeOffsets[k] - 1, ivec2(0), kSize - 1)));
        sum += dp > acceptAngle ? 0.0 : 1.0 - abs(dp) / 4.0;
    }
    float w = sum / 4.0 + 0.5;
    float occlusion = 0.0;
    if (w > 0.5)
    {
        float z0 = LinearDepth(d);
        float z0Pushed = z0 + (2.0 * Encoded(p).z - 1.0) * settings.x;
        vec2 scale = vec2(kSize) / vec2(512.0, 384.0);
        float total = 0.0;
        for (int i = 0; i < 20; ++i)
        {
            vec2 offset = kRing[i] * scale;
            ivec2 a = ivec2(vec2(p) + offset + 1.0);
            ivec2 b = ivec2(vec2(p) - offset);
            for (int k = 0; k < 4; ++k)
            {
                vec2 ta = Tap(a + kPairA[k]);
                vec2 tb = Tap(b + kPairB[k]);
                float weight = kWeights[i][k] * w;
                total += Counts(z0, ta.x) * Counts(z0, tb.x) * weight;
                total += Counts(z0Pushed, ta.y) * Counts(z0Pushed, tb.y) * weight;
            }
        }
        occlusion = clamp(total * settings.w * 0.0133673456, 0.0, 1.0);
    }
    vec4 light = imageLoad(lighting, p);
    imageStore(lighting, p, vec4(light.rgb * (1.0 - occlusion), 0.0));
}
)";

// One level of the planar map's chain from the level above (or the image).
const char* const kDownsample = R"(#version 450
layout(binding = 0) uniform sampler2D above;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    colour = textureLod(above, uv, 0.0);
}
)";

// Vertices 0, 1 and 2 land on (-1, -1), (-1, 3) and (3, -1). The coordinates run past 1 outside
// the screen and from 0 to 1 across the visible part.
const char* const kDownsampleVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The mirrored image added to every environment-mapped sample.
const char* const kPlanarApply = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 2) uniform sampler2D specularTexture;
layout(binding = 4) uniform sampler2D chain;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform mat4 envmapTransform;
layout(location = 5) uniform vec4 material; // specularity, roughness, metallicness, brightness
vec3 ViewPosition(ivec2 p, float d)
{
    vec2 uv = (vec2(p) + 0.5) / vec2(kSize);
    float z = LinearDepth(d);
    return vec3((uv.x * 2.0 - 1.0) * z / projection.x, (1.0 - uv.y * 2.0) * z / projection.y, z);
}
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    float d = texelFetch(depthTexture, p, 0).r;
    if (!(d < 1.0))
        return;
    vec3 position = ViewPosition(p, d);
    vec3 n = normalize(texelFetch(normalTexture, p, 0).xyz);
    vec4 specular = texelFetch(specularTexture, p, 0);
    vec3 v = normalize(position);
    float nv = dot(n, v);
    float f = pow(1.0 - abs(nv), 5.0);
    float F = f * (1.0 - material.x) + material.x;
    float w = clamp(F + specular.y * material.z * (0.95 + 0.05 * f - F), 0.0, 1.0);
    vec3 r = normalize((vec4(normalize(v - 2.0 * nv * n), 0.0) * envmapTransform).xyz);
    vec3 local = (vec4(position, 1.0) * envmapTransform).xyz;
    if (!(r.z > 0.00001))
        return;
    float t = -local.z / r.z;
    if (t < 0.0)
        return;
    vec2 hit = local.xy + t * r.xy;
    vec3 colour = textureLod(chain, vec2(hit.x * 0.5 + 0.5, -hit.y * 0.5 + 0.5), 5.0 * material.y).rgb;
    imageStore(lighting, p, imageLoad(lighting, p) + vec4(colour * specular.x * material.w * w, 0.0));
}
)";

// The decal's lattice: samples off the spheres turn red.
const char* const kDecal = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform mat4 inverseDecal;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    float d = texelFetch(depthTexture, p, 0).r;
    if (!(d < 1.0))
        return;
    vec2 uv = (vec2(p) + 0.5) / vec2(kSize);
    float z = LinearDepth(d);
    vec3 position = vec3((uv.x * 2.0 - 1.0) * z / projection.x, (1.0 - uv.y * 2.0) * z / projection.y, z);
    vec3 f = fract(8.0 * (vec4(position, 1.0) * inverseDecal).xyz) - vec3(0.5);
    if (length(f) < 0.5)
        return;
    imageStore(lighting, p, vec4(1.0, 0.0, 0.0, imageLoad(lighting, p).a));
}
)";

// Passes no texture coordinates, because the fog shader finds its texel from gl_FragCoord.
const char* const kFogVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Height fog with the sun's glow over the image.
const char* const kFog = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 1) uniform vec4 fogColour;
layout(location = 2) uniform vec4 sunColour;
layout(location = 3) uniform vec4 fogSettings; // density, sun intensity, sun falloff, camera fog height
layout(location = 4) uniform vec4 fogLimits;   // blend amount, max distance, max fog intensity, colour power
layout(location = 5) uniform vec3 sunDirection;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(image, p, 0);
    float z = LinearDepth(texelFetch(depthTexture, p, 0).r);
    vec2 uv = (vec2(p) + 0.5) / vec2(kSize);
    vec3 ray = vec3((uv.x * 2.0 - 1.0) * z / projection.x, (1.0 - uv.y * 2.0) * z / projection.y, z);
    float distance = length(ray);
    float d = min(distance, fogLimits.y);
    vec3 v = ray / distance;
    float y = abs(v.y) < 0.0001 ? 0.0001 : v.y;
    float sun = fogSettings.y * pow(max(dot(v, sunDirection), 0.0), fogSettings.z);
    float fog = max((1.0 - exp(-d * y * fogSettings.x)) / y, 0.0) * exp(-fogSettings.x * fogSettings.w) * fogLimits.x;
    fog = pow(max(min(fog, min(fogLimits.z, 1.0)), 0.0), fogLimits.w);
    vec3 tint = pow(max(mix(fogColour.rgb, sunColour.rgb, sun), 0.0), vec3(fogLimits.w));
    colour = vec4(mix(c.rgb, tint, fog), c.a);
}
)";

// Hands the program straight back and names it on stderr if it is zero. Open can thus build all
// five before giving up, and each one that failed is listed.
GLuint CheckedProgram(GLuint program, const char* name)
{
    if (!program)
        std::fprintf(stderr, "plain GL program %s did not compile or link\n", name);
    return program;
}

// Holds only zero names until Open runs. The destructor deletes GL objects, so the context has to
// be current whenever an instance is opened, run or destroyed.
struct PlainScreenEffects
{
    // Taken from the engine's node, so the two chains always have the same depth.
    static constexpr int kChainLevels = int(Fwd::PlanarEnvmapNode::kMipLevels);

    GLuint hdaoProgram = 0, downsampleProgram = 0, planarProgram = 0, decalProgram = 0, fogProgram = 0;
    GLuint gNormal = 0, gSpecular = 0, gDepth = 0, lighting = 0;
    // The planar map's image, its chain, one view of each level (read while
    // the next is drawn) and one framebuffer for each.
    GLuint planarImage = 0, chain = 0;
    GLuint chainViews[kChainLevels] = {};
    GLuint chainFramebuffers[kChainLevels] = {};
    // The image and the fogged copy that takes its place, turn about.
    GLuint images[2] = {};
    GLuint framebuffers[2] = {};
    GLuint vertexArray = 0;
    // Index of the image that holds the latest result; the other one is the next fog target.
    int current = 0;

    PlainScreenEffects() = default;
    // A copy would delete the same GL names a second time.
    PlainScreenEffects(const PlainScreenEffects&) = delete;
    PlainScreenEffects& operator=(const PlainScreenEffects&) = delete;

    const char* Open()
    {
        // kCommon has to come first, because it carries the #version line. The joined string is a
        // temporary that lives until the end of the statement, long enough for the compile call.
        hdaoProgram = CheckedProgram(Bench::GlslComputeProgram((std::string(kCommon) + kHdao).c_str()), "HDAO");
        fogProgram = CheckedProgram(Bench::GlslProgram(kFogVertex, (std::string(kCommon) + kFog).c_str()), "fog");
        downsampleProgram = CheckedProgram(Bench::GlslProgram(kDownsampleVertex, kDownsample), "downsample");
        planarProgram =
            CheckedProgram(Bench::GlslComputeProgram((std::string(kCommon) + kPlanarApply).c_str()), "planar map");
        decalProgram = CheckedProgram(Bench::GlslComputeProgram((std::string(kCommon) + kDecal).c_str()), "decal");
        if (!hdaoProgram || !fogProgram || !downsampleProgram || !planarProgram || !decalProgram)
            return "a plain GL program did not compile";
        const Fwd::Test::GBuffer& g = SharedGBuffer();
        // Components 4 to 7 are the normal, 8 to 11 the specular values and 12 the depth. Colour,
        // at 0, is not uploaded, as no pass here reads it.
        gNormal = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        gSpecular = Bench::GBufferTexture(g, 8, 4, GL_RGBA8);
        gDepth = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        for (GLuint t : {gNormal, gSpecular, gDepth})
            Bench::ClampedSampling(t, GL_NEAREST, GL_NEAREST);

        const std::vector<float> image = PlanarImage();
        planarImage = Bench::PlainTexture2D(GL_RGBA32F, kImageWidth, kImageHeight);
        glTextureSubImage2D(planarImage, 0, 0, 0, kImageWidth, kImageHeight, GL_RGBA, GL_FLOAT, image.data());
        Bench::ClampedSampling(planarImage, GL_LINEAR, GL_LINEAR);
        glCreateTextures(GL_TEXTURE_2D, 1, &chain);
        // Immutable storage, which glTextureView requires. The sizes halve from 1024 x 512 down to
        // 8 x 4 at level 7.
        glTextureStorage2D(chain, kChainLevels, GL_RGBA32F, kImageWidth, kImageHeight);
        // The map's default wrap modes repeat the image.
        glTextureParameteri(chain, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(chain, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (int level = 0; level < kChainLevels; ++level)
        {
            // Generated and not created: glTextureView accepts only a name that has not yet been
            // given a target, and glCreateTextures would give it one.
            glGenTextures(1, &chainViews[level]);
            // Exposes a single level of the chain as its level 0, without copying, so the
            // downsampling shader can read level 0 each time.
            glTextureView(chainViews[level], GL_TEXTURE_2D, chain, GL_RGBA32F, GLuint(level), 1, 0, 1);
            Bench::ClampedSampling(chainViews[level], GL_LINEAR, GL_LINEAR);
            glCreateFramebuffers(1, &chainFramebuffers[level]);
            glNamedFramebufferTexture(chainFramebuffers[level], GL_COLOR_ATTACHMENT0, chain, level);
        }
        lighting = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
        // The same values that SeedLighting writes on the engine side.
        glClearTexImage(lighting, 0, GL_RGBA, GL_FLOAT, kLightingSeed);
        const float grey[4] = {0.4f, 0.45f, 0.5f, 1.0f};
        for (int i = 0; i < 2; ++i)
        {
            images[i] = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
            Bench::ClampedSampling(images[i], GL_NEAREST, GL_NEAREST);
            // Both images start grey, although the first frame reads only image 0 and overwrites
            // the other.
            glClearTexImage(images[i], 0, GL_RGBA, GL_FLOAT, grey);
            glCreateFramebuffers(1, &framebuffers[i]);
            glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, images[i], 0);
        }

        // With this q the shader's -near * q / (d - q) turns stored depth into distance. For near
        // 1 and far 101, q is 1.01: depth 0 gives 1 and depth 1 gives 101.
        const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
        // Goes to the four programs that start with kCommon. The downsampling program has no
        // projection and is left out.
        for (GLuint program : {hdaoProgram, planarProgram, decalProgram, fogProgram})
            glProgramUniform4f(program, 0, 1.2f, 1.6f, q, -Fwd::Test::kNear * q);
        Core::Matrix toPlane;
        const Core::Matrix frame = PlaneFrame();
        Core::MatrixInverse(toPlane, nullptr, frame);
        glProgramUniformMatrix4fv(planarProgram, 1, 1, GL_FALSE, &toPlane.m[0][0]);
        glProgramUniform4f(planarProgram, 5, kSpecularity, kRoughness, kMetallicness, kPlanarBrightness);
        Core::Matrix identity;
        identity.SetIdentity();
        glProgramUniformMatrix4fv(decalProgram, 1, 1, GL_FALSE, &identity.m[0][0]);
        // The order is that of the shader's vec4, with the intensity last, and not that of the
        // constants above.
        glProgramUniform4f(hdaoProgram, 1, kHdaoNormalScale, kHdaoRejectRadius, kHdaoAcceptRadius, kHdaoIntensity);
        glProgramUniform1f(hdaoProgram, 2, kHdaoAcceptAngle);

        // A node that is never run: it turns the raw settings into shader values with the engine's
        // own functions. The three fields must be set before those functions are called.
        Fwd::FogScatteringPostProcess defaults;
        defaults.m_fogDensity.m_currentValue = kFogDensity;
        defaults.m_sunIntensity.m_currentValue = kSunIntensity;
        defaults.m_sunFalloff.m_currentValue = kSunFalloff;
        const Core::Vector3 sun = defaults.SunDirection();
        glProgramUniform4fv(fogProgram, 1, 1, kFogColour);
        glProgramUniform4fv(fogProgram, 2, 1, kSunColour);
        // The last value is the camera's fog height; at zero the height factor exp(-density * 0)
        // is 1 and drops out.
        glProgramUniform4f(fogProgram, 3, defaults.DensityParameter(), defaults.SunIntensityParameter(),
                           defaults.SunFalloffParameter(), 0.0f);
        // These limits go in as they are. The colour power of 1 leaves both the fog amount and the
        // tint unchanged.
        glProgramUniform4f(fogProgram, 4, kFogBlend, kMaxDistance, kMaxFogIntensity, 1.0f);
        glProgramUniform3f(fogProgram, 5, sun.x, sun.y, sun.z);

        glCreateVertexArrays(1, &vertexArray);
        // GL keeps an error until it is read, so this one check covers the calls above it.
        return glGetError() == GL_NO_ERROR ? nullptr : "a plain GL resource was not made";
    }

    double* partSeconds = nullptr;

    void Frame()
    {
        // The null first argument means that no heap blocks are recorded for this half.
        Bench::FramePartClock clock(nullptr, partSeconds, nullptr);
        // The normals on unit 1 and the depth on unit 3 stay bound for the whole frame; later
        // passes use units 0, 2 and 4 and rely on that.
        glBindTextureUnit(1, gNormal);
        glBindTextureUnit(3, gDepth);
        glUseProgram(hdaoProgram);
        // The compute passes share this image binding. Each invocation loads and stores only its
        // own pixel of it, so no second lighting image is needed.
        glBindImageTexture(0, lighting, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA16F);
        // 1280 x 720 in groups of 8 x 8 makes 160 x 90 groups.
        glDispatchCompute(Bench::GroupsOf8(kWidth), Bench::GroupsOf8(kHeight), 1);
        // Makes these writes visible to the image loads of the next compute pass, which could
        // otherwise read the lighting as it was before.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        clock.End(0);
        // The planar map's chain, each level from the one above, then its
        // light.
        glBindVertexArray(vertexArray);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(downsampleProgram);
        for (int level = 0; level < kChainLevels; ++level)
        {
            // Level 0 has the image's own size and copies it. Each later level samples midway
            // between four texels of the one above, so linear filtering averages a 2 x 2 block.
            glBindTextureUnit(0, level == 0 ? planarImage : chainViews[level - 1]);
            glBindFramebuffer(GL_FRAMEBUFFER, chainFramebuffers[level]);
            // Shifting halves the size at each level, for example 128 x 64 at level 3. The floor
            // of 1 keeps a longer chain from reaching a zero-sized viewport.
            glViewport(0, 0, std::max(GLsizei(kImageWidth) >> level, 1), std::max(GLsizei(kImageHeight) >> level, 1));
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // Detaches the chain from drawing before the next pass samples all of its levels.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(planarProgram);
        glBindTextureUnit(2, gSpecular);
        glBindTextureUnit(4, chain);
        glDispatchCompute(Bench::GroupsOf8(kWidth), Bench::GroupsOf8(kHeight), 1);
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        clock.End(1);
        glUseProgram(decalProgram);
        glDispatchCompute(Bench::GroupsOf8(kWidth), Bench::GroupsOf8(kHeight), 1);
        // The next reader of the lighting is the occlusion pass of the following frame, since fog
        // does not touch it.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        clock.End(2);
        glUseProgram(fogProgram);
        glBindTextureUnit(0, images[current]);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1 - current]);
        // The chain left the viewport at the size of its smallest level, so the full size has to
        // be set again.
        glViewport(0, 0, kWidth, kHeight);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Swaps the roles after the draw, so the fogged copy is the current image for the next
        // frame and for Mean.
        current = 1 - current;
        glFinish();
        clock.End(3);
    }

    // The mean red, green and blue of the current image, or of the
    // lighting.
    double Mean(GLuint texture) const
    {
        std::vector<uint16_t> halves(size_t(kWidth) * kHeight * 4);
        // Takes the buffer's size in bytes, two per half: 1280 * 720 * 4 * 2 = 7,372,800.
        glGetTextureImage(texture, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(halves.size() * 2), halves.data());
        double sum = 0.0;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            for (size_t c = 0; c < 3; ++c)
                sum += HalvenmarkResource::HalfToFloat(halves[i * 4 + c]);
        // Divides by three channels times the pixel count, as alpha is left out of the sum.
        return sum / (3.0 * double(kWidth) * kHeight);
    }

    // Also runs after an Open that stopped halfway. GL ignores zero names in these delete calls,
    // so objects that were never made need no check.
    ~PlainScreenEffects()
    {
        for (GLuint program : {hdaoProgram, downsampleProgram, planarProgram, decalProgram, fogProgram})
            if (program)
                glDeleteProgram(program);
        glDeleteFramebuffers(2, framebuffers);
        glDeleteFramebuffers(kChainLevels, chainFramebuffers);
        // The views share the chain's storage, which is freed once the last texture using it is
        // gone, so the order of deletion does not matter.
        glDeleteTextures(kChainLevels, chainViews);
        const GLuint textures[] = {gNormal, gSpecular, gDepth, lighting, images[0], images[1], planarImage, chain};
        glDeleteTextures(GLsizei(sizeof(textures) / sizeof(textures[0])), textures);
        glDeleteVertexArrays(1, &vertexArray);
    }
};

// ---- The benchmarks ------------------------------------------------------------------

// The engine's frame alone, with what it leaves behind from the third frame
// on: the cache's entries and the heap blocks allocated, also part by part
// in the last frame.
void BM_DeferredScreenEffects1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        Bench::RunSteadyFrames(state, setup, scene);
        // Shows the last frame's counts and not a sum, because each frame records its parts into
        // the same array.
        for (int i = 0; i < kParts; ++i)
            state.counters[std::string("heap_blocks_") + kPartNames[i]] = double(scene.blocks[i]);
        state.counters["lighting_mean"] = Bench::EngineLightingMean(*setup.device, *setup.context, scene.layer);
        state.counters["image_mean"] = EngineImageMean(setup, scene.layer);
        // Drops the context's bindings while the scene's targets and buffers still exist, before
        // the scene is torn down.
        setup.context->ClearState();
    });
}
// Wall time, since the thread spends part of the frame blocked in glFinish, which processor time
// would largely miss.
BENCHMARK(BM_DeferredScreenEffects1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Both halves in turns: the median and best ratios of engine to plain frame
// times, both medians, and both halves' image and lighting means.
void BM_PairedDeferredScreenEffects1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        // Takes one callback per half to record its means; the plain one is handed the program
        // object, as its textures live there.
        Bench::RunPairedFrames<PlainScreenEffects>(
            state, setup, scene,
            [&](PlainScreenEffects& plain) {
                // Frame switches the index after drawing, so this reads the finished image and not
                // the one fogged to make it.
                state.counters["plain_image_mean"] = plain.Mean(plain.images[plain.current]);
                state.counters["plain_lighting_mean"] = plain.Mean(plain.lighting);
            },
            [&] {
                state.counters["engine_image_mean"] = EngineImageMean(setup, scene.layer);
                state.counters["engine_lighting_mean"] =
                    Bench::EngineLightingMean(*setup.device, *setup.context, scene.layer);
            });
    });
}
// Manual time, as each iteration holds a frame of both halves and neither may be charged for the
// other.
BENCHMARK(BM_PairedDeferredScreenEffects1280x720)->Unit(benchmark::kMillisecond)->MinTime(8.0)->UseManualTime();

// Where each half's time goes, part by part.
void BM_DeferredScreenEffectsParts1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        // The names label the parts by position, so they must stay in the order of the clock.End
        // calls.
        Bench::RunFrameParts<PlainScreenEffects>(state, setup, scene, kPartNames);
    });
}
// A fixed count, since waiting for the device after each part makes these frames a breakdown and
// not a measure of normal speed.
BENCHMARK(BM_DeferredScreenEffectsParts1280x720)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
