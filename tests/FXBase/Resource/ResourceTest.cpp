#include <gtest/gtest.h>

#include "Core/System/Ref.h"
#include "FXBase/Application/Document.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceIdIterators.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/TreeNode/NotifyPropertyChanged.h"

namespace Halvenmark::FXBase {
namespace {

Core::Ref<Resource> MakeResource(uint32_t id, const std::string& name)
{
    return Core::Ref<Resource>(new Resource(id, name), Core::AdoptRef);
}

TEST(ResourceTest, ResourcePropertiesLookUpIdsAndSubResources)
{
    Document document;
    ResourceManager* manager = document.GetResourceManager();
    Core::Ref<Resource> three = MakeResource(3, "three");
    Core::Ref<Resource> sub = MakeResource(2, "three/2");
    three->AddSubResource(sub.Get());
    manager->AddResource(three.Get());
    Core::Ref<Resource> dummy(new DummyResource(4, "failed"), Core::AdoptRef);
    manager->AddResource(dummy.Get());
    EXPECT_EQ(manager->GetMaxId(), 4u);

    Resource* member = nullptr;
    PropertyResource property;
    property.Create("Image", "0", &member);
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
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        member = three.Get();
        property.SetResourceId(c.id);
        property.Update(0.0f, true);
        EXPECT_EQ(member, c.expected);
    }
    property.SetValueString("abc");
    EXPECT_EQ(property.GetResourceId(), 0u);
    property.SetValueText("12");
    EXPECT_EQ(property.GetValueString(), "12");
}

TEST(ResourceTest, CrossReferencedDocumentsAnswerMissingIds)
{
    Document xref;
    Core::Ref<Resource> far = MakeResource(8, "far");
    xref.GetResourceManager()->AddResource(far.Get());
    Document main;
    main.AddXRefDocument(&xref);
    EXPECT_EQ(Document::GetCurrent(), &main);
    EXPECT_EQ(main.GetResourceManager()->FindResource(8), far.Get());
    EXPECT_EQ(main.GetResourceManager()->FindResource(9), nullptr);

    Core::Ref<Resource> replacement = MakeResource(8, "near");
    main.GetResourceManager()->AddResource(far.Get());
    EXPECT_TRUE(main.GetResourceManager()->ReplaceResource(far.Get(), replacement.Get()));
    EXPECT_EQ(main.GetResourceManager()->GetResource(0), replacement.Get());
}

TEST(ResourceTest, StringPropertiesFoldDoubledCarriageReturns)
{
    std::string member;
    PropertyString property;
    property.Create("Text", "default", &member);
    EXPECT_EQ(property.GetValueString(), "default");
    property.Update(0.0f, true);
    EXPECT_EQ(member, "default");
    property.SetValueString("\r\r\r");
    EXPECT_EQ(property.GetValueString(), "\r\r");
    property.SetValueString("a\r\r\nb\rc\r");
    EXPECT_EQ(property.GetValueString(), "a\r\nb\rc\r");
    EXPECT_EQ(member, "default");  // until the next update with write
}

TEST(ResourceTest, IteratorsCollectRemapAndNotify)
{
    Document document;
    Testing::FakeNode node;
    node.AddResourceProperty("G", "A", "3", nullptr);
    node.AddResourceProperty("G", "B", std::to_string(2 * 65536 + 3), nullptr);
    node.AddResourceProperty("G", "C", "4", nullptr);
    node.AddResourceProperty("G", "None", "0", nullptr);

    CollectResourceIds collect;
    node.Iterate(&collect);
    EXPECT_EQ(collect.GetIds(), (std::vector<uint32_t>{3, 2 * 65536 + 3, 4}));

    NotifyPropertyChanged notify(3);
    node.Iterate(&notify);
    ASSERT_EQ(node.m_changed.size(), 2u);
    EXPECT_EQ(node.m_changed[0]->GetName(), "A");
    EXPECT_EQ(node.m_changed[1]->GetName(), "B");

    ResourceManager source;
    ResourceManager target;
    Core::Ref<Resource> sourceThree = MakeResource(3, "logo");
    Core::Ref<Resource> targetLogo = MakeResource(12, "logo");
    source.AddResource(sourceThree.Get());
    target.AddResource(targetLogo.Get());
    RemapResourceIds remap(&source, &target, true, true);
    node.m_changed.clear();
    node.Iterate(&remap);
    auto id = [&](const char* name) {
        return static_cast<PropertyResource*>(node.FindPropertyByString("G", name))->GetResourceId();
    };
    EXPECT_EQ(id("A"), 12u);
    EXPECT_EQ(id("B"), 2u * 65536 + 12);
    EXPECT_EQ(id("C"), 4u);
    EXPECT_EQ(node.m_changed.size(), 2u);
}

} // namespace
} // namespace Halvenmark::FXBase
