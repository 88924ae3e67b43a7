/*
 * Checks how properties are copied, cloned and saved with what belongs to them: one property into
 * another, whole groups between nodes by position or by name, a bare value, and modifiers that
 * must be created anew through a registered factory. The tests build small nodes, run one copy and
 * then read the destination back. The test nodes note changed properties in m_changed, so the same
 * run also shows whether a copy sent notices. The last test leaves copying aside and follows a
 * resource change through a node to the document's event observer.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/TreeNode/NotifyPropertyChanged.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::FakeNode;
using Testing::TestEffect;

// The cast is unchecked, so the named property must exist and be numeric; callers use the result
// without a null test.
PropertyNumber* Number(PropertyManager& manager, const char* group, const char* name)
{
    return static_cast<PropertyNumber*>(manager.FindPropertyByString(group, name));
}

// Gives each key four values counted up from the given one, enough for up to four channels: {100,
// 5} sets 5, 6 and 7 on a three-channel property. A failed ASSERT here leaves just this helper,
// and the calling test runs on.
void AddKeys(PropertyNumber* property, std::initializer_list<std::pair<int32_t, float>> keys)
{
    ASSERT_TRUE(property->CreateKeyframes(false));
    for (const auto& [frame, value] : keys)
    {
        const float values[4] = {value, value + 1.0f, value + 2.0f, value + 3.0f};
        property->SetValuesAt(frame, values, true, Core::kInterpolationLinear, true);
    }
}

// The two properties differ in channel count, keys, name and default, so each setting found on the
// destination afterwards must have come from the source.
TEST(PropertyCopyTest, CopyToTakesChannelsKeysAndSettings)
{
    FakeNode source("Source", "S");
    FakeNode destination("Dest", "D");
    float three[3] = {};
    // The member has one slot and a neighbour that no write may reach.
    struct
    {
        float slot = 0.0f;
        float neighbour = -7.0f;
    } member;
    // The default text sets the channel count: "1,2,3" makes three channels, "9" makes one.
    PropertyNumber* from = static_cast<PropertyNumber*>(source.AddFloatProperty("G", "Wide", "1,2,3", three));
    PropertyNumber* to = static_cast<PropertyNumber*>(destination.AddFloatProperty("G", "One", "9", &member.slot));
    AddKeys(from, {{0, 1.0f}, {100, 5.0f}});
    AddKeys(to, {{50, 9.0f}});
    // Kept for comparing addresses and never read through, because the copy replaces the object it
    // points to.
    const Core::Keyframe* oldKeys = to->GetKeyframes();
    from->SetExported(true);
    from->SetExposedName("Exposed");
    from->SetSortKey(4);
    from->SetArtnetLocation(12);
    from->SetHasUserRange(true);
    from->SetUserRange(-1.0f, 3.0f);
    from->SetLocked(true);
    from->SetRangeMax(50.0f);
    // Drops whatever the setup noted, so that the later check for an empty list speaks about
    // CopyTo alone.
    destination.m_changed.clear();

    ASSERT_TRUE(from->CopyTo(to));
    EXPECT_EQ(to->GetNumChannels(), 3u);
    EXPECT_EQ(to->GetValueString(), from->GetValueString());
    ASSERT_NE(to->GetKeyframes(), nullptr);
    // The keys must be an object of the destination's own. If both properties shared one, editing
    // or deleting one curve would change the other.
    EXPECT_NE(to->GetKeyframes(), from->GetKeyframes());
    EXPECT_NE(to->GetKeyframes(), oldKeys);
    // The source's keys at 0 and 100 replace the destination's key at 50 and are not merged with
    // it, which would give three.
    EXPECT_EQ(to->GetKeyframes()->GetNumKeys(), 2u);
    EXPECT_EQ(to->GetName(), "Wide");
    // Identity is copied too: the destination property takes the source's name and default text,
    // not just its value.
    EXPECT_EQ(to->GetDefaultText(), "1,2,3");
    EXPECT_TRUE(to->IsExported());
    EXPECT_EQ(to->GetExposedName(), "Exposed");
    EXPECT_EQ(to->GetSortKey(), 4);
    EXPECT_EQ(to->GetArtnetLocation(), 12);
    EXPECT_EQ(to->GetUserMax(), 3.0f);
    EXPECT_TRUE(to->GetLocked());
    EXPECT_EQ(to->GetRangeMax(), 50.0f);
    EXPECT_TRUE(destination.m_changed.empty());

    // The wider value never reaches past the declared member.
    to->Update(0.0f, true);
    EXPECT_EQ(member.slot, to->GetChannelValue(0));
    EXPECT_EQ(member.neighbour, -7.0f);

    // A source without keys leaves the destination's.
    float plain = 0.0f;
    PropertyNumber* unkeyed = static_cast<PropertyNumber*>(source.AddFloatProperty("G", "Plain", "4", &plain));
    const Core::Keyframe* kept = to->GetKeyframes();
    ASSERT_TRUE(unkeyed->CopyTo(to));
    EXPECT_EQ(to->GetKeyframes(), kept);
    // The channel count follows the source even though the older keys stay, so it falls from three
    // to one.
    EXPECT_EQ(to->GetNumChannels(), 1u);

    TestSupport::ReportCapture reports;
    // A null destination is an error that gets reported and answered with false.
    EXPECT_FALSE(from->CopyTo(nullptr));
    EXPECT_TRUE(reports.Contains("invalid destination property"));
}

// Exporting a property with empty names fills them from its own node. A copy that only passed on
// the exported flag would leave "B" and "Dest" on the destination, so the source's names have to
// win.
TEST(PropertyCopyTest, ExportedSourceNamesReplaceTheFilledOnes)
{
    FakeNode source("Source", "S");
    FakeNode destination("Dest", "D");
    Property* from = source.AddFloatProperty("G", "A", "1", nullptr);
    Property* to = destination.AddFloatProperty("H", "B", "2", nullptr);
    // Exporting fills empty names from the property's own node.
    Property* probe = destination.AddFloatProperty("H", "Probe", "2", nullptr);
    probe->SetExported(true);
    EXPECT_EQ(probe->GetExposedGroupName(), "Dest");
    // The id is built as property name, group name and the node's second constructor argument,
    // joined by "::".
    EXPECT_EQ(probe->GetUniqueId(), "Probe::H::D");

    // Must come before the copy, since this call fills the three names that the copy is expected
    // to carry over.
    from->SetExported(true);
    ASSERT_TRUE(from->CopyTo(to));
    EXPECT_TRUE(to->IsExported());
    EXPECT_EQ(to->GetExposedName(), "A");
    EXPECT_EQ(to->GetExposedGroupName(), "Source");
    EXPECT_EQ(to->GetUniqueId(), "A::G::S");
}

// Source and destination share the group "Main" but differ in property names, sub-group names and
// property count, so pairing by position and pairing by name give different results.
TEST(PropertyCopyTest, GroupCopiesPairByPositionOrName)
{
    auto source = Core::MakeRefAdopted(new TestEffect());
    auto destination = Core::MakeRefAdopted(new TestEffect());
    source->AddFloatProperty("Main", "A", "1", nullptr);
    source->AddFloatProperty("Main", "B", "2", nullptr);
    source->AddFloatPropertyToSubGroup("Main", "Sub", "S", "3", nullptr);
    source->AddFloatProperty("Extra", "E", "4", nullptr);
    destination->AddFloatProperty("Main", "X", "0", nullptr);
    destination->AddFloatProperty("Main", "B", "0", nullptr);
    destination->AddFloatProperty("Main", "Z", "0", nullptr);
    destination->AddFloatPropertyToSubGroup("Main", "Other", "T", "0", nullptr);
    // Set to false on the source so that the destination's flag, read after the copy, shows that
    // group settings travel as well.
    source->FindGroupByString("Main")->SetAuxFlag(false);

    // By position: A into X, B into B, the sub-groups by position too.
    for (int32_t i = 0; i < source->GetNumGroups(); ++i)
        ASSERT_TRUE(source->GetGroup(i)->CopyToNode(source.Get(), destination.Get(), true, nullptr));
    EXPECT_EQ(Number(*destination, "Main", "X")->GetChannelValue(0), 1.0f);
    EXPECT_EQ(Number(*destination, "Main", "B")->GetChannelValue(0), 2.0f);
    // Z is third in its group and the source has two properties there, so nothing is paired with
    // it and it keeps its default.
    EXPECT_EQ(Number(*destination, "Main", "Z")->GetChannelValue(0), 0.0f);
    auto* t = static_cast<PropertyNumber*>(
        destination->FindGroupByString("Main")->FindSubGroupByString("Other")->GetProperty(0));
    // S lands in T although both the sub-group and the property are named differently; the
    // position alone decides.
    EXPECT_EQ(t->GetChannelValue(0), 3.0f);
    EXPECT_FALSE(destination->FindGroupByString("Main")->GetAuxFlag());
    // One notice for each value written: X, B and T.
    EXPECT_EQ(destination->m_changed.size(), 3u);
    // The destination type lacked the group: it gets an empty one.
    ASSERT_NE(destination->FindGroupByString("Extra"), nullptr);
    EXPECT_EQ(destination->FindGroupByString("Extra")->GetNumProperties(), 0);

    // By name into a node lacking the group: nothing, and true.
    auto bare = Core::MakeRefAdopted(new TestEffect());
    EXPECT_TRUE(source->FindGroupByString("Main")->CopyToNodeByName(nullptr, source.Get(), bare.Get(), true, nullptr));
    EXPECT_EQ(bare->GetNumGroups(), 0);
    // Moves B from 2 to 8, so the copy by name can be told from the earlier copy by position.
    Number(*source, "Main", "B")->SetChannelValue(8.0f, 0);
    EXPECT_TRUE(source->FindGroupByString("Main")->CopyToNodeByName(nullptr, source.Get(), destination.Get(), false,
                                                                     nullptr));
    EXPECT_EQ(Number(*destination, "Main", "B")->GetChannelValue(0), 8.0f);
    // The source has no property named X, so the copy by name passes over it.
    EXPECT_EQ(Number(*destination, "Main", "X")->GetChannelValue(0), 1.0f);

    // Clone returns a reference that the caller owns, which is why the test ends with Release.
    PropertyGroup* clone = source->FindGroupByString("Main")->Clone();
    EXPECT_EQ(clone->GetName(), "Main");
    ASSERT_EQ(clone->GetNumProperties(), 2);
    // The source group has the sub-group "Sub"; a clone takes the group's direct properties and
    // leaves sub-groups out.
    EXPECT_EQ(clone->GetNumGroups(), 0);
    // The clone's default is the source's after the copy; its value the
    // source's current one.
    EXPECT_EQ(clone->GetProperty(1)->GetDefaultText(), "2");
    EXPECT_EQ(static_cast<PropertyNumber*>(clone->GetProperty(1))->GetChannelValue(0), 8.0f);
    // The clone is bound to no member variable, so changing it cannot write into the node it was
    // taken from.
    EXPECT_EQ(clone->GetProperty(1)->GetTarget(), nullptr);
    clone->Release();
}

// The value has to arrive in both cases; the destination node's widget decides just whether a
// notice is sent.
TEST(PropertyCopyTest, CopyValueToHonoursTheNoNotifyWidget)
{
    auto source = Core::MakeRefAdopted(new TestEffect());
    auto destination = Core::MakeRefAdopted(new TestEffect());
    Property* from = source->AddFloatProperty("G", "V", "5", nullptr);
    Property* to = destination->AddFloatProperty("G", "V", "1", nullptr);
    // Each pair holds a widget and the number of notices expected with it.
    const std::pair<int32_t, size_t> cases[] = {{0, 1}, {kWidgetNoCopyNotify, 0}};
    for (const auto& [widget, notified] : cases)
    {
        destination->m_widget = widget;
        // Emptied in each round, otherwise the second case would still count the notice of the
        // first.
        destination->m_changed.clear();
        ASSERT_TRUE(from->CopyValueTo(destination.Get(), to, true));
        EXPECT_EQ(static_cast<PropertyNumber*>(to)->GetChannelValue(0), 5.0f);
        EXPECT_EQ(destination->m_changed.size(), notified) << widget;
    }
}

// A modifier with one parameter, listed by a query of its own.
class GainModifier : public PropertyModifier
{
public:
    static constexpr const char* kClassId = "6F1E2D3C-1111-4222-8333-444455556666";

    GainModifier()
    {
        // The property is bound to m_gain by address, so the member must live as long as the
        // property does.
        AddFloatProperty("Params", "Gain", "1", &m_gain);
        SetClassInfo({kClassId, "Gain", "Modifiers", "Scales"});
    }
    float Apply(const UpdateContext& context, float value) override
    {
        // The base runs first and its result is not used; the factor is read only after that call.
        PropertyModifier::Apply(context, value);
        return value * m_gain;
    }

    float m_gain = 1.0f;
};

// Answers a factory's questions about the classes it offers, one field of one index at a time,
// with every answer packed into an integer. There is a single class, at index 0, and 0 for any
// other index means there is none.
intptr_t GainQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    switch (field)
    {
    case Factory::kFieldClassId:
        return reinterpret_cast<intptr_t>(GainModifier::kClassId);
    case Factory::kFieldName:
        return reinterpret_cast<intptr_t>("Gain");
    case Factory::kFieldColourOrObject:
        // Converted to the base pointer before it becomes an integer, because the integer keeps no
        // type and the receiver can only cast back to the pointer type that went in. Each request
        // makes a new object.
        return reinterpret_cast<intptr_t>(static_cast<PropertyModifier*>(new GainModifier()));
    default:
        return 0;
    }
}

// Clone and Load both need the class id to be known to a factory, so a factory is registered first
// and the same modifier is then cloned, copied along with its property, and saved and loaded.
TEST(PropertyCopyTest, RegisteredModifiersCloneAndLoad)
{
    // The shared instance is reset before and after the test so that no factory passes from one
    // test to another. The inner block ends first, which destroys the objects made in it before
    // the second reset.
    FactoryManager::ResetInstance();
    {
        auto manager = Core::MakeRefAdopted(new FactoryManager());
        auto* factory = new Factory();
        factory->SetModifierQuery(&GainQuery);
        manager->AddFactory(factory);

        FakeNode node;
        float member = 0.0f;
        PropertyNumber* value = static_cast<PropertyNumber*>(node.AddFloatProperty("G", "V", "2", &member));
        auto* gain = new GainModifier();
        gain->FindPropertyByString("Params", "Gain")->SetValueString("3");
        // Differs from the all-ones mask of a new modifier, so finding 5 later proves that the
        // mask was carried over.
        gain->SetChannelMask(5);
        gain->SetExpanded(true);
        value->GetModifiers().AddModifier(gain);

        PropertyModifier* clone = gain->Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetChannelMask(), 5u);
        EXPECT_TRUE(clone->GetExpanded());
        EXPECT_EQ(Number(*clone, "Params", "Gain")->GetChannelValue(0), 3.0f);
        // The member already holds 3 although Apply was not called, so cloning brings the bound
        // variable up to date as well as the property.
        EXPECT_EQ(static_cast<GainModifier*>(clone)->m_gain, 3.0f);
        // This clone was added to no list, so the test has to delete it.
        delete clone;

        // A copy of the property carries a clone of its modifier.
        FakeNode other;
        Property* copy = other.AddFloatProperty("G", "V", "0", nullptr);
        ASSERT_TRUE(value->CopyTo(copy));
        EXPECT_EQ(copy->GetModifiers().GetNumModifiers(), 1);

        const std::string text = Testing::SaveToString([&](SaveContext* context) { return value->Save(context); });
        Document document;
        LoadContext context;
        context.SetDocument(&document);
        ASSERT_TRUE(context.LoadText(text));
        auto loaded = Core::MakeRefAdopted(new PropertyNumber());
        // Loading fills a property that already exists, so its name and type are declared
        // beforehand; the default "0" differs from what is stored.
        loaded->CreateFloat("V", "0", nullptr);
        ASSERT_TRUE(loaded->Load(&context));
        ASSERT_EQ(loaded->GetModifiers().GetNumModifiers(), 1);
        PropertyModifier* read = loaded->GetModifiers().GetModifier(0);
        EXPECT_EQ(read->GetClassInfo().classId, GainModifier::kClassId);
        EXPECT_EQ(read->GetChannelMask(), 5u);
        EXPECT_EQ(Number(*read, "Params", "Gain")->GetChannelValue(0), 3.0f);

        // An unknown class, and no document, fail with their reports.
        TestSupport::ReportCapture reports;
        // The class id is what the lookup goes by, so an unregistered one makes Clone fail; the
        // report gives the display name "Lost".
        gain->SetClassInfo({"UNKNOWN", "Lost", "", ""});
        EXPECT_EQ(gain->Clone(), nullptr);
        EXPECT_TRUE(reports.Contains("unable to create propertyModifier: Lost"));
        context.SetCurrentNode(nullptr);
        EXPECT_EQ(context.CreateEffectFromNode(), nullptr);
        EXPECT_TRUE(reports.Contains("invalid node to create effect from"));
    }
    FactoryManager::ResetInstance();
}

// Three properties hold resource ids, two of which match the changed resource. Each match must
// give one note on the node and one event in the document, in the order of declaration.
TEST(PropertyCopyTest, ResourceChangeSendsOneLayerChangePerNodeProperty)
{
    Document document;
    std::vector<std::pair<Node*, Property*>> sent;
    document.SetEventObserver([&](Event* event) {
        ASSERT_EQ(event->GetType(), Event::kLayerChange);
        auto* change = static_cast<LayerChangeEvent*>(event);
        // The node was added to no layer, so the event carries none.
        EXPECT_EQ(change->m_layer, nullptr);
        sent.push_back({change->m_node, change->m_property});
    });
    auto node = Core::MakeRefAdopted(new TestEffect());
    Property* a = node->AddResourceProperty("G", "A", "3", nullptr);
    // This is 131075, whose low 16 bits are 3. It must count as a use of resource 3, so the upper
    // part is left out of the comparison.
    Property* b = node->AddResourceProperty("G", "B", std::to_string(2 * 65536 + 3), nullptr);
    node->AddResourceProperty("G", "C", "4", nullptr);
    // C holds 4 and must stay out of both lists.
    NotifyPropertyChanged notify(3);
    node->Iterate(&notify);
    EXPECT_EQ(node->m_changed, (std::vector<Property*>{a, b}));
    EXPECT_EQ(sent, (std::vector<std::pair<Node*, Property*>>{{node.Get(), a}, {node.Get(), b}}));
}

} // namespace
} // namespace Halvenmark::FXBase
