/*
 * Checks how node bin documents are read, written, edited and turned into file paths, using text
 * held in memory instead of files. Each test starts from a fixture that registers the document
 * layer's own classes beside the link test nodes, since a saved bin is rebuilt from the class ids
 * in its text. The helpers form the usual path: File wraps bin elements in the outer document,
 * Load parses them with a fresh context, and Save turns a document back into text. Refused input
 * is judged by both the return value and the captured reports.
 */
#include "FXBase/Document/NodeBin.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ResourceManager.h"
#include "TestSupport/GuidText.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

// Link test nodes, and the document layer's own classes for groups and
// placeholders.
class NodeBinTest : public Testing::LinkFixture
{
protected:
    // The base set-up runs first because m_factories is inherited and used right after it.
    void SetUp() override
    {
        LinkFixture::SetUp();
        auto* builtIn = new Factory();
        RegisterFXBaseClasses(builtIn);
        m_factories->AddFactory(builtIn);
    }

    static std::string Save(NodeBinDocument& bins)
    {
        return Testing::SaveToString([&bins](SaveContext* context) { return bins.Save(context); });
    }
    static bool Load(NodeBinDocument& bins, const std::string& text)
    {
        LoadContext context;
        return bins.Load(&context, text);
    }
    // Lines end in a bare \n here, while Save writes \r\n, so this text suits reading but not a
    // direct comparison with saved output.
    static std::string File(const std::string& bins)
    {
        return "<Halvenmark>\n\t\t<NodeBinDocument>\n" + bins + "\t\t</NodeBinDocument>\n</Halvenmark>\n";
    }
    // Builds a layer with one node for each name and returns it as a raw pointer, which callers
    // pass straight to SetLayerWithNewGuid. Each Ref from Make is a temporary that ends with its
    // statement, so a node lives on only through the layer's own hold on it. The maps are rebuilt
    // once, after the last node is in.
    Layer* LayerWith(std::initializer_list<const char*> names)
    {
        auto* layer = new Layer();
        layer->SetName("bin layer");
        layer->GenerateGuid();
        for (const char* name : names)
            layer->AddNode(Make(name).Get());
        layer->RebuildNodeMaps();
        return layer;
    }
};

TEST_F(NodeBinTest, FilesOtherThanANodeBinDocumentAreRefused)
{
    struct Case
    {
        const char* text;
        const char* report;
    };
    // The root name is matched by case, and a right root with no child gets the same report as a
    // wrong root. A ResourceManager ahead of the bins changes the message. The last bin has a guid
    // but no layer, which is refused, whereas a bin with neither is accepted further down.
    const Case cases[] = {
        {"<halvenmark><NodeBinDocument/></halvenmark>", "not a valid Halvenmark document"},
        {"<Halvenmark></Halvenmark>", "not a valid Halvenmark document"},
        {"<Halvenmark><ResourceManager/><NodeBinDocument/></Halvenmark>", "not a valid Halvenmark Node Bin document"},
        {"<Halvenmark><NodeBinDocument><NodeBin guid=\"G\"/></NodeBinDocument></Halvenmark>", "invalid layer node"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        NodeBinDocument bins;
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(Load(bins, c.text));
        EXPECT_TRUE(reports.Contains(c.report));
        EXPECT_EQ(bins.GetNumNodeBins(), 0);
    }
    TestSupport::ReportCapture reports;
    NodeBinDocument bins;
    EXPECT_FALSE(bins.Load(nullptr, File("")));
    EXPECT_FALSE(bins.Save(nullptr));
    EXPECT_TRUE(reports.Contains("invalid saveCtx"));
}

TEST_F(NodeBinTest, AFailedResourceBlockIsReportedAndTheBinsBeforeItStay)
{
    // A resource without an id names nothing a node could refer to: the
    // read stops there, with a report, and keeps what it read before.
    NodeBinDocument bins;
    TestSupport::ReportCapture reports;
    // The block that cannot be read sits between two bins, so the result shows where reading
    // ended: "First" is kept, "Second" is never reached, and Load still returns false.
    EXPECT_FALSE(Load(bins, File("\t\t<NodeBin name=\"First\">\n\t\t</NodeBin>\n"
                                 "\t<ResourceManager numResources=\"1\">\n"
                                 "\t\t<Resource classId=\"A1000000-0000-4000-8000-00000000000A\">\n\t\t</Resource>\n"
                                 "\t</ResourceManager>\n"
                                 "\t\t<NodeBin name=\"Second\">\n\t\t</NodeBin>\n")));
    // The reports are taken as a list because condition and text must match on the same report. An
    // empty text is found in any string, so the first check below looks at the condition alone.
    const auto taken = reports.Take();
    auto has = [&](const std::string& condition, const std::string& text) {
        return std::any_of(taken.begin(), taken.end(), [&](const TestSupport::CapturedReport& r) {
            return r.condition == condition && r.text.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("m_resourceImporter && m_resourceId >= 0", ""));
    EXPECT_TRUE(has("false", "unable to load node bin"));
    ASSERT_EQ(bins.GetNumNodeBins(), 1);
    EXPECT_EQ(bins.GetNodeBin(0)->GetName(), "First");
    EXPECT_EQ(bins.GetResourceManager()->GetNumResources(), 0);
}

TEST_F(NodeBinTest, BinsWithoutGuidOrLayerReadAndEmptyBinsWriteNothing)
{
    NodeBinDocument bins;
    // The attribute is spelt NAME and still sets the bin's name, so attribute names are matched
    // without regard to case, unlike the root element.
    ASSERT_TRUE(Load(bins, File("\t\t<NodeBin NAME=\"Empty\" category=\"Fx\">\n\t\t</NodeBin>\n")));
    ASSERT_EQ(bins.GetNumNodeBins(), 1);
    NodeBin* bin = bins.GetNodeBin(0);
    EXPECT_EQ(bin->GetName(), "Empty");
    EXPECT_EQ(bin->GetCategory(), "Fx");
    // The text gave no guid, so the bin made its own: 32 hex digits and 4 hyphens make 36
    // characters.
    EXPECT_EQ(bin->GetGuid().size(), 36u);
    EXPECT_EQ(bin->GetLayer(), nullptr);
    const std::string saved = Save(bins);
    // The space after NodeBin matters: without it the search would also match the NodeBinDocument
    // element, which is written even when no bin is.
    EXPECT_EQ(saved.find("<NodeBin "), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // check.
    EXPECT_EQ(saved.rfind("<Halvenmark>\r\n\t\t<NodeBinDocument>\r\n", 0), 0u);

    // Ids count up by one from 1, whoever made the bins before.
    NodeBin second(&bins);
    NodeBin third(&bins);
    // Other tests in the same process may have made bins already, so the first id is only bounded
    // from below and the next two are compared with it. If it is 5, they must be 6 and 7.
    EXPECT_GE(bin->GetId(), 1);
    EXPECT_EQ(second.GetId(), bin->GetId() + 1);
    EXPECT_EQ(third.GetId(), second.GetId() + 1);
}

TEST_F(NodeBinTest, DuplicateCopiesWithNewGuidsAndSettingALayerReleasesTheOldOne)
{
    NodeBinDocument bins;
    auto* bin = new NodeBin(&bins);
    bin->SetName("Smoke");
    bin->SetCategory("Particles");
    bin->SetLayerWithNewGuid(LayerWith({"emitter", "renderer"}));
    // Taken after the first layer is set, because setting a layer replaces the bin's guid. The
    // later comparison would otherwise prove nothing about the second call.
    const std::string firstGuid = bin->GetGuid();
    bins.AddNodeBin(bin);

    // The copy names bins as its owner but is not entered in its list: the count drops to 0 below
    // once the original is removed. The unique_ptr therefore has to free it, and does so before
    // bins is destroyed.
    std::unique_ptr<NodeBin> copy(bin->Duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetName(), "Smoke Copy");
    EXPECT_EQ(copy->GetCategory(), "Particles");
    EXPECT_EQ(copy->GetOwner(), &bins);
    EXPECT_NE(copy->GetGuid(), bin->GetGuid());
    ASSERT_EQ(copy->GetLayer()->GetNumNodes(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(copy->GetLayer()->GetNode(i)->GetName(), bin->GetLayer()->GetNode(i)->GetName());
        EXPECT_NE(copy->GetLayer()->GetNode(i)->GetGuid(), bin->GetLayer()->GetNode(i)->GetGuid());
    }

    // The replaced layer goes; the sanitizer's leak check holds it to that.
    Core::Ref<Layer> old(bin->GetLayer());
    bin->SetLayerWithNewGuid(LayerWith({"other"}));
    EXPECT_NE(bin->GetGuid(), firstGuid);
    // While the bin held the layer there was a second reference. A count of 1 means only the local
    // Ref is left, and that Ref is also what keeps the object alive long enough to be asked.
    EXPECT_EQ(old->GetRefCount(), 1);

    // Removing only takes the bin off the list, so it can be added again; deleting is what ends
    // it, and the pointer must not be used afterwards.
    bins.RemoveNodeBin(bin);
    EXPECT_EQ(bins.GetNumNodeBins(), 0);
    bins.AddNodeBin(bin);
    bins.DeleteNodeBin(bin);
    EXPECT_EQ(bins.GetNumNodeBins(), 0);
}

TEST_F(NodeBinTest, FilePathsStayInsideTheFolder)
{
    NodeBinDocument bins;
    struct Case
    {
        const char* name;
        const char* plain;
    };
    // Folder parts, drive prefixes and double dots all go, even inside a word: "up..down" becomes
    // "updown". A name of ".." leaves nothing, so its path is C:\bins\_<guid>.hfxbin.
    for (const Case& c : {Case{"Smoke", "Smoke"}, Case{"../x", "x"}, Case{"a\\..\\..\\y", "y"},
                          Case{"C:evil", "evil"}, Case{"..", ""}, Case{"up..down", "updown"}})
    {
        SCOPED_TRACE(c.name);
        const std::string path = bins.MakeFilePath(c.name, "C:\\bins");
        // "C:\bins\<plain>_<guid>.hfxbin" and nothing else.
        const std::string prefix = "C:\\bins\\" + std::string(c.plain) + "_";
        const std::string suffix = ".hfxbin";
        // The length is compared first, and && stops there on a mismatch, so the offsets after it
        // are within the string. For "Smoke" the prefix has 14 characters and the guid starts at
        // index 14.
        EXPECT_TRUE(path.size() == prefix.size() + TestSupport::kGuidTextLength + suffix.size() &&
                    path.compare(0, prefix.size(), prefix) == 0 && TestSupport::IsGuidAt(path, prefix.size()) &&
                    path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            << path;
        EXPECT_EQ(bins.GetFilePath(), path);
    }
    const std::string first = bins.MakeFilePath("Smoke", "f");
    // Same name and folder, yet a different path, because each call puts a new guid in it.
    EXPECT_NE(bins.MakeFilePath("Smoke", "f"), first);
}

TEST_F(NodeBinTest, GroupsAndPlaceholdersReadBackWithConnectorsAndClassIds)
{
    NodeBinDocument bins;
    auto* layer = new Layer();
    layer->SetName("grouped");
    layer->GenerateGuid();
    auto group = Core::MakeRefAdopted(new GroupNode());
    EffectClassInfo info;
    // The group is made with new and not by a factory, so its class id is filled in by hand.
    info.classId = GroupNode::kClassId;
    group->SetClassInfo(info);
    group->SetName("Group");
    group->GenerateNewGuid();
    auto inside = Make("inside");
    GroupConnector* connector = group->AddConnector();
    connector->name = "In";
    // The connector refers to its child by guid, so the link still holds after reading only if the
    // child keeps its guid.
    connector->links[kLinkInsideChild].push_back({inside->GetGuid(), ""});
    auto placeholder = Core::MakeRefAdopted(new DummyEffect());
    placeholder->SetOriginalClassId("0A1B2C3D-4E5F-4a6b-8c7d-9E8F7A6B5C4D");
    placeholder->GenerateNewGuid();
    group->AddSubNode(inside.Get());
    layer->AddNode(group.Get());
    layer->AddNode(placeholder.Get());
    auto* bin = new NodeBin(&bins);
    bin->SetName("Grouped");
    group->Initialise();
    placeholder->Initialise();
    bin->SetLayerWithNewGuid(layer);
    bins.AddNodeBin(bin);
    const std::string saved = Save(bins);

    NodeBinDocument read;
    ASSERT_TRUE(Load(read, saved));
    ASSERT_EQ(read.GetNumNodeBins(), 1);
    Layer* readLayer = read.GetNodeBin(0)->GetLayer();
    ASSERT_EQ(readLayer->GetNumNodes(), 2);
    auto* readGroup = dynamic_cast<GroupNode*>(readLayer->GetNode(0));
    ASSERT_NE(readGroup, nullptr);
    ASSERT_EQ(readGroup->GetNumConnectors(), 1);
    EXPECT_EQ(readGroup->GetConnector(0)->name, "In");
    EXPECT_EQ(readGroup->GetConnector(0)->links[kLinkInsideChild].size(), 1u);
    // This node was added to the group and not to the layer, so the layer's lookup has to reach
    // into groups.
    EXPECT_EQ(readLayer->FindNodeByGuid(inside->GetGuid())->GetName(), "inside");
    EXPECT_NE(dynamic_cast<DummyEffect*>(readLayer->GetNode(1)), nullptr);
    // Equal text on the second save covers what the checks above leave out, such as the
    // placeholder's original class id.
    EXPECT_EQ(Save(read), saved);
}

} // namespace
} // namespace Halvenmark::FXBase
