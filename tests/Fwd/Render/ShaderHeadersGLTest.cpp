// The engine's shared effect headers, each compiled once into a small
// compute kernel that calls its functions over a table of inputs; the
// results are compared with the same quantities computed on the CPU, by
// independent means where there are any.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/HashReference.h"
#include "Fwd/Render/ImprovedNoiseReference.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd {
namespace {

constexpr float kPi = 3.14159265358979f;
// The spherical harmonics are worked out in double on the CPU side and use this one.
constexpr double kPiD = 3.14159265358979323846;

// CPU arithmetic only. What goes to the GPU is first widened by Pack, since the probe buffer has a
// stride of 16 bytes.
struct V3
{
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(V3 a)
{
    return std::sqrt(Dot(a, a));
}
// There is no guard for zero length: the division would give parts that aren't finite, so callers
// must pass a vector that isn't zero.
V3 Normalise(V3 a)
{
    return a * (1.0f / Length(a));
}

// Four packed floats, 16 bytes, the size of an element of In and of a texel in the float RGBA
// images. Arrays of it are uploaded as they are, so it can't take further fields.
struct F4
{
    float x = 0, y = 0, z = 0, w = 0;
};
// The spare w carries a per-case scalar, such as a roughness, a rotation order or a blend amount.
F4 Pack(V3 v, float w = 0.0f)
{
    return {v.x, v.y, v.z, w};
}

// Every kernel defines Probe (case i, first output b): it reads its case
// from In and writes OUTPUTS floats from Out[b] on.
const char* kProbeDeclarations = R"(
StructuredBuffer<float4> In : PROBEIN;
RWStructuredBuffer<float> Out : PROBEOUT;
uint CaseCount : PROBECOUNT;
)";

// A dispatch covers whole groups of 64 threads, so seven cases still start 64. The CaseCount test
// keeps the other 57 from reading or writing anything.
const char* kProbeEntry = R"(
[numthreads(64, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    if (id.x < CaseCount)
        Probe(id.x, id.x * OUTPUTS);
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Each test brings a Probe function, its inputs and a CPU reference; the fixture does the rest.
// Run wraps Probe into a complete effect and hands back one flat array, where output k of case i
// sits at i * outputsPerCase + k.
class ShaderHeadersGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Compiles the kernel (technique "Probe", 64 threads a group), runs it
    // over the cases and answers outputsPerCase floats per case.
    std::vector<float> Run(const std::string& kernel, const std::vector<F4>& in, uint32_t cases,
                           uint32_t outputsPerCase, const std::function<void(BaseShader&)>& bind = {})
    {
        // The order of the pieces matters: the buffers and OUTPUTS come first because kernels may
        // use them, and the entry point comes last because it calls Probe.
        const std::string text = std::string(kProbeDeclarations) + "#define OUTPUTS " +
                                 std::to_string(outputsPerCase) + "\n" + kernel + kProbeEntry;
        auto shader = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude include;
        EXPECT_TRUE(shader->CreateFromMemory("UnknownShader", text.data(), text.size(), &include, nullptr, 0))
            << shader->GetLastError();
        // An empty result marks a kernel that didn't compile. The callers check the size, directly
        // or in ExpectNear, before they index into it.
        if (!shader->GetTechniqueByName("Probe"))
            return {};
        // A kernel without inputs still gets one zero element, so that In never has to be created
        // with a size of 0.
        const std::vector<F4> input = in.empty() ? std::vector<F4>(1) : in;
        auto inBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(inBuffer->Create(static_cast<uint32_t>(input.size()), 16, false, false, input.data()));
        // Despite its name the array isn't zero. An output that the kernel forgets to write reads
        // back as -12345 and fails its comparison, where a 0 could pass by chance.
        const std::vector<float> zeros(size_t(cases) * outputsPerCase, -12345.0f);
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(static_cast<uint32_t>(zeros.size()), 4, false, true, zeros.data()));
        EXPECT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Probe")));
        shader->GetParamBySemantic("PROBEIN")->Set(inBuffer.Get());
        shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
        shader->GetParamBySemantic("PROBECOUNT")->Set(cases);
        // Runs after the common parameters are set and before the dispatch, so a test can add its
        // own textures, buffers and constants.
        if (bind)
            bind(*shader);
        RenderContext ctx;
        // Rounds up to whole groups: 1 to 64 cases need one group, 65 need two.
        shader->Dispatch(ctx, (cases + 63) / 64, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        std::vector<float> values(zeros.size());
        EXPECT_EQ(bytes.size(), values.size() * 4);
        // On a size mismatch the copy is skipped and the zeros are returned; the failure has been
        // recorded by then.
        if (bytes.size() == values.size() * 4)
            std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }

    // A size x size image of float RGBA texels, texel(x, y) each.
    static Core::Ref<D3D11::Texture> MakeImage(uint32_t size, const std::function<F4(uint32_t, uint32_t)>& texel)
    {
        // Rows follow one another, so texel (x, y) sits at y * size + x and the row pitch given to
        // Create is size times 16 bytes.
        std::vector<F4> texels(size_t(size) * size);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                texels[y * size + x] = texel(x, y);
        auto image = Core::MakeRefAdopted(new D3D11::Texture());
        // Answers a null reference when the texture can't be made; the tests assert on that before
        // binding it.
        if (!image->Create(size, size, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, texels.data(),
                           size * uint32_t(sizeof(F4))))
            return {};
        return image;
    }

    // Compares one case's outputs with the CPU's, naming each output.
    static void ExpectNear(const std::vector<float>& gpu, uint32_t caseIndex, const std::vector<float>& cpu,
                           const std::vector<const char*>& names, float tolerance)
    {
        // A failing ASSERT leaves just this helper, and the calling test carries on with its next
        // case.
        ASSERT_EQ(cpu.size(), names.size());
        ASSERT_GE(gpu.size(), (caseIndex + 1) * cpu.size());
        for (size_t k = 0; k < cpu.size(); ++k)
        {
            const float g = gpu[caseIndex * cpu.size() + k];
            // The tolerance is absolute up to a magnitude of 1 and relative above it: with 2e-3,
            // an expected 10 may be off by 0.02.
            EXPECT_NEAR(g, cpu[k], tolerance * std::max(1.0f, std::fabs(cpu[k])))
                << "case " << caseIndex << ", " << names[k];
        }
    }
};

// ---------------------------------------------------------------- rays

const char* kRayKernel = R"(
#include "RaytracePrimitivesShader.h"
void Probe(uint i, uint b)
{
    float3 o = In[i * 2].xyz;
    float3 d = In[i * 2 + 1].xyz;
    float t, tFar;
    float2 uv;
    Out[b + 0] = RayPlaneIntersect(o, d, float4(0, 0, 1, -2), t) ? t : -1.0;
    bool box = RayBoxIntersect(o, d, float3(-1, -1, -1), float3(1, 1, 1), t, tFar);
    Out[b + 1] = box ? t : -1.0;
    Out[b + 2] = box ? tFar : -1.0;
    Out[b + 3] = RaySphereIntersect(o, d, float3(0, 0, 3), 1.0, t) ? t : -1.0;
    bool hit = RayTriangleIntersect(o, d, float3(-1, -1, 4), float3(1, -1, 4), float3(-1, 1, 4), t, uv);
    Out[b + 4] = hit ? t : -1.0;
    Out[b + 5] = hit ? uv.x : -1.0;
    Out[b + 6] = hit ? uv.y : -1.0;
    float3 c = ClosestPointOnTriangle(o, float3(-1, -1, 4), float3(1, -1, 4), float3(-1, 1, 4));
    Out[b + 7] = c.x;
    Out[b + 8] = c.y;
    Out[b + 9] = c.z;
    Out[b + 10] = PointTriangleDistance(o, float3(-1, -1, 4), float3(1, -1, 4), float3(-1, 1, 4));
    Out[b + 11] = ClosestPointOnSegmentToRay(float3(-2, 5, 0), float3(2, 5, 0), o, d).x;
    Out[b + 12] = ClosestPointOnSegment(o, float3(-2, 5, 0), float3(2, 5, 0)).x + ClosestPointOnBox(o, -1, 1).y;
}
)";

// The same quantities by other means: the triangle by Cramer's rule, the
// closest points by projection and by sampling.
std::vector<float> CpuRay(V3 o, V3 d)
{
    // The 13 values stand in the order of Out[b + 0] to Out[b + 12]. They start at -1, the
    // kernel's mark for a miss, so each part below writes only when it finds a hit.
    std::vector<float> r(13, -1.0f);
    // The plane is z = 2. The first ray starts at z = -5 and runs along +z, so t = (2 + 5) / 1 =
    // 7. A ray parallel to the plane keeps the -1.
    if (d.z != 0.0f)
    {
        const float t = (2.0f - o.z) / d.z;
        r[0] = t >= 0 ? t : -1.0f;
    }
    // Slab test for the box from -1 to 1: lo is the latest entry over the three axes, hi the
    // earliest exit.
    float lo = -1e30f, hi = 1e30f;
    bool inside = true;
    const float od[3][2] = {{o.x, d.x}, {o.y, d.y}, {o.z, d.z}};
    for (const auto& a : od)
    {
        // A ray parallel to a pair of faces never crosses them, so there is nothing to divide by;
        // it can hit only if it starts between them.
        if (a[1] == 0.0f)
        {
            inside = inside && a[0] >= -1.0f && a[0] <= 1.0f;
            continue;
        }
        const float t0 = (-1.0f - a[0]) / a[1], t1 = (1.0f - a[0]) / a[1];
        lo = std::max(lo, std::min(t0, t1));
        hi = std::min(hi, std::max(t0, t1));
    }
    // Only the exit has to lie ahead. From the centre along (1, 2, 3) the entry is at -1/3 and the
    // exit at 1/3, and both are reported, the negative one included.
    if (inside && lo <= hi && hi >= 0)
    {
        r[1] = lo;
        r[2] = hi;
    }
    const V3 oc = o - V3{0, 0, 3};
    // Quadratic with b as half the usual coefficient. The directions needn't be unit vectors, so a
    // isn't dropped. First ray: a = 1, b = -8, c = 63.5, disc = 0.5, and the near hit is at 8 -
    // 0.707 = 7.293.
    const float a = Dot(d, d), b = Dot(oc, d), c = Dot(oc, oc) - 1.0f, disc = b * b - a * c;
    if (disc >= 0)
    {
        const float t0 = (-b - std::sqrt(disc)) / a, t1 = (-b + std::sqrt(disc)) / a;
        // The near root counts when it isn't behind the origin; otherwise the far one, as for a
        // start inside the sphere.
        r[3] = t0 >= 0 ? t0 : (t1 >= 0 ? t1 : -1.0f);
    }
    // o + t d = v0 + u e1 + v e2 solved for (t, u, v).
    const V3 v0{-1, -1, 4}, e1{2, 0, 0}, e2{0, 2, 0};
    const V3 rhs = o - v0;
    const V3 negD = d * -1.0f;
    // The determinant is 0 when the ray runs parallel to the triangle's plane. The threshold keeps
    // such rays out, and their three outputs stay at -1.
    const float det = Dot(negD, Cross(e1, e2));
    if (std::fabs(det) > 1e-8f)
    {
        // Each unknown is the same determinant with its own column replaced by the right-hand
        // side, divided by det. The sign of det isn't looked at, so a triangle met from behind
        // counts as well.
        const float t = Dot(rhs, Cross(e1, e2)) / det;
        const float u = Dot(negD, Cross(rhs, e2)) / det;
        const float v = Dot(negD, Cross(e1, rhs)) / det;
        if (u >= 0 && v >= 0 && u + v <= 1 && t >= 0)
        {
            r[4] = t;
            r[5] = u;
            r[6] = v;
        }
    }
    // Closest point: the projection when it falls inside, else the nearest
    // point of the three edges, found by sampling.
    const V3 verts[3] = {v0, v0 + e1, v0 + e2};
    // The triangle lies in z = 4 with legs of length 2 along x and y from (-1, -1), so dropping
    // the point onto that plane gives its coordinates directly as (x + 1) / 2 and (y + 1) / 2.
    const V3 projected{o.x, o.y, 4.0f};
    V3 best = projected;
    const float pu = (projected.x + 1) / 2, pv = (projected.y + 1) / 2;
    if (!(pu >= 0 && pv >= 0 && pu + pv <= 1))
    {
        // The longest edge is 2.83 units, so 20000 steps are at most 0.00014 apart, well inside
        // the tolerance of 2e-3 used for the comparison.
        float bestDistance = 1e30f;
        for (int e = 0; e < 3; ++e)
            for (int s = 0; s <= 20000; ++s)
            {
                const V3 p = verts[e] + (verts[(e + 1) % 3] - verts[e]) * (s / 20000.0f);
                if (Length(p - o) < bestDistance)
                {
                    bestDistance = Length(p - o);
                    best = p;
                }
            }
    }
    r[7] = best.x;
    r[8] = best.y;
    r[9] = best.z;
    r[10] = Length(best - o);
    // The segment's point nearest the ray's line, sampled in double: near
    // its minimum the distance is too flat for single precision.
    double bestX = 0, bestDistance = 1e300;
    const double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    // With a unit direction, the dot product taken below is the length along the ray, and what
    // remains of w after removing it is the perpendicular offset.
    const double u[3] = {d.x / len, d.y / len, d.z / len};
    // Parallel to the segment: every point is as near; the middle is taken.
    const bool parallel = std::fabs(u[1]) < 1e-9 && std::fabs(u[2]) < 1e-9;
    for (int s = 0; s <= 40000 && !parallel; ++s)
    {
        // From the ray's origin to sample s of the segment, which runs from x = -2 to 2 at y = 5,
        // z = 0. The offset is measured to the whole line, so parts behind the origin count too.
        const double w[3] = {-2.0 + 4.0 * s / 40000.0 - o.x, 5.0 - o.y, 0.0 - o.z};
        const double along = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
        double distance = 0;
        for (int k = 0; k < 3; ++k)
            distance += (w[k] - u[k] * along) * (w[k] - u[k] * along);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestX = -2.0 + 4.0 * s / 40000.0;
        }
    }
    r[11] = float(bestX);
    // For a segment along x and an axis-aligned box, the closest point is a plain clamp. The
    // kernel adds the x of the one to the y of the other to save an output.
    r[12] = std::clamp(o.x, -2.0f, 2.0f) + std::clamp(o.y, -1.0f, 1.0f);
    return r;
}

// Origin and direction of each ray are stored side by side, so case i reads In[2i] and In[2i + 1].
// The tolerance has to cover the spacing of the sampled references.
TEST_F(ShaderHeadersGLTest, RayPrimitivesMatchTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<std::pair<V3, V3>> rays = {
        {{-0.5f, -0.5f, -5}, {0, 0, 1}},        // through everything, along z
        {{0, 0, 0}, {1, 2, 3}},                 // from inside the box, unnormalised
        {{5, 5, 5}, {1, 0, 0}},                 // away from everything, parallel to the plane
        {{-0.2f, -0.3f, 10}, {0, 0, -1}},       // the triangle from behind
        {{3, 0, 3}, {-1, 0, 0}},                // the sphere from the side, parallel to the rest
        {{0.9f, 0.9f, -3}, {0.05f, 0.02f, 1}},  // beside the triangle's long edge
        {{-3, 4, 7}, {0.3f, -0.4f, -0.5f}},     // slanting, closest to a vertex
    };
    std::vector<F4> in;
    for (const auto& [o, d] : rays)
    {
        in.push_back(Pack(o));
        in.push_back(Pack(d));
    }
    const auto gpu = Run(kRayKernel, in, uint32_t(rays.size()), 13);
    const std::vector<const char*> names = {"plane t",  "box near", "box far",  "sphere t", "triangle t",
                                            "u",        "v",        "closest x", "closest y", "closest z",
                                            "distance", "segment to ray x", "segment and box"};
    for (uint32_t i = 0; i < rays.size(); ++i)
        ExpectNear(gpu, i, CpuRay(rays[i].first, rays[i].second), names, 2e-3f);
}

// Each row is a triangle with a verdict settled by geometry, so no CPU version of the overlap test
// is involved. Touching a face counts as an overlap.
TEST_F(ShaderHeadersGLTest, TriangleBoxOverlapTable)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        V3 a, b, c;
        bool overlaps;
        const char* what;
    };
    // The unit box (centre 0, half size 1).
    const Case cases[] = {
        {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, true, "inside"},
        {{-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 5, 0.5f}, true, "larger than the box, through it"},
        {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, false, "beside on x"},
        {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, true, "touching a face"},
        {{-3, -3, 3}, {3, -3, 3}, {-3, 3, 3}, false, "above, parallel"},
        // Bounds and plane both meet the box; only an edge axis separates.
        {{0.2f, -2.2f, -2.7f}, {2.6f, -0.2f, -0.3f}, {2.5f, 0.4f, 0.0f}, false, "past a corner, edge axis"},
        {{-0.5f, -2.2f, -2.7f}, {1.9f, -0.2f, -0.3f}, {1.8f, 0.4f, 0.0f}, true, "the same moved into the box"},
    };
    std::string kernel = R"(
#include "RaytracePrimitivesShader.h"
void Probe(uint i, uint b)
{
    Out[b] = TriangleBoxOverlap(float3(0, 0, 0), float3(1, 1, 1), In[i * 3].xyz, In[i * 3 + 1].xyz,
                                   In[i * 3 + 2].xyz) ? 1.0 : 0.0;
}
)";
    std::vector<F4> in;
    for (const Case& c : cases)
    {
        in.push_back(Pack(c.a));
        in.push_back(Pack(c.b));
        in.push_back(Pack(c.c));
    }
    const auto gpu = Run(kernel, in, uint32_t(std::size(cases)), 1);
    ASSERT_EQ(gpu.size(), std::size(cases));
    // The kernel writes exactly 1.0 or 0.0, so equality is the right comparison here.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(gpu[i], cases[i].overlaps ? 1.0f : 0.0f) << cases[i].what;
}

// ------------------------------------------------------------- shading

const char* kShadingKernel = R"(
#include "ShadingModels.h"
void Probe(uint i, uint b)
{
    float3 N = normalize(In[i * 3].xyz);
    float roughness = In[i * 3].w;
    float3 V = normalize(In[i * 3 + 1].xyz);
    float metallic = In[i * 3 + 1].w;
    float3 L = normalize(In[i * 3 + 2].xyz);
    float sigma = In[i * 3 + 2].w;
    float3 H = normalize(V + L);
    float alpha = RoughnessToAlpha(roughness);
    float NdotV = saturate(dot(N, V));
    float NdotL = saturate(dot(N, L));
    float NdotH = saturate(dot(N, H));
    float3 T = normalize(cross(N, abs(N.y) < 0.9 ? float3(0, 1, 0) : float3(1, 0, 0)));
    float3 B = cross(N, T);
    Out[b + 0] = FresnelSchlick(float3(0.04, 0.5, 0.9), NdotV).y;
    Out[b + 1] = FresnelDielectric(NdotV, 1.5);
    Out[b + 2] = DistributionGGX(NdotH, alpha);
    Out[b + 3] = VisibilitySmithGGXCorrelated(NdotV, NdotL, alpha);
    Out[b + 4] = GeometrySmith(NdotV, NdotL, roughness);
    Out[b + 5] = DistributionGGXAnisotropic(NdotH, dot(T, H), dot(B, H), 0.2, 0.05);
    Out[b + 6] = OrenNayarDiffuse(N, V, L, sigma);
    Out[b + 7] = CookTorranceSpecular(N, V, L, float3(0.04, 0.5, 0.9), roughness).z;
    float3 standard = StandardBRDF(N, V, L, float3(0.8, 0.5, 0.2), metallic, roughness);
    Out[b + 8] = standard.x;
    Out[b + 9] = standard.z;
    Out[b + 10] = CookTorranceSpecularAnisotropic(N, T, B, V, L, float3(0.5, 0.5, 0.5), roughness, 0.0).x;
    Out[b + 11] = FresnelSchlickRoughness(float3(0.04, 0.04, 0.04), NdotV, roughness).x + F0FromIor(1.5) +
                  FresnelSchlickScalar(0.5, NdotV) - FresnelSchlick(float3(0.5, 0.5, 0.5), NdotV).x;
}
)";

// The vectors needn't have unit length, as both the kernel and CpuShading normalise them. The
// three scalars travel in the w parts of n, v and l, in that order.
struct ShadingCase
{
    V3 n, v, l;
    float roughness, metallic, sigma;
};

float CpuSchlick(float f0, float c)
{
    return f0 + (1 - f0) * std::pow(1 - std::clamp(c, 0.0f, 1.0f), 5.0f);
}

// At nh = 1 the expression shrinks to 1 / (pi a^2). Roughness 0.5 means a = 0.25, which gives a
// peak of about 5.09.
float CpuGgx(float nh, float a)
{
    const float d = nh * nh * (a * a - 1) + 1;
    return a * a / (kPi * d * d);
}

// The 1 / (4 nv nl) of the microfacet formula is already part of this term, so the specular
// product below divides by nothing more. With both cosines at 1 the value is 0.25.
float CpuVisibility(float nv, float nl, float a)
{
    const float a2 = a * a;
    return 0.5f / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
}

// Oren-Nayar from the angles themselves.
float CpuOrenNayar(V3 n, V3 v, V3 l, float sigma)
{
    const float nl = Dot(n, l), nv = std::max(Dot(n, v), 0.0f);
    // The light is below the surface, so the whole term is 0 and the angles needn't be found.
    if (nl <= 0)
        return 0;
    const float thetaL = std::acos(nl), thetaV = std::acos(nv);
    // The parts of v and l that lie in the surface; the angle between them is the azimuth
    // difference.
    const V3 vp = v - n * nv, lp = l - n * nl;
    const float lengths = Length(vp) * Length(lp);
    // When either vector runs along the normal its surface part vanishes and the azimuth means
    // nothing; 0 then drops the second term and avoids dividing by zero.
    const float cosPhi = lengths > 1e-6f ? Dot(vp, lp) / lengths : 0.0f;
    const float s2 = sigma * sigma;
    const float a = 1 - 0.5f * s2 / (s2 + 0.33f), b = 0.45f * s2 / (s2 + 0.09f);
    const float alpha = std::max(thetaL, thetaV), beta = std::min(thetaL, thetaV);
    // With sigma = 0, a is 1 and b is 0, and the result falls back to Lambert's nl / pi. The
    // cosine is already included.
    return nl * (a + b * std::max(0.0f, cosPhi) * std::sin(alpha) * std::tan(beta)) / kPi;
}

std::vector<float> CpuShading(const ShadingCase& c)
{
    const V3 n = Normalise(c.n), v = Normalise(c.v), l = Normalise(c.l), h = Normalise(v + l);
    // The floor keeps the distribution finite for a perfect mirror; the last case, with roughness
    // 0, is there to hit it.
    const float alpha = std::max(c.roughness * c.roughness, 0.002f);
    const float nv = std::clamp(Dot(n, v), 0.0f, 1.0f), nl = std::clamp(Dot(n, l), 0.0f, 1.0f);
    const float nh = std::clamp(Dot(n, h), 0.0f, 1.0f), vh = std::clamp(Dot(v, h), 0.0f, 1.0f);
    // The anisotropic terms depend on the tangent frame, so the helper axis must be picked by the
    // same rule as in the kernel: Y, unless the normal is nearly along it.
    const V3 t = Normalise(Cross(n, std::fabs(n.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0}));
    const V3 b = Cross(n, t);
    // Fresnel of a dielectric from Snell's law and the two polarisations.
    const float sinT = std::sqrt(std::max(0.0f, 1 - nv * nv)) / 1.5f;
    const float cosT = std::sqrt(1 - sinT * sinT);
    const float rs = (nv - 1.5f * cosT) / (nv + 1.5f * cosT), rp = (cosT - 1.5f * nv) / (cosT + 1.5f * nv);
    // The factor of the Smith term for direct light: roughness 0.5 gives 2.25 / 8 = 0.28125.
    const float k = (c.roughness + 1) * (c.roughness + 1) / 8;
    const float anisotropic = [&] {
        const float th = Dot(t, h), bh = Dot(b, h), ax = 0.2f, ay = 0.05f;
        const float d = th * th / (ax * ax) + bh * bh / (ay * ay) + nh * nh;
        return 1.0f / (kPi * ax * ay * d * d);
    }();
    // The specular terms need both light and viewer above the surface. The dot products here
    // aren't clamped, so the sign is still there to test.
    const bool lit = Dot(n, l) > 0 && Dot(n, v) > 0;
    auto specular = [&](float f0) {
        return lit ? CpuSchlick(f0, vh) * CpuGgx(nh, alpha) * CpuVisibility(nv, nl, alpha) * nl : 0.0f;
    };
    // The base reflectance goes from 0.04 to the albedo as metallic goes from 0 to 1. The diffuse
    // part is weighted by what isn't reflected and disappears for a pure metal.
    auto standard = [&](float albedo) {
        const float f0 = 0.04f + (albedo - 0.04f) * c.metallic;
        return (1 - CpuSchlick(f0, vh)) * (1 - c.metallic) * albedo * nl / kPi + specular(f0);
    };
    // In the order of the kernel's outputs. With an anisotropy of 0 the anisotropic specular must
    // equal the isotropic one, and in the last output the scalar and vector Schlick terms cancel,
    // leaving the rough Fresnel value plus 0.04.
    return {CpuSchlick(0.5f, nv),
            0.5f * (rs * rs + rp * rp),
            CpuGgx(nh, alpha),
            CpuVisibility(nv, nl, alpha),
            nv / (nv * (1 - k) + k) * nl / (nl * (1 - k) + k),
            anisotropic,
            CpuOrenNayar(n, v, l, c.sigma),
            specular(0.9f),
            standard(0.8f),
            standard(0.2f),
            specular(0.5f),
            0.04f + (std::max(1 - c.roughness, 0.04f) - 0.04f) * std::pow(1 - nv, 5.0f) + 0.04f};
}

TEST_F(ShaderHeadersGLTest, ShadingTermsMatchTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    const ShadingCase cases[] = {
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, 0.5f, 0.0f, 0.0f},           // everything head-on
        {{0, 0, 1}, {0.3f, 0.1f, 1}, {-0.4f, 0.2f, 1}, 0.3f, 0.5f, 0.4f},
        {{0.2f, 0.9f, 0.1f}, {1, 1, 0.2f}, {-0.2f, 1, 0.7f}, 0.8f, 1.0f, 1.0f},
        {{0, 0, 1}, {0.9f, 0, 0.2f}, {-0.9f, 0, 0.2f}, 0.1f, 0.0f, 0.3f}, // grazing, opposite
        {{0, 0, 1}, {0.5f, 0, 1}, {0.5f, 0, -1}, 0.5f, 0.0f, 0.5f},     // light below the horizon
        {{0, 0, 1}, {0, 0.2f, 1}, {0, 0.25f, 1}, 0.0f, 0.2f, 0.2f},     // mirror-smooth: the alpha floor
    };
    std::vector<F4> in;
    for (const ShadingCase& c : cases)
    {
        in.push_back(Pack(c.n, c.roughness));
        in.push_back(Pack(c.v, c.metallic));
        in.push_back(Pack(c.l, c.sigma));
    }
    // Three inputs and twelve outputs per case; the names below follow the order of the outputs.
    const auto gpu = Run(kShadingKernel, in, uint32_t(std::size(cases)), 12);
    const std::vector<const char*> names = {"Schlick",   "dielectric", "GGX",          "visibility",
                                            "Smith",     "anisotropic GGX", "Oren-Nayar", "Cook-Torrance",
                                            "standard r", "standard b", "anisotropic specular", "rough Fresnel"};
    for (uint32_t i = 0; i < std::size(cases); ++i)
        ExpectNear(gpu, i, CpuShading(cases[i]), names, 2e-3f);
}

// The microfacet distributions are densities of normals: projected onto
// the surface they integrate to one over the hemisphere, whatever the
// roughness. Integrated on the GPU by the midpoint rule in cos(theta) and
// phi.
TEST_F(ShaderHeadersGLTest, DistributionsIntegrateToOne)
{
    if (NoDevice())
        GTEST_SKIP();
    // Solid angle is d(cos theta) d(phi), so equal steps in both need no sine factor. The
    // isotropic sum gets its turn around phi as the factor 2 pi. The nested loops run 128 x 192 =
    // 24,576 times, which stays below the limit named in the kernel.
    const char* kernel = R"(
#include "ShadingModels.h"
void Probe(uint i, uint b)
{
    float alphaT = In[i].x;
    float alphaB = In[i].y;
    // 128 x 192 steps: the software rasteriser ends a shader's loops after
    // 65,535 iterations in all.
    const int steps = 128;
    const int turns = 192;
    float isotropic = 0.0;
    float anisotropic = 0.0;
    for (int u = 0; u < steps; ++u)
    {
        float c = (float(u) + 0.5) / float(steps);
        float s = sqrt(1.0 - c * c);
        isotropic += DistributionGGX(c, alphaT) * c;
        for (int v = 0; v < turns; ++v)
        {
            float phi = (float(v) + 0.5) / float(turns) * 6.28318530718;
            anisotropic += DistributionGGXAnisotropic(c, s * cos(phi), s * sin(phi), alphaT, alphaB) * c;
        }
    }
    Out[b] = isotropic * 6.28318530718 / float(steps);
    Out[b + 1] = anisotropic * 6.28318530718 / float(steps * turns);
}
)";
    // In the first row both alphas are equal, so the two integrals describe the same distribution
    // there; the other rows stretch it.
    const std::vector<F4> alphas = {{0.3f, 0.3f, 0, 0}, {0.5f, 0.2f, 0, 0}, {0.9f, 0.6f, 0, 0}};
    const auto gpu = Run(kernel, alphas, uint32_t(alphas.size()), 2);
    ASSERT_EQ(gpu.size(), alphas.size() * 2);
    for (size_t i = 0; i < alphas.size(); ++i)
    {
        EXPECT_NEAR(gpu[i * 2], 1.0f, 5e-3f) << "GGX, alpha " << alphas[i].x;
        EXPECT_NEAR(gpu[i * 2 + 1], 1.0f, 5e-3f) << "anisotropic GGX, " << alphas[i].x << " by " << alphas[i].y;
    }
}

// Lambert's form factor of a polygon, exactly, against the linearly
// transformed cosine with the identity matrix; attenuation curves at their
// defining points.
TEST_F(ShaderHeadersGLTest, AreaLightAndAttenuationValues)
{
    if (NoDevice())
        GTEST_SKIP();
    // Runs as a single case, so the outputs are written by fixed index. In holds the four corners
    // of one quad instead of a list of cases.
    const char* kernel = R"(
#include "ShadingModels.h"
void Probe(uint i, uint b)
{
    float3 quad[4] = {In[0].xyz, In[1].xyz, In[2].xyz, In[3].xyz};
    float3x3 identity = LtcInverseMatrix(float4(1, 0, 0, 1));
    Out[0] = LtcEvaluateQuad(float3(0, 0, 1), normalize(float3(0.3, 0, 1)), float3(0, 0, 0), identity, quad, false);
    float3 reversed[4] = {quad[3], quad[2], quad[1], quad[0]};
    Out[1] = LtcEvaluateQuad(float3(0, 0, 1), float3(0, 0, 1), float3(0, 0, 0), identity, reversed, false);
    Out[2] = LtcEvaluateQuad(float3(0, 0, 1), float3(0, 0, 1), float3(0, 0, 0), identity, reversed, true);
    Out[3] = DistanceAttenuation(0.5, 1.0, 3.0, 2.0);
    Out[4] = DistanceAttenuation(2.0, 1.0, 3.0, 2.0);
    Out[5] = DistanceAttenuation(3.5, 1.0, 3.0, 2.0);
    Out[6] = InverseSquareAttenuation(2.0, 4.0);
    Out[7] = InverseSquareAttenuation(4.0, 4.0);
    Out[8] = LightDistanceAttenuation(2.0, 1.0, 4.0, 1.0, 2) - InverseSquareAttenuation(2.0, 4.0);
    Out[9] = SpotConeAttenuation(0.95, 0.9, 0.8, 1.0) + SpotConeAttenuation(0.85, 0.9, 0.8, 2.0);
    float2 uv = LtcLookupCoordinates(1.0, 0.0);
    Out[10] = uv.x + uv.y;
    float3 toLight = SphereLightDirection(float3(0, 0, 5), normalize(float3(0.1, 0, 1)), 1.0);
    Out[11] = toLight.x;
    Out[12] = RectLightDirection(float3(0, 0, 2), float3(1, 0, 0), float3(0, 1, 0), float2(0.5, 0.5),
                                 normalize(float3(1, 0, 1))).x;
    Out[13] = TubeLightDirection(float3(-1, 1, 2), float3(1, 1, 2), normalize(float3(0.25, 0.5, 1))).x;
    Out[14] = AreaLightNormalisation(0.2, 0.0, 3.0) + AreaLightNormalisation(0.5, 2.0, 1.0);
}
)";
    // A square of side 2 at height 2 above the shaded point. Seen from that point its corners run
    // anticlockwise, which makes the form factor below positive.
    const std::vector<F4> quad = {{-1, -1, 2, 0}, {1, -1, 2, 0}, {1, 1, 2, 0}, {-1, 1, 2, 0}};
    const auto gpu = Run(kernel, quad, 1, 15);
    ASSERT_EQ(gpu.size(), 15u);
    // Form factor: sum over edges of the angle times the normal's z, / 2 pi.
    double formFactor = 0;
    for (int i = 0; i < 4; ++i)
    {
        const V3 a = Normalise({quad[i].x, quad[i].y, quad[i].z});
        const V3 b = Normalise({quad[(i + 1) % 4].x, quad[(i + 1) % 4].y, quad[(i + 1) % 4].z});
        // By symmetry each edge gives the same: an angle of acos(4 / 6) = 0.841 times a normal z
        // of 0.447. Four of them over 2 pi make about 0.239.
        formFactor += std::acos(Dot(a, b)) * Normalise(Cross(a, b)).z;
    }
    formFactor /= 2 * kPi;
    EXPECT_NEAR(gpu[0], formFactor, 2e-3) << "a quad above, head-on";
    EXPECT_NEAR(gpu[1], 0.0, 1e-6) << "single-sided, seen from its back";
    EXPECT_NEAR(gpu[2], formFactor, 2e-3) << "two-sided, seen from its back";
    // With a start of 1, an end of 3 and an exponent of 2, the distance 0.5 lies before the start
    // and keeps the full light. Distance 2 is half way, 0.5^2 = 0.25, and 3.5 is past the end.
    EXPECT_FLOAT_EQ(gpu[3], 1.0f);
    EXPECT_NEAR(gpu[4], 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(gpu[5], 0.0f);
    // The window that brings the inverse-square curve to 0 at its range: at distance 2 of 4 it is
    // 1 - 0.5^4 = 0.9375, so the result is 0.9375^2 / 4 = 0.2197.
    const float window = 1 - std::pow(0.5f, 4.0f);
    EXPECT_NEAR(gpu[6], window * window / 4, 1e-6f);
    EXPECT_FLOAT_EQ(gpu[7], 0.0f);
    EXPECT_FLOAT_EQ(gpu[8], 0.0f) << "the inverse-square flag picks the inverse-square curve";
    // Cosine 0.95 lies inside the inner cone of 0.9 and gives 1. Cosine 0.85 is half way to the
    // outer 0.8 and, squared, gives 0.25.
    EXPECT_NEAR(gpu[9], 1.0f + 0.25f, 1e-5f);
    // Both parameters are at the start of their range, which has to land on the centre of the
    // first texel of a 64-wide table, not on its edge.
    EXPECT_NEAR(gpu[10], 0.5f / 64 + 0.5f / 64, 1e-6f);
    // The reflection ray passes 0.5 from the centre at the sphere's depth:
    // inside the sphere, so the point is on the ray itself.
    EXPECT_NEAR(gpu[11], 0.1f * Dot({0, 0, 5}, Normalise({0.1f, 0, 1})) / Length({0.1f, 0, 1}), 1e-4f);
    // The direction (1, 0, 1) reaches the height of the rectangle at x = 2, outside its half width
    // of 0.5.
    EXPECT_NEAR(gpu[12], 0.5f, 1e-5f) << "clamped to the rectangle's edge";
    // At height 2 the direction (0.25, 0.5, 1) has come to (0.5, 1, 2), a point on the tube
    // itself, so x is 0.5.
    EXPECT_NEAR(gpu[13], 0.5f, 1e-4f);
    // A light of size 0 isn't widened and gives 1; the second call has to give (0.5 / 1)^2 = 0.25.
    EXPECT_NEAR(gpu[14], 1.0f + std::pow(0.5f / 1.0f, 2.0f), 1e-5f);
}

// ----------------------------------------------------------- quaternions

const char* kQuaternionKernel = R"(
#include "QuaternionFunctions.h"
void Probe(uint i, uint b)
{
    float3 angles = In[i * 2].xyz;
    int order = int(In[i * 2].w);
    float3 v = In[i * 2 + 1].xyz;
    float t = In[i * 2 + 1].w;
    float4 q = QuatFromEuler(angles, order);
    float4x4 m = QuatToMatrix(q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Out[b + r * 3 + c] = m[r][c];
    float3 back = QuatToEuler(q, order);
    Out[b + 9] = back.x;
    Out[b + 10] = back.y;
    Out[b + 11] = back.z;
    float3 rotated = TransformVecByQuat(v, q);
    Out[b + 12] = rotated.x;
    Out[b + 13] = rotated.y;
    Out[b + 14] = rotated.z;
    Out[b + 15] = abs(dot(QuatFromMatrix3(QuatToMatrix3(q)), q));
    float3 partial = TransformVecByQuat(v, QuatSlerp(QuatIdentity(), q, t));
    Out[b + 16] = partial.x;
    Out[b + 17] = partial.y;
    Out[b + 18] = partial.z;
    Out[b + 19] = length(TransformVecByQuatInverse(rotated, q) - v) + length(QuatMul(q, QuatInverse(q)) - QuatIdentity());
    // Identities of the remaining helpers, each 0 when it holds.
    float4 axisAngle = QuatToAxisAngle(QuatFromAxisAngle(float3(0, 2, 0), 0.7));
    float4 twice = q * 2.0;
    float3 clone = GetEulerAnglesFromQuat(q);
    float3 literal = GetEulerAnglesFromQuatZXY(q);
    Out[b + 21] = clone.x;
    Out[b + 22] = clone.y;
    Out[b + 23] = clone.z;
    Out[b + 24] = length(clone - literal);
    Out[b + 20] = length(axisAngle - float4(0, 1, 0, 0.7)) +
                  length(TransformVecByQuat(float3(1, 0, 0), QuatFromTo(float3(1, 0, 0), float3(0, 1, 0))) - float3(0, 1, 0)) +
                  length(QuatNlerp(q, -q, 0.5) - q) + length(QuatMul(twice, QuatInverseGeneral(twice)) - QuatIdentity()) +
                  length(QuatToMatrixWithTranslation(q, float3(1, 2, 3))[3] - float4(1, 2, 3, 1)) +
                  length(AngularVelocityToSpin(float3(0, 0, 0), q));
}
)";

// Rotation of v by angle about the unit axis (Rodrigues).
V3 Rotate(V3 v, V3 axis, float angle)
{
    // The axis must have unit length. A quarter turn of X about Z leaves just the cross product,
    // which is Y.
    return v * std::cos(angle) + Cross(axis, v) * std::sin(angle) + axis * (Dot(axis, v) * (1 - std::cos(angle)));
}

// The engine's own matrices are the reference: for each rotation order the product of three axis
// turns must equal the matrix of the quaternion. The other helpers are then checked against that
// product or against identities that hold for any rotation.
TEST_F(ShaderHeadersGLTest, QuaternionsMatchTheEngineMatrices)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        V3 angles;
        int order;
        V3 v;
        float t;
    };
    // Orders: the axis named first turns first, as Core::Matrix products.
    const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    // The position in this list matters. Indices 0 to 11 are the six orders with two angle sets
    // each, 12 is the quarter turn about Z that the loop singles out at its end, and 13 is the
    // gimbal lock.
    std::vector<Case> cases;
    for (int order = 0; order < 6; ++order)
    {
        cases.push_back({{0.3f, -0.7f, 1.1f}, order, {1, 2, 3}, 0.5f});
        cases.push_back({{-2.5f, 0.4f, -0.2f}, order, {-0.5f, 0.25f, 2}, 0.25f});
    }
    // A quarter turn about Z, and the Y-X-Z order at its gimbal lock.
    cases.push_back({{0, 0, kPi / 2}, 0, {1, 0, 0}, 0.5f});
    cases.push_back({{kPi / 2, 0.4f, 0.3f}, 2, {0, 1, 0}, 0.5f});
    std::vector<F4> in;
    for (const Case& c : cases)
    {
        in.push_back(Pack(c.angles, float(c.order)));
        in.push_back(Pack(c.v, c.t));
    }
    const auto gpu = Run(kQuaternionKernel, in, uint32_t(cases.size()), 25);
    // The software rasteriser's inverse trigonometry is good to a few 1e-4.
    constexpr float kTrigTolerance = 1e-3f;
    ASSERT_EQ(gpu.size(), cases.size() * 25);
    for (uint32_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " case " << i);
        const float angle[3] = {c.angles.x, c.angles.y, c.angles.z};
        // Vectors are rows here, so multiplying on the right adds the next turn: the axis named
        // first in kAxes acts on the vector first.
        Core::Matrix product;
        for (int axis : kAxes[c.order])
        {
            Core::Matrix r;
            if (axis == 0)
                r.SetRotationX(angle[0]);
            else if (axis == 1)
                r.SetRotationY(angle[1]);
            else
                r.SetRotationZ(angle[2]);
            product = product * r;
        }
        // Order 0 is X, Y, Z, for which the matrix class has a function of its own. Comparing the
        // two shows that the product is built in the engine's sense before the shader is judged by
        // it.
        if (c.order == 0)
        {
            Core::Matrix xyz;
            xyz.SetRotationXYZ(angle[0], angle[1], angle[2]);
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(xyz.Data()[k], product.Data()[k], 1e-6f);
        }
        const float* g = &gpu[i * 25];
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(g[r * 3 + col], product.m[r][col], 1e-5f) << "matrix " << r << col;
        // The angles come back where they are unique (the middle one within
        // a quarter turn); the second case's first angle is beyond pi / 2
        // only about a first axis, which stays in range.
        const float expected[3] = {c.angles.x, c.angles.y, c.angles.z};
        const int middle = kAxes[c.order][1];
        // Past a quarter turn of the middle axis another triple describes the same rotation, and
        // exactly at it the outer two can't be told apart. This leaves out case 13 as well as
        // orders 2 and 4 with the -2.5 about X.
        if (std::fabs(expected[middle]) < kPi / 2)
        {
            EXPECT_NEAR(g[9], expected[0], kTrigTolerance);
            EXPECT_NEAR(g[10], expected[1], kTrigTolerance);
            EXPECT_NEAR(g[11], expected[2], kTrigTolerance);
        }
        // A row vector times the product: each part is v against one column of the matrix.
        const V3 rotated{c.v.x * product.m[0][0] + c.v.y * product.m[1][0] + c.v.z * product.m[2][0],
                         c.v.x * product.m[0][1] + c.v.y * product.m[1][1] + c.v.z * product.m[2][1],
                         c.v.x * product.m[0][2] + c.v.y * product.m[1][2] + c.v.z * product.m[2][2]};
        EXPECT_NEAR(g[12], rotated.x, 1e-4f);
        EXPECT_NEAR(g[13], rotated.y, 1e-4f);
        EXPECT_NEAR(g[14], rotated.z, 1e-4f);
        // The kernel takes the absolute value of the dot product because q and -q are the same
        // rotation, and the way back from a matrix may end at either.
        EXPECT_NEAR(g[15], 1.0f, 1e-5f) << "matrix round trip";
        // Part of the way: the same axis, t times the angle. The axis and
        // angle of the rotation matrix: trace and skew part.
        const float cosAngle = std::clamp((product.m[0][0] + product.m[1][1] + product.m[2][2] - 1) / 2, -1.0f, 1.0f);
        // The trace of a rotation is 1 + 2 cos(angle), so a quarter turn has trace 1. The clamp
        // above absorbs rounding, which could otherwise push the cosine just outside the range of
        // acos.
        const float turn = std::acos(cosAngle);
        // The differences across the diagonal form the axis times 2 sin(angle), with signs for row
        // vectors. They vanish for no turn and for a half turn, so the cases have to stay away
        // from both.
        const V3 axis = Normalise({product.m[1][2] - product.m[2][1], product.m[2][0] - product.m[0][2],
                                   product.m[0][1] - product.m[1][0]});
        const V3 partial = Rotate(c.v, axis, turn * c.t);
        EXPECT_NEAR(g[16], partial.x, kTrigTolerance);
        EXPECT_NEAR(g[17], partial.y, kTrigTolerance);
        EXPECT_NEAR(g[18], partial.z, kTrigTolerance);
        EXPECT_NEAR(g[19], 0.0f, 1e-5f) << "inverse";
        // This output adds up the lengths of several errors, each of which should be 0. They can't
        // be negative, so one can't hide another.
        EXPECT_NEAR(g[20], 0.0f, 1e-4f) << "axis-angle, from-to, nlerp, general inverse, translation, spin";
        // The clones' angles rebuild the rotation (Y, then X, then Z), and
        // away from the poles they are the closed formula's.
        Core::Matrix ry, rx, rz;
        // The angles are turned back into a rotation instead of being compared one by one, because
        // near the poles different angles give the same rotation. Outputs 21, 22 and 23 are the
        // turns about Y, X and Z.
        ry.SetRotationY(g[21]);
        rx.SetRotationX(g[22]);
        rz.SetRotationZ(g[23]);
        const Core::Matrix rebuilt = ry * rx * rz;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(rebuilt.m[r][col], product.m[r][col], kTrigTolerance) << "clone angles " << r << col;
        // The pitch is compared in radians: 1.5 is a little short of pi / 2, beyond which the two
        // formulas may part.
        if (std::fabs(g[22]) < 1.5f)
        {
            EXPECT_NEAR(g[24], 0.0f, kTrigTolerance);
        }
        if (i == 12)
        {
            EXPECT_NEAR(g[21], 0.0f, kTrigTolerance) << "a quarter turn about Z stays about Z";
            EXPECT_NEAR(g[23], kPi / 2, kTrigTolerance);
        }
    }
}

// ---------------------------------------------------------------- noise

using Test::HashUintReference;

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

using CpuPerlin = Test::ImprovedNoiseReference;

// Value noise of the hash texture: red is slice z, green slice z + 1.
float CpuNoiseTexture(const std::vector<uint32_t>& hash, float x, float y, float z)
{
    const float cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    const float fx = s(x - cx), fy = s(y - cy), fz = s(z - cz);
    // There is one 2D texture for all slices: each step in z shifts the lookup by (37, 17). The
    // slice above is thus the same image moved on, which the green channel holds ready so that one
    // fetch serves both.
    const int ux = int(cx) + 37 * int(cz), uy = int(cy) + 17 * int(cz);
    auto at = [&](int dx, int dy, int channel) {
        // Masking with 255 wraps at the texture's edge and also works for negative positions,
        // where -1 becomes 255.
        const uint32_t texel = hash[((uy + dy) & 255) * 256 + ((ux + dx) & 255)];
        return float((texel >> (8 * channel)) & 0xFF) / 255.0f;
    };
    float slice[2];
    for (int c = 0; c < 2; ++c)
        slice[c] = Lerp(Lerp(at(0, 0, c), at(1, 0, c), fx), Lerp(at(0, 1, c), at(1, 1, c), fx), fy);
    // The last blend goes between the two slices along z, after each has been blended in x and y.
    return Lerp(slice[0], slice[1], fz);
}

// For (a, b, c) the result is Hash(a ^ Hash(b ^ Hash(c))). The nesting has to match the header's
// exactly, as a different order gives unrelated gradients.
uint32_t SimplexCorner(std::initializer_list<int> c)
{
    // The hash nests from the last coordinate outwards.
    std::vector<int> v(c);
    uint32_t h = HashUintReference(uint32_t(v.back()));
    for (int k = int(v.size()) - 2; k >= 1; --k)
        h = HashUintReference(uint32_t(v[k]) ^ h);
    return v.size() == 1 ? h : HashUintReference(uint32_t(v[0]) ^ h);
}

// Simplex noise as the header computes it, corner by corner: the corners
// are found by sorting the offsets, the gradients by the same hash.
template <int D>
float CpuSimplex(const float* in)
{
    // D is 2, 3 or 4. The input is skewed onto a grid of cubes to find its cell, then the D + 1
    // corners of the simplex around it each add a gradient with a falloff.
    const float n = float(D);
    // For D = 3 the square root is 2, which gives the familiar factors 1/3 for the skew and 1/6
    // for the way back.
    const float skew = (std::sqrt(n + 1) - 1) / n, unskew = (1 - 1 / std::sqrt(n + 1)) / n;
    float sum = 0;
    for (int k = 0; k < D; ++k)
        sum += in[k];
    int cell[D];
    float x0[D], cellSum = 0;
    for (int k = 0; k < D; ++k)
    {
        cell[k] = int(std::floor(in[k] + sum * skew));
        cellSum += float(cell[k]);
    }
    // The offset from the cell's origin in the unskewed space: subtracting the cell and adding
    // back its share of the sum undoes the skew.
    for (int k = 0; k < D; ++k)
        x0[k] = in[k] - float(cell[k]) + cellSum * unskew;
    // The corners' steps by the kernel's own comparisons, ties included.
    int steps[D + 1][D] = {};
    // Corner 0 is the cell's origin and keeps its zeros; the last corner is one step along every
    // axis. Only the corners in between depend on where the point lies.
    for (int k = 0; k < D; ++k)
        steps[D][k] = 1;
    if constexpr (D == 2)
    {
        // The larger offset is stepped along first, and a tie goes to y.
        steps[1][x0[0] > x0[1] ? 0 : 1] = 1;
    }
    else if constexpr (D == 3)
    {
        // The minimum marks the axis that wins both of its comparisons, the maximum those that win
        // at least one. Offsets (0.5, 0.3, 0.1) give g = (1, 1, 0) and l = (1, 0, 0), so the steps
        // are (1, 0, 0) and then (1, 1, 0).
        const int g[3] = {x0[0] >= x0[1], x0[1] >= x0[2], x0[2] >= x0[0]};
        const int l[3] = {1 - g[2], 1 - g[0], 1 - g[1]};
        for (int k = 0; k < 3; ++k)
        {
            steps[1][k] = std::min(g[k], l[k]);
            steps[2][k] = std::max(g[k], l[k]);
        }
    }
    else
    {
        // Rank: how many axes each one beats, earlier axes winning ties.
        int rank[4] = {};
        // Since ties go to the earlier axis, the four ranks are always 0 to 3 in some order, and
        // each corner adds exactly one more axis.
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                if (a != b)
                    rank[a] += a < b ? (x0[a] >= x0[b]) : (x0[a] > x0[b]);
        // Corner 1 steps along the axis of rank 3, corner 2 along ranks 3 and 2, corner 3 along
        // all but rank 0.
        for (int corner = 1; corner < 4; ++corner)
            for (int k = 0; k < 4; ++k)
                steps[corner][k] = rank[k] >= 4 - corner;
    }
    // The squared radius in which a corner has influence, and the factor that brings the sum to
    // about -1 to 1. Both depend on the dimension and must be the header's.
    const float falloff = D == 2 ? 0.5f : 0.6f;
    const float scale = D == 2 ? 70.0f : (D == 3 ? 32.0f : 27.0f);
    float total = 0;
    for (int corner = 0; corner <= D; ++corner)
    {
        const int* step = steps[corner];
        float x[D], r2 = 0;
        for (int k = 0; k < D; ++k)
        {
            // A corner that is so many unit steps from the origin moves back by the unskew factor
            // once for each step.
            x[k] = x0[k] - float(step[k]) + float(corner) * unskew;
            r2 += x[k] * x[k];
        }
        // The falloff is raised to the fourth power by squaring twice. A corner that is too far
        // away is clamped to 0 first, otherwise the even power would make it count again.
        float t = std::max(falloff - r2, 0.0f);
        t *= t;
        t *= t;
        uint32_t h;
        if constexpr (D == 2)
            h = SimplexCorner({cell[0] + step[0], cell[1] + step[1]});
        else if constexpr (D == 3)
            h = SimplexCorner({cell[0] + step[0], cell[1] + step[1], cell[2] + step[2]});
        else
            h = SimplexCorner({cell[0] + step[0], cell[1] + step[1], cell[2] + step[2], cell[3] + step[3]});
        float g = 0;
        if constexpr (D == 2)
        {
            const float r = 0.70710678f;
            // Eight unit vectors, 45 degrees apart, picked by the three lowest bits of the hash.
            const float gs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {r, r}, {-r, r}, {r, -r}, {-r, -r}};
            g = gs[h & 7][0] * x[0] + gs[h & 7][1] * x[1];
        }
        else if constexpr (D == 3)
        {
            // The twelve directions from the centre of a cube to its edges.
            const float gs[12][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                     {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};
            g = gs[h % 12][0] * x[0] + gs[h % 12][1] * x[1] + gs[h % 12][2] * x[2];
        }
        else
        {
            // Five bits pick one of 32 gradients: three for signs, two for the axis that stays 0.
            // For the value 10, axis 1 is left out and the second sign is negative, so the
            // gradient gives x[0] - x[2] + x[3].
            const uint32_t b = h & 31;
            const float s3[3] = {(b & 1) ? -1.0f : 1.0f, (b & 2) ? -1.0f : 1.0f, (b & 4) ? -1.0f : 1.0f};
            const int zero = int(b >> 3);
            // j moves on only for the axes in use, so the three signs are spread over the
            // remaining axes in order.
            for (int k = 0, j = 0; k < 4; ++k)
                g += k == zero ? 0.0f : s3[j++] * x[k];
        }
        total += t * g;
    }
    return scale * total;
}

// One hash per cell, hashed twice more with 1 and 2 added, gives three numbers in [0, 1). Equal
// cells always yield the same point, so neighbouring lookups agree about it.
std::array<float, 3> CpuWorleyRandom(int x, int y, int z)
{
    const uint32_t h =
        HashUintReference(uint32_t(x) ^ HashUintReference(uint32_t(y) ^ HashUintReference(uint32_t(z))));
    return {float(h >> 8) / 16777216.0f, float(HashUintReference(h + 1) >> 8) / 16777216.0f,
            float(HashUintReference(h + 2) >> 8) / 16777216.0f};
}

// The two nearest feature points of the cells around p's own; planar
// looks at the cells of z = 0 and measures in the plane.
std::pair<float, float> CpuWorley(V3 p, float jitter, bool manhattan, bool planar = false)
{
    // Starts far beyond any possible distance, so the first two points seen always replace these.
    float f1 = 1e9f, f2 = 1e9f;
    const int bx = int(std::floor(p.x)), by = int(std::floor(p.y)), bz = int(std::floor(p.z));
    // Looks at 27 cells, or 9 in the plane. A feature point never leaves its own cell, so the
    // direct neighbours are where the nearest one is sought.
    for (int z = planar ? 0 : bz - 1; z <= (planar ? 0 : bz + 1); ++z)
        for (int y = by - 1; y <= by + 1; ++y)
            for (int x = bx - 1; x <= bx + 1; ++x)
            {
                const auto r = CpuWorleyRandom(x, y, z);
                // Jitter 0 puts every point at the centre of its cell, 1 lets it fall anywhere
                // inside.
                const V3 f{x + 0.5f + (r[0] - 0.5f) * jitter, y + 0.5f + (r[1] - 0.5f) * jitter,
                           z + 0.5f + (r[2] - 0.5f) * jitter};
                V3 o = f - p;
                if (planar)
                    o.z = 0;
                const float d = manhattan ? std::fabs(o.x) + std::fabs(o.y) + std::fabs(o.z) : Length(o);
                // When a new nearest point turns up, the old one becomes the second nearest.
                // Without that shift f2 would miss it.
                if (d < f1)
                {
                    f2 = f1;
                    f1 = d;
                }
                else if (d < f2)
                    f2 = d;
            }
    return {f1, f2};
}

uint32_t CpuIRand(int32_t key)
{
    // The arithmetic is meant to wrap modulo 2^32, which is defined for unsigned numbers but not
    // for signed ones. The final mask keeps 31 bits; key 0 gives 1376312589.
    uint32_t n = uint32_t(key);
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

// IRand at the corners n, n + 1, n + 57, ... of the cell, smoothly blended.
float CpuNoise3f(V3 p)
{
    const float cx = std::floor(p.x), cy = std::floor(p.y), cz = std::floor(p.z);
    // The lattice is folded into a single integer with strides 1, 57 and 113, so the corner one
    // step on in both y and z is at 57 + 113 = 170.
    const int32_t n = int32_t(cx) + 57 * int32_t(cy) + 113 * int32_t(cz);
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    const float wx = s(p.x - cx), wy = s(p.y - cy), wz = s(p.z - cz);
    auto c = [&](int32_t o) { return float(CpuIRand(n + o)); };
    const float value = Lerp(Lerp(Lerp(c(0), c(1), wx), Lerp(c(57), c(58), wx), wy),
                             Lerp(Lerp(c(113), c(114), wx), Lerp(c(170), c(171), wx), wy), wz);
    // The divisor is 2^30 and the random integers stay below 2^31, so the result lies between -1
    // and 1, with 0 mapped to 1.
    return 1.0f - value / 1073741824.0f;
}

// Outputs 0 to 13, 16 and 17 are compared with a CPU reference. Output 15 adds up functions that
// are merely required to compile and stay finite, and output 18 turns a range check into a 1 or 0.
const char* kNoiseKernel = R"(
#include "PerlinShader.h"
#include "FastPerlinShader.h"
#include "SimplexNoise.h"
#include "WorleyNoiseShader.h"
void Probe(uint i, uint b)
{
    float4 p = In[i];
    Out[b + 0] = PerlinNoise(p.xyz);
    Out[b + 1] = PerlinNoise4D(p);
    Out[b + 2] = PerlinFbm(p.xyz, 3, 2.0, 0.5);
    Out[b + 3] = NoiseTexture(p.xyz);
    Out[b + 4] = FbmTexture(p.xyz, 4);
    Out[b + 5] = SimplexNoise2(p.xy);
    Out[b + 6] = SimplexNoise3(p.xyz);
    Out[b + 7] = SimplexNoise4(p);
    Out[b + 8] = FbmSnoise3(p.xyz, 3, 2.0, 0.5);
    float2 worley = Worley3D(p.xyz, 1.0, false);
    Out[b + 9] = worley.x;
    Out[b + 10] = worley.y;
    Out[b + 11] = Worley3D(p.xyz, 0.5, true).x;
    Out[b + 12] = Worley2D(p.xy, 1.0, false).x;
    Out[b + 13] = NoiseVolume(p.xyz).y;
    Out[b + 14] = PerlinTurbulence(p.xyz, 2, 2.0, 0.5) + PerlinRidgedMF(p.xyz, 2, 2.0, 0.5, 1.0);
    Out[b + 15] = TurbulenceTexture(p.xyz, 2) + RidgedTexture(p.xyz, 2) + FbmSnoise2(p.xy, 2, 2.0, 0.5) +
                  FbmSnoise4(p, 2, 2.0, 0.5) + TurbulenceSnoise3(p.xyz, 2, 2.0, 0.5) +
                  RidgedSnoise3(p.xyz, 2, 2.0, 0.5, 1.0) + PerlinFbm4D(p, 2, 2.0, 0.5) + WorleyFbm(p.xyz, 2, 2.0, 0.5) +
                  float(Worley3DCell(p.xyz, 1.0).x);
    int key = int(p.x * 1000.0) + int(i) * 7919;
    Out[b + 16] = asfloat(IRand(key));
    Out[b + 17] = Noise3f(p.xyz);
    float hashes = NormalisedRand(key) + HashNoise(p.x) + HashNoise3f(p.xyz);
    Out[b + 18] = hashes >= 0.0 && hashes < 3.0 ? 1.0 : 0.0;
}
)";

TEST_F(ShaderHeadersGLTest, NoiseMatchesTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    // Lattice points, negatives, cells past 256 (the tables wrap) and
    // ordinary points.
    const std::vector<F4> points = {{0.0f, 0.0f, 0.0f, 0.0f},     {0.5f, 0.25f, 0.75f, 0.1f},
                                    {-1.3f, 2.7f, -0.4f, 3.3f},   {13.61f, -7.02f, 4.4f, -2.5f},
                                    {300.2f, 257.9f, -260.5f, 511.3f}, {1.0f, 2.0f, 3.0f, 4.0f},
                                    {-0.01f, 0.99f, 5.5f, -7.25f}, {42.123f, 0.456f, -3.789f, 0.5f}};
    // Declared outside the call to Run, so the lookup textures it binds stay alive through the
    // dispatch.
    NoiseLookupTextures textures;
    constexpr uint32_t kOutputs = 19;
    const auto gpu = Run(kNoiseKernel, points, uint32_t(points.size()), kOutputs,
                         [&](BaseShader& shader) { textures.Bind(shader); });
    ASSERT_EQ(gpu.size(), points.size() * kOutputs);
    const CpuPerlin perlin;
    // The same texel tables the lookup textures offer, so the CPU versions read the data the
    // shader samples.
    const std::vector<uint32_t> hash = NoiseLookupTextures::HashNoiseTexels();
    const std::vector<float> volume = NoiseLookupTextures::Noise3DTexels();
    for (uint32_t i = 0; i < points.size(); ++i)
    {
        const F4& q = points[i];
        const float in[4] = {q.x, q.y, q.z, q.w};
        const V3 p{q.x, q.y, q.z};
        // Three octave sums share the loop below. Perlin and simplex take three octaves, starting
        // at amplitudes 1 and 0.5; the texture noise takes four, starting at 0.5. Frequency
        // doubles and amplitude halves each time.
        float fbm = 0, amplitude = 1, frequency = 1;
        float textureFbm = 0, textureAmplitude = 0.5f, simplexFbm = 0;
        for (int o = 0; o < 4; ++o, amplitude *= 0.5f, frequency *= 2, textureAmplitude *= 0.5f)
        {
            const float f[3] = {q.x * frequency, q.y * frequency, q.z * frequency};
            if (o < 3)
            {
                fbm += perlin.Noise(f[0], f[1], f[2]) * amplitude;
                simplexFbm += CpuSimplex<3>(f) * amplitude * 0.5f;
            }
            // The texture noise lies in [0, 1] and is moved to [-1, 1] before it is added, so that
            // octaves can also darken the sum.
            textureFbm += (CpuNoiseTexture(hash, f[0], f[1], f[2]) * 2 - 1) * textureAmplitude;
        }
        const auto worley = CpuWorley(p, 1.0f, false);
        // The random volume, trilinear with the smooth step, wrapping at 8.
        auto s = [](float t) { return t * t * (3 - 2 * t); };
        const int c[3] = {int(std::floor(q.x)), int(std::floor(q.y)), int(std::floor(q.z))};
        const float fr[3] = {s(q.x - std::floor(q.x)), s(q.y - std::floor(q.y)), s(q.z - std::floor(q.z))};
        float vol = 0;
        for (int k = 0; k < 8; ++k)
        {
            // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. The weights
            // of the eight corners add up to 1.
            const int o[3] = {k & 1, (k >> 1) & 1, k >> 2};
            float w = 1;
            for (int a = 0; a < 3; ++a)
                w *= o[a] ? fr[a] : 1 - fr[a];
            // x runs fastest, then y, then z, each wrapped to 0..7. There are four floats per
            // texel, and the kernel returns the y part, hence the 4 * e + 1 below.
            const int e = ((c[0] + o[0]) & 7) + 8 * ((c[1] + o[1]) & 7) + 64 * ((c[2] + o[2]) & 7);
            vol += volume[4 * e + 1] * w;
        }
        const std::vector<float> cpu = {perlin.Noise(q.x, q.y, q.z),
                                        perlin.Noise4(in),
                                        fbm,
                                        CpuNoiseTexture(hash, q.x, q.y, q.z),
                                        textureFbm,
                                        CpuSimplex<2>(in),
                                        CpuSimplex<3>(in),
                                        CpuSimplex<4>(in),
                                        simplexFbm,
                                        worley.first,
                                        worley.second,
                                        CpuWorley(p, 0.5f, true).first,
                                        CpuWorley({q.x, q.y, 0.0f}, 1.0f, false, true).first,
                                        vol};
        const std::vector<const char*> names = {"Perlin",  "Perlin 4D", "Perlin fBm", "texture noise", "texture fBm",
                                                "simplex 2", "simplex 3", "simplex 4", "simplex fBm",   "Worley F1",
                                                "Worley F2", "Worley Manhattan", "Worley 2D", "noise volume"};
        const float* g = &gpu[i * kOutputs];
        // ExpectNear takes the stride between cases from the size of the reference, 14 here, while
        // the kernel writes 19. So it gets a copy of this case's first 14 values and treats them
        // as case 0.
        ExpectNear(std::vector<float>(g, g + cpu.size()), 0, cpu, names, 2e-4f);
        EXPECT_TRUE(std::isfinite(g[15]));
        // Builds the key as the kernel does, truncation included: the second point has x = 0.5 and
        // i = 1, so the key is 500 + 7919 = 8419.
        const int32_t key = int32_t(q.x * 1000.0f) + int32_t(i) * 7919;
        uint32_t irand;
        // The integer went through the float buffer with its bits unchanged, so it is taken back
        // by copying bytes, not by conversion.
        std::memcpy(&irand, &g[16], 4);
        EXPECT_EQ(irand, CpuIRand(key)) << "IRand";
        EXPECT_NEAR(g[17], CpuNoise3f(p), 1e-5f) << "Noise3f";
        EXPECT_EQ(g[18], 1.0f) << "the float hashes stay in range";
    }
}

// ---------------------------------------------------- spherical harmonics

// Real harmonics from the library's associated Legendre functions (which
// leave out the Condon-Shortley sign, put back here).
double CpuSH(int l, int m, V3 d)
{
    const int am = std::abs(m);
    const double theta = std::acos(std::clamp<double>(d.z, -1, 1)), phi = std::atan2(d.y, d.x);
    // The normalisation holds (l - |m|)! / (l + |m|)!, and tgamma(n + 1) is n!. For l = 0 only
    // sqrt(1 / (4 pi)) = 0.282 is left.
    const double k = std::sqrt((2 * l + 1) / (4 * kPiD) * std::tgamma(l - am + 1) / std::tgamma(l + am + 1));
    const double p = (am % 2 ? -1.0 : 1.0) * std::assoc_legendre(l, am, std::cos(theta));
    if (m == 0)
        return k * p;
    // Positive orders take the cosine of the azimuth, negative ones the sine; the sqrt(2) makes up
    // for folding the complex pair into one real function.
    return std::sqrt(2.0) * k * p * (m > 0 ? std::cos(am * phi) : std::sin(am * phi));
}

const char* kHarmonicsKernel = R"(
#include "SphericalHarmonicsFunctions.h"
void Probe(uint i, uint b)
{
    float3 d = normalize(In[i].xyz);
    float sh[25];
    SHEvaluate(d, 5, sh);
    for (int i = 0; i < 25; ++i)
        Out[b + i] = sh[i];
    float sh9[9];
    SHEvaluateOrder3(d, sh9);
    for (int j = 0; j < 9; ++j)
        Out[b + 25 + j] = sh9[j];
    float3 light[25];
    float3 cone[25];
    float3 sampled[25];
    for (int k = 0; k < 25; ++k)
    {
        light[k] = float3(0, 0, 0);
        cone[k] = float3(0, 0, 0);
        sampled[k] = float3(0, 0, 0);
    }
    SHAddDirectionalLight(light, float3(0, 0, 1), float3(1, 2, 3), 5);
    SHAddConeLight(cone, normalize(float3(1, 1, 1)), 0.6, float3(1, 1, 1), 5);
    SHAddSample(sampled, float3(0, 0, 1), float3(1, 1, 1), 0.5, 3);
    Out[b + 34] = SHIrradiance(light, d, 5).y;
    Out[b + 35] = SHIrradiance(cone, d, 5).x;
    Out[b + 36] = SHReconstruct(sampled, d, 3).z;
    float partial[25];
    SHEvaluate(d, 2, partial);
    Out[b + 37] = partial[3] + partial[4] + partial[24];
}
)";

TEST_F(ShaderHeadersGLTest, HarmonicsMatchTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<V3> dirs = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.3f, -0.5f, 0.8f}, {-0.7f, 0.2f, -0.1f},
                                  {0.1f, 0.9f, 0.3f}};
    std::vector<F4> in;
    for (const V3& d : dirs)
        in.push_back(Pack(d));
    // 38 outputs per direction: 25 from the general evaluation, 9 from the version for three
    // bands, and 4 derived values.
    const auto gpu = Run(kHarmonicsKernel, in, uint32_t(dirs.size()), 38);
    ASSERT_EQ(gpu.size(), dirs.size() * 38);
    // Clamped-cosine convolution per band.
    const double lobe[5] = {kPiD, 2 * kPiD / 3, kPiD / 4, 0, -kPiD / 24};
    const V3 coneAxis = Normalise({1, 1, 1});
    for (uint32_t i = 0; i < dirs.size(); ++i)
    {
        SCOPED_TRACE(i);
        const V3 d = Normalise(dirs[i]);
        const float* g = &gpu[i * 38];
        // Band l, order m is stored at l * (l + 1) + m, so (1, 1) is at 3 and (2, -1) at 5.
        for (int l = 0; l < 5; ++l)
            for (int m = -l; m <= l; ++m)
                EXPECT_NEAR(g[l * (l + 1) + m], CpuSH(l, m, d), 1e-5) << "l " << l << " m " << m;
        // The three-band version is held against the first nine general values of the same run,
        // which the loop above has just compared with the CPU.
        for (int j = 0; j < 9; ++j)
            EXPECT_NEAR(g[25 + j], g[j], 1e-5) << "unrolled " << j;
        // By the addition theorem the sum over m of Y(a) Y(b) is
        // (2l + 1) / (4 pi) P_l(a . b); the cone's bands are the integrals
        // of P_l over the cap, taken numerically.
        double light = 0, cone = 0;
        // 0.6 is the cone's half angle in radians, as passed to SHAddConeLight.
        const double c = std::cos(0.6);
        for (int l = 0; l < 5; ++l)
        {
            const double band = (2 * l + 1) / (4 * kPiD);
            light += lobe[l] * band * std::legendre(l, Dot(d, {0, 0, 1}));
            double cap = 0;
            const int steps = 2000;
            // Midpoint rule over the cosine from the cone's rim to its axis. The turn around the
            // axis adds the 2 * pi where the band is summed.
            for (int s = 0; s < steps; ++s)
            {
                const double t = c + (1 - c) * (s + 0.5) / steps;
                cap += std::legendre(l, t) * (1 - c) / steps;
            }
            cone += lobe[l] * band * 2 * kPiD * cap * std::legendre(l, Dot(d, coneAxis));
        }
        // The light's colour is (1, 2, 3) and the kernel returns the green part, hence the factor
        // 2.
        EXPECT_NEAR(g[34], 2 * light, 1e-4) << "directional light";
        EXPECT_NEAR(g[35], cone, 1e-4) << "cone light";
        // No cosine lobe here: SHReconstruct gives back the projected function itself, not
        // irradiance. The sample points along Z, so its angle to d is simply d.z, and its weight
        // is 0.5.
        double sampled = 0;
        for (int l = 0; l < 3; ++l)
            sampled += 0.5 * (2 * l + 1) / (4 * kPiD) * std::legendre(l, d.z);
        EXPECT_NEAR(g[36], sampled, 1e-5) << "one sample, three bands";
        // Index 3 is band 1, order 1. Indices 4 and 24 belong to bands that weren't asked for, so
        // any value left in them would spoil the sum.
        EXPECT_NEAR(g[37], CpuSH(1, 1, d), 1e-5) << "two bands leave the rest zero";
    }
}

// ------------------------------------------------ blending and mapping

const char* kBlendKernel = R"(
#include "ShaderBlending.h"
void Probe(uint i, uint b)
{
    float4 c = In[i];
    Out[b] = BlendPostEffect(c.x, c.y, c.z, int(c.w));
    Out[b + 1] = BlendStateMode(float4(c.y, c.y, c.y, c.z), float4(c.x, c.x, c.x, 0.5), int(c.w)).x;
    Out[b + 2] = BlendStateMode(float4(c.y, c.y, c.y, c.z), float4(c.x, c.x, c.x, 0.5), int(c.w)).w;
    Out[b + 3] = BlendPostEffect4(c.xxxx, c.yyyy, float4(c.z, c.z, c.z, 0.0), int(c.w), 0).w +
                              RenderLayerAlpha(float4(c.yyy, c.z), int(c.w) % 9, 0.5) +
                              CompositeRenderLayer(float4(c.yyy, c.z), c.xxx, int(c.w) % 9, 0.5).x;
}
)";

// The post-effect blend of one channel: a input, b effect, t amount.
float CpuPostBlend(float a, float b, float t, int mode)
{
    // The list index is the mode. An amount of 0 gives back a in each mode but 0, which writes t *
    // b and so gives 0.
    const float r[] = {t * b,           a + t * (b - a),           a + t * b,           a - t * b,
                       a + t * (a * b - a), a + t * (std::max(a, b) - a), a + t * (std::min(a, b) - a),
                       a + t * b * (1 - a), a + t * a * b,            a + t * (b - a)};
    // Modes outside the table return b. Results are cut off at 0 but not at 1: mode 2 with 0.8 and
    // 0.8 gives 1.6.
    return std::max(mode >= 0 && mode < 10 ? r[mode] : b, 0.0f);
}

// What the render manager's blend state of a mode writes (source s with
// alpha sa over destination d with alpha 0.5): colour and alpha.
std::pair<float, float> CpuBlendState(float s, float sa, float d, int mode)
{
    const float colours[12] = {s,          s * sa + d * (1 - sa), s * sa + d, d - s * sa, d * s,
                               std::max(s, d), std::min(s, d),   s * (1 - d) + d, s * d + d, s + d * (1 - sa),
                               s * sa + d * (1 - sa), s * sa - d};
    // Unlike the post-effect blend, a mode outside the range is pulled to the nearest valid one,
    // so 12 behaves like 11.
    const int m = std::clamp(mode, 0, 11);
    // The destination alpha is 0.5 throughout. Modes 10 and 11 leave it alone; the others scale it
    // by 1 - sa.
    return {colours[m], m >= 10 ? 0.5f : 0.5f * (1 - sa)};
}

TEST_F(ShaderHeadersGLTest, BlendModesFollowTheirTables)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<F4> in;
    // Runs past the end of both tables on purpose: modes 10 to 12 have no entry in the post-effect
    // list, and 12 has none among the blend states. Four rows per mode put row r of mode m at case
    // 4m + r.
    for (int mode = 0; mode <= 12; ++mode)
    {
        in.push_back({0.5f, 1.0f, 1.0f, float(mode)});
        in.push_back({0.8f, 0.8f, 1.0f, float(mode)});
        in.push_back({0.3f, 0.6f, 0.0f, float(mode)}); // amount 0
        in.push_back({0.2f, 0.9f, 0.4f, float(mode)});
    }
    const auto gpu = Run(kBlendKernel, in, uint32_t(in.size()), 4);
    ASSERT_EQ(gpu.size(), in.size() * 4);
    for (size_t i = 0; i < in.size(); ++i)
    {
        const F4& c = in[i];
        const int mode = int(c.w);
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " a " << c.x << " b " << c.y << " t " << c.z);
        EXPECT_NEAR(gpu[i * 4], CpuPostBlend(c.x, c.y, c.z, mode), 1e-6f);
        // The kernel passes c.y with alpha c.z as the source and c.x as the destination, so the
        // arguments are in that order here.
        const auto [colour, alpha] = CpuBlendState(c.y, c.z, c.x, mode);
        EXPECT_NEAR(gpu[i * 4 + 1], colour, 1e-6f);
        EXPECT_NEAR(gpu[i * 4 + 2], alpha, 1e-6f);
        // The fourth output adds up variants of these blends that have no reference here; it just
        // has to stay finite.
        EXPECT_TRUE(std::isfinite(gpu[i * 4 + 3]));
    }
    // The cases that show the rules: amount 0 keeps the input except in
    // "Solid"; "Screen" of 0.5 by 1.0 brightens to 1.0; results stay above 0
    // but may exceed 1.
    EXPECT_FLOAT_EQ(gpu[(0 * 4 + 2) * 4], 0.0f);
    EXPECT_FLOAT_EQ(gpu[(1 * 4 + 2) * 4], 0.3f);
    // Mode 7 with a = 0.5 and b = 1 gives 0.5 + 1 * (1 - 0.5) = 1.
    EXPECT_FLOAT_EQ(gpu[(7 * 4 + 0) * 4], 1.0f);
    EXPECT_FLOAT_EQ(gpu[(2 * 4 + 1) * 4], 1.6f);
    // Mode 3 would give 0.5 - 1 = -0.5, which the lower limit turns into 0.
    EXPECT_FLOAT_EQ(gpu[(3 * 4 + 0) * 4], 0.0f);
}

// The mapping transform is the identity, and the world matrix scales by 2 and moves by (1, 2, 3).
// Cases that read world data thus show both effects, and the others must show neither.
const char* kMappingKernel = R"(
#include "MappingShaderDefs.h"
void Probe(uint i, uint b)
{
    float4 position = In[i * 3];
    float4 normal = In[i * 3 + 1];
    float4 settings = In[i * 3 + 2];
    MappingParams mapping;
    mapping.m_transform = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    mapping.m_type = int(settings.x);
    mapping.m_sourceChannel = int(settings.y);
    mapping.m_dimension = int(settings.z);
    mapping.m_uvScale = float2(1, 1);
    mapping.m_uvOffset = float2(0, 0);
    float4x4 world = float4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
    float3 r = EvaluateMapping(mapping, position.xyz, normal.xyz, position.xy, uint(settings.w), world);
    Out[b] = r.x;
    Out[b + 1] = r.y;
    Out[b + 2] = r.z;
}
)";

TEST_F(ShaderHeadersGLTest, MappingProjectionsTable)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        V3 position, normal;
        int type, channel, dimension;
        uint32_t vertex;
        V3 expected;
        const char* what;
    };
    // Positions from -1 to 1 are mapped to 0..1 by p / 2 + 0.5, so the planar case takes (0.2,
    // -0.4) to (0.6, 0.3). The world normal is doubled but not moved: (0, 0, 1) becomes (0, 0, 2)
    // and then (0.5, 0.5, 1.5).
    const Case cases[] = {
        {{0.25f, 0.75f, 0}, {0, 0, 1}, 0, 2, 3, 0, {0.25f, 0.75f, 0.5f}, "original UVs of the UV channel"},
        {{0, 0, 1}, {0, 0, 1}, 3, 0, 3, 0, {0.5f, 0.5f, 1.0f}, "spherical, straight ahead"},
        {{0.2f, -0.4f, 0.9f}, {0, 0, 1}, 1, 0, 3, 0, {0.6f, 0.3f, 0.5f}, "planar drops depth"},
        {{0.2f, -0.4f, 0.9f}, {0, 0, 1}, 1, 0, 1, 0, {0.6f, 0.0f, 0.0f}, "one dimension"},
        {{0.9f, 0.2f, -0.4f}, {0, 0, 1}, 2, 0, 3, 0, {0.3f, 0.6f, 0.95f}, "cubic, x dominant"},
        {{0.1f, -0.8f, 0.3f}, {0, 0, 1}, 2, 0, 2, 0, {0.55f, 0.65f, 0.0f}, "cubic, y dominant, two dimensions"},
        {{0.5f, 0.5f, 0.1f}, {0, 0, 1}, 2, 0, 3, 0, {0.75f, 0.75f, 0.55f}, "cubic, x and y tie"},
        {{0.5f, 0.0f, 0.0f}, {0, 0, 1}, 1, 1, 3, 0, {1.5f, 1.5f, 0.5f}, "world position: 2p + (1, 2, 3)"},
        {{0, 0, 0}, {0, 0, 1}, 0, 6, 3, 130, {0.5f + 2 / 256.0f, 0.5f + 1 / 256.0f, 0.5f}, "vertex index"},
        {{0, 0, 0}, {0, 0, 1}, 0, 5, 3, 0, {0.5f, 0.5f, 1.5f}, "world normal, not translated"},
        {{1, 0, 0}, {0, 0, 1}, 6, 0, 3, 0, {0.875f, 0.75f, 1.0f}, "equirectangular, along x"},
        {{0.3f, 0.4f, 0.0f}, {0, 0, 1}, 4, 0, 3, 0, {0.65f, 0.7f, 0.5f}, "normal face-map facing z"},
    };
    std::vector<F4> in;
    for (const Case& c : cases)
    {
        in.push_back(Pack(c.position));
        in.push_back(Pack(c.normal));
        // The integers travel as floats and are cast back in the kernel, which is exact for
        // numbers this small.
        in.push_back({float(c.type), float(c.channel), float(c.dimension), float(c.vertex)});
    }
    const auto gpu = Run(kMappingKernel, in, uint32_t(std::size(cases)), 3);
    ASSERT_EQ(gpu.size(), std::size(cases) * 3);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_NEAR(gpu[i * 3], cases[i].expected.x, 1e-5f) << cases[i].what;
        EXPECT_NEAR(gpu[i * 3 + 1], cases[i].expected.y, 1e-5f) << cases[i].what;
        EXPECT_NEAR(gpu[i * 3 + 2], cases[i].expected.z, 1e-5f) << cases[i].what;
    }
}

// ------------------------------- textures: bicubic filter and modulators

TEST_F(ShaderHeadersGLTest, BicubicFilterAndModulatorSampleTextures)
{
    if (NoDevice())
        GTEST_SKIP();
    // A ramp along x (red) and y (green): a cubic B-spline reproduces a
    // linear function exactly away from the clamped border.
    constexpr uint32_t kSize = 8;
    // Red is the column and green twice the row, so a result tells on which axis a filter went
    // wrong. Blue is constant and shows whether the weights add up to one.
    auto image = MakeImage(kSize, [](uint32_t x, uint32_t y) { return F4{float(x), float(y) * 2, 0.5f, 1.0f}; });
    ASSERT_NE(image, nullptr);
    std::vector<float> volumeTexels(kSize * kSize * kSize * 4);
    for (uint32_t i = 0; i < kSize * kSize * kSize; ++i)
    {
        // The integer division drops x and y from the running index and leaves the slice number.
        volumeTexels[i * 4] = float(i / (kSize * kSize)); // z
        volumeTexels[i * 4 + 1] = 0.25f;
    }
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    ASSERT_TRUE(volume->Create(kSize, kSize, kSize, 1, Platform::Gpu::Format::R32G32B32A32_Float,
                               volumeTexels.data(), kSize * 16, Platform::Gpu::Format::Unknown, false));
    const char* kernel = R"(
#include "FastBicubicFilter.h"
#include "ModulatorFunctions.h"
Texture2D Image : PROBEIMAGE;
Texture3D Volume : PROBEVOLUME;
// The same image again: a texture has one sampler, and the modulator's
// differs from the filter's.
Texture2D ModulatorImage : PROBEMODULATORIMAGE;
void Probe(uint i, uint b)
{
    float4 p = In[i];
    float4 c = SampleBicubic2D(Image, p.xy);
    Out[b] = c.x;
    Out[b + 1] = c.y;
    Out[b + 2] = c.z;
    Out[b + 3] = SampleBicubic3D(Volume, p.xyz).x;
    Modulator modulator;
    modulator.m_transform = float4x4(0.125, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, 1);
    modulator.m_sourceType = MODULATOR_SOURCE_TYPE_POSITION;
    modulator.m_mappingType = MODULATOR_MAPPING_TYPE_PLANAR_XY;
    modulator.m_blendAmount = p.w;
    modulator.m_pad0 = 0;
    Out[b + 4] = EvaluateParticleModulator(modulator, ModulatorImage, float3(0, 0, 0), p.xyz, 0.5, 1.0).z;
    modulator.m_sourceType = 7;
    modulator.m_mappingType = MODULATOR_MAPPING_TYPE_SPHERICAL;
    Out[b + 5] = ModulatorTexCoord(MODULATOR_MAPPING_TYPE_SPHERICAL, float3(1, 0, 0)).x +
                              ModulatorSource(modulator, p.xyz, p.xyz, 0.25, 0.75).x;
}
)";
    const std::vector<F4> points = {{0.5f, 0.5f, 0.5f, 1.0f}, {0.3f, 0.6f, 0.45f, 0.5f}, {0.41f, 0.52f, 0.7f, 0.0f}};
    // The same texture is bound under two names, since the two headers sample it with different
    // samplers.
    const auto gpu = Run(kernel, points, uint32_t(points.size()), 6, [&](BaseShader& shader) {
        shader.GetParamBySemantic("PROBEIMAGE")->Set(image.Get());
        shader.GetParamBySemantic("PROBEVOLUME")->Set(volume.Get());
        shader.GetParamBySemantic("PROBEMODULATORIMAGE")->Set(image.Get());
    });
    ASSERT_EQ(gpu.size(), points.size() * 6);
    for (size_t i = 0; i < points.size(); ++i)
    {
        const F4& p = points[i];
        SCOPED_TRACE(i);
        // Texel centres sit at (k + 0.5) / size.
        EXPECT_NEAR(gpu[i * 6], p.x * kSize - 0.5f, 1e-2f);
        // For p.y = 0.6 the position in texels is 0.6 * 8 - 0.5 = 4.3, and with the slope of 2 the
        // result is 8.6.
        EXPECT_NEAR(gpu[i * 6 + 1], (p.y * kSize - 0.5f) * 2, 2e-2f);
        EXPECT_NEAR(gpu[i * 6 + 2], 0.5f, 1e-5f) << "weights sum to one";
        EXPECT_NEAR(gpu[i * 6 + 3], p.z * kSize - 0.5f, 1e-2f);
        // A constant channel of 0.5, blended towards 1 by the amount.
        EXPECT_NEAR(gpu[i * 6 + 4], 1.0f + (0.5f - 1.0f) * p.w, 1e-5f);
        // The spherical coordinate of (1, 0, 0) is a quarter turn, -0.25 with this rounded 2 pi,
        // and the source type past the named ones has to yield the 0.75 passed as the last
        // argument.
        EXPECT_NEAR(gpu[i * 6 + 5], -std::atan2(1.0f, 0.0f) / 6.28f + 0.75f, 1e-5f) << "later sources read time";
    }
}

TEST_F(ShaderHeadersGLTest, MappedImageSamplingReadsTheMappedTexel)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red tells the texel (x + 10 y); green is 0.25 everywhere.
    constexpr uint32_t kSize = 4;
    auto image = MakeImage(kSize, [](uint32_t x, uint32_t y) { return F4{float(x + 10 * y), 0.25f, 0, 0}; });
    ASSERT_NE(image, nullptr);
    // Image is sampled at single texels to check where the mapping lands. Blended goes through the
    // triplanar path with a linear filter, where position matters less than the sum of the
    // weights.
    const char* kernel = R"(
#include "MappingSamplerShaderDefs.h"
Texture2D Image : PROBEIMAGE;
Texture2D Blended : PROBEBLENDED;
SamplerState ProbePointWrap
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = Wrap;
    AddressV = Wrap;
};
SamplerState ProbeLinearWrap
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};
void Probe(uint i, uint b)
{
    MappingParams mapping;
    mapping.m_transform = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    mapping.m_type = MAPPING_TYPE_PLANAR;
    mapping.m_sourceChannel = MAPPING_SOURCE_LOCAL_POSITION;
    mapping.m_dimension = 2;
    mapping.m_uvScale = float2(1, 1);
    mapping.m_uvOffset = float2(0, 0);
    float3 position = In[i].xyz;
    float4x4 world = mapping.m_transform;
    Out[b] = SampleMappedImage(Image, ProbePointWrap, mapping, position, float3(0, 0, 1), float2(0, 0), 0, world).r;
    Out[b + 1] = SampleTriplanarLevel(Blended, ProbeLinearWrap, position, normalize(float3(1, 2, 3)), 3.0, 4.0, 0.0).g;
    float3 w = TriplanarWeights(normalize(float3(1, 2, 3)), 2.0);
    Out[b + 2] = w.x + w.y + w.z;
    Out[b + 3] = w.z / w.x;
}
)";
    // Planar mapping of (x, y) lands at ((x, y) + 1) / 2 of the image.
    const std::vector<F4> points = {{-0.9f, -0.9f, 0, 0}, {0.1f, -0.3f, 5, 0}, {0.6f, 0.8f, -2, 0}};
    const auto gpu = Run(kernel, points, uint32_t(points.size()), 4, [&](BaseShader& shader) {
        shader.GetParamBySemantic("PROBEIMAGE")->Set(image.Get());
        shader.GetParamBySemantic("PROBEBLENDED")->Set(image.Get());
    });
    ASSERT_EQ(gpu.size(), points.size() * 4);
    for (size_t i = 0; i < points.size(); ++i)
    {
        // The second point: (0.1 + 1) / 2 * 4 = 2.2 and (-0.3 + 1) / 2 * 4 = 1.4, so the texel is
        // (2, 1) and red must be 12. Point sampling blends nothing, so equality holds.
        const int x = int((points[i].x + 1) / 2 * kSize), y = int((points[i].y + 1) / 2 * kSize);
        EXPECT_EQ(gpu[i * 4], float(x + 10 * y)) << "point " << i;
        EXPECT_NEAR(gpu[i * 4 + 1], 0.25f, 1e-5f) << "the three projections' weights sum to one";
        EXPECT_NEAR(gpu[i * 4 + 2], 1.0f, 1e-5f);
        // The normal's parts are in the ratio 3 to 1 for z and x; with a sharpness of 2 the
        // weights are in the ratio 9 to 1.
        EXPECT_NEAR(gpu[i * 4 + 3], 9.0f, 1e-3f) << "weights grow as |n|^sharpness";
    }
}

// ------------------------------------------------------------ rigid bodies

TEST_F(ShaderHeadersGLTest, RigidBodyStepAndShapeDistances)
{
    if (NoDevice())
        GTEST_SKIP();
    // A sequence rather than a table: the outputs are numbered directly, and each step works on
    // the body the step before it left. The shape queries come first, then one step of free fall,
    // and then a copy without planes takes the contact. m_velocity is given as 2 times the mass of
    // 3, because it holds momentum.
    const char* kernel = R"(
#include "RigidBodyFunctions.h"
void Probe(uint i, uint b)
{
    RigidBody body;
    body.m_position = float3(0, 5, 0);
    body.m_velocity = float3(2, 0, 0) * 3.0;
    body.m_angularVelocity = float3(0, 0, 0);
    body.m_rotQuat = QuatFromAxisAngle(float3(0, 1, 0), 0.5);
    body.m_size = float3(1, 0.5, 2);
    body.m_inverseInertiaTensorAxis = float3(1, 1, 1);
    body.m_collisionPositionOffset = float3(9, 9, 9);
    body.m_collisionVelocityOffset = float3(0, 0, 0);
    body.m_collisionAngularVelocityOffset = float3(0, 0, 0);
    body.m_collisionWeightSum = 0.0;
    body.m_radius = 2.0;
    body.m_mass = 3.0;
    body.m_bounciness = 0.5;
    body.m_friction = 0.5;
    body.m_group = 0;
    body.m_flags = kRigidBodyFlag_InContact | kRigidBodyFlag_InitialKinematic;
    body.m_id = 0;
    body.m_pointBufferOffset = 0;
    body.m_pointBufferCount = 0;
    // The six faces of the unit box, stored from In[0] on.
    body.m_planeBufferOffset = 0;
    body.m_planeBufferCount = 6;

    // Shape distances in the body frame: the hull is the box of half
    // extents m_size.
    float3 x = float3(0.3, 0.9, -0.5);
    Out[0] = GetConvexHullDistance(x, body, In) - BoxDistance(x, body.m_size);
    Out[1] = GetConvexHullClosestSide(x, body, In).y;
    Out[2] = GetClosestBoxSide(float3(0.2, 0.1, 1.9), body.m_size).z;
    float3 world = BodyPointToWorld(body, float3(1, 0, 0));
    Out[3] = length(WorldToBodyLocal(body, world) - float3(1, 0, 0));

    // One sub-step of free fall.
    BeginRigidBodyStep(body, 10.0, 0.01);
    Out[4] = body.m_velocity.y;
    Out[5] = float(body.m_flags);
    Out[6] = body.m_collisionPositionOffset.x;
    IntegrateRigidBody(body, 0.01, 100.0, 100.0, 1.0);
    Out[7] = body.m_position.x;
    Out[8] = body.m_position.y;
    Out[9] = body.m_velocity.y;

    // A resting contact from below: the normal points up, the body falls
    // onto it at 1 unit a second.
    RigidBody sphere = body;
    sphere.m_planeBufferCount = 0;
    sphere.m_velocity = float3(0, -3, 0);
    ApplyContactImpulse(sphere, float3(0, 1, 0), float3(0, -1, 0), 1.0, 0.05, 1.0);
    Out[10] = sphere.m_collisionVelocityOffset.y;
    Out[11] = sphere.m_collisionPositionOffset.y;
    Out[12] = float(sphere.m_flags);
    Out[13] = GetConvexHullDistance(float3(0, 0, 1.5), sphere, In);
    ApplyFriction(sphere, float3(2, 0, 0), float3(0, 1, 0), float3(0, 0, 0), 0.5);
    Out[14] = sphere.m_collisionVelocityOffset.x;
    float t;
    Out[15] = RayRigidBodyIntersect(float3(-10, 5, 0), float3(1, 0, 0), body, t) ? t : -1.0;
    float4 q = RandomRigidBodyOrientation(7);
    Out[16] = dot(q, q);
    Out[17] = VelocityAtPoint(sphere, sphere.m_position + float3(1, 0, 0)).y + TransformByInverseInertiaTensor(sphere, float3(1, 2, 3)).z;
}
)";
    // Each plane is an outward normal with its distance in w. They describe the unit box; the
    // body's m_size stretches it to half extents (1, 0.5, 2).
    const std::vector<F4> planes = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1},
                                    {0, 0, -1, 1}};
    const auto gpu = Run(kernel, planes, 1, 18);
    ASSERT_EQ(gpu.size(), 18u);
    EXPECT_NEAR(gpu[0], 0.0f, 1e-5f) << "hull and box agree inside";
    EXPECT_NEAR(gpu[1], 1.0f, 1e-6f) << "the top face is nearest";
    EXPECT_NEAR(gpu[2], 1.0f, 1e-6f) << "far along z on a long box";
    EXPECT_NEAR(gpu[3], 0.0f, 1e-5f);
    // 3 * 10 * 0.01 = 0.3 downwards. Gravity is applied when the step begins, before the position
    // is integrated.
    EXPECT_NEAR(gpu[4], -3.0f * 10 * 0.01f, 1e-5f) << "momentum falls by mass x gravity x dt";
    EXPECT_EQ(gpu[5], 4.0f) << "the contact flag is cleared, the kinematic one kept";
    EXPECT_EQ(gpu[6], 0.0f);
    EXPECT_NEAR(gpu[7], 2 * 0.01f, 1e-6f);
    // The momentum of -0.3 over the mass of 3 is a velocity of -0.1, so the step of 0.01 lowers
    // the body by 0.001. The new velocity is the one used, not that from before gravity.
    EXPECT_NEAR(gpu[8], 5 - 10 * 0.01f * 0.01f, 1e-6f) << "velocity is momentum / mass whatever the mass";
    EXPECT_NEAR(gpu[9], -0.3f, 1e-5f);
    // Impulse j = vn (1 + e) / (mass term + |r x n|^2 inertia) with r
    // parallel to n: 1 * 1.5 / 1.
    EXPECT_NEAR(gpu[10], 1.5f, 1e-5f);
    EXPECT_NEAR(gpu[11], 0.05f, 1e-6f);
    EXPECT_EQ(gpu[12], 8.0f) << "in contact, no longer kinematic";
    EXPECT_NEAR(gpu[13], 0.5f, 1e-6f) << "no planes: a sphere of radius m_size.x";
    EXPECT_NEAR(gpu[14], -0.5f, 1e-5f) << "friction bounded by the mean coefficient";
    // By now the body is at (0.02, 4.999, 0) with radius 2. The ray at y = 5 passes 0.001 above
    // the centre, which is where the 1e-6 under the root comes from.
    EXPECT_NEAR(gpu[15], 10.02f - std::sqrt(4.0f - 1e-6f), 1e-4f);
    EXPECT_NEAR(gpu[16], 1.0f, 1e-5f);
    // These two helpers have no reference value here and just need to run and stay finite.
    EXPECT_TRUE(std::isfinite(gpu[17]));
}

// ----------------------------------------------------------- the octree

TEST_F(ShaderHeadersGLTest, OctreeTraceFindsTheListedTriangle)
{
    if (NoDevice())
        GTEST_SKIP();
    // One voxel holding one brick of 4 x 4 x 4 cells; every cell lists the
    // one triangle, which spans the cube at z = 0.5. A second run marks the
    // voxel empty.
    const uint32_t kNoBrick = 0xffffffffu;
    // Copied to the GPU byte for byte, so the order and sizes of the fields are the shader's: 9 +
    // 6 + 9 words of four bytes make the 96 asserted below.
    struct Triangle
    {
        float v[9];
        float uv[6];
        uint32_t material, objectTriangle, colours[3], normals[3], object;
    };
    static_assert(sizeof(Triangle) == 96);
    // The legs are 4 long from (-1, -1), so the triangle covers the whole unit square at z = 0.5,
    // and the barycentrics of a hit are just (x + 1) / 4 and (y + 1) / 4.
    const Triangle triangle = {{-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f},
                               {0, 0, 1, 0, 0, 1},
                               0,
                               0,
                               {0xff0000ffu, 0xff00ff00u, 0xffff0000u},
                               {0x00ff7f7fu, 0x00ff7f7fu, 0x00ff7f7fu},
                               3};
    auto triangles = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(triangles->Create(1, 96, false, false, &triangle));
    // The index list has a single entry, which points at triangle 0.
    const uint32_t zero = 0;
    auto indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(indices->Create(1, 4, false, false, &zero));
    // 16 x 4 texels hold the 64 cells of the brick. Each cell starts at offset 0 of the index list
    // and has a count of 1.
    const std::vector<uint32_t> offsets(16 * 4, 0), counts(16 * 4, 1);
    auto offsetTexture = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(offsetTexture->Create(16, 4, 1, Platform::Gpu::Format::R32_Uint, false, offsets.data(), 64));
    auto countTexture = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(countTexture->Create(16, 4, 1, Platform::Gpu::Format::R32_Uint, false, counts.data(), 64));
    const char* kernel = R"(
#include "TriangleOctreeIntersection.h"
void Probe(uint i, uint b)
{
    OctreeHit hit;
    bool found = TraceTriangleOctree(In[i * 2].xyz, normalize(In[i * 2 + 1].xyz), 10.0, 64, hit);
    Out[b] = found ? hit.m_distance : -1.0;
    Out[b + 1] = found ? hit.m_barycentrics.x : -1.0;
    Out[b + 2] = found ? hit.m_barycentrics.y : -1.0;
    TriangleData tri = TriangleBuffer[0];
    float2 bary = float2(0.25, 0.25);
    Out[b + 3] = OctreeHitPosition(tri, bary).x + OctreeHitNormal(tri, bary).z + OctreeGeometricNormal(tri).z;
    Out[b + 4] = OctreeHitVertexColour(tri, bary).r + OctreeHitTexCoord(tri, bary).x;
    int2 texel = OctreeCellTexel(0x00040020u, uint3(1, 2, 3));
    Out[b + 5] = float(texel.x * 100 + texel.y);
    float3 position, normal;
    // World and grid coincide here.
    Out[b + 6] = TraceTriangleOctreeWorld(In[i * 2].xyz, In[i * 2 + 1].xyz, 10.0, 64, hit, position, normal)
                     ? position.z + normal.z : -1.0;
    Out[b + 7] = length(OctreeHemisphereDirection(float3(0, 0, 1), i)) + float(tri.m_objectIndex);
}
)";
    // Origin and direction alternate, so three rays take six entries.
    const std::vector<F4> rays = {{0.3f, 0.4f, -1, 0}, {0, 0, 1, 0},       // from below, straight up
                                  {0.9f, 0.2f, 2, 0},  {-0.2f, 0.1f, -1, 0}, // from above, slanting down
                                  {0.5f, 0.5f, 0.8f, 0}, {0, 0, 1, 0}};   // starts above, points away
    // The same rays run twice, and just the brick texture changes. In the second run the triangle
    // data is still bound, so a hit would mean that the empty mark was ignored.
    for (uint32_t brick : {0u, kNoBrick})
    {
        SCOPED_TRACE(brick == 0 ? "occupied voxel" : "empty voxel");
        auto brickTexture = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        ASSERT_TRUE(brickTexture->Create(1, 1, 1, 1, Platform::Gpu::Format::R32_Uint, &brick, 4,
                                         Platform::Gpu::Format::Unknown, false));
        const auto gpu = Run(kernel, rays, 3, 8, [&](BaseShader& shader) {
            shader.GetParamBySemantic("TRIANGLEBUFFER")->Set(triangles.Get());
            shader.GetParamBySemantic("CELLTRIANGLEINDEXBUFFER")->Set(indices.Get());
            shader.GetParamBySemantic("BRICKINDEXTEXTURE")->Set(brickTexture.Get());
            shader.GetParamBySemantic("CELLTRIANGLEOFFSETTEXTURE")->Set(offsetTexture.Get());
            shader.GetParamBySemantic("CELLTRIANGLECOUNTTEXTURE")->Set(countTexture.Get());
            // One voxel with four cells along each side, which matches the 16 x 4 cell textures.
            shader.GetParamBySemantic("VOXELRESOLUTION")->Set(1u, 1u, 1u);
            shader.GetParamBySemantic("BRICKSIZE")->Set(4u);
            Core::Matrix identity;
            shader.GetParamBySemantic("WORLDTOGRIDTRANSFORM")->Set(identity);
            shader.GetParamBySemantic("GRIDTOWORLDTRANSFORM")->Set(identity);
        });
        // Three rays with eight outputs: indices 0 to 7, 8 to 15 and 16 to 23.
        ASSERT_EQ(gpu.size(), 24u);
        if (brick == 0)
        {
            // From z = -1 up to the triangle at z = 0.5.
            EXPECT_NEAR(gpu[0], 1.5f, 1e-5f);
            EXPECT_NEAR(gpu[1], (0.3f + 1) / 4, 1e-5f);
            EXPECT_NEAR(gpu[2], (0.4f + 1) / 4, 1e-5f);
            const V3 d = Normalise({-0.2f, 0.1f, -1});
            // The ray starts at z = 2 and has 1.5 to fall. Its direction is normalised, so the
            // distance is 1.5 over the downward part.
            const float t = 1.5f / -d.z;
            EXPECT_NEAR(gpu[8], t, 1e-4f);
            EXPECT_NEAR(gpu[9], (0.9f + t * d.x + 1) / 4, 1e-4f);
            EXPECT_NEAR(gpu[14], 1.5f, 1e-3f) << "world hit: z 0.5 plus the normal's z";
        }
        else
        {
            // Outputs 0 and 8 are the first two rays in grid space, and output 6 is the first ray
            // through the world-space version.
            EXPECT_EQ(gpu[0], -1.0f);
            EXPECT_EQ(gpu[8], -1.0f);
            EXPECT_EQ(gpu[6], -1.0f);
        }
        // Stands outside the branch because it must hold in both runs: the ray starts above the
        // triangle and points up.
        EXPECT_EQ(gpu[16], -1.0f) << "a ray leaving the cube finds nothing";
        // The position at barycentrics (0.25, 0.25) has x = -1 + 0.25 * 4 = 0, and each normal
        // adds 1 for z. The tolerance is wide because the vertex normals are packed into bytes,
        // where 0x7f isn't exactly the middle.
        EXPECT_NEAR(gpu[3], -1 + 0.25f * 4 + 1.0f + 1.0f, 2e-2f) << "position, packed normal, face normal";
        // The first vertex is the red one and has the weight 1 - 0.25 - 0.25 = 0.5. The u
        // coordinate is 1 at the second vertex alone, which adds 0.25.
        EXPECT_NEAR(gpu[4], 0.5f + 0.25f, 1e-5f) << "vertex colour red and u";
        // The packed brick origin has x = 0x20 in its low half and y = 4 in its high half. The z
        // slices lie side by side, four texels apart, so cell (1, 2, 3) is at (32 + 1 + 12, 4 + 2)
        // = (45, 6), written as 4506.
        EXPECT_EQ(gpu[5], float((0x20 + 1 + 12) * 100 + 4 + 2));
        // A unit direction contributes 1 and the triangle's object index 3.
        EXPECT_NEAR(gpu[7], 1.0f + 3.0f, 1e-5f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
