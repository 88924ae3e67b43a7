#include "FwdFX/Meshing/BakedProceduralShader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// Compiled generated shaders kept in the project, on the software
// rasteriser: stored by the procedural emitter (the wrapper that carries
// them today) and by a bare carrier of the helper, read back by the project
// loader, and damaged blobs refused.
namespace Halvenmark::FwdFX {
namespace {


// Evaluates the graph at the origin; the generated code comes in front.
constexpr const char* kBakedTemplateText =
    "RWStructuredBuffer<float4> RWOutput : RWOUTPUTBUFFER;\n"
    "[numthreads(1, 1, 1)]\n"
    "void CS_Evaluate(uint3 id : SV_DispatchThreadID)\n"
    "{\n"
    "    float4 colour = float4(0, 0, 0, 0);\n"
    "    float2 uv = float2(0, 0);\n"
    "    RWOutput[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0), colour, uv), colour.xyz);\n"
    "}\n"
    "technique11 Evaluate { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_Evaluate())); } }\n";
// The same program with another text: a recompilation.
const std::string kBakedOtherTemplateText = std::string("// another template\n") + kBakedTemplateText;

constexpr const char* kBakedEmitterClass = "933CA495-CD02-4E07-926E-861E7DA45FA0";

// The smallest carrier of the helper: a wrapper owning a meshing root,
// with the early-stop rule of the test's choice; it declares the property
// only when asked, so a store can stop at its first step.
class BakedCarrier : public FwdEngineWrapper<FwdBaseNode, Fwd::MeshingBaseRootNode>
{
public:
    explicit BakedCarrier(BakedProceduralShader::EarlyStop rule, bool declare = true) : m_baked(*this, m_node, rule)
    {
        if (declare)
            m_baked.Declare();
        SetName("Carrier");
    }
    void Update(const FXBase::UpdateContext& context) override
    {
        FwdBaseNode::Update(context);
        m_baked.Update();
    }
    void OnPropertyChanged(FXBase::Property* property) override
    {
        (void)m_baked.OnPropertyChanged(property);
        FwdBaseNode::OnPropertyChanged(property);
    }

    BakedProceduralShader m_baked;
};

class BakedProceduralShaderGLTest : public Testing::ProjectOnDevice<Fwd::Test::FwdDeviceGLTest>
{
protected:
    void SetUp() override
    {
        ProjectOnDevice::SetUp();
        if (!m_document)
            return;
        // The document layer's importers, the node-generated one among them,
        // as the application registers them.
        auto* own = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(own);
        m_factories->AddFactory(own);
        m_document->SetProjectFolder(m_folder.Path());
        m_template = Fwd::GeneratedProceduralShader::CreateTemplate("BakedTemplate", kBakedTemplateText);
        m_otherTemplate = Fwd::GeneratedProceduralShader::CreateTemplate("OtherTemplate", kBakedOtherTemplateText.c_str());
    }
    void TearDown() override
    {
        m_template.Reset();
        m_otherTemplate.Reset();
        ProjectOnDevice::TearDown();
    }
    bool Skipped() { return IsSkipped() || NoDevice() || !m_template || !m_otherTemplate; }

    // Compiles the root's own (empty) graph with the template.
    static Fwd::BaseShader* Compile(Fwd::MeshingBaseRootNode& root, Fwd::BaseShader* templateShader)
    {
        root.m_generatedShader.CompileForInput(templateShader, &root, false, true);
        return root.m_generatedShader.GetCompiledShader();
    }

    static std::vector<uint8_t> BlobOf(const Fwd::BaseShader& shader)
    {
        const std::vector<uint8_t>* bytes = shader.GetCompiledEffect();
        EXPECT_NE(bytes, nullptr);
        if (!bytes)
            return {};
        return BakedProceduralShader::MakeBlob(shader.GetSourceText(), bytes->data(), uint32_t(bytes->size()));
    }

    static std::vector<uint8_t> DataOf(FXBase::Resource* resource)
    {
        auto* held = dynamic_cast<FXBase::NodeGeneratedResource*>(resource);
        if (!held || !held->GetData())
            return {};
        return std::vector<uint8_t>(held->GetData(), held->GetData() + held->GetDataSize());
    }

    std::string FileBytes(const std::string& name)
    {
        std::ifstream in(std::filesystem::path(m_folder.Path()) / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The compiled shader's value at the origin: the empty graph is far
    // outside and white.
    std::vector<float> Evaluate(Fwd::BaseShader& shader)
    {
        const float zeros[4] = {};
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(1, 16, false, true, zeros));
        shader.SetWritable("RWOUTPUTBUFFER", out.Get());
        shader.SetTechnique(shader.GetTechniqueByName("Evaluate"));
        Fwd::RenderContext ctx;
        shader.Dispatch(ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        std::vector<float> values(4, -1.0f);
        if (bytes.size() == 16)
            std::memcpy(values.data(), bytes.data(), 16);
        return values;
    }

    FXBase::ResourceManager& Manager() { return *m_document->GetResourceManager(); }

    std::string Value(FXBase::PropertyManager& node)
    {
        FXBase::Property* property = node.FindProperty(BakedProceduralShader::kGroup, BakedProceduralShader::kPropertyName);
        return property ? property->GetValueString() : "<none>";
    }

    TestSupport::TempFolder m_folder;
    Core::Ref<Fwd::BaseShader> m_template;
    Core::Ref<Fwd::BaseShader> m_otherTemplate;
    FXBase::UpdateContext m_frame;
};

// The carrying wrapper the product has: the procedural emitter, made by
// its registry row, stores its generator's shader once it has one, rewrites
// the one resource after each recompilation, and a second emitter that
// loads the property adopts the stored shader without compiling.
TEST_F(BakedProceduralShaderGLTest, TheProceduralEmitterKeepsItsGeneratorsShaderInTheProject)
{
    if (Skipped())
        GTEST_SKIP();
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kBakedEmitterClass);
    auto* emitter = dynamic_cast<FwdParticleGPUProceduralEmitterNode*>(made.Get());
    ASSERT_NE(emitter, nullptr);
    ASSERT_TRUE(emitter->Initialise());
    Fwd::MeshingParticleGeneratorNode& generator = emitter->GetNode().GetGenerator();
    EXPECT_EQ(Testing::Ask(*emitter, FXBase::kQueryResourceClasses, "Internal", "Baked Shader").m_resourceClassIds,
              std::vector<std::string>{"122FCA58-07E9-4190-A387-54E9AC92CD4B"});

    // Never compiled: nothing stored, the property stays "0".
    emitter->Update(m_frame);
    emitter->Update(m_frame);
    EXPECT_EQ(Value(*emitter), "0");
    EXPECT_EQ(Manager().GetNumResources(), 0);

    Fwd::BaseShader* first = Compile(generator, m_template.Get());
    ASSERT_NE(first, nullptr);
    emitter->Update(m_frame);
    ASSERT_EQ(Manager().GetNumResources(), 1);
    const std::string id = Value(*emitter);
    EXPECT_NE(id, "0");
    FXBase::Resource* resource = Manager().GetResource(0);
    EXPECT_EQ(std::to_string(resource->GetId()), id);
    EXPECT_EQ(emitter->GetBakedShader().GetResource(), resource);
    EXPECT_EQ(DataOf(resource), BlobOf(*first));
    const std::string file = static_cast<FXBase::NodeGeneratedResource*>(resource)->GetFilename();
    const std::vector<uint8_t> firstBlob = BlobOf(*first);
    EXPECT_EQ(FileBytes(file), std::string(firstBlob.begin(), firstBlob.end()));

    // Two recompilations: the same resource and id each time, its bytes
    // those of the newest shader.
    for (Fwd::BaseShader* templateShader : {m_otherTemplate.Get(), m_template.Get()})
    {
        // The first template's text again still counts as a new shader.
        Fwd::BaseShader* next = Compile(generator, templateShader);
        ASSERT_NE(next, nullptr);
        emitter->Update(m_frame);
        EXPECT_EQ(Manager().GetNumResources(), 1);
        EXPECT_EQ(Value(*emitter), id);
        EXPECT_EQ(DataOf(resource), BlobOf(*next));
    }
    // An unchanged shader is not stored again.
    const uint8_t* held = static_cast<FXBase::NodeGeneratedResource*>(resource)->GetData();
    emitter->Update(m_frame);
    EXPECT_EQ(static_cast<FXBase::NodeGeneratedResource*>(resource)->GetData(), held);

    // Loading the same text keeps the shader object.
    Fwd::BaseShader* current = generator.m_generatedShader.GetCompiledShader();
    Testing::Load(*emitter, "Internal", "Baked Shader", id.c_str());
    EXPECT_EQ(generator.m_generatedShader.GetCompiledShader(), current);

    // A second emitter loading the property adopts the shader: no compile,
    // the same text, and it evaluates the graph.
    Core::Ref<FXBase::Node> otherMade = Testing::CreateRowOf(kBakedEmitterClass);
    auto* other = dynamic_cast<FwdParticleGPUProceduralEmitterNode*>(otherMade.Get());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->Initialise());
    Testing::Load(*other, "Internal", "Baked Shader", id.c_str());
    Fwd::GeneratedProceduralShader& adopted = other->GetNode().GetGenerator().m_generatedShader;
    ASSERT_NE(adopted.GetCompiledShader(), nullptr);
    EXPECT_NE(adopted.GetCompiledShader(), current);
    EXPECT_EQ(adopted.GetCompileCount(), 0);
    EXPECT_EQ(adopted.GetSourceText(), current->GetSourceText());
    const std::vector<float> values = Evaluate(*adopted.GetCompiledShader());
    EXPECT_EQ(values[0], Fwd::GeneratedProceduralShader::kFarDistance);
    EXPECT_EQ(values[1], 1.0f);
    // What it adopted is what the project holds: nothing is written again.
    other->Update(m_frame);
    EXPECT_EQ(Manager().GetNumResources(), 1);
    EXPECT_EQ(static_cast<FXBase::NodeGeneratedResource*>(resource)->GetData(), held);
}

// The project loader's own path: the resource is read before the scene,
// and when the emitter's "Baked Shader" element ends its generator holds the
// stored shader.
TEST_F(BakedProceduralShaderGLTest, AProjectLoadHandsTheStoredShaderToTheEmitterBeforeItsFirstFrame)
{
    if (Skipped())
        GTEST_SKIP();
    Fwd::MeshingBaseRootNode compiler;
    Fwd::BaseShader* shader = Compile(compiler, m_otherTemplate.Get());
    ASSERT_NE(shader, nullptr);
    const std::vector<uint8_t> blob = BlobOf(*shader);
    std::ofstream(std::filesystem::path(m_folder.Path()) / "stored.bakedshader", std::ios::binary)
        .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));

    // Ids in the file are renumbered on reading; the property follows.
    const std::string project =
        "<Halvenmark version=\"1\">\n"
        "<ResourceManager numResources=\"1\"><Resource id=\"4\" classId=\"" +
        std::string(FXBase::NodeGeneratedResourceImporter::kClassId) +
        "\"><PropertyManager><GRP name=\"\">"
        "<PRP name=\"Filename\" propertyType=\"0\" value=\"stored.bakedshader\"/>"
        "<PRP name=\"String Data\" propertyType=\"0\" value=\"\"/>"
        "</GRP></PropertyManager></Resource></ResourceManager>\n"
        "<Scene name=\"S\" progress=\"0\" id=\"1\"><Layer name=\"3D\" guid=\"L-1\">\n"
        "<Effect classId=\"" +
        std::string(kBakedEmitterClass) +
        "\" name=\"Shape\" guid=\"E-1\" rect=\"0 0 130 22\">\n"
        "<PropertyManager><GRP name=\"Internal\" expand=\"0\">"
        "<PRP name=\"Baked Shader\" propertyType=\"2\" numChannels=\"1\" value=\"4\" locked=\"0\" "
        "groupVisible=\"0\"></PRP></GRP></PropertyManager>\n"
        "</Effect>\n</Layer></Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    ASSERT_EQ(Manager().GetNumResources(), 1);
    ASSERT_GE(m_document->GetNumScenes(), 1u);
    FXBase::Scene* scene = m_document->GetScene(m_document->GetNumScenes() - 1);
    ASSERT_GE(scene->GetNumLayers(), 1);
    FXBase::Layer* layer = scene->GetLayer(0);
    ASSERT_GE(layer->GetNumNodes(), 1);
    auto* emitter = dynamic_cast<FwdParticleGPUProceduralEmitterNode*>(layer->GetNode(0));
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->GetBakedShader().GetResource(), Manager().GetResource(0));
    Fwd::GeneratedProceduralShader& adopted = emitter->GetNode().GetGenerator().m_generatedShader;
    ASSERT_NE(adopted.GetCompiledShader(), nullptr);
    EXPECT_EQ(adopted.GetCompileCount(), 0);
    // The project's text is outside input: a recompile of it would run in
    // the compiler's child process.
    EXPECT_TRUE(adopted.GetCompiledShader()->IsSourceFromOutside());
    EXPECT_EQ(adopted.GetSourceText(), shader->GetSourceText());
    EXPECT_EQ(Evaluate(*adopted.GetCompiledShader())[0], Fwd::GeneratedProceduralShader::kFarDistance);
}

// Damaged blobs in the project are reported and ignored through both the
// emitter and a bare carrier: the root keeps what it had (a compiled shader
// or none), the property and the resource's bytes stay as they were.
TEST_F(BakedProceduralShaderGLTest, DamagedBlobsAreRefusedAndNothingElseChanges)
{
    if (Skipped())
        GTEST_SKIP();
    Fwd::MeshingBaseRootNode compiler;
    Fwd::BaseShader* shader = Compile(compiler, m_otherTemplate.Get());
    ASSERT_NE(shader, nullptr);
    const std::vector<uint8_t> good = BlobOf(*shader);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    // One compiled byte more than the blob holds.
    std::vector<uint8_t> oversized = good;
    const uint32_t count = uint32_t(oversized[4]) | uint32_t(oversized[5]) << 8 | uint32_t(oversized[6]) << 16 |
                           uint32_t(oversized[7]) << 24;
    for (int i = 0; i < 4; ++i)
        oversized[4 + i] = static_cast<uint8_t>((count + 1) >> (8 * i));
    std::vector<uint8_t> noNul = good;
    noNul[BakedProceduralShader::kHeaderBytes + shader->GetSourceText().size()] = '!';
    std::vector<uint8_t> wrapping = good;
    for (int i = 0; i < 4; ++i)
        wrapping[i] = 0xFF;
    const Case cases[] = {{"truncated", truncated}, {"oversized", oversized}, {"NUL-less", noNul},
                          {"wrapping text size", wrapping}};
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto block = std::make_unique<uint8_t[]>(c.data.size());
        std::memcpy(block.get(), c.data.data(), c.data.size());
        const int32_t id = FXBase::NodeGeneratedResource::Create("Bad", std::to_string(index++), ".bakedshader",
                                                                 std::move(block), uint32_t(c.data.size()), "");
        ASSERT_NE(id, 0);
        FXBase::Resource* resource = Manager().FindResource(id);

        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kBakedEmitterClass);
        auto* emitter = dynamic_cast<FwdParticleGPUProceduralEmitterNode*>(made.Get());
        ASSERT_NE(emitter, nullptr);
        ASSERT_TRUE(emitter->Initialise());
        Fwd::GeneratedProceduralShader& generated = emitter->GetNode().GetGenerator().m_generatedShader;
        Fwd::BaseShader* before = Compile(emitter->GetNode().GetGenerator(), m_template.Get());
        ASSERT_NE(before, nullptr);
        auto held = Core::MakeRefAdopted(new BakedCarrier(BakedProceduralShader::EarlyStop::kRetryNextUpdate));
        BakedCarrier& carrier = *held;
        ASSERT_TRUE(carrier.Initialise());

        const int32_t resources = Manager().GetNumResources();
        for (FXBase::PropertyManager* node :
             {static_cast<FXBase::PropertyManager*>(emitter), static_cast<FXBase::PropertyManager*>(&carrier)})
        {
            TestSupport::ReportCapture reports;
            Testing::Load(*node, "Internal", "Baked Shader", std::to_string(id).c_str());
            EXPECT_TRUE(reports.Contains("damaged"));
            EXPECT_EQ(Value(*node), std::to_string(id));
        }
        EXPECT_EQ(generated.GetCompiledShader(), before);
        EXPECT_EQ(carrier.GetNode().m_generatedShader.GetCompiledShader(), nullptr);
        EXPECT_EQ(DataOf(resource), c.data);
        EXPECT_EQ(Manager().GetNumResources(), resources);
        // The next compilation replaces the damaged bytes in place.
        carrier.Update(m_frame);
        EXPECT_EQ(DataOf(resource), c.data);
        ASSERT_NE(Compile(carrier.GetNode(), m_otherTemplate.Get()), nullptr);
        carrier.Update(m_frame);
        EXPECT_EQ(DataOf(resource), good);
        EXPECT_EQ(Manager().GetNumResources(), resources);
    }
}

// A failed creation frees the blob (the sanitizer's leak check sees it) and
// leaves the property naming no resource; a store that stops early is
// tried again at the next update or not, as the carrier chose.
TEST_F(BakedProceduralShaderGLTest, FailedCreationSetsZeroAndEarlyStopsFollowTheCarriersRule)
{
    if (Skipped())
        GTEST_SKIP();
    {
        auto held = Core::MakeRefAdopted(new BakedCarrier(BakedProceduralShader::EarlyStop::kRetryNextUpdate));
        BakedCarrier& carrier = *held;
        ASSERT_TRUE(carrier.Initialise());
        // A stale id that names no resource.
        Testing::Load(carrier, "Internal", "Baked Shader", "7");
        EXPECT_EQ(carrier.m_baked.GetResource(), nullptr);
        m_document->SetProjectFolder("");
        Fwd::BaseShader* shader = Compile(carrier.GetNode(), m_template.Get());
        ASSERT_NE(shader, nullptr);
        TestSupport::ReportCapture reports;
        carrier.Update(m_frame);
        EXPECT_EQ(Value(carrier), "0");
        EXPECT_EQ(Manager().GetNumResources(), 0);
        EXPECT_EQ(carrier.m_baked.GetLastStored(), shader);
        m_document->SetProjectFolder(m_folder.Path());
    }

    // No property: the store stops at its first step.
    for (BakedProceduralShader::EarlyStop rule : {BakedProceduralShader::EarlyStop::kRetryNextUpdate,
                                        BakedProceduralShader::EarlyStop::kWaitForNextShader})
    {
        const bool retries = rule == BakedProceduralShader::EarlyStop::kRetryNextUpdate;
        SCOPED_TRACE(retries ? "retry" : "wait");
        auto held = Core::MakeRefAdopted(new BakedCarrier(rule, false));
        BakedCarrier& carrier = *held;
        ASSERT_TRUE(carrier.Initialise());
        Fwd::BaseShader* shader = Compile(carrier.GetNode(), m_template.Get());
        ASSERT_NE(shader, nullptr);
        carrier.Update(m_frame);
        EXPECT_EQ(carrier.m_baked.GetLastStored(), retries ? nullptr : shader);
        // Declared late: only the retrying carrier stores now.
        carrier.m_baked.Declare();
        carrier.Update(m_frame);
        EXPECT_EQ(Value(carrier), retries ? std::to_string(Manager().GetNumResources()) : std::string("0"));
        EXPECT_EQ(carrier.m_baked.GetLastStored(), shader);
    }
    EXPECT_EQ(Manager().GetNumResources(), 1);
}

} // namespace
} // namespace Halvenmark::FwdFX
