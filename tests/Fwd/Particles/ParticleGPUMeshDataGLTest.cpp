/*
 * Builds small object layers in memory, turns them into merged particle mesh data on a test device
 * and reads the GPU buffers back to compare them with the source. FindOrCreate tells its entries
 * apart by object list, mode and budget and keeps them in a process-wide cache, so the fixture
 * empties it after each test. An entry holds vertices, samples and materials, while Update writes
 * the transforms of a frame into a buffer pair that the caller owns. The layers have to live as
 * long as their entries are used, because destroying a layer removes those entries.
 */
#include "Fwd/Particles/Core/ParticleGPUMeshData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

// The particle mesh data built from object layers the test writes: the
// process-wide cache and its sharing, the removal of entries with their
// layers, the merged vertex records, surface samples, materials and the
// per-frame transform records.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::RetainedVertex;
using HalvenmarkResource::RetainedVertexIndices;
using Scenegraph::Testing::kLongTime;
using ShaderStructures::ParticleMeshTransformBuffer;
using ShaderStructures::ParticleMeshTriangle;
using ShaderStructures::ParticleMeshVertex;
using ObjectRef = ParticleGPUMeshData::ObjectRef;

// An object of one layer: a square of two triangles as one quad polygon
// (surface 0) and one triangle (surface 1), every vertex with its own
// colour and fertilizer value.
struct TestObject
{
    // The shift moves the layer's points and bounds along x, which tells two objects in one merged
    // buffer apart by position.
    explicit TestObject(float shift = 0.0f)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        layer = new ObjectLayer(object.Get());
        const float points[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
        for (int i = 0; i < 5; ++i)
        {
            RetainedVertex v;
            v.position[0] = points[i][0] + shift;
            v.position[1] = points[i][1];
            v.position[2] = points[i][2];
            v.colour = 0xFF000000u | uint32_t(i);
            v.fertilizer = 0.25f * float(i);
            layer->m_retainedVertices.push_back(v);
        }
        auto indices = std::make_unique<RetainedVertexIndices>();
        // Corner counts come first, then the corners in one run: quad 0 1 2 3, triangle 1 4 2 and
        // a two-corner polygon 0 4. The last has no area and gives no triangle in sampled mode.
        EXPECT_TRUE(indices->Assign({4, 3, 2}, {0, 1, 2, 3, 1, 4, 2, 0, 4}));
        EXPECT_TRUE(indices->LinkPolygons());
        for (int s = 0; s < 2; ++s)
        {
            auto* sub = new HalvenmarkResource::SubMaterial();
            sub->m_surface.m_colour = Core::Vector4(0.25f * float(s + 1), 0.5f, 0.75f, 1.0f);
            sub->m_surface.m_emissiveness = 0.5f * float(s);
            surfaces.push_back(sub);
        }
        indices->polygons[0].subMaterial = surfaces[0];
        indices->polygons[1].subMaterial = surfaces[1];
        indices->polygons[2].subMaterial = surfaces[1];
        layer->m_retainedVertexIndices = std::move(indices);
        // Set by hand to enclose the points; the Update test checks the bounds of the mesh data
        // against these values.
        layer->m_boundsMin = Core::Vector3(shift, 0, 0);
        layer->m_boundsMax = Core::Vector3(shift + 2, 1, 0);
        object->AddLayer(layer);
        slot = object.Get();
        node.m_endTime = kLongTime;
        // The node is given the address of slot, a member, so a TestObject has to stay where it
        // was built. Tests that need many of them, or a shorter life, hold them by unique_ptr.
        node.SetObject(&slot);
        node.SetLayerIndex(1);
    }
    ~TestObject()
    {
        // The object goes first and takes the layer with it, so the polygons that point at the
        // surfaces are gone when these are released.
        object = nullptr;
        for (auto* sub : surfaces)
            sub->Release();
    }
    // Both pointers are borrowed and hold only as long as this TestObject.
    ObjectRef Ref() { return {&node, layer}; }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    ObjectLayer* layer = nullptr;
    std::vector<HalvenmarkResource::SubMaterial*> surfaces;
    ObjectNode node;
};

class ParticleGPUMeshDataGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // The cache outlives a single test and its entries hold device buffers, so they are
        // destroyed before the base class's own teardown.
        ParticleGPUMeshData::DestroyAll();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    template <typename T>
    T ReadConstants(D3D11::ConstantBuffer* buffer)
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer->GetBuffer());
        T value{};
        // A short buffer fails here, and the copy below then takes only the bytes there are, so
        // the rest of value stays zero.
        EXPECT_GE(bytes.size(), sizeof(T));
        std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(T)));
        return value;
    }
};

TEST_F(ParticleGPUMeshDataGLTest, UsersOfTheSameObjectsOrderModeAndBudgetShareOneEntry)
{
    if (NoDevice())
        GTEST_SKIP();
    TestObject a, b(5.0f);
    const ObjectRef ab[2] = {a.Ref(), b.Ref()};
    const ObjectRef ba[2] = {b.Ref(), a.Ref()};
    ParticleGPUMeshData* first = ParticleGPUMeshData::FindOrCreate(ab, 2, 0, 16384);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ParticleGPUMeshData::FindOrCreate(ab, 2, 0, 16384), first);
    EXPECT_EQ(ParticleGPUMeshData::GetCacheCapacity(), 16);
    struct Case
    {
        const char* name;
        const ObjectRef* objects;
        int32_t count, mode;
        uint32_t budget;
    };
    // Each row changes one part of what identifies the first entry; the last row passes the same
    // array with a count of 1.
    const Case others[] = {
        {"other order", ba, 2, 0, 16384},
        {"other mode", ab, 2, 1, 16384},
        {"other budget", ab, 2, 0, 20000},
        {"fewer objects", ab, 1, 0, 16384},
    };
    std::set<ParticleGPUMeshData*> made = {first};
    for (const Case& c : others)
    {
        SCOPED_TRACE(c.name);
        ParticleGPUMeshData* entry = ParticleGPUMeshData::FindOrCreate(c.objects, c.count, c.mode, c.budget);
        ASSERT_NE(entry, nullptr);
        // The insert reports true only for a pointer not seen yet, so each case has made an entry
        // of its own; asking again has to return that same one.
        EXPECT_TRUE(made.insert(entry).second);
        EXPECT_EQ(ParticleGPUMeshData::FindOrCreate(c.objects, c.count, c.mode, c.budget), entry);
    }
    EXPECT_EQ(ParticleGPUMeshData::FindOrCreate(ab, 0, 0, 16384), nullptr);
    EXPECT_EQ(ParticleGPUMeshData::FindOrCreate(nullptr, 2, 0, 16384), nullptr);
}

TEST_F(ParticleGPUMeshDataGLTest, ADestroyedLayerRemovesTheEntriesThatUseIt)
{
    if (NoDevice())
        GTEST_SKIP();
    auto a = std::make_unique<TestObject>();
    TestObject b(5.0f);
    const ObjectRef both[2] = {a->Ref(), b.Ref()};
    const ObjectRef onlyB[1] = {b.Ref()};
    ParticleGPUMeshData* shared = ParticleGPUMeshData::FindOrCreate(both, 2, 0, 100);
    ParticleGPUMeshData* own = ParticleGPUMeshData::FindOrCreate(onlyB, 1, 0, 100);
    ASSERT_EQ(ParticleGPUMeshData::GetCachedEntry(0), shared);
    ASSERT_EQ(ParticleGPUMeshData::GetCachedEntry(1), own);
    // From here on the first ref in both points at a destroyed layer and must not be used.
    a.reset();
    // The slot is emptied in place, and the entry behind it keeps its index: own stays at 1.
    EXPECT_EQ(ParticleGPUMeshData::GetCachedEntry(0), nullptr);
    EXPECT_EQ(ParticleGPUMeshData::GetCachedEntry(1), own);
}

// Mode 0: one record per layer vertex, objects one after the other.
TEST_F(ParticleGPUMeshDataGLTest, ModeZeroMergesOneRecordPerLayerVertex)
{
    if (NoDevice())
        GTEST_SKIP();
    TestObject a, b(5.0f);
    const ObjectRef ab[2] = {a.Ref(), b.Ref()};
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(ab, 2, 0, 100);
    ASSERT_NE(data, nullptr);
    // Two layers of five vertices each; mode 0 doesn't repeat a vertex for every polygon corner.
    ASSERT_EQ(data->m_vertexCount, 10u);
    EXPECT_EQ(data->m_sampleBuffer, nullptr);
    EXPECT_EQ(data->GetObject(1).m_firstVertex, 5u);
    EXPECT_EQ(data->GetObject(1).m_vertexCount, 5u);
    const std::vector<ParticleMeshVertex> records = Read<ParticleMeshVertex>(data->m_vertexBuffer.Get());
    ASSERT_EQ(records.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i)
    {
        const uint32_t v = i % 5;
        // Records 0 to 4 belong to a and 5 to 9 to b: record 7 is vertex 2 of b.
        const RetainedVertex& source = (i < 5 ? a : b).layer->m_retainedVertices[v];
        EXPECT_EQ(records[i].m_position[0], source.position[0]) << i;
        EXPECT_EQ(records[i].m_colour, source.colour);
        EXPECT_EQ(records[i].m_fertilizerValue, source.fertilizer);
        EXPECT_EQ(records[i].m_objectIndex, i / 5);
        EXPECT_EQ(records[i].m_originalVertexIndex, v);
        // One OR checks three fields at once: these objects have no skin, so bone indices and
        // weights are zero, and mode 0 leaves the material index at zero as well.
        EXPECT_EQ(records[i].m_indices | records[i].m_weights | records[i].m_materialIndex, 0u);
    }
    // Each object gets its own bone-table entry.
    ASSERT_EQ(data->GetBoneTable().size(), 2u);
    EXPECT_EQ(data->GetObject(1).m_firstBone, 1u);
}

// Sampled mode: three records per fanned triangle (3 triangles), surfaces
// numbered in first use, and exactly the budget of samples, each naming the
// three records of one triangle.
TEST_F(ParticleGPUMeshDataGLTest, SampledModeFansPolygonsAndFillsTheBudget)
{
    if (NoDevice())
        GTEST_SKIP();
    TestObject a;
    const ObjectRef one[1] = {a.Ref()};
    constexpr uint32_t kBudget = 40;
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(one, 1, 1, kBudget);
    ASSERT_NE(data, nullptr);
    // The quad fans into the triangles 0 1 2 and 0 2 3, the triangle gives one more and the
    // two-corner polygon none: 3 triangles x 3 records = 9.
    ASSERT_EQ(data->m_vertexCount, 9u);
    ASSERT_EQ(data->GetMaterialList().GetCount(), 2);
    EXPECT_EQ(data->GetMaterialList()[0], a.surfaces[0]);
    const std::vector<ParticleMeshVertex> records = Read<ParticleMeshVertex>(data->m_vertexBuffer.Get());
    const uint32_t expectedCorners[9] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
    const uint32_t expectedMaterial[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(records[i].m_originalVertexIndex, expectedCorners[i]) << i;
        EXPECT_EQ(records[i].m_materialIndex, expectedMaterial[i]) << i;
    }
    ASSERT_NE(data->m_sampleBuffer, nullptr);
    const std::vector<ParticleMeshTriangle> samples = Read<ParticleMeshTriangle>(data->m_sampleBuffer.Get());
    ASSERT_EQ(samples.size(), size_t(kBudget));
    int centres = 0;
    for (const ParticleMeshTriangle& s : samples)
    {
        // Triangles start at records 0, 3 and 6, hence a multiple of three below nine.
        ASSERT_EQ(s.m_vertices[0] % 3, 0u);
        ASSERT_LT(s.m_vertices[0], 9u);
        EXPECT_EQ(s.m_vertices[1], s.m_vertices[0] + 1);
        EXPECT_EQ(s.m_vertices[2], s.m_vertices[0] + 2);
        centres += s.m_barycentric == ParticleGPUMeshData::PackBarycentric(0.3333f, 0.3333f) ? 1 : 0;
    }
    // As many samples lie at a triangle's centre as there are triangles, here 3 of the 40.
    EXPECT_EQ(centres, 3);
}

// Per frame: the object matrix (world times the inverse parent) transposed,
// the fertilizer values with dissolved objects at -100, the active mask,
// and the previous frame's record in the other buffer.
TEST_F(ParticleGPUMeshDataGLTest, UpdateWritesTransposedObjectMatricesFertilizerAndMask)
{
    if (NoDevice())
        GTEST_SKIP();
    TestObject a, b(5.0f);
    const ObjectRef ab[2] = {a.Ref(), b.Ref()};
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(ab, 2, 0, 100);
    ASSERT_NE(data, nullptr);
    a.node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    a.node.m_fertilizerTimeEnvelope.m_currentValue = 0.75f;
    // A full dissolve takes b out: its fertilizer time becomes -100 and its mask bit stays clear,
    // which leaves a mask of 1 for a alone.
    b.node.m_objectDissolve.m_currentValue = 1.0f;
    Core::Matrix inverseParent;
    // Cancels the 2 that node a has in y, so the object matrix ends with 2 - 2 = 0 there, while x
    // and z pass through.
    inverseParent.SetTranslation(0.0f, -2.0f, 0.0f);
    // The buffer pair belongs to the user of the data and not to the cached entry, so users that
    // share an entry can each keep transforms of their own.
    ParticleGPUMeshTransformBuffers transforms;
    RenderContext ctx;
    data->Update(transforms, ctx, inverseParent, ab, 2);
    ASSERT_NE(transforms.m_current, nullptr);
    // Kept as a bare address to recognise this buffer after the pair has swapped.
    const D3D11::ConstantBuffer* written = transforms.m_current.Get();
    const auto record = ReadConstants<ParticleMeshTransformBuffer>(transforms.m_current.Get());
    // Transposed: the translation sits in the last column.
    EXPECT_FLOAT_EQ(record.m_objectTransforms[0].m[0][3], 1.0f);
    EXPECT_FLOAT_EQ(record.m_objectTransforms[0].m[1][3], 0.0f);
    EXPECT_FLOAT_EQ(record.m_objectTransforms[0].m[2][3], 3.0f);
    EXPECT_FLOAT_EQ(record.m_objectFertilizerTimes[0], 0.75f);
    EXPECT_FLOAT_EQ(record.m_objectFertilizerTimes[1], -100.0f);
    EXPECT_EQ(transforms.m_activeMask, 1u);
    // Skin entry 0 is object 0's own: its object matrix.
    EXPECT_FLOAT_EQ(record.m_skinTransforms[0].m[2][3], 3.0f);
    // The box spans both objects along x: a runs from 0 + 1 to 2 + 1 and b from 5 to 7. The
    // dissolved b still counts.
    EXPECT_FLOAT_EQ(data->m_boundsMin.x, 1.0f);
    EXPECT_FLOAT_EQ(data->m_boundsMax.x, 7.0f);

    data->Update(transforms, ctx, inverseParent, ab, 2);
    EXPECT_EQ(transforms.m_previous.Get(), written);

    // A wrong count is reported and nothing is written.
    TestSupport::ReportCapture capture;
    data->Update(transforms, ctx, inverseParent, ab, 1);
    EXPECT_TRUE(capture.Contains("m_emitterObjects.size() == numObjects"));
}

// Up to 256 objects are accepted, the transform record animates 128: the
// others keep their rest place and one warning is given, whatever the
// number of frames.
TEST_F(ParticleGPUMeshDataGLTest, ObjectsPastTheTransformRecordAreWarnedAboutOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    // Holding the objects by unique_ptr keeps each at a fixed address while the vector grows,
    // which the refs rely on.
    std::vector<std::unique_ptr<TestObject>> objects;
    std::vector<ObjectRef> refs;
    for (int i = 0; i < 130; ++i)
    {
        objects.push_back(std::make_unique<TestObject>(float(i)));
        refs.push_back(objects.back()->Ref());
    }
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(refs.data(), 130, 0, 100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetObjectCount(), 130);
    ParticleGPUMeshTransformBuffers transforms;
    RenderContext ctx;
    // Capturing starts after the entry is made, so only reports from the three Update calls are
    // counted.
    TestSupport::ReportCapture capture;
    for (int frame = 0; frame < 3; ++frame)
        data->Update(transforms, ctx, Core::Matrix(), refs.data(), 130);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const TestSupport::CapturedReport& r) {
                                return r.text.find("animates 128 objects") != std::string::npos;
                            }),
              1);
    const auto record = ReadConstants<ParticleMeshTransformBuffer>(transforms.m_current.Get());
    // 127 is the last index the record animates, and 1.0 is the fertilizer time of a node left at
    // its defaults.
    EXPECT_FLOAT_EQ(record.m_objectFertilizerTimes[127], 1.0f);
    // No object here is dissolved, so all 32 bits are set.
    EXPECT_EQ(transforms.m_activeMask, 0xFFFFFFFFu);
}

// Surfaces in list order take their colour and emissiveness; every other
// entry is white, fully emissive, untextured.
TEST_F(ParticleGPUMeshDataGLTest, MaterialsDescribeTheListedSurfacesAndDefaultTheRest)
{
    if (NoDevice())
        GTEST_SKIP();
    TestObject a;
    const ObjectRef one[1] = {a.Ref()};
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(one, 1, 1, 8);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->m_materialBuffer, nullptr);
    const auto table = ReadConstants<ShaderStructures::ParticleMeshMaterialBuffer>(data->m_materialBuffer.Get());
    // The list follows first use: entry 0 is the quad's surface with red 0.25, entry 1 the surface
    // of the other polygons with red 0.5.
    EXPECT_FLOAT_EQ(table.m_materials[0].m_colour[0], 0.25f);
    EXPECT_FLOAT_EQ(table.m_materials[1].m_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(table.m_materials[1].m_colour[3], 1.0f);
    EXPECT_FLOAT_EQ(table.m_materials[1].m_emissiveness, 0.5f);
    EXPECT_EQ(table.m_materials[1].m_textureIndex, ParticleGPUMeshData::kNoTexture);
    for (int k : {2, 100, 255})
    {
        EXPECT_FLOAT_EQ(table.m_materials[k].m_colour[1], 1.0f) << k;
        EXPECT_FLOAT_EQ(table.m_materials[k].m_emissiveness, 1.0f) << k;
        EXPECT_FLOAT_EQ(table.m_materials[k].m_textureAmount, 0.0f) << k;
        EXPECT_EQ(table.m_materials[k].m_textureIndex, ParticleGPUMeshData::kNoTexture) << k;
    }
}

// The name hash shifts each character by its position and 23; the skin
// weights of a vertex go to the nearest bones, normalised.
TEST_F(ParticleGPUMeshDataGLTest, NameHashAndFalloffSkinWeights)
{
    EXPECT_EQ(ParticleGPUMeshData::NameHash(""), 0);
    EXPECT_EQ(ParticleGPUMeshData::NameHash("A"), 65);
    // B stands at position 1, so its code is shifted left by one before the XOR.
    EXPECT_EQ(ParticleGPUMeshData::NameHash("AB"), 65 ^ (66 << 1));
    std::string long24(25, 'a');
    int32_t expected = 0;
    // An AND with 23 is not a remainder: it also clears bit 3, so positions 8 to 15 shift by 0 to
    // 7 again, and position 24 shifts by 16. Equal characters with equal shifts cancel in the XOR.
    for (size_t k = 0; k < long24.size(); ++k)
        expected ^= int32_t(97u << (k & 23u));
    EXPECT_EQ(ParticleGPUMeshData::NameHash(long24), expected);

    // Two segments of length 1 along x, at y = 0 and y = 3. The point (0.5, 1, 0) lies beside the
    // middle of both, so its distances are purely vertical.
    const ParticleGPUMeshData::SkinCandidate bones[2] = {
        {Core::Vector3(0, 0, 0), Core::Vector3(1, 0, 0), 1.0f, 0},
        {Core::Vector3(0, 3, 0), Core::Vector3(1, 3, 0), 1.0f, 0},
    };
    uint32_t indices = 0;
    float weights[4];
    // 7 is the index given to the first candidate, so the two bones become 7 and 8; 3 fills the
    // slots left over.
    ParticleGPUMeshData::ComputeSkinWeights(Core::Vector3(0.5f, 1.0f, 0.0f), bones, 2, 7, 3, indices, weights);
    // Distances 1 and 2: weights 1 and 0.5, normalised to 2/3 and 1/3.
    EXPECT_EQ(indices, 7u | 8u << 8 | 3u << 16 | 3u << 24);
    EXPECT_NEAR(weights[0], 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(weights[1], 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(weights[2], 0.0f);
}

// A user effect's "GenerateVertexPositions" runs once per object over its
// range of the merged vertices, with the object's world matrix.
const char* kPositionsEffect = R"(
struct MeshVertex
{
    float3 m_position; uint m_colour; float2 m_uv; uint m_indices; uint m_weights;
    float m_fertilizerValue; uint m_objectIndex; uint m_materialIndex; uint m_originalVertexIndex;
};
StructuredBuffer<MeshVertex> MeshVertices : MESHVERTEXBUFFER;
RWStructuredBuffer<float4> RWVertices : RWVERTEXBUFFER;
RWStructuredBuffer<float4> RWNormals : RWNORMALBUFFER;
uint LayerVertex0 : LAYERVERTEX0;
uint LayerVertexCount : LAYERVERTEXCOUNT;
float4x4 World : WORLD;
[numthreads(64, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= LayerVertexCount)
        return;
    uint v = LayerVertex0 + id.x;
    RWVertices[v] = float4(mul(float4(MeshVertices[v].m_position, 1.0), World).xyz, float(MeshVertices[v].m_objectIndex));
    RWNormals[v] = float4(0, 0, 1, 0);
}
technique11 GenerateVertexPositions { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(ParticleGPUMeshDataGLTest, VertexPositionsComeFromTheUsersEffectPerObject)
{
    if (NoDevice())
        GTEST_SKIP();
    TestObject a, b(5.0f);
    // Each object moves along its own axis, which shows whose matrix a range was computed with:
    // +10 in y for a, +3 in z for b.
    a.node.m_worldMatrix.SetTranslation(0.0f, 10.0f, 0.0f);
    b.node.m_worldMatrix.SetTranslation(0.0f, 0.0f, 3.0f);
    const ObjectRef ab[2] = {a.Ref(), b.Ref()};
    ParticleGPUMeshData* data = ParticleGPUMeshData::FindOrCreate(ab, 2, 0, 100);
    ASSERT_NE(data, nullptr);
    auto effect = Core::MakeRefAdopted(new BaseShader);
    ASSERT_TRUE(effect->CreateFromMemory("positions.fx", kPositionsEffect, std::strlen(kPositionsEffect), nullptr,
                                         nullptr, 0))
        << effect->GetLastError();
    RenderContext ctx;
    // The effect reads a world matrix for each object, and the context has to hold its old one
    // again after the call; the memcmp below demands the same bits.
    const Core::Matrix before = ctx.m_worldMatrix;
    // The call hands back bare pointers through these, and the test doesn't release them.
    D3D11::StructuredBuffer* positions = nullptr;
    D3D11::StructuredBuffer* normals = nullptr;
    ASSERT_TRUE(data->GenerateVertexPositions(positions, normals, ctx, *effect));
    ASSERT_NE(positions, nullptr);
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(std::memcmp(&ctx.m_worldMatrix, &before, sizeof(before)), 0);
    struct Float4
    {
        float x, y, z, w;
    };
    const std::vector<Float4> out = Read<Float4>(positions);
    ASSERT_GE(out.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i)
    {
        const RetainedVertex& v = (i < 5 ? a : b).layer->m_retainedVertices[i % 5];
        EXPECT_FLOAT_EQ(out[i].x, v.position[0]) << i;
        EXPECT_FLOAT_EQ(out[i].y, v.position[1] + (i < 5 ? 10.0f : 0.0f)) << i;
        EXPECT_FLOAT_EQ(out[i].z, v.position[2] + (i < 5 ? 0.0f : 3.0f)) << i;
        // The effect stores the record's object index in w, so this shows that each output came
        // from the right object's part of the merged buffer.
        EXPECT_FLOAT_EQ(out[i].w, float(i / 5)) << i;
    }
    // Without the technique nothing runs.
    auto plain = Core::MakeRefAdopted(new BaseShader);
    // A valid effect whose technique has another name: it compiles, but the positions technique
    // isn't found in it and the call returns false.
    const char* empty = "[numthreads(1, 1, 1)] void CS() {}\ntechnique11 Other { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    ASSERT_TRUE(plain->CreateFromMemory("other.fx", empty, std::strlen(empty), nullptr, nullptr, 0));
    EXPECT_FALSE(data->GenerateVertexPositions(positions, normals, ctx, *plain));
}

} // namespace
} // namespace Halvenmark::Fwd
