/*
 * Runs the compute techniques of the shared deform effect on one small layer and compares the
 * results with the same arithmetic done on the CPU. The fixture builds the effect, a set of rest
 * points and a shifted copy that stands for the output of earlier passes. A vertex test binds its
 * own input buffers and constants first, then calls Run, which binds the rest and target buffers,
 * dispatches and reads back, and ends in ExpectNear. Matrices placed in structured buffers are
 * transposed, while those passed to SetMatrixParam are not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The deform techniques of the shared object effect on a 100-vertex layer,
// read back and compared with CPU versions of the same rules.

namespace Halvenmark::Fwd {
namespace {

using BufferRef = Core::Ref<D3D11::StructuredBuffer>;

// Other numbers here depend on this count: the weight map test divides the vertex number by a
// literal 100, and the skin test stores 100 + i in one byte, which holds up to i = 155.
constexpr uint32_t kVertices = 100;
// Part absolute, part relative: ExpectNear allows 2e-4 at an expected value of 0 and 2e-3 at 9.
constexpr float kTolerance = 2e-4f;

// One float4 element of the deform buffers, as the shaders read and write it.
struct DeformVertex
{
    float v[4] = {0, 0, 0, 0};
};

// The row vector (p, 1) times the matrix, as the shaders apply matrices.
DeformVertex Apply(const Core::Matrix& m, const float* p)
{
    // Reads three floats from p and takes the fourth as 1, so the translation row is added even
    // when p is an offset. Callers that compare whole vertices overwrite the resulting w with the
    // one they expect.
    DeformVertex out;
    for (int j = 0; j < 4; ++j)
        out.v[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
    return out;
}

// Used for matrices copied into structured buffers. The CPU side keeps the untransposed matrix for
// Apply.
Core::Matrix Transposed(const Core::Matrix& m)
{
    Core::Matrix t;
    t.SetTranspose(m);
    return t;
}

// An affine matrix that is not symmetric, so a transposed read shows.
Core::Matrix TestMatrix(float angle, float scale, float tx, float ty, float tz)
{
    Core::Matrix rotation;
    rotation.SetRotationXYZ(angle * 0.5f, angle, angle * 0.25f);
    Core::Matrix scaling;
    scaling.SetScaling(scale, scale * 1.5f, scale * 0.75f);
    Core::Matrix translation;
    translation.SetTranslation(tx, ty, tz);
    // With row vectors the leftmost matrix acts first: scale, then rotate, then translate. The
    // translation therefore arrives unscaled and unrotated.
    return scaling * rotation * translation;
}

// Eight bytes without padding, the element size passed to Make for the entry buffers.
struct WeightEntry
{
    uint32_t map = 0;
    float weight = 0.0f;
};

// One falloff bone record as the node writes it.
struct FalloffBoneRecord
{
    // Both matrices are stored transposed. The vertex goes through invRest to measure its distance
    // from the bone, and through transform to get its moved position.
    float transform[16];
    float invRest[16];
    float position[4];
    float direction[4];
    // In order: the falloff exponent, the length that divides z in bone space, the strength, and
    // the length again.
    float properties[4];
    // The first word is the weight map's index, or 0xFFFFFFFF for a bone that no map scales.
    uint32_t weightmap[4];
};
// Two matrices of 64 bytes and four vectors of 16 make 192, the element size passed to Make. Any
// other size would shift the second record.
static_assert(sizeof(FalloffBoneRecord) == 192);

// Owns the effect and the two vertex sets the tests share. m_rest is the source that Run binds,
// and m_previous is the starting content the tests hand to Run for the target.
class ObjectDeformShaderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here leaves m_shaders empty. Each test therefore repeats this check before it
        // calls Shader(), and TearDown tests the pointer.
        if (IsSkipped() || NoDevice())
            return;
        m_shaders = std::make_unique<ObjectLayerShaders>();
        ASSERT_NE(Shader(), nullptr);
        // Looking the names up here reports a missing technique with the shader's own error, and a
        // fatal failure in SetUp keeps the test body from running. Some names, such as
        // SmoothVertices, are only looked up and not dispatched.
        for (const char* technique :
             {"ApplyMDDDeformer", "ApplyMDDChunkAnimationDeformer", "ApplyPLADeformer", "ApplyFoldDeformer",
              "ApplySkinDeformer", "GenerateNormals", "GenerateFlatNormals", "GenerateIndexedNormals",
              "SmoothVertices", "ApplyMorph", "ApplyMorphWeightTexture", "BlendDeformFrames", "ShowWeightmap",
              "GenerateNormalsUint", "NormaliseNormals", "GenerateIndexedNormals2", "GenerateIndexedTangents"})
            ASSERT_NE(Shader()->GetTechniqueByName(technique), nullptr) << technique << ": " << Shader()->GetLastError();
        // Rest positions on a spiral, w carrying the vertex number.
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            // Radius and height grow with i, so neighbouring vertices differ in position. The w
            // values end in .5, so a technique that writes 0 or 1 there fails the comparison.
            const float a = float(i) * 0.37f;
            m_rest.push_back(DeformVertex{{std::cos(a) * (1.0f + i * 0.05f), float(i) * 0.03f - 1.5f,
                                     std::sin(a) * (0.5f + i * 0.02f), float(i) + 0.5f}});
        }
        // Earlier passes' result: the rest positions moved by a constant.
        for (const DeformVertex& p : m_rest)
            m_previous.push_back(DeformVertex{{p.v[0] + 0.25f, p.v[1] - 0.5f, p.v[2] + 1.0f, p.v[3]}});
        m_restBuffer = Make(kVertices, 16, m_rest.data());
    }
    void TearDown() override
    {
        // The buffers a test bound were its local variables and have already dropped their
        // references. The parameters are cleared by name before the shaders go, and the shaders go
        // before the base class tears down the device.
        m_restBuffer = nullptr;
        if (m_shaders && Shader())
            for (const char* semantic : kSemantics)
                Shader()->SetStructuredBufferParam(semantic, nullptr);
        m_shaders.reset();
        D3D11GLTest::TearDown();
    }

    // Dereferences m_shaders, so it may only be called once SetUp has got past its device check.
    BaseShader* Shader() const { return m_shaders->GetDeformShader(); }

    static BufferRef Make(uint32_t count, uint32_t size, const void* data, bool writable = false)
    {
        // The new object's first reference is taken over, so the returned reference is the owner.
        // A failed Create is recorded with EXPECT, since ASSERT cannot be used in a function that
        // returns a value, and the test carries on.
        BufferRef buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, writable, data));
        return buffer;
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        // The raw read is cut to the buffer's logical size, element count times element size: 100
        // elements of 16 bytes give 100 DeformVertex values.
        std::vector<T> out = Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
        out.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / sizeof(T));
        return out;
    }

    // Runs the technique over the vertices into a copy of the earlier
    // result and reads it back.
    std::vector<DeformVertex> Run(const char* technique, const std::vector<DeformVertex>& start)
    {
        // The target starts as a copy because blending techniques read what it already holds. Its
        // size follows start while the dispatch covers kVertices, so start must hold kVertices
        // elements.
        BufferRef target = Make(uint32_t(start.size()), 16, start.data(), true);
        Shader()->SetStructuredBufferParam("VERTEXBUFFER", m_restBuffer.Get());
        Shader()->SetStructuredBufferParam("RWVERTEXBUFFER", target.Get());
        Shader()->SetUIntParam("POINTCOUNT", kVertices);
        EXPECT_TRUE(Shader()->DispatchTechnique(m_ctx, technique, kVertices));
        // The target belongs to this call, so its binding is cleared before the reference goes
        // away.
        Shader()->SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
        return Read<DeformVertex>(target.Get());
    }

    static void ExpectNear(const std::vector<DeformVertex>& gpu, const std::vector<DeformVertex>& cpu)
    {
        // Checked first because the loop indexes both vectors by the size of gpu. An ASSERT here
        // leaves only this helper; the calling test continues.
        ASSERT_EQ(gpu.size(), cpu.size());
        for (size_t i = 0; i < gpu.size(); ++i)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(gpu[i].v[c], cpu[i].v[c], kTolerance * (1.0f + std::fabs(cpu[i].v[c])))
                    << "vertex " << i << " component " << c;
    }

    // Two frames of cached points: each rest point moved by a per-frame
    // offset that differs per vertex.
    std::vector<float> CacheFrames(uint32_t frames) const
    {
        // Frames follow one another, so component c of vertex i in frame f sits at (f * kVertices
        // + i) * 3 + c. Vertex 8 in frame 1 has its z moved by 2 * 0.12 * 1 = 0.24, and vertices
        // whose number divides by 7 do not move.
        std::vector<float> points;
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t i = 0; i < kVertices; ++i)
                for (int c = 0; c < 3; ++c)
                    points.push_back(m_rest[i].v[c] + float(f + 1) * (0.1f + 0.01f * float(c)) * float(i % 7));
        return points;
    }

    // TearDown unbinds exactly these names, so a test that binds a buffer under a new semantic
    // needs it added here.
    static constexpr const char* kSemantics[] = {
        "POINTBUFFER", "BINDPOSEBUFFER", "CHUNKINDEXBUFFER", "CHUNKTRANSFORMBUFFER", "VERTEXBUFFER",
        "RWVERTEXBUFFER", "RWCOLOURBUFFER", "BONEINDEXBUFFER", "BONEWEIGHTBUFFER", "WEIGHTMAPCOUNTOFFSETBUFFER",
        "WEIGHTMAPINDEXVALUEBUFFER", "SKINBONETRANSFORMS", "FALLOFFBONES"};

    std::unique_ptr<ObjectLayerShaders> m_shaders;
    std::vector<DeformVertex> m_rest;
    // Differs from the rest points in x, y and z but has the same w, so a technique that reads
    // positions from the wrong buffer shows up.
    std::vector<DeformVertex> m_previous;
    BufferRef m_restBuffer;
    RenderContext m_ctx;
};

TEST_F(ObjectDeformShaderGLTest, PointLevelAnimationBlendsBetweenRestAndAnimatedPoints)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Three frames are made but frames 1 and 2 are blended, so a shader that ignores the frame
    // indices and starts at frame 0 fails.
    const std::vector<float> points = CacheFrames(3);
    BufferRef pointBuffer = Make(uint32_t(points.size() / 3), 12, points.data());
    Shader()->SetStructuredBufferParam("POINTBUFFER", pointBuffer.Get());
    Shader()->SetUIntParam("FRAMEINDEX0", 1);
    Shader()->SetUIntParam("FRAMEINDEX1", 2);
    Shader()->SetFloatParam("FRAMEINTERPOLATE", 0.25f);
    Shader()->SetFloatParam("MDDBLENDDESTCOEFF", 0.5f);
    const std::vector<DeformVertex> gpu = Run("ApplyPLADeformer", m_previous);
    std::vector<DeformVertex> cpu(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
        for (int c = 0; c < 3; ++c)
        {
            // For x of vertex 1 the two frames lie 0.2 and 0.3 from rest. A quarter of the way
            // between them is 0.225, and the coefficient 0.5 leaves rest + 0.1125. The earlier
            // result passed to Run plays no part.
            const float a = points[(1 * kVertices + i) * 3 + c];
            const float b = points[(2 * kVertices + i) * 3 + c];
            const float p = a + 0.25f * (b - a);
            cpu[i].v[c] = m_rest[i].v[c] + 0.5f * (p - m_rest[i].v[c]);
            cpu[i].v[3] = m_rest[i].v[3];
        }
    ExpectNear(gpu, cpu);
}

TEST_F(ObjectDeformShaderGLTest, PointCacheReplacesOrAddsByCoefficientWithTheFalloffWeight)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::vector<float> points = CacheFrames(2);
    BufferRef pointBuffer = Make(uint32_t(points.size() / 3), 12, points.data());
    // The weight space shrinks the layer so its points lie inside the unit
    // ball at different distances: the falloff weight differs per vertex.
    const Core::Matrix weightSpace = TestMatrix(0.3f, 0.2f, 0.05f, 0.1f, -0.02f);
    const Core::Matrix space = TestMatrix(0.7f, 1.1f, 0.3f, -0.2f, 0.4f);
    struct Case
    {
        float coefficient;
        const Core::Matrix* weight;
    };
    // This matrix sends each point to the origin, so the distance is 0 and the weight 1 - 0 = 1:
    // the full effect everywhere.
    Core::Matrix zero;
    zero.SetZero();
    zero.m[3][3] = 1.0f;
    for (const Case& test : {Case{0.0f, &zero}, Case{1.0f, &zero}, Case{0.0f, &weightSpace}, Case{1.0f, &weightSpace}})
    {
        SCOPED_TRACE(testing::Message() << "coefficient " << test.coefficient << (test.weight == &zero ? " no falloff" : " falloff"));
        Shader()->SetStructuredBufferParam("POINTBUFFER", pointBuffer.Get());
        Shader()->SetUIntParam("FRAMEINDEX0", 0);
        Shader()->SetUIntParam("FRAMEINDEX1", 1);
        Shader()->SetFloatParam("FRAMEINTERPOLATE", 0.5f);
        Shader()->SetUIntParam("FRAMECOUNT", 2);
        Shader()->SetFloatParam("MDDBLENDDESTCOEFF", test.coefficient);
        Shader()->SetMatrixParam("MDDWEIGHTTRANSFORM", *test.weight);
        // The default matrix acts as the identity, which the direct comparison with the cache
        // further down relies on.
        Shader()->SetMatrixParam("MDDSPACETRANSFORM", test.weight == &zero ? Core::Matrix() : space);
        const std::vector<DeformVertex> gpu = Run("ApplyMDDDeformer", m_previous);
        std::vector<DeformVertex> cpu(kVertices);
        size_t partial = 0;
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            const float* v = m_rest[i].v;
            float p[3], d[3];
            for (int c = 0; c < 3; ++c)
            {
                p[c] = 0.5f * (points[i * 3 + c] + points[(kVertices + i) * 3 + c]);
                d[c] = p[c] - v[c];
            }
            const DeformVertex ws = Apply(*test.weight, v);
            // The weight falls linearly from 1 at the origin of the weight space to 0 at distance
            // 1 and stays 0 beyond: distance 0.3 gives 0.7.
            const float w = 1.0f - std::min(std::sqrt(ws.v[0] * ws.v[0] + ws.v[1] * ws.v[1] + ws.v[2] * ws.v[2]), 1.0f);
            partial += w > 0.05f && w < 0.95f ? 1 : 0;
            // The offset is transformed as a point, so the translation of the space is added as
            // well. A vertex the cache does not move still shifts by its weight times (0.3, -0.2,
            // 0.4).
            const DeformVertex moved = Apply(test.weight == &zero ? Core::Matrix() : space, d);
            // The share of the earlier passes' offset that survives. With weight 0.7, coefficient
            // 0 keeps 0.3 of it, while coefficient 1 gives 1.3, clamped to 1, and keeps it whole.
            const float keep = std::clamp(1.0f + test.coefficient - w, 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c)
                cpu[i].v[c] = v[c] + (m_previous[i].v[c] - v[c]) * keep + w * moved.v[c];
            cpu[i].v[3] = v[3];
        }
        if (test.weight != &zero)
        {
            // Guards the test data: if nearly all weights were 0 or 1, the comparison would say
            // little about the falloff.
            EXPECT_GT(partial, kVertices / 2) << "the falloff should weigh most vertices partly";
        }
        ExpectNear(gpu, cpu);
        // Checks vertices 0, 33, 66 and 99 against a simpler formula that does not go through the
        // CPU code above. It holds only at full weight, hence the condition on the zero matrix.
        for (uint32_t i = 0; test.weight == &zero && i < kVertices; i += 33)
            for (int c = 0; c < 3; ++c)
            {
                const float cached = 0.5f * (points[i * 3 + c] + points[(kVertices + i) * 3 + c]);
                // Coefficient 0 replaces by the cache, 1 adds its offset.
                const float expected =
                    test.coefficient == 0.0f ? cached : m_previous[i].v[c] + cached - m_rest[i].v[c];
                EXPECT_NEAR(gpu[i].v[c], expected, 1e-4f);
            }
    }
}

TEST_F(ObjectDeformShaderGLTest, ChunkAnimationMovesBindPosesByTheirChunksMatrix)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kChunks = 5;
    std::vector<float> bind;
    std::vector<uint32_t> chunkOf;
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        // Bind poses are half the rest points plus an offset, so reading the rest buffer in their
        // place gives wrong positions.
        for (int c = 0; c < 3; ++c)
            bind.push_back(m_rest[i].v[c] * 0.5f + 0.1f * float(c));
        // Runs 0, 3, 1, 4, 2 and repeats, so neighbouring vertices use different chunks and each
        // chunk is used.
        chunkOf.push_back((i * 3) % kChunks);
    }
    std::vector<Core::Matrix> chunks, written;
    for (uint32_t k = 0; k < kChunks; ++k)
    {
        chunks.push_back(TestMatrix(0.2f * float(k + 1), 1.0f + 0.1f * float(k), float(k), -0.5f * float(k), 0.25f));
        written.push_back(Transposed(chunks.back()));
    }
    BufferRef bindBuffer = Make(kVertices, 12, bind.data());
    BufferRef chunkIndexBuffer = Make(kVertices, 4, chunkOf.data());
    BufferRef chunkBuffer = Make(kChunks, 64, written.data());
    Shader()->SetStructuredBufferParam("BINDPOSEBUFFER", bindBuffer.Get());
    Shader()->SetStructuredBufferParam("CHUNKINDEXBUFFER", chunkIndexBuffer.Get());
    Shader()->SetStructuredBufferParam("CHUNKTRANSFORMBUFFER", chunkBuffer.Get());
    Core::Matrix zero;
    // By the weight rule of the point cache test, a zero matrix means distance 0 and full weight.
    // With coefficient 0 nothing of the earlier result remains, and the expected position is the
    // chunk's alone.
    zero.SetZero();
    Shader()->SetMatrixParam("MDDWEIGHTTRANSFORM", zero);
    Shader()->SetMatrixParam("MDDSPACETRANSFORM", Core::Matrix());
    Shader()->SetFloatParam("MDDBLENDDESTCOEFF", 0.0f);
    const std::vector<DeformVertex> gpu = Run("ApplyMDDChunkAnimationDeformer", m_previous);
    std::vector<DeformVertex> cpu(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        cpu[i] = Apply(chunks[chunkOf[i]], &bind[i * 3]);
        cpu[i].v[3] = m_rest[i].v[3];
    }
    ExpectNear(gpu, cpu);
}

TEST_F(ObjectDeformShaderGLTest, FoldTakesTheFoldPointsAndKeepsW)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<float> folds;
    // The points are unrelated to the rest and earlier positions: vertex 10 must come back as (10,
    // -5, 3) with its own w of 10.5.
    for (uint32_t i = 0; i < kVertices; ++i)
        folds.insert(folds.end(), {float(i), -float(i) * 0.5f, 3.0f});
    BufferRef foldBuffer = Make(kVertices, 12, folds.data());
    Shader()->SetStructuredBufferParam("POINTBUFFER", foldBuffer.Get());
    const std::vector<DeformVertex> gpu = Run("ApplyFoldDeformer", m_previous);
    std::vector<DeformVertex> cpu(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
        cpu[i] = DeformVertex{{folds[i * 3], folds[i * 3 + 1], folds[i * 3 + 2], m_rest[i].v[3]}};
    ExpectNear(gpu, cpu);
}

// Skin bones with packed indices and byte weights, one bone switched off by
// element [3][3], and falloff bones of falloff type 5 bound to a weight map.
TEST_F(ObjectDeformShaderGLTest, SkinningSumsFalloffAndSkinBonesAsTheCpuDoes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kBones = 4;
    std::vector<Core::Matrix> bones;
    std::vector<Core::Matrix> bonesWritten;
    for (uint32_t b = 0; b < kBones; ++b)
    {
        bones.push_back(TestMatrix(0.3f * float(b), 1.0f + 0.2f * float(b), 0.5f * float(b), float(b) * 0.1f, -0.3f));
        // Bone 2 is switched off.
        bones.back().m[3][3] = b == 2 ? 0.0f : 1.0f;
        bonesWritten.push_back(Transposed(bones.back()));
    }
    std::vector<uint32_t> packedIndices, packedWeights;
    std::vector<uint32_t> countOffset;
    std::vector<WeightEntry> entries;
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        const uint32_t index[4] = {i % kBones, (i + 1) % kBones, (i + 2) % kBones, (i + 3) % kBones};
        // Two 16-bit indices per word, the first in the low half. Vertex 1 has bones 1, 2, 3, 0
        // and is stored as 0x00020001, 0x00000003.
        packedIndices.push_back(index[0] | (index[1] << 16));
        packedIndices.push_back(index[2] | (index[3] << 16));
        // Every tenth vertex has no weights at all: it keeps its place.
        const uint32_t w[4] = {i % 10 == 0 ? 0u : 100u + i, i % 10 == 0 ? 0u : 55u, i % 10 == 0 ? 0u : 30u, 0u};
        // One byte per weight, the first lowest: vertex 1 has 101, 55, 30, 0, stored as
        // 0x001E3765. The bytes need not add up to 255, since the final division normalises them.
        packedWeights.push_back(w[0] | (w[1] << 8) | (w[2] << 16) | (w[3] << 24));
        // Weight map 1 entries, the last of two for the same map counting.
        countOffset.push_back(i % 3 == 0 ? 0u : 2u);
        // The offset is taken before the vertex's entries are added. The pairs begin (0, 0), (2,
        // 0), (2, 2), (0, 4).
        countOffset.push_back(uint32_t(entries.size()));
        if (i % 3 != 0)
        {
            entries.push_back({1, 0.9f});
            entries.push_back({1, float(i % 5) * 0.2f});
        }
    }
    // Vertex 99 has no entries, and its offset of 132 is the end of the list so far. This extra
    // entry keeps that offset inside the buffer.
    entries.push_back({0, 0.0f});
    std::vector<FalloffBoneRecord> falloff(2);
    std::vector<Core::Matrix> falloffTransform, falloffInvRest;
    for (uint32_t b = 0; b < 2; ++b)
    {
        falloffTransform.push_back(TestMatrix(0.4f + 0.3f * float(b), 1.0f, 0.2f, 0.1f * float(b), 0.0f));
        Core::Matrix rest = TestMatrix(0.1f * float(b), 1.0f, 0.5f * float(b), 0.0f, -1.0f);
        Core::Matrix inv;
        inv.Invert(rest, true);
        falloffInvRest.push_back(inv);
        FalloffBoneRecord& r = falloff[b];
        // Leaves position, direction and the unused weight map words at zero.
        std::memset(&r, 0, sizeof(r));
        std::memcpy(r.transform, Transposed(falloffTransform[b]).Data(), 64);
        std::memcpy(r.invRest, Transposed(inv).Data(), 64);
        const float restLength = 1.5f + float(b);
        // Falloff type 5: 2^(5 - 1) = 16.
        r.properties[0] = 16.0f;
        r.properties[1] = restLength;
        r.properties[2] = 0.8f;
        r.properties[3] = restLength;
        // The second bone reads weight map 1.
        r.weightmap[0] = b == 1 ? 1u : 0xFFFFFFFFu;
    }
    // Each element size must match the packing above: two index words, one weight word, one count
    // and offset pair, one entry.
    BufferRef indexBuffer = Make(kVertices, 8, packedIndices.data());
    BufferRef weightBuffer = Make(kVertices, 4, packedWeights.data());
    BufferRef countOffsetBuffer = Make(kVertices, 8, countOffset.data());
    BufferRef entryBuffer = Make(uint32_t(entries.size()), 8, entries.data());
    BufferRef boneBuffer = Make(kBones, 64, bonesWritten.data());
    BufferRef falloffBuffer = Make(2, 192, falloff.data());
    Shader()->SetStructuredBufferParam("BONEINDEXBUFFER", indexBuffer.Get());
    Shader()->SetStructuredBufferParam("BONEWEIGHTBUFFER", weightBuffer.Get());
    Shader()->SetStructuredBufferParam("WEIGHTMAPCOUNTOFFSETBUFFER", countOffsetBuffer.Get());
    Shader()->SetStructuredBufferParam("WEIGHTMAPINDEXVALUEBUFFER", entryBuffer.Get());
    Shader()->SetStructuredBufferParam("SKINBONETRANSFORMS", boneBuffer.Get());
    Shader()->SetStructuredBufferParam("FALLOFFBONES", falloffBuffer.Get());

    // The falloff buffer stays bound in both rounds and only the count changes. With 0 each vertex
    // takes the fallback for missing falloff weight.
    for (uint32_t falloffCount : {0u, 2u})
    {
        SCOPED_TRACE(testing::Message() << falloffCount << " falloff bones");
        Shader()->SetUIntParam("FALLOFFBONETRANSFORMCOUNT", falloffCount);
        Shader()->SetUIntParam("SKINBONETRANSFORMCOUNT", kBones);
        const std::vector<DeformVertex> gpu = Run("ApplySkinDeformer", m_previous);
        std::vector<DeformVertex> cpu(kVertices);
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            const float* q = m_rest[i].v;
            // Sums are doubles because the fallback shares of 1e-6 would lose most of their digits
            // when added to float sums near 1.
            double a[3] = {0, 0, 0}, aw = 0;
            for (uint32_t b = 0; b < falloffCount; ++b)
            {
                const FalloffBoneRecord& r = falloff[b];
                const DeformVertex l = Apply(falloffInvRest[b], q);
                // Only the part beyond the bone's ends counts along z, measured in bone lengths,
                // while x and y keep their own units. With length 1.5, a point on the axis at z =
                // 3 gives along 2, an overshoot of 1 and a factor of 0.8 * (1/2)^16, about 1.2e-5.
                const float along = l.v[2] / r.properties[1];
                const float t = std::clamp(along, 0.0f, 1.0f);
                const float e[3] = {l.v[0], l.v[1], along - t};
                const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                float f = r.properties[2] * std::pow(1.0f / (length + 1.0f), r.properties[0]);
                if (r.weightmap[0] != 0xFFFFFFFFu)
                {
                    // Stays 0 when the vertex has no entry for the map, which removes the bone's
                    // influence there. The loop does not stop at a match, so the last one wins:
                    // vertex 1 gets 0.2, not 0.9.
                    float value = 0.0f;
                    for (uint32_t k = 0; k < countOffset[2 * i]; ++k)
                        if (entries[countOffset[2 * i + 1] + k].map == r.weightmap[0])
                            value = entries[countOffset[2 * i + 1] + k].weight;
                    f *= value;
                }
                const DeformVertex moved = Apply(falloffTransform[b], q);
                for (int c = 0; c < 3; ++c)
                    a[c] += moved.v[c] * f;
                aw += f;
            }
            // Without falloff weight the vertex's rest place takes part with a tiny share, which
            // keeps the divisor above zero. The negated test also catches a NaN.
            if (!(aw > 0))
            {
                for (int c = 0; c < 3; ++c)
                    a[c] = q[c] * 1e-6;
                aw = 1e-6;
            }
            double s[3] = {0, 0, 0}, sw = 0;
            for (int k = 0; k < 4; ++k)
            {
                // Slots 0 and 1 are the low and high halves of the first word, slots 2 and 3 those
                // of the second.
                const uint32_t word = packedIndices[2 * i + k / 2];
                const uint32_t index = k % 2 == 0 ? word & 0xFFFF : word >> 16;
                // Element [3][3] scales the weight, so bone 2 drops out of both the sum and the
                // divisor. Vertex 1 without falloff bones then follows bone 1 by 101 / 131, about
                // 0.77, and bone 3 by the rest.
                const float w = float((packedWeights[i] >> (8 * k)) & 0xFF) / 255.0f * bones[index].m[3][3];
                const DeformVertex moved = Apply(bones[index], q);
                for (int c = 0; c < 3; ++c)
                    s[c] += moved.v[c] * w;
                sw += w;
            }
            // A vertex without skin weight follows bone 0 with a share of 1e-6, too small to
            // matter when falloff bones have real weight.
            if (!(sw > 0) || packedWeights[i] == 0)
            {
                const DeformVertex moved = Apply(bones[0], q);
                for (int c = 0; c < 3; ++c)
                    s[c] += moved.v[c] * 1e-6;
                sw += 1e-6;
            }
            // One division normalises falloff and skin bones together, so they compete by weight
            // and neither set is applied on top of the other.
            for (int c = 0; c < 3; ++c)
                cpu[i].v[c] = float((a[c] + s[c]) / (aw + sw));
            cpu[i].v[3] = q[3];
        }
        ExpectNear(gpu, cpu);
        // A vertex without weights and without falloff bones: the two rest
        // shares split it between its rest place and the first bone's.
        if (falloffCount == 0)
        {
            // Vertex 10 is one of the tenth vertices without skin weights, so both shares are 1e-6
            // and the result is the plain average of the two places.
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(gpu[10].v[c], (m_rest[10].v[c] + Apply(bones[0], m_rest[10].v).v[c]) / 2.0f, 1e-4f);
            }
        }
    }
}

TEST_F(ObjectDeformShaderGLTest, BlendDeformFramesMovesTowardsThePreviousFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The previous frame's positions are the rest buffer here.
    for (float amount : {0.5f, 0.75f, 1.0f})
    {
        SCOPED_TRACE(amount);
        Shader()->SetFloatParam("FRAMEINTERPOLATE", amount);
        // The target holds the current frame, and the amount is the share of the previous one. In
        // x the two lie 0.25 apart, so 0.75 leaves rest + 0.0625 and 1 lands on the rest point.
        const std::vector<DeformVertex> gpu = Run("BlendDeformFrames", m_previous);
        std::vector<DeformVertex> cpu(kVertices);
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            for (int c = 0; c < 3; ++c)
                cpu[i].v[c] = m_previous[i].v[c] + amount * (m_rest[i].v[c] - m_previous[i].v[c]);
            cpu[i].v[3] = m_previous[i].v[3];
        }
        ExpectNear(gpu, cpu);
    }
}

TEST_F(ObjectDeformShaderGLTest, ShowWeightmapColoursByTheMapsValue)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Vertex i has map 0 at value 1 when i is even, map 1 at i / 100.
    std::vector<uint32_t> countOffset;
    std::vector<WeightEntry> entries;
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        // Odd vertices have no entry for map 0, which must read as value 0. The count and offset
        // pairs begin (2, 0), (1, 2), (2, 3).
        countOffset.push_back(i % 2 == 0 ? 2u : 1u);
        countOffset.push_back(uint32_t(entries.size()));
        if (i % 2 == 0)
            entries.push_back({0, 1.0f});
        entries.push_back({1, float(i) / 100.0f});
    }
    BufferRef countOffsetBuffer = Make(kVertices, 8, countOffset.data());
    BufferRef entryBuffer = Make(uint32_t(entries.size()), 8, entries.data());
    Shader()->SetStructuredBufferParam("WEIGHTMAPCOUNTOFFSETBUFFER", countOffsetBuffer.Get());
    Shader()->SetStructuredBufferParam("WEIGHTMAPINDEXVALUEBUFFER", entryBuffer.Get());
    // The shown index counts from 1: 1 selects map 0 and 2 selects map 1.
    for (uint32_t shown : {1u, 2u})
    {
        SCOPED_TRACE(shown);
        std::vector<uint32_t> colours(kVertices, 0u);
        BufferRef colourBuffer = Make(kVertices, 4, colours.data(), true);
        Shader()->SetStructuredBufferParam("RWCOLOURBUFFER", colourBuffer.Get());
        Shader()->SetUIntParam("POINTCOUNT", kVertices);
        Shader()->SetUIntParam("WEIGHTMAPINDEX", shown);
        // Dispatched directly because Run handles only float4 vertex targets, which is why the
        // point count is set here too.
        ASSERT_TRUE(Shader()->DispatchTechnique(m_ctx, "ShowWeightmap", kVertices));
        Shader()->SetStructuredBufferParam("RWCOLOURBUFFER", nullptr);
        colours = Read<uint32_t>(colourBuffer.Get());
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            const float v = shown == 1 ? (i % 2 == 0 ? 1.0f : 0.0f) : float(i) / 100.0f;
            // The conversion truncates. Value 1 gives red 255 and green and blue 76 (0x4C); value
            // 0 gives 127 (0x7F) for the three. Between those ends bit 0x40 is already set, so the
            // OR changes nothing.
            const uint32_t red = uint32_t((0.5f + 0.5f * v) * 255.0f);
            const uint32_t greenBlue = uint32_t((0.5f - 0.2f * v) * 255.0f) | 0x40u;
            // Exact words for exact values; a product rounded either way may
            // land one step off at a truncation edge.
            for (int c = 0; c < 4; ++c)
            {
                // Compared byte by byte, so a one-step difference in a low channel cannot hide in,
                // or carry into, the next one.
                const int expected = int(((red | (greenBlue << 8) | (greenBlue << 16) | 0xFF000000u) >> (8 * c)) & 0xFF);
                ASSERT_NEAR(int((colours[i] >> (8 * c)) & 0xFF), expected, shown == 1 ? 0 : 1) << "vertex " << i;
            }
        }
        if (shown == 1)
        {
            // Literal words pin the colour rule independently of the formula above: vertex 0 has
            // map 0 at 1, vertex 1 lacks it. Red is the lowest byte and alpha the highest.
            EXPECT_EQ(colours[0], 0xFF4C4CFFu);
            EXPECT_EQ(colours[1], 0xFF7F7F7Fu);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
