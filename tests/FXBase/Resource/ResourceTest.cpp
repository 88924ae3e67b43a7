/*
 * Exercises resources, their properties, folders and managers, and the iterators that rewrite
 * references between them. The plain tests build resources by hand, without an importer, and ask a
 * manager or a property for them; the tests of cloning, counting by class and remapping between
 * managers use importers registered in a factory manager. A reference is one number, with the
 * resource id in the low 16 bits and the sub-resource id above them. Reference counts are checked
 * at several points, so one more Ref held in a test body would change the expected numbers.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceFolder.h"
#include "FXBase/Resource/ResourceIdIterators.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/TreeNode/NotifyPropertyChanged.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::PictureResource;

// The starting reference of the new object is adopted, so the returned Ref is its sole owner and
// the count reads 1 until a manager, folder or parent takes another. The importer is null: such a
// resource can be listed and looked up, but Clone refuses it and CollectFiles reports it.
Core::Ref<Resource> MakeResource(int32_t id, const std::string& name)
{
    Core::Ref<Resource> resource(new PictureResource(nullptr, name), Core::AdoptRef);
    resource->SetId(id);
    return resource;
}

// Puts the sub-resource id above the 16 bits of the resource id: Reference(3, 2) is 2 * 65536 + 3
// = 131075. The resource comes first in the arguments although it sits in the low half.
uint32_t Reference(int32_t id, int32_t sub)
{
    return MakeResourceReference(id, sub);
}

TEST(ResourceTest, ResourcePropertiesLookUpIdsAndSubResources)
{
    Document document;
    ResourceManager* manager = document.GetResourceManager();
    Core::Ref<Resource> three = MakeResource(3, "three");
    Core::Ref<Resource> sub = MakeResource(2, "three/2");
    three->AddSubResource(sub.Get());
    manager->AddResource(three.Get());
    // The placeholder is an ordinary entry as far as ids go, so it raises the largest id from 3 to
    // 4, although a property that names id 4 yields null.
    Core::Ref<Resource> dummy(new DummyResource(nullptr), Core::AdoptRef);
    dummy->SetId(4);
    manager->AddResource(dummy.Get());
    EXPECT_EQ(manager->GetMaxId(), 4);

    // The property is given the address of member, so member has to outlive the updates below.
    Resource* member = nullptr;
    auto property = Core::MakeRefAdopted(new PropertyResource());
    property->Create("Image", "0", &member);
    struct Case
    {
        uint32_t id;
        Resource* expected;
    };
    const Case cases[] = {
        {2 * 65536 + 3, sub.Get()},
        {3, three.Get()},
        {2 * 65536 + 9, nullptr},  // resource 9 does not exist
        {5 * 65536 + 3, nullptr},  // nor its sub-resource 5
        {4, nullptr},              // the placeholder gives null
        {0, nullptr},
    };
    // member is set to a known resource before each round, so an expected null proves that Update
    // wrote null and did not just leave the old value. One property serves the whole table, which
    // also shows that no lookup result carries over from the round before.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        member = three.Get();
        property->SetResourceId(c.id);
        property->Update(0.0f, true);
        EXPECT_EQ(member, c.expected);
    }
    // Text that is not a number gives id 0, the same as no resource.
    property->SetValueString("abc");
    EXPECT_EQ(property->GetResourceId(), 0u);
    property->SetValueText("12");
    EXPECT_EQ(property->GetValueString(), "12");
}

// main starts empty, so the answers come from its cross-referenced documents in the order they
// were added. Id 8 exists in both: first was added before second, so far wins over later. Id 9 is
// in second alone.
TEST(ResourceTest, CrossReferencedDocumentsAnswerMissingIdsInOrderWithTheirSubResources)
{
    Document first;
    Core::Ref<Resource> far = MakeResource(8, "far");
    Core::Ref<Resource> farSub = MakeResource(3, "far/3");
    far->AddSubResource(farSub.Get());
    first.GetResourceManager()->AddResource(far.Get());
    Document second;
    Core::Ref<Resource> later = MakeResource(8, "later");
    Core::Ref<Resource> nine = MakeResource(9, "nine");
    second.GetResourceManager()->AddResource(later.Get());
    second.GetResourceManager()->AddResource(nine.Get());
    // Documents that refer to each other do not send a lookup round forever.
    second.AddXRefDocument(&first);
    first.AddXRefDocument(&second);
    Document main;
    main.AddXRefDocument(&first);
    main.AddXRefDocument(&second);
    // Constructing a Document makes it the current one without a call to SetCurrent, and main was
    // built last.
    EXPECT_EQ(Document::GetCurrent(), &main);

    ResourceManager* manager = main.GetResourceManager();
    EXPECT_EQ(manager->FindResource(8), far.Get());
    EXPECT_EQ(manager->FindResource(9), nine.Get());
    // The sub-resource is looked for in the resource that won, so 3 * 65536 + 8 gives far's
    // sub-resource. Number 4 is missing there and the answer is null, with no fallback to the
    // parent.
    EXPECT_EQ(manager->FindResource(Reference(8, 3)), farSub.Get());
    EXPECT_EQ(manager->FindResource(Reference(8, 4)), nullptr);
    // An id that none of the three documents holds is the one that would run round the loop
    // between first and second.
    EXPECT_EQ(manager->FindResource(10), nullptr);

    Core::Ref<Resource> replacement = MakeResource(8, "near");
    // Finding far through a cross-reference does not put it in main's list, and ReplaceResource
    // works on that list, so far is added first. GetResource takes a position, not an id: index 0
    // is main's single entry.
    manager->AddResource(far.Get());
    EXPECT_TRUE(manager->ReplaceResource(far.Get(), replacement.Get()));
    EXPECT_EQ(manager->GetResource(0), replacement.Get());
}

TEST(ResourceTest, StringPropertiesFoldDoubledCarriageReturns)
{
    std::string member;
    auto property = Core::MakeRefAdopted(new PropertyString());
    property->Create("Text", "default", &member);
    EXPECT_EQ(property->GetValueString(), "default");
    // The second argument asks for the write to member. Setting the value string changes the
    // property alone, which the last check relies on.
    property->Update(0.0f, true);
    EXPECT_EQ(member, "default");
    // Pairs are folded from left to right in one pass: of three returns the first two become one
    // and the third stays, giving two. A repeated pass would leave one.
    property->SetValueString("\r\r\r");
    EXPECT_EQ(property->GetValueString(), "\r\r");
    // Here just the doubled return before the line feed shrinks; the single ones, including the
    // last character, are kept.
    property->SetValueString("a\r\r\nb\rc\r");
    EXPECT_EQ(property->GetValueString(), "a\r\nb\rc\r");
    EXPECT_EQ(member, "default");  // until the next update with write
}

TEST(ResourceTest, FreeAndLargestIds)
{
    struct Case
    {
        std::vector<int32_t> ids;
        int32_t free;
        int32_t max;
    };
    // The free id is the lowest positive one not taken, whatever the order of adding: {4, 2} gives
    // 1, and {1, 2, 4} gives the gap 3, not 5. An empty manager answers 1 for the free id and 0
    // for the largest.
    const Case cases[] = {
        {{1, 2, 4}, 3, 4},
        {{}, 1, 0},
        {{4, 2}, 1, 4},
        {{1, 2, 3}, 4, 3},
    };
    for (const Case& c : cases)
    {
        ResourceManager manager;
        std::vector<Core::Ref<Resource>> held;
        for (int32_t id : c.ids)
        {
            held.push_back(MakeResource(id, "r"));
            manager.AddResource(held.back().Get());
        }
        EXPECT_EQ(manager.GetFreeId(), c.free);
        EXPECT_EQ(manager.GetMaxId(), c.max);
    }

    // A reference holds 16 bits of an id: once 1 to 65535 are taken there
    // is no free id, and larger ids are never handed out.
    ResourceManager full;
    // The Ref returned by MakeResource dies at the end of the statement, so the manager's own
    // reference is what keeps each entry alive.
    for (int32_t id = 1; id <= kMaxResourceId; ++id)
        full.AddResource(MakeResource(id, "r").Get());
    TestSupport::ReportCapture reports;
    // 0 doubles as the failure answer, so a caller has to test for it before giving the result to
    // a resource.
    EXPECT_EQ(full.GetFreeId(), 0);
    EXPECT_TRUE(reports.Contains("no free resource id"));
}

TEST(ResourceTest, FoldersRemoveReplaceAndNumberPerManager)
{
    ResourceManager manager;
    Core::Ref<Resource> a = MakeResource(1, "a");
    Core::Ref<Resource> b = MakeResource(2, "b");
    Core::Ref<Resource> c = MakeResource(3, "c");
    for (Resource* r : {a.Get(), b.Get(), c.Get()})
        manager.AddResource(r);
    // CreateFolder numbers a folder but does not list it; AddFolder and AddSubFolder do that.
    // Folder ids have a count of their own, so folder 1 and resource 1 exist side by side.
    Core::Ref<ResourceFolder> top = manager.CreateFolder("top");
    Core::Ref<ResourceFolder> inner = manager.CreateFolder("inner");
    EXPECT_EQ(top->GetId(), 1);
    EXPECT_EQ(inner->GetId(), 2);
    manager.AddFolder(top.Get());
    top->AddSubFolder(inner.Get());
    top->AddResource(a.Get());
    inner->AddResource(b.Get());
    inner->AddResource(c.Get());
    // Both searches go down through sub-folders: inner was not added to the manager itself, but
    // hangs under top.
    EXPECT_EQ(manager.FindFolderOfResource(b.Get()), inner.Get());
    EXPECT_EQ(manager.FindFolderById(2), inner.Get());

    // Only the sub-folder held b: it goes there, and the answer is false.
    EXPECT_FALSE(top->RemoveResource(b.Get()));
    // inner held b and c, so one is left. Taking a resource out of a folder does not take it out
    // of the manager, whose count stays at 3.
    EXPECT_EQ(inner->GetNumResources(), 1);
    EXPECT_EQ(manager.GetNumResources(), 3);

    // The replacement takes c's place in its folder and in the list.
    Core::Ref<Resource> d = MakeResource(3, "d");
    EXPECT_TRUE(manager.ReplaceResource(c.Get(), d.Get()));
    EXPECT_EQ(manager.GetResource(2), d.Get());
    EXPECT_EQ(manager.FindFolderOfResource(d.Get()), inner.Get());
    EXPECT_EQ(manager.FindFolderOfResource(c.Get()), nullptr);
    // Just the local Ref is left, so the list and the folder both released c when d took over. A
    // second replacement finds no c in the list and is refused.
    EXPECT_EQ(c->GetRefCount(), 1);
    EXPECT_FALSE(manager.ReplaceResource(c.Get(), d.Get()));

    // Removing hands the list's reference over and leaves every folder.
    Core::Ref<Resource> taken = manager.RemoveResource(a.Get());
    EXPECT_EQ(taken.Get(), a.Get());
    EXPECT_EQ(top->GetNumResources(), 0);
    EXPECT_EQ(manager.GetNumResources(), 2);
    // A resource that is no longer in the list gives a null Ref.
    EXPECT_EQ(manager.RemoveResource(a.Get()), nullptr);

    // Another manager numbers its own folders; clearing this one does not
    // disturb them.
    ResourceManager other;
    EXPECT_EQ(other.CreateFolder("x")->GetId(), 1);
    manager.Clear();
    EXPECT_EQ(other.CreateFolder("y")->GetId(), 2);
    // Clear sets this manager's folder count back, so z gets 1 again. CreateFolder lists nothing,
    // so the number of folders stays 0.
    EXPECT_EQ(manager.CreateFolder("z")->GetId(), 1);
    EXPECT_EQ(manager.GetNumFolders(), 0);
    // The local Refs keep both folders alive past Clear, so they are dropped before the count of d
    // is read: 1 then means that neither the manager nor a folder still holds it.
    top.Reset();
    inner.Reset();
    EXPECT_EQ(d->GetRefCount(), 1);
}

// Runs the set-up of ResourceFixture under a suite name of its own: importers registered, a
// current document, and the import counter at zero.
class ResourceManagerTest : public Testing::ResourceFixture
{
};

// A document whose tree holds one node with resource properties.
class DocumentWithNode : public Document
{
public:
    // The base runs first and the node is visited after it, in the same pass. Without this
    // override a search through the document would miss m_node, and RemoveUnreferencedResources
    // would drop what its properties use.
    void Iterate(TreeNodeIterator* iterator) override
    {
        Document::Iterate(iterator);
        m_node.Iterate(iterator);
    }
    Testing::FakeNode m_node;
};

TEST_F(ResourceManagerTest, RemovingUnreferencedResourcesKeepsThoseReferredToThroughSubResources)
{
    DocumentWithNode document;
    ResourceManager* manager = document.GetResourceManager();
    Core::Ref<Resource> direct = MakeResource(1, "direct");
    Core::Ref<Resource> throughSub = MakeResource(2, "parent");
    Core::Ref<Resource> sub = MakeResource(3, "sub");
    throughSub->AddSubResource(sub.Get());
    Core::Ref<Resource> unused = MakeResource(4, "unused");
    Core::Ref<Resource> onlyOtherSub = MakeResource(5, "other");
    // sub stays out of the list: it is reached through its parent throughSub, and so does not
    // count in GetNumResources.
    for (Resource* r : {direct.Get(), throughSub.Get(), unused.Get(), onlyOtherSub.Get()})
        manager->AddResource(r);
    Core::Ref<ResourceFolder> folder = manager->CreateFolder("f");
    manager->AddFolder(folder.Get());
    folder->AddResource(unused.Get());
    document.m_node.AddResourceProperty("G", "A", "1", nullptr);
    // The value is 3 * 65536 + 2 = 196610. It names the sub-resource, yet the parent with id 2 is
    // what has to survive in the list.
    document.m_node.AddResourceProperty("G", "B", std::to_string(Reference(2, 3)), nullptr);
    // Resource 5 has no sub-resource 7: the reference keeps nothing alive.
    document.m_node.AddResourceProperty("G", "C", std::to_string(Reference(5, 7)), nullptr);

    // Ids 1 and 2 stay, in their old order. Id 4 has no reference at all and id 5 has one that
    // resolves to nothing, so both go.
    EXPECT_TRUE(manager->RemoveUnreferencedResources());
    ASSERT_EQ(manager->GetNumResources(), 2);
    EXPECT_EQ(manager->GetResource(0), direct.Get());
    EXPECT_EQ(manager->GetResource(1), throughSub.Get());
    // Removal has to clear the folder as well as the list; the count of 1 shows that just the
    // local Ref remains.
    EXPECT_EQ(folder->GetNumResources(), 0);
    EXPECT_EQ(unused->GetRefCount(), 1);
}

TEST_F(ResourceManagerTest, CloneCopiesOptionsByPositionAndAddsNothing)
{
    Core::Ref<Resource> original = AddPicture(6, "logo.pic");
    ResourceImporter* importer = original->GetImporter();
    // The values differ from the importer's defaults (1 for Level, 0.5 for Scale), so finding them
    // in the copy proves a transfer and not merely a fresh importer.
    importer->FindProperty("", "Level")->SetValueString("7");
    importer->FindProperty("Extra", "Scale")->SetValueString("2.5");
    importer->FindProperty("Extra", "Scale")->CreateKeyframes(false);
    // Group 1 is Extra: groups are numbered in the order the importer's constructor first names
    // them, with the unnamed group at 0.
    importer->GetGroup(1)->SetExpanded(false);
    original->SetExDesc("note");
    original->SetTag(42);

    Core::Ref<Resource> copy;
    // Clone imports again through a second importer and leaves the manager at one entry. The copy
    // also takes over id 6, so adding it to the same manager as it is would give two resources one
    // id.
    ASSERT_TRUE(original->Clone(copy));
    EXPECT_EQ(Manager().GetNumResources(), 1);
    EXPECT_NE(copy->GetImporter(), importer);
    EXPECT_EQ(copy->GetName(), "logo.pic");
    EXPECT_EQ(copy->GetId(), 6);
    EXPECT_EQ(copy->GetExDesc(), "note");
    EXPECT_EQ(copy->GetTag(), 42);
    ResourceImporter* copied = copy->GetImporter();
    EXPECT_EQ(copied->FindProperty("", "Level")->GetValueString(), "7");
    // Compared with the source's text, so the check does not depend on how a float property writes
    // 2.5.
    EXPECT_EQ(copied->FindProperty("Extra", "Scale")->GetValueString(),
              importer->FindProperty("Extra", "Scale")->GetValueString());
    EXPECT_NE(copied->FindProperty("Extra", "Scale")->GetKeyframes(), nullptr);
    EXPECT_FALSE(copied->GetGroup(1)->GetExpanded());

    // Without an importer, or when the copy fails to import, nothing is made.
    Core::Ref<Resource> bare = MakeResource(1, "bare");
    Core::Ref<Resource> none;
    EXPECT_FALSE(bare->Clone(none));
    // The picture is imported under a good name and renamed afterwards, so the failure falls
    // inside Clone. There OnImport makes a resource and then answers false, and that resource must
    // not reach none.
    Core::Ref<Resource> failing = AddPicture(7, "ok.pic", false);
    failing->GetImporter()->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString("fail");
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(failing->Clone(none));
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(reports.Contains("unable to create resource"));
}

TEST_F(ResourceManagerTest, CollectFilesAndCountByClass)
{
    AddPicture(1, "a.pic");
    AddPicture(2, "");
    AddPicture(3, "t.csv", true, Testing::kTableImporterId);
    Core::Ref<Resource> bare = MakeResource(4, "bare");
    Manager().AddResource(bare.Get());
    std::vector<std::string> files;
    TestSupport::ReportCapture reports;
    Manager().CollectFiles(files);
    // The picture with the empty name adds no file, and the resource without an importer adds a
    // report instead of a file.
    EXPECT_EQ(files, (std::vector<std::string>{"a.pic", "t.csv"}));
    EXPECT_TRUE(reports.Contains("invalid resourceImporter"));
    std::map<std::string, int32_t> counts;
    EXPECT_TRUE(Manager().CountResourcesByClass(counts));
    // Counting goes by the importer's class id: the picture without a file name still counts,
    // making 2, and the resource without an importer appears nowhere.
    EXPECT_EQ(counts, (std::map<std::string, int32_t>{{Testing::kPictureImporterId, 2}, {Testing::kTableImporterId, 1}}));
}

// ---- Iterators ---------------------------------------------------------------------------

PropertyResource* ResourceProperty(Testing::FakeNode& node, const char* name)
{
    return static_cast<PropertyResource*>(node.FindPropertyByString("G", name));
}

TEST(ResourceIteratorTest, RemapOneResourceKeepsSubResourcePartsAndTellsOwners)
{
    struct Case
    {
        bool replace;
        uint32_t a;
        uint32_t b;
    };
    // Swapping 5 for 9 turns 2 * 65536 + 5 into 2 * 65536 + 9 even though nine has no sub-resource
    // 2: the upper half is carried over without a lookup. With no replacement both references
    // become 0, sub-resource part included.
    const Case cases[] = {{true, 9, Reference(9, 2)}, {false, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replace);
        // A new node per case starts with an empty m_changed, so the 2 below counts A and B of
        // this round. C refers to resource 6 and is neither changed nor notified.
        Testing::FakeNode node;
        node.AddResourceProperty("G", "A", "5", nullptr);
        node.AddResourceProperty("G", "B", std::to_string(Reference(5, 2)), nullptr);
        node.AddResourceProperty("G", "C", "6", nullptr);
        Core::Ref<Resource> five = MakeResource(5, "five");
        Core::Ref<Resource> nine = MakeResource(9, "nine");
        RemapResourceId remap(five.Get(), c.replace ? nine.Get() : nullptr, true);
        node.Iterate(&remap);
        EXPECT_EQ(ResourceProperty(node, "A")->GetResourceId(), c.a);
        EXPECT_EQ(ResourceProperty(node, "B")->GetResourceId(), c.b);
        EXPECT_EQ(ResourceProperty(node, "C")->GetResourceId(), 6u);
        EXPECT_EQ(node.m_changed.size(), 2u);
    }
    TestSupport::ReportCapture reports;
    RemapResourceId remap(nullptr, nullptr, false);
    // Visiting a null node ends in a report, and no resource is needed to get there.
    remap.Visit(nullptr);
    EXPECT_TRUE(reports.Contains("invalid node"));
}

TEST(ResourceIteratorTest, CollectAndCountCompareWholeReferences)
{
    Testing::FakeNode node;
    for (const char* name : {"A", "B", "C"})
        node.AddResourceProperty("G", name, "0", nullptr);
    // The properties are created with 0 and two get their id afterwards, so B stays at 0 while A
    // and C share a value.
    ResourceProperty(node, "A")->SetResourceId(4);
    ResourceProperty(node, "C")->SetResourceId(4);
    node.AddResourceProperty("G", "D", std::to_string(Reference(4, 2)), nullptr);
    node.AddStringProperty("G", "Text", "4", nullptr);

    CollectResourceIds collect;
    node.Iterate(&collect);
    // Ids are listed once, in the order first met: 4 from A, 0 from B, nothing new from C, then 2
    // * 65536 + 4 = 131076 from D. The 0 of an unset property is collected too, so users of the
    // list have to expect it. The string property holding 4 is not taken for a reference.
    EXPECT_EQ(collect.GetIds(), (std::vector<uint32_t>{4, 0, Reference(4, 2)}));
    EXPECT_TRUE(collect.Contains(0));

    // Counting compares the whole number, so D is no match for 4: A and C give 2, and D alone
    // matches the full reference.
    ResourceRefIterator count(4);
    node.Iterate(&count);
    EXPECT_EQ(count.GetCount(), 2);
    ResourceRefIterator countSub(Reference(4, 2));
    node.Iterate(&countSub);
    EXPECT_EQ(countSub.GetCount(), 1);

    // Change notices go to every property of the resource, sub-resources too.
    NotifyPropertyChanged notify(4);
    node.Iterate(&notify);
    EXPECT_EQ(node.m_changed.size(), 3u);
}

class RemapResourceIdsTest : public Testing::ResourceFixture
{
};

constexpr const char* kSheetImporterId = "C3000000-0000-4000-8000-00000000000C";

// A picture that makes its two frames itself: sub-resources 1 and 2 without
// importers of their own.
class SheetImporter : public Testing::PictureImporter
{
protected:
    bool OnImport(Core::Ref<Resource>& out) override
    {
        // The base makes out, which the frames are attached to, so it has to succeed first. An
        // import builds the frames anew, which is how a counterpart in another manager gets
        // sub-resources of its own.
        if (!PictureImporter::OnImport(out))
            return false;
        for (int32_t frame = 1; frame <= 2; ++frame)
        {
            Core::Ref<Resource> sub = MakeResource(frame, GetFilename() + "#" + std::to_string(frame));
            out->AddSubResource(sub.Get());
        }
        return true;
    }
};

// Answers one field of one class per call, packed into an integer; 0 means no such class or field.
// There is a single class here, so an index other than 0 gives 0. The strings are literals and
// outlast the call.
intptr_t SheetQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kSheetImporterId);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Sheet");
    if (field == Factory::kFieldColourOrObject)
    {
        auto* importer = new SheetImporter();
        Testing::SetClass(importer, kSheetImporterId, "Sheet");
        // An integer loses the pointer's type, so the importer is converted to its
        // ResourceImporter base first; casting the number back to that type is valid for that
        // address.
        return reinterpret_cast<intptr_t>(static_cast<ResourceImporter*>(importer));
    }
    return 0;
}

TEST_F(RemapResourceIdsTest, SubResourceReferencesMoveWithTheirResource)
{
    auto* sheets = new Factory();
    sheets->SetImporterQuery(&SheetQuery);
    // Has to come before AddPicture below, which creates the sheet's importer by its class id.
    m_factories->AddFactory(sheets);
    ResourceManager bin;
    Core::Ref<Resource> sheet = AddPicture(3, "frames.pic", false, kSheetImporterId);
    bin.AddResource(sheet.Get());
    // Nothing could be made from the frame alone.
    ASSERT_NE(bin.FindResource(Reference(3, 2)), nullptr);
    EXPECT_EQ(bin.FindResource(Reference(3, 2))->GetImporter(), nullptr);

    Testing::FakeNode node;
    node.AddResourceProperty("G", "Frame", std::to_string(Reference(3, 2)), nullptr);
    node.AddResourceProperty("G", "Whole", "3", nullptr);
    node.AddResourceProperty("G", "NoSuchFrame", std::to_string(Reference(3, 7)), nullptr);
    // Source manager first, target second. The third argument turns change notices on, and the
    // fourth asks for placeholders in place of real imports.
    RemapResourceIds remap(&bin, &Manager(), true, false);
    node.Iterate(&remap);

    // One sheet in the document, made again with its frames; the frame's
    // reference names the same frame of it.
    ASSERT_EQ(Manager().GetNumResources(), 1);
    // The document was empty, so the sheet gets the free id 1: 3 becomes 1, and 2 * 65536 + 3 =
    // 131075 becomes 2 * 65536 + 1 = 131073.
    EXPECT_EQ(ResourceProperty(node, "Whole")->GetResourceId(), 1u);
    EXPECT_EQ(ResourceProperty(node, "Frame")->GetResourceId(), Reference(1, 2));
    ASSERT_NE(Manager().FindResource(Reference(1, 2)), nullptr);
    EXPECT_EQ(Manager().FindResource(Reference(1, 2))->GetName(), "frames.pic#2");
    // A frame the source does not have is no reference to keep.
    EXPECT_EQ(ResourceProperty(node, "NoSuchFrame")->GetResourceId(), 0u);
}

TEST_F(RemapResourceIdsTest, ReferencesFindOrMakeOneCounterpartOfTheSameNameAndClass)
{
    ResourceManager bin;
    Core::Ref<Resource> logo = AddPicture(3, "logo.pic", false);
    Core::Ref<Resource> table = AddPicture(4, "logo.pic", false, Testing::kTableImporterId);
    logo->GetImporter()->FindProperty("", "Level")->SetValueString("9");
    bin.AddResource(logo.Get());
    bin.AddResource(table.Get());
    // In the document: a resource of that name but of another class.
    Core::Ref<Resource> other = AddPicture(1, "logo.pic", true, Testing::kTableImporterId);
    // Read after the three AddPicture calls, which import as well. The table class uses the same
    // importer type, so a needless second table would raise this counter too.
    const int importsBefore = Testing::PictureImporter::s_imports;

    Testing::FakeNode node;
    node.AddResourceProperty("G", "A", "3", nullptr);
    node.AddResourceProperty("G", "B", std::to_string(Reference(3, 2)), nullptr);
    node.AddResourceProperty("G", "C", "4", nullptr);
    node.AddResourceProperty("G", "Missing", "8", nullptr);
    RemapResourceIds remap(&bin, &Manager(), true, false);
    node.Iterate(&remap);

    // Two references to the bin's picture share one new picture; the table
    // found the document's table.
    EXPECT_EQ(Testing::PictureImporter::s_imports, importsBefore + 1);
    ASSERT_EQ(Manager().GetNumResources(), 2);
    Resource* made = Manager().GetResource(1);
    // Id 1 belongs to the document's table, so the new picture gets 2. Level 9 comes from the bin:
    // the counterpart is built with the source's options, not the defaults.
    EXPECT_EQ(made->GetId(), 2);
    EXPECT_EQ(made->GetImporter()->GetClassId(), Testing::kPictureImporterId);
    EXPECT_EQ(made->GetImporter()->FindProperty("", "Level")->GetValueString(), "9");
    EXPECT_EQ(ResourceProperty(node, "A")->GetResourceId(), 2u);
    // The picture has no sub-resource 2: that reference names nothing.
    EXPECT_EQ(ResourceProperty(node, "B")->GetResourceId(), 0u);
    EXPECT_EQ(ResourceProperty(node, "C")->GetResourceId(), 1u);
    EXPECT_EQ(ResourceProperty(node, "Missing")->GetResourceId(), 0u);
    // The four values all changed, the two that fell to 0 included, so there are four notices.
    EXPECT_EQ(node.m_changed.size(), 4u);
}

TEST_F(RemapResourceIdsTest, DummyCounterpartsKeepTheSourceClassAndOptions)
{
    ResourceManager bin;
    Core::Ref<Resource> logo = AddPicture(3, "c:\\art\\logo.pic", false);
    logo->GetImporter()->FindProperty("Extra", "Scale")->SetValueString("4");
    bin.AddResource(logo.Get());
    Testing::FakeNode node;
    node.AddResourceProperty("G", "A", "3", nullptr);
    node.AddResourceProperty("G", "B", "3", nullptr);
    // Notices off, placeholders on: the references go from 3 to 1 and yet m_changed stays empty.
    // The second property finds the placeholder made for the first, so one entry serves both.
    RemapResourceIds remap(&bin, &Manager(), false, true);
    node.Iterate(&remap);

    ASSERT_EQ(Manager().GetNumResources(), 1);
    Resource* made = Manager().GetResource(0);
    EXPECT_EQ(made->GetClassId(), DummyResource::kClassId);
    EXPECT_EQ(made->GetName(), "c:\\art\\logo.pic");
    // The resource itself reports the dummy class, while its importer keeps the class id and
    // options of the source.
    EXPECT_EQ(made->GetImporter()->GetClassInfo().classId, Testing::kPictureImporterId);
    EXPECT_EQ(made->GetImporter()->FindProperty("Extra", "Scale")->GetValueString(),
              logo->GetImporter()->FindProperty("Extra", "Scale")->GetValueString());
    EXPECT_EQ(ResourceProperty(node, "A")->GetResourceId(), 1u);
    EXPECT_EQ(ResourceProperty(node, "B")->GetResourceId(), 1u);
    EXPECT_TRUE(node.m_changed.empty());
    // A typed look at the placeholder checks its class first.
    EXPECT_EQ(ResourceCast<PictureResource>(made), nullptr);
    EXPECT_EQ(ResourceCast<DummyResource>(made), made);
}

} // namespace
} // namespace Halvenmark::FXBase
