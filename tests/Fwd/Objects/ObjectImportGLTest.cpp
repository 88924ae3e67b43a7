#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "TestSupport/LwoWriter.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

// Draws the POSITION stream as given (clip space) in white.
const char* kWhiteStreamEffect = R"(
RasterizerState BothSides { CullMode = NONE; };
float4 StreamVS(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }
float4 WhitePS(float4 pos : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }
technique11 Streams
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, StreamVS()));
           SetPixelShader(CompileShader(ps_5_0, WhitePS())); }
}
)";

constexpr uint32_t kTargetSize = 32;

// The shape the files of these tests hold, in clip space: a triangle over the
// lower-left half of the target and a square in its upper right.
const float kShapePoints[][3] = {{-1, -1, 0.5f},  {1, -1, 0.5f}, {-1, 1, 0.5f},   {0.5f, 0.5f, 0.5f},
                                 {1, 0.5f, 0.5f}, {1, 1, 0.5f}, {0.5f, 1, 0.5f}};

// The triangle in one group and material, the square in another.
std::string ShapeObj()
{
    std::string text;
    for (const auto& p : kShapePoints)
        text += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    return text + "g lower\nusemtl chalk\nf 1 2 3\ng upper\nusemtl slate\nf 4 5 6 7\n";
}

// The same two polygons with a surface each.
std::string ShapeLwo()
{
    std::vector<TestSupport::LwoWriter::Point> points;
    for (const auto& p : kShapePoints)
        points.push_back({p[0], p[1], p[2]});
    TestSupport::LwoWriter w;
    w.Tags({"Chalk", "Slate"}).Layer(0, "Shape").Points(points).Polygons("FACE", {{0, 1, 2}, {3, 4, 5, 6}});
    w.PolygonTags("SURF", {{0, 0}, {1, 1}});
    const std::vector<uint8_t> bytes = w.Finish();
    return std::string(bytes.begin(), bytes.end());
}

// Whether the texel's centre lies in the shape; false for centres on an edge,
// which may go either way (they are left out of the comparison).
bool InShape(uint32_t x, uint32_t y, bool& onEdge)
{
    // Texel centres in clip space; row 0 is the top (y = +1).
    const float cx = (float(x) + 0.5f) / kTargetSize * 2.0f - 1.0f;
    const float cy = 1.0f - (float(y) + 0.5f) / kTargetSize * 2.0f;
    onEdge = std::abs(cx + cy) < 0.04f || std::abs(cx - 0.5f) < 0.04f || std::abs(cy - 0.5f) < 0.04f;
    return cx + cy < 0.0f || (cx > 0.5f && cy > 0.5f);
}

class ObjectImportGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
        m_handler->SetImportProperties(&m_properties);
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("streams.fx", kWhiteStreamEffect, std::strlen(kWhiteStreamEffect),
                                               nullptr, nullptr, 0))
            << m_shader->GetLastError();
        ASSERT_TRUE(m_shader->SetTechnique(m_shader->GetTechniqueByName("Streams")));
        BindTarget(kTargetSize, kTargetSize);
    }
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        m_shader = nullptr;
        if (m_handler)
            m_handler->SetImportProperties(nullptr);
        m_handler = nullptr;
        DrawingGLTest::TearDown();
    }

    // Reads the target back: white where the shape is, clear elsewhere.
    void ExpectShapeDrawn()
    {
        ReadTarget();
        for (uint32_t y = 0; y < kTargetSize; ++y)
        {
            for (uint32_t x = 0; x < kTargetSize; ++x)
            {
                bool onEdge = false;
                const bool inside = InShape(x, y, onEdge);
                if (onEdge)
                    continue;
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                EXPECT_EQ(Texel(x, y), inside ? 0xFFFFFFFFu : 0u);
            }
        }
    }

    HalvenmarkResource::ObjectImportProperties m_properties;
    Core::Ref<ObjectLoaderHandler> m_handler;
    Core::Ref<BaseShader> m_shader;
    RenderContext m_ctx;
    TestSupport::TempFolder m_folder;
};

// An OBJ of two groups imports through the render-side handler into device
// buffers that draw the file's triangles: the lower-left half of the target
// in one material, a square in the upper right in the other.
TEST_F(ObjectImportGLTest, AnImportedObjDrawsItsTrianglesFromDeviceBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder.Write("halves.obj", ShapeObj());
    Core::Ref<HalvenmarkResource::Object> object(m_handler->CreateObject(), Core::AdoptRef);
    ASSERT_TRUE(object->LoadWavefront(path, *m_handler));
    ASSERT_EQ(object->GetNumLayers(), 1);
    const HalvenmarkResource::ObjectLayer& layer = *object->GetLayer(0);
    ASSERT_EQ(layer.GetNumMeshes(), 2);
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
        static_cast<Mesh*>(layer.GetMesh(m))->RenderVertexStreams(m_shader.Get(), m_ctx);
    ExpectShapeDrawn();
    // The context lets go of the buffers before the object ends them.
    m_context->ClearState();
}

// The road a project's object resource takes: an OBJ and a LightWave file,
// with no object file beside them, are imported by the render-side handler
// and draw from its device buffers; asking for the same name again gives
// the same handle (the file read again into the same slot, as files straight
// from the disk may have changed), and the entry goes with its last release.
TEST_F(ObjectImportGLTest, ObjAndLightWaveFilesLoadThroughTheHandlerAndDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        const char* file;
        std::string bytes;
    } sources[] = {{"shape.obj", ShapeObj()}, {"shape.lwo", ShapeLwo()}};
    for (const auto& source : sources)
    {
        SCOPED_TRACE(source.file);
        std::string name = m_folder.Write(source.file, source.bytes);
        std::replace(name.begin(), name.end(), '/', '\\');
        ObjectLoaderHandler::ObjectHandle handle = m_handler->LoadObject(name);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(*handle, nullptr);
        EXPECT_EQ(m_handler->LoadObject(name), handle);
        EXPECT_EQ(m_handler->GetNumLoadedObjects(), 1);
        ASSERT_EQ((*handle)->GetNumLayers(), 1);
        const HalvenmarkResource::ObjectLayer& layer = *(*handle)->GetLayer(0);
        // One mesh a material: the two polygons carry different ones.
        ASSERT_EQ(layer.GetNumMeshes(), 2);

        BindTarget(kTargetSize, kTargetSize);
        for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
            static_cast<Mesh*>(layer.GetMesh(m))->RenderVertexStreams(m_shader.Get(), m_ctx);
        ExpectShapeDrawn();
        m_context->ClearState();
        m_handler->ReleaseObject(handle);
        EXPECT_EQ(m_handler->GetNumLoadedObjects(), 1);
        m_handler->ReleaseObject(handle);
        EXPECT_EQ(m_handler->GetNumLoadedObjects(), 0);
    }
}

// A cube whose faces each carry their own normal and texture square: its
// corners share points but not frames.
std::string HardCubeObj()
{
    return "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "vn 0 0 -1\nvn 0 0 1\nvn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\n"
           "f 1/1/1 4/4/1 3/3/1 2/2/1\nf 5/1/2 6/2/2 7/3/2 8/4/2\nf 1/1/3 5/2/3 8/3/3 4/4/3\n"
           "f 2/1/4 3/4/4 7/3/4 6/2/4\nf 1/1/5 2/2/5 6/3/5 5/4/5\nf 4/1/6 8/2/6 7/3/6 3/4/6\n";
}

// The object file keeps no corner normals or tangents; a layer read back
// from it has the frames the import gave each corner (within what the
// meshes' packed vertex normals hold), not zeros that a lit material would
// shade black.
TEST_F(ObjectImportGLTest, AnObjectFileReadBackKeepsTheImportsCornerFrames)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string path = m_folder.Write("cube.obj", HardCubeObj());
    Core::Ref<HalvenmarkResource::Object> imported(m_handler->CreateObject(), Core::AdoptRef);
    ASSERT_TRUE(imported->LoadWavefront(path, *m_handler));
    const std::string objectFile = m_folder.Path() + "/cube.hob";
    ASSERT_TRUE(imported->SaveToFile(objectFile));
    Core::Ref<HalvenmarkResource::Object> read(m_handler->CreateObject(), Core::AdoptRef);
    ASSERT_TRUE(read->LoadFromFile(objectFile, *m_handler));

    const HalvenmarkResource::RetainedVertexIndices* before = imported->GetLayer(0)->GetRetainedVertexIndices();
    const HalvenmarkResource::RetainedVertexIndices* after = read->GetLayer(0)->GetRetainedVertexIndices();
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->vertexIndices.size(), 24u);
    ASSERT_EQ(after->normals.size(), before->normals.size());
    ASSERT_EQ(after->tangents.size(), before->tangents.size());
    // One byte a component in the meshes: 1/127 at most.
    constexpr float kPacked = 1.0f / 127.0f + 1e-5f;
    for (size_t i = 0; i < after->normals.size(); ++i)
        EXPECT_NEAR(after->normals[i], before->normals[i], kPacked) << "normal component " << i;
    for (size_t i = 0; i < after->tangents.size(); ++i)
        EXPECT_NEAR(after->tangents[i], before->tangents[i], kPacked) << "tangent component " << i;
    m_context->ClearState();
}

} // namespace
} // namespace Halvenmark::Fwd
