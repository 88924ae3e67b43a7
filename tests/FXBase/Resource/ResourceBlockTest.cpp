#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Loader/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/CSVResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/Resource/ResourceFolder.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::SaveToString;

class ResourceBlockTest : public Testing::ResourceFixture
{
protected:
    // A table resource of the document (its import never fails; a missing
    // file leaves it without table, named after the file).
    Core::Ref<Resource> AddTable(ResourceManager& manager, int32_t id, const std::string& filename)
    {
        Core::Ref<ResourceImporter> importer = ResourceImporter::Create(LoadCSV::kClassId);
        importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        Core::Ref<Resource> resource;
        EXPECT_TRUE(importer->Import(resource));
        resource->SetId(id);
        manager.AddResource(resource.Get());
        return resource;
    }

    static std::string Save(ResourceManager& manager, bool* ok = nullptr)
    {
        return SaveToString([&](SaveContext* c) { return manager.Save(c); }, ok);
    }

    static std::string OptionsOf(const Resource& resource)
    {
        return SaveToString([&](SaveContext* c) { return resource.GetImporter()->PropertyManager::Save(c); });
    }

    // Reads a block into the manager; the context is kept for its remaps.
    static bool Load(ResourceManager& manager, const std::string& text, LoadContext& context)
    {
        EXPECT_TRUE(context.LoadText(text));
        return manager.Load(&context);
    }
    static bool Load(ResourceManager& manager, const std::string& text)
    {
        LoadContext context;
        return Load(manager, text, context);
    }

    static std::string Element(int32_t id, const std::string& classId, const std::string& body = {})
    {
        return "\t\t<Resource id=\"" + std::to_string(id) + "\" classId=\"" + classId + "\">\r\n" + body +
               "\t\t</Resource>\r\n";
    }
    static std::string Block(const std::string& elements, int32_t count)
    {
        return "\t<ResourceManager numResources=\"" + std::to_string(count) + "\">\r\n" + elements +
               "\t</ResourceManager>\r\n";
    }
};

TEST_F(ResourceBlockTest, WritesTheBlockExactlyWithLoadingScreenResourcesFirst)
{
    m_document->SetLoadingScreenResource(7);
    m_document->SetLoadingScreenResource2(2);
    Core::Ref<Resource> one = AddTable(Manager(), 1, "one.csv");
    Core::Ref<Resource> two = AddTable(Manager(), 2, "two.csv");
    Core::Ref<Resource> five = AddTable(Manager(), 5, "five.csv");
    Core::Ref<Resource> seven = AddTable(Manager(), 7, "seven.csv");
    five->SetExDesc("described");
    // Sub-resources: a placeholder's file is written, the others have none.
    Core::Ref<DummyResource> withFile(new DummyResource(nullptr), Core::AdoptRef);
    withFile->SetId(3);
    withFile->SetFilename("sub.png");
    Core::Ref<Resource> withoutFile = Testing::ResourceFixture::AddPicture(4, "", false);
    Core::Ref<Resource> bare(new Testing::PictureResource(nullptr, "bare"), Core::AdoptRef);
    one->AddSubResource(withFile.Get());
    one->AddSubResource(withoutFile.Get());
    one->AddSubResource(bare.Get());
    // A resource without importer has no stored form: it is left out.
    Core::Ref<Resource> withoutImporter(new Testing::PictureResource(nullptr, "lost"), Core::AdoptRef);
    withoutImporter->SetId(9);
    Manager().AddResource(withoutImporter.Get());
    Core::Ref<ResourceFolder> top = Manager().CreateFolder("");
    Core::Ref<ResourceFolder> inner = Manager().CreateFolder("Inner");
    Manager().AddFolder(top.Get());
    top->AddSubFolder(inner.Get());
    inner->AddResource(five.Get());
    top->AddResource(one.Get());

    const std::string csv = LoadCSV::kClassId;
    const std::string expected =
        "\t<ResourceManager numResources=\"4\">\r\n" + Element(2, csv, OptionsOf(*two)) +
        Element(7, csv, OptionsOf(*seven)) +
        Element(1, csv, OptionsOf(*one) + "\t\t<SubResource id=\"3\" filename=\"sub.png\" />\r\n") +
        "\t\t<Resource id=\"5\" classId=\"" + csv + "\" exdesc=\"described\">\r\n" + OptionsOf(*five) +
        "\t\t</Resource>\r\n"
        "\t\t<Folder>\r\n"
        "\t\t<Folder name=\"Inner\">\r\n"
        "\t\t<FolderResource id=\"5\"/>\r\n"
        "\t\t</Folder>\r\n"
        "\t\t<FolderResource id=\"1\"/>\r\n"
        "\t\t</Folder>\r\n"
        "\t</ResourceManager>\r\n";
    EXPECT_NE(OptionsOf(*two).find("\t<PropertyManager>\r\n"), std::string::npos);
    bool ok = false;
    {
        TestSupport::ReportCapture reports;
        EXPECT_EQ(Save(Manager(), &ok), expected);
        EXPECT_TRUE(reports.Contains("resource 9 has no importer"));
    }
    EXPECT_TRUE(ok);

    // The order comes from the manager's own document, current or not.
    Document::SetCurrent(nullptr);
    EXPECT_EQ(Save(Manager()), expected);

    // A subtree's resources, without folders.
    const std::string subset = SaveToString(
        [&](SaveContext* c) { return Manager().SaveResources(c, {five.Get(), two.Get()}, false); });
    EXPECT_EQ(subset, "\t<ResourceManager numResources=\"2\">\r\n" + Element(2, csv, OptionsOf(*two)) +
                          "\t\t<Resource id=\"5\" classId=\"" + csv + "\" exdesc=\"described\">\r\n" +
                          OptionsOf(*five) + "\t\t</Resource>\r\n\t</ResourceManager>\r\n");

    TestSupport::ReportCapture reports;
    EXPECT_FALSE(Manager().Save(nullptr));
    EXPECT_TRUE(reports.Contains("invalid saveContext"));
}

class ProgressLog : public ResourceCallback
{
public:
    void SetLoadingScreenResource(Resource* resource) override { m_loadingScreen = resource; }
    Resource* m_loadingScreen = nullptr;
    void OnLoadProgress(Resource* resource, float fraction) override
    {
        m_names.push_back(resource->GetName());
        m_fractions.push_back(fraction);
    }
    std::vector<std::string> m_names;
    std::vector<float> m_fractions;
};

TEST_F(ResourceBlockTest, WriteReadRoundTripKeepsQuotesMarkupAndUtf8)
{
    const std::string odd = "dir/\"q\" <&> \xC3\xA9t\xC3\xA9.csv";
    Core::Ref<Resource> first = AddTable(Manager(), 1, odd);
    Core::Ref<Resource> second = AddTable(Manager(), 3, "plain.csv");
    first->SetExDesc("say \"hi\" & <bye>");
    Core::Ref<DummyResource> sub(new DummyResource(nullptr), Core::AdoptRef);
    sub->SetId(2);
    sub->SetFilename("\xE2\x82\xAC \"sub\".png");
    first->AddSubResource(sub.Get());
    Core::Ref<ResourceFolder> folder = Manager().CreateFolder("F\"<&>\xC3\xA9");
    Core::Ref<ResourceFolder> nested = Manager().CreateFolder("");
    Manager().AddFolder(folder.Get());
    folder->AddSubFolder(nested.Get());
    nested->AddResource(second.Get());
    folder->AddResource(first.Get());
    const std::string text = Save(Manager());
    // The attribute values cannot end early: every quote became 0xA2.
    EXPECT_EQ(text.find("\"q\""), std::string::npos);

    Document copy;
    ProgressLog progress;
    copy.SetResourceCallback(&progress);
    ASSERT_TRUE(Load(*copy.GetResourceManager(), text));
    ResourceManager& read = *copy.GetResourceManager();
    ASSERT_EQ(read.GetNumResources(), 2);
    Resource* back = read.FindResource(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetImporter()->GetFilename(), odd);
    EXPECT_EQ(back->GetExDesc(), "say \"hi\" & <bye>");
    ASSERT_NE(back->FindSubResource(2), nullptr);
    EXPECT_EQ(ResourceCast<DummyResource>(back->FindSubResource(2))->GetFilename(), "\xE2\x82\xAC \"sub\".png");
    ASSERT_EQ(read.GetNumFolders(), 1);
    EXPECT_EQ(read.GetFolder(0)->GetName(), "F\"<&>\xC3\xA9");
    EXPECT_EQ(read.GetFolder(0)->GetResource(0), back);
    EXPECT_EQ(read.GetFolder(0)->GetSubFolder(0)->GetResource(0), read.FindResource(3));
    EXPECT_EQ(Save(read), text);
    EXPECT_EQ(progress.m_fractions, (std::vector<float>{0.0f, 0.5f}));
}

TEST_F(ResourceBlockTest, ReaderSkipsDuplicatesMergesByNameAndClassAndOffsetsIds)
{
    Core::Ref<Resource> existing = AddTable(Manager(), 1, "Data.csv");
    Core::Ref<Resource> picture = Testing::ResourceFixture::AddPicture(2, "shared.csv");

    ResourceManager source;
    AddTable(source, 4, "DATA.CSV");
    AddTable(source, 5, "shared.csv");
    AddTable(source, 5, "second five.csv");
    const std::string text = Save(source);

    LoadContext context;
    context.SetFlags(ResourceManager::kLoadMergeByName);
    context.SetResourceIdOffset(10);
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Load(Manager(), text, context));
    // 14 merged into the table of the same name; 15 is a table, not the
    // picture of that name, so it is added; the second 15 is skipped.
    EXPECT_EQ(context.GetRemappedResourceId(14), 1);
    EXPECT_FALSE(context.HasResourceIdRemap(15));
    ASSERT_EQ(Manager().GetNumResources(), 3);
    EXPECT_EQ(Manager().GetResource(2)->GetId(), 15);
    EXPECT_EQ(Manager().GetResource(2)->GetName(), "shared.csv");
    // The tables' files are missing, which is all that is reported.
    for (const TestSupport::CapturedReport& report : reports.Take())
        EXPECT_NE(report.text.find("table file"), std::string::npos) << report.text;
}

TEST_F(ResourceBlockTest, FreshIdsCloseGapsAndRecordWhereEachFileIdWent)
{
    ResourceManager source;
    AddTable(source, 1, "one.csv");
    AddTable(source, 2, "two.csv");
    Core::Ref<Resource> five = AddTable(source, 5, "five.csv");
    Core::Ref<ResourceFolder> folder = source.CreateFolder("f");
    source.AddFolder(folder.Get());
    folder->AddResource(five.Get());
    const std::string text = Save(source);

    Core::Ref<Resource> existing = AddTable(Manager(), 1, "already.csv");
    m_document->SetLoadingScreenResource(5);
    ProgressLog log;
    m_document->SetResourceCallback(&log);
    LoadContext context;
    ASSERT_TRUE(context.LoadText(text));
    ASSERT_TRUE(Manager().Load(&context, ResourceManager::IdRule::Fresh));
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Manager().GetNumResources(); ++i)
        ids.push_back(Manager().GetResource(i)->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(context.GetRemappedResourceId(1), 2);
    EXPECT_EQ(context.GetRemappedResourceId(2), 3);
    EXPECT_EQ(context.GetRemappedResourceId(5), 4);
    EXPECT_EQ(log.m_loadingScreen, Manager().FindResource(4));
    EXPECT_EQ(Manager().GetFolder(0)->GetResource(0), Manager().FindResource(4));
    m_document->SetResourceCallback(nullptr);
}

TEST_F(ResourceBlockTest, UnknownClassesAndFailedImportsStayAsPlaceholdersThatSaveUnchanged)
{
    ResourceManager source;
    Core::Ref<Resource> failing = Testing::ResourceFixture::AddPicture(1, "fail", false);
    failing->GetImporter()->FindProperty("", "Level")->SetValueString("12");
    failing->GetImporter()->FindProperty("Extra", "Scale")->SetValueString("3.25");
    failing->GetImporter()->FindProperty("Extra", "Map")->SetValueString("2");
    source.AddResource(failing.Get());
    Core::Ref<Resource> unknown = Testing::ResourceFixture::AddPicture(2, "c:\\media\\x.pic", false);
    unknown->GetImporter()->FindProperty("Extra", "Scale")->SetValueString("1.5");
    source.AddResource(unknown.Get());
    std::string text = Save(source);
    const std::string unknownId = "F0000000-0000-4000-8000-0000000000FF";
    const size_t second = text.find(Testing::kPictureImporterId, text.find("id=\"2\""));
    text.replace(second, std::string(Testing::kPictureImporterId).size(), unknownId);

    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Load(Manager(), text));
    EXPECT_TRUE(reports.Contains("unable to create resource"));
    EXPECT_TRUE(reports.Contains("unable to create resourceImporter: " + unknownId));
    ASSERT_EQ(Manager().GetNumResources(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        Resource* placeholder = Manager().GetResource(i);
        EXPECT_EQ(placeholder->GetClassId(), DummyResource::kClassId);
        EXPECT_EQ(placeholder->GetTypeName(), "<Failed to Load>");
        EXPECT_EQ(placeholder->GetImporter()->GetClassId(), DummyResourceImporter::kClassId);
    }
    EXPECT_EQ(Manager().GetResource(1)->GetName(), "media\\x.pic");
    // Class, id and every option come back out as they went in.
    EXPECT_EQ(Save(Manager()), text);
}

TEST_F(ResourceBlockTest, MalformedOrOutOfRangeResources)
{
    const std::string csv = LoadCSV::kClassId;
    struct Case
    {
        const char* what;
        std::string text;
        bool ok;
        std::vector<int32_t> ids;
        const char* report;
    };
    const Case cases[] = {
        {"no id", Block(Element(1, csv) + "\t\t<Resource classId=\"" + csv + "\"/>\r\n", 2), false, {},
         "invalid resource"},
        {"no classId after a good one", Block(Element(1, csv) + "\t\t<Resource id=\"2\"/>\r\n", 2), false, {1},
         "invalid resource"},
        {"id past 16 bits", Block(Element(65536, csv) + Element(3, csv), 2), true, {3}, "out of range"},
        {"id 0", Block(Element(0, csv), 1), true, {}, "out of range"},
        {"other children ignored", Block("\t\t<Other id=\"1\"/>\r\n" + Element(2, csv), 1), true, {2}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResourceManager manager(m_document.get());
        TestSupport::ReportCapture reports;
        EXPECT_EQ(Load(manager, c.text), c.ok);
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < manager.GetNumResources(); ++i)
            ids.push_back(manager.GetResource(i)->GetId());
        EXPECT_EQ(ids, c.ids);
        if (c.report)
        {
            EXPECT_TRUE(reports.Contains(c.report));
        }
    }
}

TEST_F(ResourceBlockTest, ABlockCutAnywhereLoadsWithoutHarm)
{
    ResourceManager source;
    Core::Ref<Resource> picture = Testing::ResourceFixture::AddPicture(1, "a.pic", false);
    source.AddResource(picture.Get());
    Core::Ref<DummyResource> sub(new DummyResource(nullptr), Core::AdoptRef);
    sub->SetId(2);
    sub->SetFilename("s.png");
    picture->AddSubResource(sub.Get());
    Core::Ref<ResourceFolder> folder = source.CreateFolder("f");
    source.AddFolder(folder.Get());
    folder->AddResource(picture.Get());
    const std::string text = Save(source);

    TestSupport::ReportCapture reports;
    for (size_t cut = 0; cut < text.size(); ++cut)
    {
        LoadContext context;
        if (!context.LoadText(text.substr(0, cut)) || !context.GetCurrentNode())
            continue;
        ResourceManager manager(m_document.get());
        manager.Load(&context);
        EXPECT_LE(manager.GetNumResources(), 1);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
