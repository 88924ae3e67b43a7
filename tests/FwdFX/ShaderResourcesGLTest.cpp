#include "FwdFX/Resources/EngineObjectResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderCompile.h"
#include "Fwd/Shader.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/CompiledUbershaderResource.h"
#include "FwdFX/Resources/UberShaderResource.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The three shader resource types on the software device: effect files
// compiled once at import, uber-shader sources compiled per variant, and
// files of precompiled variants loaded into the shared material shader.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ShaderResourcesGLTests {
namespace {

// The resource-type rows of the three importers.
constexpr int32_t kShaderRow = 8;
constexpr int32_t kUberShaderRow = 9;

// A post effect that compiles; and one whose pixel shader names a
// variable that does not exist.
constexpr const char* kGoodEffect = R"(
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1.0); }
float4 PS() : SV_Target { return float4(1.0, 0.5, 0.25, 1.0); }
technique11 ApplyPostProcess
{
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
)";
constexpr const char* kBrokenEffect = R"(
float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1.0); }
float4 PS() : SV_Target { return float4(NoSuchValue, 0.5, 0.25, 1.0); }
technique11 ApplyPostProcess
{
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
)";

// An uber-shader source of one compute technique; any key compiles it.
constexpr const char* kUberSource = R"(
RWStructuredBuffer<uint> Out : PROBEOUT;
[numthreads(1, 1, 1)]
void CS() { Out[0] = 7; }
technique11 ColorNormal { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

class ShaderResourcesGLTest : public Testing::ProjectGLTest
{
protected:
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_temp.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // An importer of the row with "Filename" set.
    static Core::Ref<FXBase::ResourceImporter> Importer(int32_t row, const std::string& filename)
    {
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(row), Core::AdoptRef);
        importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        return importer;
    }

    // The block element of a resource of the row's importer with the file.
    static std::string Element(int32_t id, int32_t row, const std::string& filename)
    {
        Core::Ref<FXBase::ResourceImporter> importer = Importer(row, filename);
        const std::string options = FXBase::Testing::SaveToString(
            [&](FXBase::SaveContext* c) { return importer->FXBase::PropertyManager::Save(c); });
        return "\t\t<Resource id=\"" + std::to_string(id) + "\" classId=\"" + importer->GetClassId() + "\">\r\n" +
               options + "\t\t</Resource>\r\n";
    }

    TestSupport::TempFolder m_temp;
};

TEST_F(ShaderResourcesGLTest, ShaderImportCompilesOnceOrKeepsTheCompilersMessage)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::string good = WriteFile("good.fx", kGoodEffect);
    const std::string broken = WriteFile("broken.fx", kBrokenEffect);

    Core::Ref<FXBase::ResourceImporter> importer = Importer(kShaderRow, good);
    auto* loader = dynamic_cast<LoadShader*>(importer.Get());
    ASSERT_NE(loader, nullptr);
    Core::Ref<FXBase::Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* shader = dynamic_cast<ShaderResource*>(resource.Get());
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetShaderInstance(), nullptr);
    EXPECT_NE(shader->GetShaderInstance()->GetTechniqueByName("ApplyPostProcess"), nullptr);
    EXPECT_EQ(ShaderInstanceOf(shader), shader->GetShaderInstance());
    EXPECT_EQ(loader->GetResource(), shader);
    // Names keep no drive and no leading separator.
    EXPECT_EQ(shader->GetName(), good.substr(1));
    EXPECT_EQ(shader->GetTypeName(), "Shader");

    // A compile error: no resource, the compiler's text in the importer.
    Core::Ref<FXBase::ResourceImporter> failing = Importer(kShaderRow, broken);
    EXPECT_FALSE(failing->Import(resource));
    EXPECT_FALSE(resource);
    EXPECT_NE(failing->GetErrorText(), "Unknown error.");
    EXPECT_NE(failing->GetErrorText().find("NoSuchValue"), std::string::npos) << failing->GetErrorText();

    // No file named: true, and nothing made.
    Core::Ref<FXBase::ResourceImporter> empty = Importer(kShaderRow, "");
    EXPECT_TRUE(empty->Import(resource));
    EXPECT_FALSE(resource);

    // The resource forgets nothing but tells its importer when it goes.
    Core::Ref<FXBase::Resource> again;
    ASSERT_TRUE(importer->Import(again));
    again.Reset();
    EXPECT_EQ(loader->GetResource(), nullptr);

    EXPECT_TRUE(importer->AcceptsExtension(".fx"));
    EXPECT_TRUE(importer->AcceptsExtension(".FX"));
    EXPECT_FALSE(importer->AcceptsExtension(".fxh"));
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_EQ(files, std::vector<std::string>{good});
}

TEST_F(ShaderResourcesGLTest, LoadersAddTheCompiledShaderAndNothingForAnEmptyName)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::string good = WriteFile("good.fx", kGoodEffect);
    const std::string block = "\t<ResourceManager numResources=\"2\">\r\n" + Element(1, kShaderRow, "") +
                              Element(2, kShaderRow, good) + "\t</ResourceManager>\r\n";
    // A resource block as read into a document, and a whole project.
    for (const bool wholeProject : {false, true})
    {
        SCOPED_TRACE(wholeProject ? "project" : "block");
        FXBase::ResourceManager& manager = *m_document->GetResourceManager();
        manager.Clear();
        FXBase::LoadContext context;
        if (wholeProject)
        {
            const std::string project = "<Halvenmark version=\"1\">\n" + block + "</Halvenmark>\n";
            ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), project.c_str(),
                                                                FXBase::DocumentLoader::kLoadFull, &context));
        }
        else
        {
            ASSERT_TRUE(context.LoadText(block));
            ASSERT_TRUE(manager.Load(&context));
        }
        ASSERT_EQ(manager.GetNumResources(), 1);
        auto* shader = dynamic_cast<ShaderResource*>(manager.GetResource(0));
        ASSERT_NE(shader, nullptr);
        // The block keeps the file's id; the project loader numbers the
        // resources it adds from 1.
        EXPECT_EQ(shader->GetId(), wholeProject ? 1 : 2);
        EXPECT_NE(shader->GetShaderInstance(), nullptr);
    }
}

TEST_F(ShaderResourcesGLTest, NameDropsTheDriveAndIsInvalidWithoutAShader)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::string good = WriteFile("good.fx", kGoodEffect);
    auto effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    // The file layer takes a Windows path with its drive.
    ASSERT_TRUE(effect->CreateFromFile("c:" + good, nullptr, nullptr, 0)) << effect->GetLastError();
    auto resource = Core::MakeRefAdopted(new ShaderResource());
    EXPECT_TRUE(resource->SetShader(effect.Get()));
    EXPECT_EQ(resource->GetName(), good.substr(1));

    auto empty = Core::MakeRefAdopted(new ShaderResource());
    TestSupport::ReportCapture reports;
    EXPECT_EQ(empty->GetName(), "");
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].file, "ShaderResource");
    EXPECT_EQ(taken[0].condition, "false");
    EXPECT_EQ(taken[0].text, "invalid shader");

    // Setting null drops the held effect.
    EXPECT_TRUE(resource->SetShader(nullptr));
    EXPECT_EQ(resource->GetShaderInstance(), nullptr);
}

TEST_F(ShaderResourcesGLTest, UberShaderWithoutVariantListLoadsAndCompilesOnFirstUse)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::string source = WriteFile("lit.fx", kUberSource);
    Core::Ref<FXBase::ResourceImporter> importer = Importer(kUberShaderRow, source);
    Core::Ref<FXBase::Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* uber = dynamic_cast<UberShaderResource*>(resource.Get());
    ASSERT_NE(uber, nullptr);
    Fwd::Shader* shader = uber->GetShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_FALSE(shader->WasBuiltFromCache());
    EXPECT_EQ(shader->GetNumVariants(), 0);
    const uint64_t compiles = Fwd::Shader::GetNumCompiles();
    Fwd::ShaderVariant* variant = shader->GetVariant(Fwd::ShaderVariantKey{0, 0, 0, ""});
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(Fwd::Shader::GetNumCompiles(), compiles + 1);
    EXPECT_EQ(shader->GetNumVariants(), 1);
}

TEST_F(ShaderResourcesGLTest, CompiledUbershaderAddsItsVariantsOnceAndRefusesAnotherFormat)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One variant of a key the shared shader lacks, compiled from a real
    // effect.
    auto compiler = Core::MakeRefAdopted(new Fwd::BaseShader());
    const std::optional<std::vector<uint8_t>> blob =
        compiler->CompileToBlob("uber.fx", kUberSource, std::strlen(kUberSource));
    ASSERT_TRUE(blob.has_value()) << compiler->GetLastError();
    Core::MemStream set;
    ASSERT_TRUE(Fwd::ShaderVariantSet::Write(set, {Fwd::StoredShaderVariant{{0x51, 7, 0, ""}, *blob}}));
    const std::string path = WriteFile(
        "ObjNodeCompiled.ubc", std::string(reinterpret_cast<const char*>(set.GetData()), set.GetSize()));

    LoadCompiledUbershaderResource importer;
    importer.FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(path);
    Core::Ref<FXBase::Resource> first;
    ASSERT_TRUE(importer.Import(first));
    Fwd::Shader* shared = Fwd::DefaultShaderInstance::GetShared();
    ASSERT_NE(shared, nullptr);
    const int32_t variants = shared->GetNumVariants();
    ASSERT_GE(variants, 1);
    EXPECT_EQ(shared->GetVariants()[variants - 1]->m_key, (Fwd::ShaderVariantKey{0x51, 7, 0, ""}));
    EXPECT_EQ(first->GetName(), path.substr(1));

    // The same file again: the variant is present, so nothing is added.
    Core::Ref<FXBase::Resource> second;
    ASSERT_TRUE(importer.Import(second));
    EXPECT_EQ(shared->GetNumVariants(), variants);
    // The variants stay with the shader while a resource keeps it.
    first.Reset();
    EXPECT_EQ(Fwd::DefaultShaderInstance::GetShared(), shared);
    EXPECT_EQ(shared->GetNumVariants(), variants);

    // Another magic, or no file: no resource and the load report.
    const std::string wrong = WriteFile("wrong.ubc", std::string("\x01\x02\x03\x04\x02\0\0\0\0\0\0\0\0\0\0\0", 16));
    for (const std::string& file : {wrong, m_temp.Path() + "/missing.ubc"})
    {
        SCOPED_TRACE(file);
        LoadCompiledUbershaderResource refusing;
        refusing.FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(file);
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> none;
        EXPECT_FALSE(refusing.Import(none));
        EXPECT_FALSE(none);
        EXPECT_TRUE(reports.Contains("unable to load compiled ubershader data: " + file));
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ShaderResourcesGLTests
