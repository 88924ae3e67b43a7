// One 1280 x 720 deferred frame lit by the screen-space family: a dynamic
// skybox redraws its 1024-texel cube and mip chain from an image, an
// environment map (built once from its image) adds reflected light to every
// sample, ambient occlusion darkens the lighting and screen-space
// reflections trace every reflective pixel. The G-buffer is filled once;
// each frame runs the four nodes over it. Beside it a plain GL program runs
// the same passes, with the same sample counts and march limits, on
// resources it makes once. The engine side counts what the render-target
// cache holds and the heap blocks allocated after the third frame: neither
// may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GBufferPlainTextures.h"
#include "HeapAccounting.h"
#include "PairedDeferredFrames.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/PoissonSamples.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/ScreenSpaceLighting/AmbientOcclusionKernel.h"
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "Fwd/ScreenSpaceLighting/ScreenSpaceAmbientOcclusionNode.h"
#include "Fwd/ScreenSpaceLighting/ScreenSpaceReflectionNode.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// The plain shaders repeat this size as the literal kSize in kScreenCommon, so a change here has
// to be made there too.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The skybox's and the environment map's default cube sizes.
constexpr int32_t kSkyFace = Fwd::SkyboxNode::kDefaultResolution;
// Also the length of the plain program's arrays of level views and framebuffers.
constexpr int32_t kSkyLevels = Fwd::SkyboxNode::kCubeMipLevels;
constexpr int32_t kEnvFace = Fwd::EnvironmentMapNode::kDefaultResolution;
// The source images: the sky's equirectangular, the map's dual paraboloid.
constexpr uint32_t kImageWidth = 1024;
constexpr uint32_t kImageHeight = 512;

// The one material of the G-buffer: lit, reflective and environment mapped.
constexpr float kSpecularity = 0.5f;
// The engine gets these values through its material table, while the plain shaders carry them as
// literals in kScreenCommon. Both sets must agree or the two halves light different materials.
constexpr float kRoughness = 0.5f;
constexpr float kMetallicness = 0.0f;
constexpr float kLuminosity = 0.0f;
constexpr float kEnvBrightness = 1.0f;
// The occlusion node's defaults.
constexpr float kSampleRadius = 0.2f;
// Only the plain program is given these numbers; the engine's node is left at its own settings, so
// they have to follow that node's defaults.
constexpr float kNormalBias = 0.05f;
constexpr float kMaxRayDistance = 10.0f;
// The reflections' default step size.
constexpr float kStepSize = 3.0f;

// Built on the first call and kept for the rest of the process, so that both halves and all
// benchmarks read the same pixels and the filling is never part of a frame.
const Fwd::Test::GBuffer& SharedGBuffer()
{
    static const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
    return g;
}

// A smooth image with some structure, so that every fill and blur reads
// varied texels: RGBA float, rows top first.
std::vector<float> SourceImage(float phase)
{
    // 1024 * 512 texels of four floats make 2,097,152 floats, or 8 MiB.
    std::vector<float> texels(size_t(kImageWidth) * kImageHeight * 4);
    for (uint32_t y = 0; y < kImageHeight; ++y)
        for (uint32_t x = 0; x < kImageWidth; ++x)
        {
            float* t = &texels[(size_t(y) * kImageWidth + x) * 4];
            // Coordinates are taken at texel centres, so u runs from 0.5 / 1024 to 1023.5 / 1024
            // and never reaches 0 or 1.
            const float u = (float(x) + 0.5f) / float(kImageWidth);
            const float v = (float(y) + 0.5f) / float(kImageHeight);
            // Red and blue stay within 0 to 1 and green rises from 0.3 to 0.9 down the image. Only
            // red uses the phase, which is what sets the two source images apart.
            t[0] = 0.5f + 0.5f * std::sin(u * 25.0f + phase);
            t[1] = 0.3f + 0.6f * v;
            t[2] = 0.5f + 0.5f * std::cos(v * 17.0f + u * 3.0f);
            t[3] = 1.0f;
        }
    return texels;
}

// ---- The engine's frame --------------------------------------------------------------

struct EngineScene
{
    // The members refer to one another by address: the context to the manager, the manager's list
    // to the layer, the reflections' input to the environment map. The destructor cuts the last
    // two links before the members are destroyed.
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Core::Ref<D3D11::Texture> skyImage;
    Core::Ref<D3D11::Texture> envImage;
    Fwd::SkyboxNode skybox;
    Fwd::EnvironmentMapNode envmap;
    Fwd::ScreenSpaceAmbientOcclusionNode ssao;
    Fwd::ScreenSpaceReflectionNode ssr;

    EngineScene() = default;
    // Not copyable, since a copy's context would still point at the manager of the scene it was
    // copied from.
    EngineScene(const EngineScene&) = delete;
    EngineScene& operator=(const EngineScene&) = delete;

    ~EngineScene()
    {
        // Links are cut before anything is released: the reflections forget the environment map
        // and the manager forgets the layer and the table. Only then does the layer give up its
        // targets and frame resources.
        ssr.m_environmentMapInput.ClearNodes();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    // Returns null on success, otherwise a message naming the first step that failed. The camera
    // and the material table are in place before the G-buffer is filled, because the fill is
    // handed the manager and the context that carry them.
    const char* Create(D3D11::RenderDevice& device)
    {
        ctx.m_renderManager = &manager;
        ctx.m_view = Core::Matrix();
        ctx.m_projection = Fwd::Test::Projection();
        ctx.m_nearClip = Fwd::Test::kNear;
        ctx.m_farClip = Fwd::Test::kFar;
        ctx.UpdateViewProjection();

        materials = Bench::OneMaterialTable(Fwd::ShaderStructures::MATERIAL_FLAG_LIT |
                                                Fwd::ShaderStructures::MATERIAL_FLAG_REFLECTIONS |
                                                Fwd::ShaderStructures::MATERIAL_FLAG_ENVMAPS,
                                            kSpecularity, kRoughness, kMetallicness, kLuminosity);
        if (!materials)
            return "no material buffer";
        // The manager gets the table, and the scene keeps its own reference as well, because Frame
        // swaps the manager's table out and puts this one back in.
        manager.m_materialBuffer = materials;
        if (const char* error = Bench::FillDeferredLayer(manager, ctx, layer, fill, device, SharedGBuffer()))
            return error;

        const std::vector<float> sky = SourceImage(0.0f);
        // The other phase gives the environment map an image of its own, different from the sky's.
        const std::vector<float> env = SourceImage(1.5f);
        skyImage = Core::MakeRefAdopted(new D3D11::Texture());
        envImage = Core::MakeRefAdopted(new D3D11::Texture());
        // A row is kImageWidth * 16 bytes, four 4-byte floats per texel: 1024 * 16 = 16,384.
        if (!skyImage->Create(kImageWidth, kImageHeight, 1, Platform::Gpu::Format::R32G32B32A32_Float, false,
                              sky.data(), kImageWidth * 16) ||
            !envImage->Create(kImageWidth, kImageHeight, 1, Platform::Gpu::Format::R32G32B32A32_Float, false,
                              env.data(), kImageWidth * 16))
            return "no source images";

        // Dynamic, so that the cube and its mips are drawn again in every frame instead of being
        // kept after the first.
        skybox.m_dynamic = true;
        skybox.SetSourceTexture(skyImage.Get());
        envmap.SetEnvmapImage(envImage.Get());
        envmap.m_brightness.m_currentValue = kEnvBrightness;
        ssr.m_environmentMapInput.AddNode(&envmap);
        // Asked for here so that an effect that fails to load ends the setup with a message and
        // not a frame that silently does less work.
        if (!skybox.GetShader() || !envmap.GetShader())
            return "the skybox or environment-map effect did not load";
        return nullptr;
    }

    // One frame as the scene runs it: the skybox's cube before the layers
    // (its pre-render job), then the environment light, the occlusion and
    // the reflections over the layer's tiles. The layer leaves the manager's
    // list while the cube is drawn, as the frame's reset would release it.
    // The lighting samples carry over from frame to frame on both sides.
    // Heap blocks each part of the last frame allocated: the skybox's cube,
    // the environment light, the occlusion and the reflections.
    int64_t blocks[4] = {};
    // With `partSeconds`, the device is waited for after each part and the
    // part's seconds are kept there (a frame with extra waits, for finding
    // where the time goes; the timed frames pass none).
    double* partSeconds = nullptr;

    // Runs the four nodes in a fixed order, since each later pass works on the lighting the
    // earlier ones left: the occlusion darkens the environment light already added, and the
    // reflections come after both.
    void Frame(Platform::Gpu::DeviceContext* context)
    {
        // Each End(i) closes part i and the next part starts there, so the calls must stay in the
        // order 0 to 3, with no work moved across them unnoticed.
        Bench::FramePartClock clock(blocks, partSeconds, context);
        manager.m_renderLayers.Clear();
        manager.ResetFrame();
        // Hands the skybox's cube drawing to the manager; it has to come before
        // RenderPreRenderOperations, which is where such jobs are run.
        skybox.RenderChildren(nullptr, ctx, &manager);
        manager.PrepareFrame(ctx);
        manager.RenderPreRenderOperations(ctx);
        clock.End(0);

        // Preparing the frame uploads the table of the frame's own material
        // records; the G-buffer was filled with the scene's table, which
        // its elements would have uploaded.
        // The manager's own table comes back after the frame, so that it is
        // not made again the next frame as the swap would otherwise force.
        Core::Ref<D3D11::StructuredBuffer> ownMaterials = manager.m_materialBuffer;
        manager.m_materialBuffer = materials;
        manager.m_renderLayers.Add(&layer);
        // The cube was drawn with this same context, so the camera is written out again in full
        // before the screen passes use it to turn depth back into positions.
        ctx.m_view = Core::Matrix();
        ctx.m_projection = Fwd::Test::Projection();
        ctx.m_nearClip = Fwd::Test::kNear;
        ctx.m_farClip = Fwd::Test::kFar;
        ctx.UpdateViewProjection();
        // The three screen passes find their layer through the context. It is set to null again
        // after them, so the next frame's cube is drawn without a current layer.
        ctx.m_currentRenderLayer = &layer;
        envmap.RenderEnvironmentMap(ctx, &manager);
        clock.End(1);
        ssao.Execute(ctx, &manager);
        clock.End(2);
        ssr.Execute(ctx, &manager);
        clock.End(3);
        ctx.m_currentRenderLayer = nullptr;
        // Puts back the table saved above, so the manager enters the next frame with its own and
        // the scene's table is lent only for the screen passes.
        manager.m_materialBuffer = ownMaterials;
        // Every frame ends with the device idle, so no work runs over into the next frame or into
        // the other half's turn.
        context->Flush();
        glFinish();
    }
};

// ---- The plain GL program ------------------------------------------------------------

const char* const kFaceVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Axes of the six faces in GL's order +X, -X, +Y, -Y, +Z, -Z. A uv of (0.5, 0.5) gives the major
// axis itself; on face 0 a uv of (0, 0) gives (1, 0, 0) + (0, 0, 1) + (0, 1, 0) = (1, 1, 1). The u
// and v axes are returned too because the blur steps along them.
const char* const kFaceFrame = R"(
void FaceFrame(int face, out vec3 major, out vec3 uAxis, out vec3 vAxis)
{
    if (face == 0)      { major = vec3(1, 0, 0);  uAxis = vec3(0, 0, -1); vAxis = vec3(0, -1, 0); }
    else if (face == 1) { major = vec3(-1, 0, 0); uAxis = vec3(0, 0, 1);  vAxis = vec3(0, -1, 0); }
    else if (face == 2) { major = vec3(0, 1, 0);  uAxis = vec3(1, 0, 0);  vAxis = vec3(0, 0, 1); }
    else if (face == 3) { major = vec3(0, -1, 0); uAxis = vec3(1, 0, 0);  vAxis = vec3(0, 0, -1); }
    else if (face == 4) { major = vec3(0, 0, 1);  uAxis = vec3(1, 0, 0);  vAxis = vec3(0, -1, 0); }
    else                { major = vec3(0, 0, -1); uAxis = vec3(-1, 0, 0); vAxis = vec3(0, -1, 0); }
}
vec3 FaceDirection(int face, vec2 uv, out vec3 uAxis, out vec3 vAxis)
{
    vec3 major;
    FaceFrame(face, major, uAxis, vAxis);
    return major + uAxis * (uv.x * 2.0 - 1.0) + vAxis * (uv.y * 2.0 - 1.0);
}
)";

// The skybox's spherical fill of one face.
const char* const kSkyFillBody = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) uniform int face;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
const float kPi = 3.14159265;
void main()
{
    vec3 uAxis, vAxis;
    vec3 d = normalize(FaceDirection(face, uv, uAxis, vAxis));
    colour = textureLod(source, vec2(atan(-d.z, d.x) / (2.0 * kPi) + 0.5, 0.5 - asin(clamp(d.y, -1.0, 1.0)) / kPi), 0.0);
}
)";

// One mip of a face from the level above: 9 x 9 tent-weighted samples four
// source texels apart.
const char* const kSkyBlurBody = R"(
layout(binding = 0) uniform samplerCube above;
layout(location = 0) uniform int face;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    vec3 uAxis, vAxis;
    vec3 d = FaceDirection(face, uv, uAxis, vAxis);
    float s = 4.0 / float(max(textureSize(above, 0).x, 1));
    vec4 sum = vec4(0.0);
    for (int a = -4; a <= 4; ++a)
        for (int b = -4; b <= 4; ++b)
        {
            float w = (1.0 - 0.2 * abs(float(a))) * (1.0 - 0.2 * abs(float(b)));
            sum += w * textureLod(above, d + uAxis * (float(a) * s) + vAxis * (float(b) * s), 0.0);
        }
    colour = sum * 0.04;
}
)";

// What every screen pass shares: the G-buffer, the camera (view at the
// origin, the test projection) and the hash of the screen-space passes.
const char* const kScreenCommon = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D colourTexture;
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 2) uniform sampler2D specularTexture;
layout(binding = 3) uniform sampler2D depthTexture;
layout(location = 0) uniform vec4 projection; // x scale, y scale, q, -near q
const ivec2 kSize = ivec2(1280, 720);
const float kSpecularity = 0.5;
const float kRoughness = 0.5;
const float kMetallicness = 0.0;
const float kLuminosity = 0.0;
vec3 ViewPosition(ivec2 p, float d)
{
    vec2 uv = (vec2(p) + 0.5) / vec2(kSize);
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    float z = projection.w / (d - projection.z);
    return vec3(ndc.x * z / projection.x, ndc.y * z / projection.y, z);
}
vec4 Project(vec3 v)
{
    return vec4(v.x * projection.x, v.y * projection.y, v.z * projection.z + projection.w, v.z);
}
uint Hash(uint n)
{
    n ^= n << 13;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}
)";

// Adds reflected light to what the lighting image already holds, and leaves pixels at depth 1
// alone. Diffuse light comes from the last mip along the normal, specular light from a mip chosen
// by the gloss value g along the mirrored view. With a metallicness of 0 the mix keeps its first
// side, albedo * diffuse + f * s * spec. The Fresnel term f is 0.5 where the surface faces the eye
// and rises to 1 at grazing angles.
const char* const kEnvmapApply = R"(
layout(binding = 4) uniform samplerCube envmap;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform float envMips;
layout(location = 2) uniform float brightness;
vec3 EnvironmentBRDF(vec3 f0, float roughness, float NdotV)
{
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * NdotV)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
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
    vec3 albedo = texelFetch(colourTexture, p, 0).rgb;
    vec3 v = normalize(-position);
    float NdotV = clamp(dot(n, v), 0.0, 1.0);
    float g = 0.7 * sqrt(specular.z) + specular.w * kRoughness;
    vec3 diffuse = textureLod(envmap, n, envMips).rgb;
    vec3 r = 2.0 * dot(n, v) * n - v;
    vec3 spec = textureLod(envmap, r, (envMips - 1.0) * g).rgb * brightness;
    float metal = specular.y * kMetallicness;
    vec3 f0 = mix(vec3(kSpecularity), vec3(0.8 + 0.2 * kSpecularity), metal);
    spec *= EnvironmentBRDF(f0, g, NdotV);
    float f = pow(1.0 - NdotV, 4.0) * (1.0 - kSpecularity) + kSpecularity;
    vec3 s = vec3(specular.x);
    vec3 result = mix(albedo * diffuse + f * s * spec, s * spec, metal) * brightness;
    imageStore(lighting, p, imageLoad(lighting, p) + vec4(max(result, 0.0), 0.0));
}
)";

// The half-size view depth the occlusion reads.
const char* const kSsaoResolve = R"(
layout(binding = 1, r32f) uniform writeonly image2D halfDepth;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize / 2)))
        return;
    float d = texelFetch(depthTexture, p * 2, 0).r;
    imageStore(halfDepth, p, vec4(projection.w / (d - projection.z)));
}
)";

// Tests 36 kernel points in nine groups of four, turned about the normal by an angle hashed from
// the pixel. Each uniform array element takes a location: points 2 to 37, heights 38 to 46,
// inverse heights 47 to 55, so resizing one moves the next. The sums start at 0.0001 so that their
// quotient is defined even if no point counts. An occlusion of 0.25 with a blend amount of 1 gives
// f = 0.75: rgb is multiplied by 0.75 and an alpha of 0 becomes 0.25.
const char* const kSsao = R"(
layout(binding = 5) uniform sampler2D halfDepth;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform vec3 occlusionParameters; // normal bias, ray length scale, blend amount
layout(location = 2) uniform vec4 kernelPoints[36];
layout(location = 38) uniform vec4 kernelHeights[9];
layout(location = 47) uniform vec4 kernelInverseHeights[9];
vec2 DepthUV(vec2 q)
{
    vec2 uv = clamp(q * 0.5 + 0.5, 0.0, 1.0);
    uv.y = 1.0 - uv.y;
    vec2 halfTexel = 0.5 / vec2(kSize / 2);
    return clamp(uv, halfTexel, 1.0 - halfTexel);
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
    vec3 c = position + n * occlusionParameters.x;
    uint h = Hash(uint(p.y * kSize.x + p.x) << 5);
    float theta = float(h) * (6.21 / 2147483648.0);
    vec3 auxiliary = n.y * n.y > 0.81 ? vec3(cos(theta), 0.0, sin(theta)) : vec3(cos(theta), sin(theta), 0.0);
    vec3 t = normalize(cross(n, auxiliary));
    vec3 b = normalize(cross(t, n));
    float nc = dot(n, c);
    float invDepth = c.z != 0.0 ? 1.0 / c.z : 0.0;
    vec4 occluded = vec4(0.0001);
    vec4 weights = vec4(0.0001);
    for (int k = 0; k < 9; ++k)
    {
        vec4 above;
        vec4 counted;
        for (int lane = 0; lane < 4; ++lane)
        {
            vec4 point4 = kernelPoints[k * 4 + lane];
            vec3 q3 = c + t * point4.x + b * point4.y + n * point4.z;
            vec2 q = Project(q3).xy * invDepth;
            float sd = textureLod(halfDepth, DepthUV(q), 0.0).r;
            vec3 s = vec3(q.x * sd / projection.x, q.y * sd / projection.y, sd);
            above[lane] = dot(n, s) - nc;
            counted[lane] = point4.w;
        }
        vec4 diff = kernelHeights[k] - above;
        vec4 a = clamp(1.0 - diff * kernelInverseHeights[k], 0.0, 1.0);
        vec4 w = clamp(diff * kernelInverseHeights[k] * occlusionParameters.y + 1.0, 0.0, 1.0);
        occluded += a * w * counted;
        weights += w * counted;
    }
    float occlusion = min(dot(occluded, vec4(1.0)) / dot(weights, vec4(1.0)), 1.0);
    float f = clamp(1.0 - occlusion * occlusionParameters.z, 0.0, 1.0);
    vec4 light = imageLoad(lighting, p);
    light.w = 1.0 - (1.0 - light.w) * f;
    light.rgb *= f;
    imageStore(lighting, p, light);
}
)";

// The lit colour and depth the reflection rays read.
const char* const kSsrCopy = R"(
layout(binding = 0, rgba16f) uniform readonly image2D lighting;
layout(binding = 1, rgba16f) uniform writeonly image2D litColour;
layout(binding = 2, r32f) uniform writeonly image2D litDepth;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    vec4 albedo = texelFetch(colourTexture, p, 0);
    float d = texelFetch(depthTexture, p, 0).r;
    vec3 colour = albedo.rgb;
    if (d < 1.0)
        colour = albedo.rgb * kLuminosity + imageLoad(lighting, p).rgb;
    imageStore(litColour, p, vec4(colour, albedo.a != 0.0 ? 1.0 : 0.0));
    imageStore(litDepth, p, vec4(d));
}
)";

// Marches one ray per pixel through clip space. A step is stepFactor pixels of screen width,
// varied by up to 5 percent with the pixel's hash, and the count is capped by the edge of the
// screen box, maxSteps and 500. A hit needs the ray behind the stored depth by less than 0.0001.
// Its colour fades towards the screen edge and as the ray turns to the viewer: r.z = 0.75 at the
// centre keeps 0.75 of it. Rays without a hit, or not heading away from the viewer, read the
// environment cube.
const char* const kSsrTrace = R"(
layout(binding = 4) uniform samplerCube envmap;
layout(binding = 5) uniform sampler2D litColour;
layout(binding = 6) uniform sampler2D litDepth;
layout(binding = 1, rgba16f) uniform writeonly image2D reflection;
layout(binding = 2, rg16f) uniform writeonly image2D reflectionWeights;
layout(location = 1) uniform float envMips;
layout(location = 2) uniform float stepFactor;
layout(location = 3) uniform uint maxSteps;
const float kMinReflectionDirZ = 0.0;
vec2 ClipToUV(vec2 clip) { return clip * vec2(0.5, -0.5) + 0.5; }
float StepsInside(vec3 start, vec3 stepv)
{
    vec3 at = vec3(ClipToUV(start.xy), start.z);
    vec3 by = vec3(stepv.xy * vec2(0.5, -0.5), stepv.z);
    float t = 1e30;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (by[axis] > 0.0)
            t = min(t, (1.0 - at[axis]) / by[axis]);
        else if (by[axis] < 0.0)
            t = min(t, -at[axis] / by[axis]);
    }
    return max(t, 0.0);
}
vec3 Trace(ivec2 pixel, vec3 position, vec3 normal, float roughness)
{
    vec3 v = normalize(position);
    vec3 r = normalize(v - 2.0 * dot(v, normal) * normal);
    if (r.z > kMinReflectionDirZ)
    {
        vec4 cs = Project(position);
        vec4 ce = Project(position + r);
        vec3 start = cs.xyz / cs.w;
        vec3 end = ce.xyz / ce.w;
        vec3 delta = end - start;
        float len = length(delta.xy);
        if (ce.w > 0.0 && len > 1e-7)
        {
            vec3 stepv = delta * (2.0 / float(kSize.x) / len) * stepFactor;
            uint h = Hash(uint(pixel.y * kSize.x + pixel.x));
            stepv *= 1.0 + 0.05 * (float(h) / 1073741824.0 - 1.0);
            uint steps = min(uint(min(StepsInside(start, stepv), float(maxSteps))), 500u);
            vec3 previous = start;
            vec3 at = start + stepv;
            for (uint i = 0; i < steps; ++i)
            {
                vec2 uv = ClipToUV(at.xy);
                float scene = textureLod(litDepth, uv, 0.0).r;
                if (scene < at.z && at.z - 0.0001 < scene)
                {
                    float t = clamp((scene - previous.z) / max(at.z - previous.z, 1e-12), 0.0, 1.0);
                    vec2 hit = ClipToUV(mix(previous.xy, at.xy, t));
                    vec3 colour = textureLod(litColour, uv, 0.0).rgb;
                    float e = min(2.0 * length(hit - vec2(0.5)), 1.0);
                    float fade = max(1.0 - (r.z - kMinReflectionDirZ) / max(1.0 - kMinReflectionDirZ, 1e-6), e * e);
                    return colour * (1.0 - clamp(fade, 0.0, 1.0));
                }
                previous = at;
                at += stepv;
            }
        }
    }
    return textureLod(envmap, reflect(v, normal), max(envMips - 1.0, 0.0) * roughness).rgb;
}
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    float d = texelFetch(depthTexture, p, 0).r;
    vec4 normal = texelFetch(normalTexture, p, 0);
    vec3 position = ViewPosition(p, d);
    imageStore(reflectionWeights, p, vec4(length(position), normal.w, 0.0, 0.0));
    if (!(d < 1.0))
    {
        imageStore(reflection, p, vec4(0.0));
        return;
    }
    float roughness = clamp(texelFetch(specularTexture, p, 0).a, 0.0, 1.0);
    imageStore(reflection, p, vec4(Trace(p, position, normalize(normal.xyz), roughness), 1.0));
}
)";

// Averages 64 samples on a disc that widens with roughness and is turned by a per-pixel hash. A
// sample counts less the more its eye distance or normal.w differs from the pixel's: with equal
// normal.w, a distance 0.05 away gives 1 - 10 * 0.05 = 0.5, and 0.1 or more gives 0, so
// reflections do not leak across edges. Background samples have alpha 0 and drop out; the initial
// 0.00001 keeps the division defined when all do.
const char* const kSsrApply = R"(
layout(binding = 5) uniform sampler2D reflection;
layout(binding = 6) uniform sampler2D reflectionWeights;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform vec4 poisson[64];
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    float d = texelFetch(depthTexture, p, 0).r;
    if (!(d < 1.0))
        return;
    vec4 normal = texelFetch(normalTexture, p, 0);
    vec4 specular = texelFetch(specularTexture, p, 0);
    vec3 position = ViewPosition(p, d);
    float distanceToEye = length(position);
    float radius = 0.07 * clamp(specular.a, 0.0, 1.0);
    float theta = float(Hash(uint(p.y * 4095 + p.x) * 17u)) * (6.31 / 2147483648.0);
    float c = cos(theta), sn = sin(theta);
    vec2 centre = (vec2(p) + 0.5) / vec2(kSize);
    vec3 sum = vec3(0.0);
    float weightSum = 0.00001;
    for (int k = 0; k < 64; ++k)
    {
        vec2 q = poisson[k].xy;
        vec2 uv = centre + radius * vec2(c * q.x - sn * q.y, c * q.y + sn * q.x);
        vec4 colour = textureLod(reflection, uv, 0.0);
        vec2 other = textureLod(reflectionWeights, uv, 0.0).rg;
        float w = 1.0 - clamp(10.0 * abs(other.x - distanceToEye) + 10000.0 * abs(other.y - normal.w), 0.0, 1.0);
        sum += colour.rgb * colour.a * w;
        weightSum += w * colour.a;
    }
    vec3 reflected = sum / weightSum;
    vec3 n = normalize(normal.xyz);
    vec3 toEye = normalize(-position);
    float fresnel = pow(1.0 - clamp(dot(n, toEye), 0.0, 1.0), 4.0) * (1.0 - kSpecularity) + kSpecularity;
    vec4 light = imageLoad(lighting, p);
    light.rgb += reflected * specular.rgb * (fresnel + (1.0 - fresnel) * kMetallicness);
    imageStore(lighting, p, light);
}
)";

// A program, or 0 with the compiler's complaint printed.
GLuint CheckedProgram(GLuint program, const char* name)
{
    // Only reports: the 0 is passed on, and Open turns it into its own failure message after
    // trying every program, so one run names all that failed.
    if (!program)
        std::fprintf(stderr, "plain GL program %s did not compile or link\n", name);
    return program;
}

GLuint ScreenProgram(const char* body, const char* name)
{
    // GLSL wants the #version line ahead of any other code, and kScreenCommon begins with it, so
    // the body has to come second and must not carry a version of its own.
    const std::string text = std::string(kScreenCommon) + body;
    return CheckedProgram(Bench::GlslComputeProgram(text.c_str()), name);
}

GLuint FaceProgram(const char* body, const char* name)
{
    // kFaceFrame has no #version line, so one is put in front here. The bodies call FaceDirection,
    // which therefore has to be declared before them.
    const std::string text = std::string("#version 450\n") + kFaceFrame + body;
    return CheckedProgram(Bench::GlslProgram(kFaceVertex, text.c_str()), name);
}

// Every GL name starts at 0, so the destructor works on an object whose Open stopped halfway.
struct PlainScreenSpaceLighting
{
    GLuint skyFill = 0, skyBlur = 0, envApply = 0, ssaoResolve = 0, ssao = 0, ssrCopy = 0, ssrTrace = 0,
           ssrApply = 0;
    GLuint gColour = 0, gNormal = 0, gSpecular = 0, gDepth = 0;
    GLuint lighting = 0, halfDepth = 0, litColour = 0, litDepth = 0, reflection = 0, reflectionWeights = 0;
    GLuint skyImage = 0, skyCube = 0, envCube = 0;
    // One view of each sky level, read while the next is drawn.
    GLuint skyLevelViews[kSkyLevels] = {};
    // One framebuffer for every face of every sky level.
    GLuint skyFramebuffers[kSkyLevels][6] = {};
    GLuint vertexArray = 0;
    // Number of mips in the environment cube, set by Open; the shaders are given envLevels - 1,
    // the index of the last one.
    int32_t envLevels = 0;

    PlainScreenSpaceLighting() = default;
    // Not copyable: the destructor deletes the GL names, and a copy would delete the same ones
    // again.
    PlainScreenSpaceLighting(const PlainScreenSpaceLighting&) = delete;
    PlainScreenSpaceLighting& operator=(const PlainScreenSpaceLighting&) = delete;

    // Returns null on success or a message. It makes every resource and sets every uniform that
    // stays the same between frames, which leaves Frame with binding, drawing and dispatching.
    // Needs a current GL context.
    const char* Open()
    {
        skyFill = FaceProgram(kSkyFillBody, "sky fill");
        skyBlur = FaceProgram(kSkyBlurBody, "sky blur");
        envApply = ScreenProgram(kEnvmapApply, "environment light");
        ssaoResolve = ScreenProgram(kSsaoResolve, "occlusion depth");
        ssao = ScreenProgram(kSsao, "occlusion");
        ssrCopy = ScreenProgram(kSsrCopy, "reflection copy");
        ssrTrace = ScreenProgram(kSsrTrace, "reflection trace");
        ssrApply = ScreenProgram(kSsrApply, "reflection apply");
        if (!skyFill || !skyBlur || !envApply || !ssaoResolve || !ssao || !ssrCopy || !ssrTrace || !ssrApply)
            return "a plain GL program did not compile";

        const Fwd::Test::GBuffer& g = SharedGBuffer();
        gColour = Bench::GBufferTexture(g, 0, 4, GL_RGBA16F);
        gNormal = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        gSpecular = Bench::GBufferTexture(g, 8, 4, GL_RGBA8);
        gDepth = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        for (GLuint t : {gColour, gNormal, gSpecular, gDepth})
            Bench::ClampedSampling(t, GL_NEAREST, GL_NEAREST);
        lighting = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
        const float zero[4] = {0, 0, 0, 0};
        // New storage has undefined contents, so the lighting is set to black once. Frame does not
        // clear it, so each frame works on the result of the one before and LightingMean depends
        // on how many frames have run.
        glClearTexImage(lighting, 0, GL_RGBA, GL_FLOAT, zero);
        halfDepth = Bench::PlainTexture2D(GL_R32F, kWidth / 2, kHeight / 2);
        // The occlusion shader samples this 640 x 360 depth at projected points that fall between
        // texels, hence the linear filter.
        Bench::ClampedSampling(halfDepth, GL_LINEAR, GL_LINEAR);
        litColour = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
        litDepth = Bench::PlainTexture2D(GL_R32F, kWidth, kHeight);
        reflection = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
        reflectionWeights = Bench::PlainTexture2D(GL_RG16F, kWidth, kHeight);
        Bench::ClampedSampling(litColour, GL_NEAREST, GL_NEAREST);
        // Nearest, so that a ray is compared with a depth that exists in the image; a linear
        // filter would invent depths between a near edge and what lies behind it.
        Bench::ClampedSampling(litDepth, GL_NEAREST, GL_NEAREST);
        Bench::ClampedSampling(reflection, GL_LINEAR, GL_LINEAR);
        // Nearest for the same reason: a blended distance or normal.w would match neither surface
        // in the apply pass's weights. The reflection colours themselves are filtered linearly.
        Bench::ClampedSampling(reflectionWeights, GL_NEAREST, GL_NEAREST);

        const std::vector<float> sky = SourceImage(0.0f);
        skyImage = Bench::PlainTexture2D(GL_RGBA32F, kImageWidth, kImageHeight);
        glTextureSubImage2D(skyImage, 0, 0, 0, kImageWidth, kImageHeight, GL_RGBA, GL_FLOAT, sky.data());
        Bench::ClampedSampling(skyImage, GL_LINEAR, GL_LINEAR);
        // u comes from an angle around the vertical axis, so the left and right edges of the image
        // meet and filtering has to wrap there. v ends at the poles and stays clamped.
        glTextureParameteri(skyImage, GL_TEXTURE_WRAP_S, GL_REPEAT);

        glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &skyCube);
        // Allocated as immutable storage, which glTextureView requires of the texture it looks
        // into.
        glTextureStorage2D(skyCube, kSkyLevels, GL_RGBA16F, kSkyFace, kSkyFace);
        for (int32_t level = 0; level < kSkyLevels; ++level)
        {
            // glGenTextures only reserves a name. glTextureView needs one that has no target yet,
            // so glCreateTextures would not do here.
            glGenTextures(1, &skyLevelViews[level]);
            // Each view shows a single mip with all six faces. The blur's lod 0 and
            // textureSize(above, 0) thus refer to the level above the one being drawn, and no
            // level is read while it is written.
            glTextureView(skyLevelViews[level], GL_TEXTURE_CUBE_MAP, skyCube, GL_RGBA16F, GLuint(level), 1, 0, 6);
            Bench::ClampedSampling(skyLevelViews[level], GL_LINEAR, GL_LINEAR);
            glCreateFramebuffers(6, skyFramebuffers[level]);
            // The layer attached here and the face index given to the shader are the same number,
            // so FaceFrame's branches must keep GL's face order.
            for (int face = 0; face < 6; ++face)
                glNamedFramebufferTextureLayer(skyFramebuffers[level][face], GL_COLOR_ATTACHMENT0, skyCube, level,
                                               face);
        }

        // The environment map's cube is built once, as the engine builds it
        // once from a still image; its contents do not change the cost.
        envLevels = 1;
        // Counts the mips down to 1 x 1. A face of 256 texels, for example, would give 9: 256 >> 8
        // is still 1 and 256 >> 9 is 0.
        while ((kEnvFace >> envLevels) > 0)
            ++envLevels;
        glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &envCube);
        glTextureStorage2D(envCube, envLevels, GL_RGBA16F, kEnvFace, kEnvFace);
        for (int32_t level = 0; level < envLevels; ++level)
        {
            const float grey[4] = {0.3f + 0.05f * float(level), 0.4f, 0.5f, 1.0f};
            glClearTexImage(envCube, level, GL_RGBA, GL_FLOAT, grey);
        }
        // Filters between mips too, because the shaders ask for fractional levels that follow the
        // roughness.
        Bench::ClampedSampling(envCube, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);

        // Depth scale of the projection. The shaders turn a depth d back into z = -near * q / (d -
        // q): d = 0 gives near, and d = 1 gives far, as 1 - q = -near / (far - near).
        const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
        // All screen programs have this uniform at location 0 through kScreenCommon. The x and y
        // scales, 1.2 and 1.6, have to agree with Fwd::Test::Projection(), which the engine's
        // camera uses. Uniform values stay with their program, so setting them once is enough.
        for (GLuint program : {envApply, ssaoResolve, ssao, ssrCopy, ssrTrace, ssrApply})
            glProgramUniform4f(program, 0, 1.2f, 1.6f, q, -Fwd::Test::kNear * q);
        glProgramUniform1f(envApply, 1, float(envLevels - 1));
        glProgramUniform1f(envApply, 2, kEnvBrightness);

        Fwd::AmbientOcclusionKernel kernel;
        // The kernel is only needed while its values are copied into the program's uniforms below,
        // so a local object will do.
        kernel.Build(0, kSampleRadius);
        glProgramUniform3f(ssao, 1, kNormalBias, Fwd::ScreenSpaceAmbientOcclusionNode::RayLengthScale(kMaxRayDistance),
                           1.0f);
        // Uploads whole arrays from the address of the first element, so the kernel's vectors must
        // be four packed floats. The counts must match the shader's arrays of 36 and 9.
        glProgramUniform4fv(ssao, 2, Fwd::AmbientOcclusionKernel::kPoints, &kernel.m_points[0].x);
        glProgramUniform4fv(ssao, 38, Fwd::AmbientOcclusionKernel::kHeightVectors, &kernel.m_heights[0].x);
        glProgramUniform4fv(ssao, 47, Fwd::AmbientOcclusionKernel::kHeightVectors, &kernel.m_inverseHeights[0].x);

        // Step factor and step limit come from the reflection node's own functions, so a change to
        // its march reaches the plain program as well. The limit depends on the factor and is
        // worked out after it.
        const float stepFactor = Fwd::ScreenSpaceReflectionNode::MarchStepFactor(kStepSize);
        glProgramUniform1f(ssrTrace, 1, float(envLevels - 1));
        glProgramUniform1f(ssrTrace, 2, stepFactor);
        glProgramUniform1ui(ssrTrace, 3, uint32_t(Fwd::ScreenSpaceReflectionNode::MaxMarchSteps(kWidth, stepFactor)));
        // Four floats per sample to fit the shader's vec4 array of 64, of which only xy is used.
        float poisson[Fwd::kPoissonSampleCount][4];
        Fwd::FillPoissonSamples(poisson);
        glProgramUniform4fv(ssrApply, 1, GLsizei(Fwd::kPoissonSampleCount), &poisson[0][0]);

        // Stays empty, as the vertex shader makes its corners from gl_VertexID, but a core profile
        // does not draw without a bound vertex array.
        glCreateVertexArrays(1, &vertexArray);
        // GL keeps an error until it is asked for, so this one query at the end covers the calls
        // above.
        return glGetError() == GL_NO_ERROR ? nullptr : "a plain GL resource was not made";
    }

    // Units 0 to 3 match the bindings in kScreenCommon. Frame calls this after the sky passes,
    // because those use unit 0 for their own source.
    void BindGBuffer()
    {
        glBindTextureUnit(0, gColour);
        glBindTextureUnit(1, gNormal);
        glBindTextureUnit(2, gSpecular);
        glBindTextureUnit(3, gDepth);
    }

    // As the engine scene's: the seconds of each part when set.
    double* partSeconds = nullptr;

    // Does the engine's four parts in the same order and closes them with the same indices, so
    // that part i can be compared between the halves.
    void Frame()
    {
        Bench::FramePartClock clock(nullptr, partSeconds, nullptr);
        // The skybox's cube: the six faces from the image, then each level
        // of the chain from the one above.
        glBindVertexArray(vertexArray);
        // Blending or depth testing left on by earlier work would change the result and cost of
        // the face passes, so both are turned off in every frame.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(skyFill);
        glBindTextureUnit(0, skyImage);
        glViewport(0, 0, kSkyFace, kSkyFace);
        for (int face = 0; face < 6; ++face)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, skyFramebuffers[0][face]);
            glUniform1i(0, face);
            // One triangle with corners (-1, -1), (-1, 3) and (3, -1) covers the whole viewport,
            // with no vertex data.
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glUseProgram(skyBlur);
        // Has to go upwards, since each level is blurred from the one drawn just before it. Level
        // 0 was filled above; level 3 of a 1024-texel cube is 1024 >> 3 = 128 texels wide.
        for (int32_t level = 1; level < kSkyLevels; ++level)
        {
            glBindTextureUnit(0, skyLevelViews[level - 1]);
            glViewport(0, 0, kSkyFace >> level, kSkyFace >> level);
            for (int face = 0; face < 6; ++face)
            {
                glBindFramebuffer(GL_FRAMEBUFFER, skyFramebuffers[level][face]);
                glUniform1i(0, face);
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        clock.End(0);

        // 1280 x 720 pixels make 160 x 90 groups of 8 x 8. The shaders still test against kSize,
        // so a size that is not a multiple of 8 would not write outside the image.
        const GLuint gx = Bench::GroupsOf8(kWidth), gy = Bench::GroupsOf8(kHeight);
        BindGBuffer();
        // The environment map's light.
        glUseProgram(envApply);
        glBindTextureUnit(4, envCube);
        // The lighting stays on image unit 0 for the rest of the frame. The occlusion, the lit
        // copy and the apply pass rely on that; units 1 and 2 are bound anew as the passes need
        // them.
        glBindImageTexture(0, lighting, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA16F);
        glDispatchCompute(gx, gy, 1);
        // The next pass to touch the lighting reads it with imageLoad, so image access is what
        // must wait for these writes.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

        clock.End(1);
        // The occlusion.
        glUseProgram(ssaoResolve);
        glBindImageTexture(1, halfDepth, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        glDispatchCompute(Bench::GroupsOf8(kWidth / 2), Bench::GroupsOf8(kHeight / 2), 1);
        // The half-size depth is written as an image but read through a sampler, so this barrier
        // is for texture fetches.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        glUseProgram(ssao);
        glBindTextureUnit(5, halfDepth);
        glDispatchCompute(gx, gy, 1);
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

        clock.End(2);
        // The reflections: the lit copy, the trace, the filtered apply.
        glUseProgram(ssrCopy);
        glBindImageTexture(1, litColour, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        glBindImageTexture(2, litDepth, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        glDispatchCompute(gx, gy, 1);
        // The trace reads both copies through samplers; without the barrier its rays could meet
        // texels that are not written yet.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        glUseProgram(ssrTrace);
        // Takes unit 5 over from the half-size depth. Unit 4 still holds the environment cube,
        // which the trace reads for rays that hit nothing.
        glBindTextureUnit(5, litColour);
        glBindTextureUnit(6, litDepth);
        glBindImageTexture(1, reflection, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        glBindImageTexture(2, reflectionWeights, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG16F);
        glDispatchCompute(gx, gy, 1);
        // The apply pass gathers up to 64 texels around each pixel, so the trace's writes must be
        // visible across the image, not just at the pixel itself.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        glUseProgram(ssrApply);
        glBindTextureUnit(5, reflection);
        glBindTextureUnit(6, reflectionWeights);
        glDispatchCompute(gx, gy, 1);
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        // Waits before the last part is closed, so the part includes the work on the device and
        // the frame ends with it idle.
        glFinish();
        clock.End(3);
    }

    // The mean red, green and blue of the lighting texture.
    double LightingMean() const
    {
        std::vector<uint16_t> halves(size_t(kWidth) * kHeight * 4);
        // Reads the texels as 16-bit halves, the format they are stored in, and converts them
        // below. The size is given in bytes: 1280 * 720 * 4 * 2 = 7,372,800.
        glGetTextureImage(lighting, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(halves.size() * 2), halves.data());
        double sum = 0.0;
        // Alpha is left out, since the occlusion pass changes it in a different way from the
        // colours; the sum is divided by three values per pixel.
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            for (size_t c = 0; c < 3; ++c)
                sum += HalvenmarkResource::HalfToFloat(halves[i * 4 + c]);
        return sum / (3.0 * double(kWidth) * kHeight);
    }

    ~PlainScreenSpaceLighting()
    {
        for (GLuint program : {skyFill, skyBlur, envApply, ssaoResolve, ssao, ssrCopy, ssrTrace, ssrApply})
            if (program)
                glDeleteProgram(program);
        // GL ignores the name 0 when deleting textures, framebuffers and vertex arrays, so levels
        // that Open never reached need no test.
        for (int32_t level = 0; level < kSkyLevels; ++level)
        {
            glDeleteFramebuffers(6, skyFramebuffers[level]);
            glDeleteTextures(1, &skyLevelViews[level]);
        }
        const GLuint textures[] = {gColour,    gNormal,           gSpecular, gDepth,   lighting, halfDepth, litColour,
                                   litDepth,   reflection,        reflectionWeights,   skyImage, skyCube,   envCube};
        glDeleteTextures(GLsizei(sizeof(textures) / sizeof(textures[0])), textures);
        glDeleteVertexArrays(1, &vertexArray);
    }
};

// ---- The benchmarks ------------------------------------------------------------------

// The engine's frame alone, with what it leaves behind from the third frame
// on: the cache's entries and the heap blocks allocated. The first frame
// builds the environment map's cube.
void BM_ScreenSpaceLighting1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        // The frames run inside this call; the counters below are read after it and so describe
        // the whole run or its last frame.
        Bench::RunSteadyFrames(state, setup, scene);
        // The last frame's blocks, part by part.
        state.counters["heap_blocks_skybox"] = double(scene.blocks[0]);
        state.counters["heap_blocks_envmap"] = double(scene.blocks[1]);
        state.counters["heap_blocks_ssao"] = double(scene.blocks[2]);
        state.counters["heap_blocks_ssr"] = double(scene.blocks[3]);
        // A dynamic skybox should add one cube per frame here, while envmap_cubes_built should
        // stay at 1 because its image does not change.
        state.counters["sky_cubes_drawn"] = double(scene.skybox.GetCubeMapRenderCount());
        state.counters["envmap_cube"] = scene.envmap.GetEnvironmentCubemap() ? 1.0 : 0.0;
        state.counters["envmap_cubes_built"] = double(scene.envmap.GetCubeBuildCount());
        // Shows that the frames really lit something; a pass that quietly did nothing would move
        // this value.
        state.counters["lighting_mean"] = Bench::EngineLightingMean(*setup.device, *setup.context, scene.layer);
        setup.context->ClearState();
    });
}
BENCHMARK(BM_ScreenSpaceLighting1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Both halves in turns in one process, so that the machine's load moves
// both alike: the median and best ratios of engine to plain frame times
// and both medians.
void BM_PairedScreenSpaceLighting1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        // The two callbacks read each half's lighting mean, so that the ratio of times can be seen
        // to come from halves that produce similar light.
        Bench::RunPairedFrames<PlainScreenSpaceLighting>(
            state, setup, scene,
            [&](PlainScreenSpaceLighting& plain) { state.counters["plain_lighting_mean"] = plain.LightingMean(); },
            [&] {
                state.counters["engine_lighting_mean"] =
                    Bench::EngineLightingMean(*setup.device, *setup.context, scene.layer);
            });
    });
}
// The time is the one the paired run reports itself, since an iteration holds both halves and its
// wall-clock time would mix them.
BENCHMARK(BM_PairedScreenSpaceLighting1280x720)->Unit(benchmark::kMillisecond)->MinTime(8.0)->UseManualTime();

// Where each half's time goes: both frames wait for the device after each
// part (the skybox's cube, the environment light, the occlusion, the
// reflections), and the medians of the parts' milliseconds are reported.
void BM_ScreenSpaceLightingParts1280x720(benchmark::State& state)
{
    // The order must follow the indices passed to clock.End in both Frame functions: 0 is the
    // skybox's cube and 3 the reflections.
    static const char* const kNames[4] = {"skybox", "envmap", "ssao", "ssr"};
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        Bench::RunFrameParts<PlainScreenSpaceLighting>(state, setup, scene, kNames);
    });
}
// A fixed count of five, since the extra waits make the total time meaningless as a target; the
// medians of the parts are the result.
BENCHMARK(BM_ScreenSpaceLightingParts1280x720)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
