#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "FXBase/Resource/ObjectResourceTestSupport.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "Fwd/Shader.h"
#include "FwdFX/Resources/UberShaderResource.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

// The plug-in's shader resource, noting which constructor built the shader.
class TestShaderResource : public FwdFX::UberShaderResource
{
public:
    using FwdFX::UberShaderResource::UberShaderResource;

    Fwd::Shader* CreateShaderWithVariants(const char* source, uint64_t length, Core::Stream& cache) override
    {
        m_built = "cache";
        return FwdFX::UberShaderResource::CreateShaderWithVariants(source, length, cache);
    }
    Fwd::Shader* CreateShader(const char* source, uint64_t length) override
    {
        m_built = "plain";
        return FwdFX::UberShaderResource::CreateShader(source, length);
    }

    std::string m_built;
};

class TestLoadUberShader : public LoadUberShader
{
public:
    Core::Ref<UberShaderResource> CreateResource() override
    {
        return Core::Ref<UberShaderResource>(new TestShaderResource(this), Core::AdoptRef);
    }
};

class UberShaderResourceTest : public Testing::ProjectFixture
{
protected:
    Core::Ref<TestLoadUberShader> MakeImporter(const std::string& filename)
    {
        Core::Ref<TestLoadUberShader> importer(new TestLoadUberShader(), Core::AdoptRef);
        importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        return importer;
    }
    // A stored-variant stream of entries without compiled effects (which a
    // reader skips), one per feature mask.
    std::string VariantCache(std::initializer_list<uint32_t> masks)
    {
        auto shader = Core::MakeRefAdopted(new Fwd::Shader("x", 1));
        for (const uint32_t mask : masks)
        {
            auto* stored = new Fwd::Shader::StoredVariant();
            stored->m_key.m_featureMask = mask;
            shader->AddStoredVariant(stored);
        }
        Core::MemStream stream;
        EXPECT_TRUE(shader->WriteVariantList(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
};

TEST_F(UberShaderResourceTest, VariantCacheBesideTheFileIsUsedWhenPresent)
{
    const std::string source = m_temp.Path() + "/fx/lit.fx";
    WriteFile(source, "float4 main() : SV_Target { return 1; }");
    WriteFile(m_temp.Path() + "/fx/lit.shc", VariantCache({7, 9}));

    Core::Ref<TestLoadUberShader> importer = MakeImporter(source);
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* shader = static_cast<TestShaderResource*>(resource.Get());
    EXPECT_EQ(shader->m_built, "cache");
    EXPECT_TRUE(shader->GetShader()->WasBuiltFromCache());
    // Entries without an effect make no variant.
    EXPECT_EQ(shader->GetShader()->GetNumVariants(), 0);
    EXPECT_EQ(shader->GetSourceCode(), "float4 main() : SV_Target { return 1; }");

    std::filesystem::remove(m_temp.Path() + "/fx/lit.shc");
    ASSERT_TRUE(importer->Import(resource));
    EXPECT_EQ(static_cast<TestShaderResource*>(resource.Get())->m_built, "plain");

    TestSupport::ReportCapture reports;
    importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(m_temp.Path() + "/none.fx");
    EXPECT_FALSE(importer->Import(resource));
    EXPECT_FALSE(resource);
}

TEST_F(UberShaderResourceTest, CacheCutAnywhereOrClaimingTooMuchStopsAtTheStreamsEnd)
{
    const std::string whole = VariantCache({1, 2, 3});
    ASSERT_EQ(whole.size(), 4u + 3u * 40u);
    for (size_t length = 0; length <= whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        TestSupport::ReportCapture reports;
        std::string cache = whole.substr(0, length);
        Core::MemStream stream;
        stream.Open(cache.data(), cache.size(), 0);
        auto shader = Core::MakeRefAdopted(new Fwd::Shader("x", 1, stream));
        EXPECT_TRUE(shader->WasBuiltFromCache());
        EXPECT_EQ(shader->GetNumVariants(), 0);
        const bool cut = length >= 4 && length < whole.size();
        EXPECT_EQ(reports.Contains("stored shader variants end after"), cut);
    }

    // A count of four billion with one entry reads the one entry and stops.
    std::string claim = VariantCache({5});
    claim.replace(0, 4, std::string(4, '\xFF'));
    TestSupport::ReportCapture reports;
    Core::MemStream stream;
    stream.Open(claim.data(), claim.size(), 0);
    auto shader = Core::MakeRefAdopted(new Fwd::Shader("x", 1, stream));
    EXPECT_TRUE(reports.Contains("end after 1 of 4294967295 entries"));

    // A blob larger than the rest of the stream is not read.
    std::string big = VariantCache({5});
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(big.data() + 4 + 36, &huge, sizeof huge);
    Core::MemStream bigStream;
    bigStream.Open(big.data(), big.size(), 0);
    auto bigShader = Core::MakeRefAdopted(new Fwd::Shader("x", 1, bigStream));
    EXPECT_TRUE(reports.Contains("claims 2147483647 bytes the stream lacks"));
}

TEST_F(UberShaderResourceTest, DependenciesWriteTheVariantCacheIntoTheProjectFolder)
{
    WriteFile(m_project + "/fx/lit.fx", "source");
    Core::Ref<TestLoadUberShader> importer = MakeImporter("fx\\lit.fx");
    std::vector<std::string> files;
    Core::Ref<Resource> resource;
    {
        // Relative names are found in the project folder (the working folder
        // of a player).
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(m_project);
        ASSERT_TRUE(importer->Import(resource));
        std::filesystem::current_path(previous);
    }
    auto* shader = ResourceCast<UberShaderResource>(resource.Get());
    importer->GetDependencies(files);
    EXPECT_EQ(files, (std::vector<std::string>{"fx\\lit.fx", "fx\\lit.shc"}));
    // Nothing adds stored images, so the list written holds none.
    EXPECT_EQ(shader->GetShader()->GetStoredVariants().GetCount(), 0);
    EXPECT_EQ(ReadFile(m_project + "/fx/lit.shc"), VariantCache({}));

    Core::Ref<TestLoadUberShader> empty = MakeImporter("");
    ASSERT_TRUE(empty->Import(resource));
    files.clear();
    empty->GetDependencies(files);
    EXPECT_TRUE(files.empty());
}

TEST_F(UberShaderResourceTest, DependenciesWriteTheVariantListBelowTheExportFolder)
{
    m_document->m_exportFolder = m_temp.Path() + "/export";
    struct Case
    {
        const char* filename; // relative to the project folder
        const char* onDisk;
        const char* listed; // "" when the list is refused
        const char* written; // below the export folder
    };
    const Case cases[] = {
        {"fx\\lit.fx", "project/fx/lit.fx", "fx\\lit.shc", "fx/lit.shc"},
        {"fx/deep/lit.fx", "project/fx/deep/lit.fx", "fx/deep/lit.shc", "fx/deep/lit.shc"},
        // A folder that climbs out would put the list outside the export
        // folder.
        {"..\\up\\lit.fx", "up/lit.fx", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filename);
        WriteFile(m_temp.Path() + "/" + c.onDisk, "source");
        Core::Ref<TestLoadUberShader> importer = MakeImporter(c.filename);
        Core::Ref<Resource> resource;
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(m_project);
        ASSERT_TRUE(importer->Import(resource));
        std::filesystem::current_path(previous);

        TestSupport::ReportCapture reports;
        std::vector<std::string> files;
        importer->GetDependencies(files);
        if (!*c.listed)
        {
            EXPECT_EQ(files, std::vector<std::string>{c.filename});
            EXPECT_TRUE(reports.Contains("leaves the export folder"));
            continue;
        }
        EXPECT_EQ(files, (std::vector<std::string>{c.filename, c.listed}));
        EXPECT_EQ(ReadFile(m_temp.Path() + "/export/" + c.written), VariantCache({}));
    }
    // No list went beside the sources.
    for (const std::string& file : AllFiles())
    {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".shc") == 0)
        {
            EXPECT_EQ(file.rfind("export/", 0), 0u) << file;
        }
    }
}

TEST_F(UberShaderResourceTest, SaveSourceCodeWritesBelowTheProjectFolderOnly)
{
    Core::Ref<TestLoadUberShader> importer = MakeImporter("");
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* shader = ResourceCast<UberShaderResource>(resource.Get());
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsSourceCode());

    // Empty text: nothing is written.
    EXPECT_FALSE(shader->SaveSourceCode());
    EXPECT_TRUE(AllFiles().empty());

    struct Case
    {
        const char* fileName;
        const char* savedAt; // below the project folder; "" when refused
    };
    const Case cases[] = {
        {"fx/sub/lit.fx", "fx/sub/lit.fx"},
        {"c:\\fx\\lit2.fx", "fx/lit2.fx"},
        {"..\\escape.fx", ""},
    };
    std::filesystem::create_directories(m_project + "/fx/sub");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        // The file name as a failed load leaves it.
        EXPECT_FALSE(shader->Load(c.fileName));
        shader->SetSourceCode("text of " + std::string(c.fileName));
        TestSupport::ReportCapture reports;
        EXPECT_EQ(shader->SaveSourceCode(), *c.savedAt != 0);
        if (*c.savedAt)
        {
            EXPECT_EQ(ReadFile(m_project + "/" + c.savedAt), "text of " + std::string(c.fileName));
        }
    }
    for (const std::string& file : AllFiles())
        EXPECT_EQ(file.rfind("project/", 0), 0u) << file;

    shader->SetStatusText("line 3: error");
    EXPECT_EQ(shader->GetSourceStatusText(), "line 3: error");
    EXPECT_TRUE(shader->ClearSourceStatus());
    EXPECT_EQ(shader->GetSourceStatusText(), "");
}

} // namespace
} // namespace Halvenmark::FXBase
