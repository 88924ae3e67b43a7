#include "FwdFX/Fields/FwdFieldMeshingEmitterNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Fields/FieldMeshingEmitterNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The field procedural emitter's stored shader on the software rasteriser:
// the graph below its engine node compiles in the node's own submission,
// the wrapper's update stores the result, and a loaded project hands it
// back. Damaged records are refused.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldMeshingEmitterGL {

constexpr const char* kEmitterClass = "7399F61A-54A1-4B0D-B1A2-22794F86D3DE";
constexpr const char* kGroup = "Internal";
constexpr const char* kBaked = "Baked Shader";

uint32_t WordAt(const std::vector<uint8_t>& data, size_t at)
{
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

class FieldMeshingEmitterWrapperGLTest : public Testing::ProjectOnDevice<Fwd::Test::FwdDeviceGLTest>
{
protected:
    void SetUp() override
    {
        ProjectOnDevice::SetUp();
        if (!m_document)
            return;
        // The node-generated resources' importer, as the application
        // registers it.
        auto* own = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(own);
        m_factories->AddFactory(own);
        m_document->SetProjectFolder(m_folder.Path());
    }
    void TearDown() override
    {
        for (auto& wrapper : m_wrappers)
            wrapper->GetNode().ClearChildren();
        m_wrappers.clear();
        m_shapes.clear();
        ProjectOnDevice::TearDown();
    }
    bool Skipped() { return IsSkipped() || NoDevice(); }

    // A wrapper made by its registry row, kept until the test ends.
    FwdFieldMeshingEmitterNode* NewWrapper()
    {
        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kEmitterClass);
        auto* wrapper = dynamic_cast<FwdFieldMeshingEmitterNode*>(made.Get());
        if (!wrapper || !wrapper->Initialise())
            return nullptr;
        m_wrappers.emplace_back(wrapper);
        return wrapper;
    }
    // A sphere of that radius below the engine node.
    Fwd::MeshingPrimitiveNode& AddSphere(Fwd::FieldMeshingEmitterNode& parent, float radius)
    {
        m_shapes.push_back(std::make_unique<Fwd::MeshingPrimitiveNode>());
        Fwd::MeshingPrimitiveNode& sphere = *m_shapes.back();
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        SetScale(sphere, radius);
        parent.AddChild(&sphere);
        return sphere;
    }
    static void SetScale(Scenegraph::Node& node, float scale)
    {
        for (int axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY, Scenegraph::Node::ScaleZ})
            node.m_transform[axis].m_value = scale;
    }
    // One frame: the engine node's submission (which compiles the graph
    // when its layout changed), then the wrapper's update.
    void Frame(FwdFieldMeshingEmitterNode& wrapper)
    {
        Fwd::RenderContext ctx;
        ctx.m_time = 1.0f;
        wrapper.GetNode().SubmitRenderJobs(ctx, nullptr);
        wrapper.Update(m_update);
    }

    static Fwd::GeneratedProceduralShader& Generated(FwdFieldMeshingEmitterNode& wrapper)
    {
        return wrapper.GetNode().m_generatedShader;
    }
    static std::string Value(FXBase::PropertyManager& node)
    {
        FXBase::Property* property = node.FindProperty(kGroup, kBaked);
        return property ? property->GetValueString() : "<none>";
    }
    static FXBase::NodeGeneratedResource* Held(FwdFieldMeshingEmitterNode& wrapper)
    {
        return dynamic_cast<FXBase::NodeGeneratedResource*>(wrapper.GetBakedShader().GetResource());
    }
    static std::vector<uint8_t> DataOf(FXBase::NodeGeneratedResource* resource)
    {
        if (!resource || !resource->GetData())
            return {};
        return std::vector<uint8_t>(resource->GetData(), resource->GetData() + resource->GetDataSize());
    }
    // A resource holding a copy of the bytes; its id.
    static int32_t StoreBytes(const std::vector<uint8_t>& data, const std::string& guid)
    {
        auto block = std::make_unique<uint8_t[]>(data.size());
        std::memcpy(block.get(), data.data(), data.size());
        return FXBase::NodeGeneratedResource::Create("Stored", guid, ".bakedshader", std::move(block),
                                                     uint32_t(data.size()), "");
    }

    FXBase::ResourceManager& Manager() { return *m_document->GetResourceManager(); }

    TestSupport::TempFolder m_folder;
    FXBase::UpdateContext m_update;
    std::vector<Core::Ref<FwdFieldMeshingEmitterNode>> m_wrappers;
    std::vector<std::unique_ptr<Fwd::MeshingPrimitiveNode>> m_shapes;
};

// Nothing is stored without a graph; a compiled graph with an n-character
// text and N compiled bytes is stored as n + 1, N, the text, a zero byte
// and the bytes, 9 + n + N in all; an animated value stores nothing new,
// and a structural change stores once, in the same resource.
TEST_F(FieldMeshingEmitterWrapperGLTest, EachCompilationOfTheGraphIsStoredOnceAsItsRecord)
{
    if (Skipped())
        GTEST_SKIP();
    FwdFieldMeshingEmitterNode* wrapper = NewWrapper();
    ASSERT_NE(wrapper, nullptr);
    for (int frame = 0; frame < 2; ++frame)
        Frame(*wrapper);
    EXPECT_EQ(Generated(*wrapper).GetCompiledShader(), nullptr);
    EXPECT_EQ(Value(*wrapper), "0");
    EXPECT_EQ(Manager().GetNumResources(), 0);

    Fwd::MeshingPrimitiveNode& sphere = AddSphere(wrapper->GetNode(), 0.5f);
    Frame(*wrapper);
    ASSERT_EQ(Generated(*wrapper).GetCompileCount(), 1);
    Fwd::BaseShader* first = Generated(*wrapper).GetCompiledShader();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Manager().GetNumResources(), 1);
    const std::string id = Value(*wrapper);
    EXPECT_EQ(id, std::to_string(Manager().GetResource(0)->GetId()));
    FXBase::NodeGeneratedResource* held = Held(*wrapper);
    ASSERT_NE(held, nullptr);
    const std::vector<uint8_t> record = DataOf(held);
    const std::string& text = first->GetSourceText();
    ASSERT_NE(first->GetCompiledEffect(), nullptr);
    const std::vector<uint8_t>& code = *first->GetCompiledEffect();
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(record.size(), 9 + text.size() + code.size());
    EXPECT_EQ(WordAt(record, 0), text.size() + 1);
    EXPECT_EQ(WordAt(record, 4), code.size());
    EXPECT_EQ(std::string(record.begin() + 8, record.begin() + 8 + long(text.size())), text);
    EXPECT_EQ(record[8 + text.size()], 0);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 9 + long(text.size()), record.end()), code);

    // Animated values: the same shader, the same stored bytes.
    const uint8_t* bytes = held->GetData();
    SetScale(sphere, 0.25f);
    sphere.m_materialColour[0] = 0.5f;
    for (int frame = 0; frame < 2; ++frame)
        Frame(*wrapper);
    EXPECT_EQ(Generated(*wrapper).GetCompileCount(), 1);
    EXPECT_EQ(held->GetData(), bytes);

    // A second shape: one recompilation, stored once into the same
    // resource under the same id.
    Fwd::MeshingPrimitiveNode& second = AddSphere(wrapper->GetNode(), 0.2f);
    second.m_csgMode = Fwd::MeshingBaseNode::kUnion;
    Frame(*wrapper);
    ASSERT_EQ(Generated(*wrapper).GetCompileCount(), 2);
    Fwd::BaseShader* next = Generated(*wrapper).GetCompiledShader();
    ASSERT_NE(next, first);
    EXPECT_NE(held->GetData(), bytes);
    bytes = held->GetData();
    const std::vector<uint8_t> nextRecord = DataOf(held);
    EXPECT_NE(nextRecord, record);
    EXPECT_EQ(WordAt(nextRecord, 0), next->GetSourceText().size() + 1);
    for (int frame = 0; frame < 2; ++frame)
        Frame(*wrapper);
    EXPECT_EQ(Generated(*wrapper).GetCompileCount(), 2);
    EXPECT_EQ(held->GetData(), bytes);
    EXPECT_EQ(Manager().GetNumResources(), 1);
    EXPECT_EQ(Value(*wrapper), id);
}

// A project holding the record: the loader reads the resource, then the
// emitter's property, and the engine node holds the stored shader before
// its first frame; with a graph that generates the same text its frames
// compile nothing.
TEST_F(FieldMeshingEmitterWrapperGLTest, ALoadedProjectAdoptsTheStoredShaderWithoutCompiling)
{
    if (Skipped())
        GTEST_SKIP();
    FwdFieldMeshingEmitterNode* source = NewWrapper();
    ASSERT_NE(source, nullptr);
    AddSphere(source->GetNode(), 0.5f);
    Frame(*source);
    Fwd::BaseShader* compiled = Generated(*source).GetCompiledShader();
    ASSERT_NE(compiled, nullptr);
    const std::vector<uint8_t> record = DataOf(Held(*source));
    ASSERT_FALSE(record.empty());
    std::ofstream(std::filesystem::path(m_folder.Path()) / "emitter.bakedshader", std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));

    const std::string project =
        "<Halvenmark version=\"1\">\n"
        "<ResourceManager numResources=\"1\"><Resource id=\"9\" classId=\"" +
        std::string(FXBase::NodeGeneratedResourceImporter::kClassId) +
        "\"><PropertyManager><GRP name=\"\">"
        "<PRP name=\"Filename\" propertyType=\"0\" value=\"emitter.bakedshader\"/>"
        "<PRP name=\"String Data\" propertyType=\"0\" value=\"\"/>"
        "</GRP></PropertyManager></Resource></ResourceManager>\n"
        "<Scene name=\"S\" progress=\"0\" id=\"1\"><Layer name=\"3D\" guid=\"L-1\">\n"
        "<Effect classId=\"" +
        std::string(kEmitterClass) +
        "\" name=\"Emitter\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Internal\" expand=\"0\">"
        "<PRP name=\"Baked Shader\" propertyType=\"2\" numChannels=\"1\" value=\"9\" locked=\"0\" "
        "groupVisible=\"0\"></PRP></GRP></PropertyManager>\n"
        "</Effect>\n</Layer></Scene>\n</Halvenmark>\n";
    const int32_t before = Manager().GetNumResources();
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    ASSERT_EQ(Manager().GetNumResources(), before + 1);
    ASSERT_GE(m_document->GetNumScenes(), 1u);
    FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
    ASSERT_GE(scene->GetNumLayers(), 1);
    ASSERT_GE(scene->GetLayer(0)->GetNumNodes(), 1);
    auto* loaded = dynamic_cast<FwdFieldMeshingEmitterNode*>(scene->GetLayer(0)->GetNode(0));
    ASSERT_NE(loaded, nullptr);
    m_wrappers.emplace_back(loaded);
    ASSERT_NE(Held(*loaded), nullptr);
    EXPECT_EQ(DataOf(Held(*loaded)), record);

    Fwd::GeneratedProceduralShader& adopted = Generated(*loaded);
    Fwd::BaseShader* shader = adopted.GetCompiledShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(adopted.GetCompileCount(), 0);
    EXPECT_EQ(shader->GetSourceText(), compiled->GetSourceText());
    // The text came with the project: outside input.
    EXPECT_TRUE(shader->IsSourceFromOutside());

    // The same graph generates the same text: nothing compiles, the
    // adopted shader evaluates it.
    AddSphere(loaded->GetNode(), 0.5f);
    for (int frame = 0; frame < 2; ++frame)
        Frame(*loaded);
    EXPECT_EQ(adopted.GetCompileCount(), 0);
    EXPECT_EQ(adopted.GetCompiledShader(), shader);
    EXPECT_EQ(loaded->GetNode().GetEmitShader(), shader);
    EXPECT_EQ(DataOf(Held(*loaded)), record);
}

// Records cut short, with a text size of 0 or without the zero byte at the
// text's end are refused with one report: the engine node keeps the shader
// it had, or none, and the property and the stored bytes stay.
TEST_F(FieldMeshingEmitterWrapperGLTest, DamagedRecordsAreRefusedWithOneReportAndTheShaderStays)
{
    if (Skipped())
        GTEST_SKIP();
    FwdFieldMeshingEmitterNode* source = NewWrapper();
    ASSERT_NE(source, nullptr);
    AddSphere(source->GetNode(), 0.5f);
    Frame(*source);
    const std::vector<uint8_t> good = DataOf(Held(*source));
    ASSERT_GT(good.size(), 9u);
    const size_t textBytes = WordAt(good, 0);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> zeroText = good;
    std::memset(zeroText.data(), 0, 4);
    std::vector<uint8_t> noZero = good;
    noZero[8 + textBytes - 1] = '}';
    const Case cases[] = {
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut inside the text", std::vector<uint8_t>(good.begin(), good.begin() + 8 + long(textBytes / 2))},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"text size 0", zeroText},
        {"no zero byte", noZero},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int32_t id = StoreBytes(c.data, "damaged-" + std::to_string(index++));
        ASSERT_NE(id, 0);
        // One emitter with a compiled shader of its own, one without any.
        FwdFieldMeshingEmitterNode* compiled = NewWrapper();
        FwdFieldMeshingEmitterNode* empty = NewWrapper();
        ASSERT_NE(compiled, nullptr);
        ASSERT_NE(empty, nullptr);
        AddSphere(compiled->GetNode(), 0.3f);
        Frame(*compiled);
        Fwd::BaseShader* own = Generated(*compiled).GetCompiledShader();
        ASSERT_NE(own, nullptr);
        const int32_t resources = Manager().GetNumResources();
        for (FwdFieldMeshingEmitterNode* wrapper : {compiled, empty})
        {
            TestSupport::ReportCapture reports;
            Testing::Load(*wrapper, kGroup, kBaked, std::to_string(id).c_str());
            EXPECT_EQ(reports.Count(), 1u);
            EXPECT_TRUE(reports.Contains("damaged"));
            EXPECT_EQ(Value(*wrapper), std::to_string(id));
            EXPECT_EQ(Generated(*wrapper).GetCompileCount(), wrapper == compiled ? 1 : 0);
        }
        EXPECT_EQ(Generated(*compiled).GetCompiledShader(), own);
        EXPECT_EQ(Generated(*empty).GetCompiledShader(), nullptr);
        EXPECT_EQ(DataOf(dynamic_cast<FXBase::NodeGeneratedResource*>(Manager().FindResource(id))), c.data);
        EXPECT_EQ(Manager().GetNumResources(), resources);
    }
}

// "Shader" hands its compiled effect to the engine node; cleared, the
// node's built-in template comes back.
TEST_F(FieldMeshingEmitterWrapperGLTest, ClearingTheShaderGivesBackTheBuiltInTemplate)
{
    if (Skipped())
        GTEST_SKIP();
    Core::Ref<ShaderResource> resource = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    resource->SetShaderInstance(instance.Get());
    resource->SetId(31);
    ASSERT_TRUE(Manager().AddResource(resource.Get()));
    FwdFieldMeshingEmitterNode* wrapper = NewWrapper();
    ASSERT_NE(wrapper, nullptr);
    Fwd::FieldMeshingEmitterNode& node = wrapper->GetNode();
    ASSERT_NE(node.m_defaultShader.Get(), nullptr);
    EXPECT_EQ(node.m_shader, node.m_defaultShader.Get());
    auto* property =
        dynamic_cast<FXBase::PropertyResource*>(wrapper->FindProperty(Testing::kAttributes, "Shader"));
    ASSERT_NE(property, nullptr);
    property->SetResourceId(31);
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(node.m_shader, instance.Get());
    property->SetResourceId(0);
    wrapper->OnPropertyChanged(property);
    EXPECT_EQ(node.m_shader, node.m_defaultShader.Get());
}

} // namespace FieldMeshingEmitterGL
} // namespace
} // namespace Halvenmark::FwdFX
