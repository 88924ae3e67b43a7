/*
 * Drives PropertyManager through declarations, lookups, removals, exports and per-frame updates,
 * mostly with plain member variables standing where a node's fields would be. Declaring a property
 * makes its group on first use, and UpdateEnvelopes then walks groups and sub-groups in order and
 * writes current values into the bound members. The later tests swap in CallbackProperty to count
 * updates or change things mid-walk, and TimesTen to alter written values. Expected reports are
 * collected with ReportCapture, so a capture has to exist before the calls that trigger them.
 */
#include "FXBase/Property/PropertyManager.h"

#include <functional>
#include <utility>
#include <string>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/FXBaseTestSupport.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

// Two names under "Transform" and one under "Flags" must give two groups, not three. The rest of
// the test keeps adding to the same manager, so the later counts depend on each earlier
// declaration.
TEST(PropertyManagerTest, DeclarationsMakeGroupsOnFirstUse)
{
    PropertyManager manager;
    float position[3] = {};
    float rotation[3] = {};
    manager.AddFloatProperty("Transform", "Position", "0,0,0", position);
    manager.AddFloatProperty("Transform", "Rotation", "0,0,0", rotation);
    manager.AddUnboundIntProperty("Flags", "Mode");
    ASSERT_EQ(manager.GetNumGroups(), 2);
    PropertyGroup* transform = manager.GetGroup(0);
    // The manager holds the sole reference; GetGroup hands out the pointer without adding one.
    EXPECT_EQ(transform->GetRefCount(), 1);
    ASSERT_EQ(transform->GetNumProperties(), 2);
    EXPECT_EQ(transform->GetProperty(1)->GetName(), "Rotation");
    EXPECT_EQ(transform->GetOwner(), &manager);
    // An unbound property has no member to write, yet it still holds a value and reads as zero.
    EXPECT_EQ(manager.FindPropertyByString("Flags", "Mode")->GetValueString(), "0");
    EXPECT_EQ(manager.FindPropertyByString("Flags", "Mode")->GetTarget(), nullptr);

    // Lookup by text respects case, so "transform" does not find "Transform".
    EXPECT_EQ(manager.FindGroupByString("transform"), nullptr);
    // A null name finds nothing while each group has a name. Once a group with the empty name
    // exists, null finds that one, here the third group.
    EXPECT_EQ(manager.FindGroup(nullptr), nullptr);
    manager.AddIntProperty("", "Unnamed", "1", nullptr);
    EXPECT_EQ(manager.FindGroup(nullptr), manager.GetGroup(2));
    EXPECT_EQ(manager.FindProperty("Transform", "Position"), transform->GetProperty(0));

    manager.AddPropertyAlias("Transform", "Position", "Pos");
    // Aliasing a property that does not exist must be harmless: the lookups below behave as if the
    // call had not been made.
    manager.AddPropertyAlias("Transform", "Missing", "Gone");
    manager.AddGroupAlias("Transform", "Xform");
    EXPECT_EQ(manager.FindGroupByAlias("Xform"), transform);
    EXPECT_EQ(transform->FindPropertyByAlias("Pos"), transform->GetProperty(0));
    manager.SetPropertyRange("Transform", "Rotation", -1.0f, 1.0f);
    EXPECT_EQ(static_cast<PropertyNumber*>(transform->GetProperty(1))->GetRangeMin(), -1.0f);

    // Duplicates are kept; lookups find the first.
    Property* second = manager.AddFloatProperty("Transform", "Position", "1", nullptr);
    EXPECT_NE(manager.FindPropertyByString("Transform", "Position"), second);

    std::vector<Property*> all;
    manager.CollectProperties(all);
    // Position, Rotation and the second Position in "Transform", then Mode and Unnamed, make five.
    // Duplicates are counted separately.
    EXPECT_EQ(all.size(), 5u);

    // Three of the five properties have no target, so a frame must get through them without
    // writing to a null pointer.
    manager.UpdateEnvelopes(0.0f, 0.0f);
    TestSupport::ReportCapture reports;
    EXPECT_EQ(manager.GetGroup(9), nullptr);
    EXPECT_EQ(transform->GetProperty(9), nullptr);
    // Both index lookups and the null group are refused with a plain answer as well as a report,
    // so callers get null or false rather than a crash. The reports come back in call order.
    EXPECT_FALSE(manager.AddGroup(nullptr));
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].condition, "index < GetNumGroups()");
    EXPECT_EQ(taken[1].condition, "index < GetNumProperties()");
    EXPECT_EQ(taken[2].condition, "group != 0");
}

// Removal detaches a child but does not drop the reference its parent held; that one passes to the
// caller. The test checks this for a property, a sub-group and a group in turn, so each count
// below depends on the releases before it.
TEST(PropertyManagerTest, RemovalKeepsOrLeavesReferencesAsAsked)
{
    PropertyManager manager;
    // One call makes the outer group, the inner group and the property. The inner group gets the
    // same owner as the outer one and has the outer one as parent.
    manager.AddIntPropertyToSubGroup("Outer", "Inner", "Value", "1", nullptr);
    PropertyGroup* outer = manager.GetGroup(0);
    PropertyGroup* inner = outer->GetSubGroup(0);
    EXPECT_EQ(inner->GetOwner(), &manager);
    EXPECT_EQ(inner->GetParent(), outer);

    Property* property = inner->GetProperty(0);
    // With this extra reference the count is two, and it must still be two after the removal. If
    // removal released as well, the second Release below would hit a destroyed property.
    property->AddRef();
    EXPECT_TRUE(inner->RemoveProperty(property));
    EXPECT_EQ(property->GetParentGroup(), nullptr);
    EXPECT_EQ(property->GetRefCount(), 2);
    // The property is no longer in the group, so removing it again answers false and leaves the
    // count alone.
    EXPECT_FALSE(inner->RemoveProperty(property));
    property->Release();
    property->Release();

    inner->AddRef();
    EXPECT_TRUE(outer->RemoveSubGroup(inner));
    // A detached sub-group must forget both its owner and its parent, since it can outlive them.
    EXPECT_EQ(inner->GetOwner(), nullptr);
    EXPECT_EQ(inner->GetParent(), nullptr);
    EXPECT_EQ(inner->GetRefCount(), 2);
    inner->Release();
    inner->Release();

    // Removed, the group keeps the manager's reference for the caller.
    EXPECT_TRUE(manager.RemoveGroup(outer));
    EXPECT_EQ(manager.GetNumGroups(), 0);
    EXPECT_EQ(outer->GetRefCount(), 1);
    EXPECT_TRUE(manager.AddGroup(outer));
    // AddGroup took a reference of its own, making two. Giving back the caller's leaves the
    // manager with the last one, which RemoveAndReleaseGroup then drops.
    outer->Release();
    EXPECT_TRUE(manager.RemoveAndReleaseGroup(outer));
    EXPECT_FALSE(manager.RemoveGroup(outer));
}

TEST(PropertyManagerTest, ExportingNamesTheProperty)
{
    // The exposed group name comes from the first argument and the last part of the unique id from
    // the second: property P in group A gives "P::A::G".
    Testing::FakeNode node("N", "G");
    node.AddFloatProperty("A", "P", "0", nullptr);
    Property* property = node.FindPropertyByString("A", "P");
    property->SetExported(true);
    EXPECT_TRUE(property->IsExported());
    EXPECT_EQ(property->GetExposedName(), "P");
    EXPECT_EQ(property->GetExposedGroupName(), "N");
    EXPECT_EQ(property->GetUniqueId(), "P::A::G");
    property->SetExported(false);
    EXPECT_FALSE(property->IsExported());
    // Ending the export keeps the id, so exporting again need not change it.
    EXPECT_EQ(property->GetUniqueId(), "P::A::G");

    property->BuildUniqueId();
    // Building the id anew keeps the property and group parts, six characters here, and replaces
    // "G" with a tail of 36 characters.
    EXPECT_EQ(property->GetUniqueId().substr(0, 6), "P::A::");
    EXPECT_EQ(property->GetUniqueId().size(), 6u + 36u);

    // A manager that is no node can still export: the property's own name is known, but the parts
    // a node would supply stay empty.
    PropertyManager plain;
    plain.AddFloatProperty("A", "Q", "0", nullptr);
    Property* orphan = plain.FindPropertyByString("A", "Q");
    orphan->SetExported(true);
    EXPECT_EQ(orphan->GetExposedName(), "Q");
    EXPECT_EQ(orphan->GetExposedGroupName(), "");
    EXPECT_EQ(orphan->GetUniqueId(), "");
}

// The base manager picks a widget from the kind of property and answers false to the animatable
// question, which is left to derived owners.
TEST(PropertyManagerTest, BaseQueryAnswersTheWidgetOnly)
{
    PropertyManager manager;
    struct Case
    {
        Property* property;
        int32_t widget;
    };
    const Case cases[] = {
        {manager.AddFloatProperty("G", "Number", "0", nullptr), kWidgetNumber},
        {manager.AddStringProperty("G", "Text", "", nullptr), kWidgetText},
        {manager.AddResourceProperty("G", "Image", "0", nullptr), kWidgetChoice},
    };
    for (const Case& c : cases)
    {
        // A fresh query for each case keeps the widget of the previous one from passing the check
        // by accident.
        PropertyQuery query;
        query.m_kind = kQueryWidget;
        query.m_property = c.property;
        EXPECT_TRUE(manager.QueryProperty(query));
        EXPECT_EQ(query.m_widget, c.widget);
        query.m_kind = kQueryAnimatable;
        EXPECT_FALSE(manager.QueryProperty(query));
    }
    // Without an owner node or modifier nobody is asked: keyframe sets are
    // made with the flag given, and a warning.
    TestSupport::ReportCapture reports;
    EXPECT_TRUE(cases[0].property->CreateKeyframes(true));
    EXPECT_TRUE(cases[0].property->GetKeyframes() != nullptr);
    ASSERT_EQ(reports.Take().size(), 1u);
}

} // namespace
} // namespace Halvenmark::FXBase

namespace Halvenmark::FXBase {
namespace {

// A property whose update runs a callback, so a test can change groups in
// the middle of a frame's walk.
class CallbackProperty : public Property
{
public:
    explicit CallbackProperty(std::function<void()> onUpdate) : m_onUpdate(std::move(onUpdate)) {}
    int32_t GetPropertyType() const override { return kTypeNumber; }
    uint32_t GetNumChannels() const override { return 1; }
    void Update(float, bool) override
    {
        // Counted before the callback runs, so the count is already right for anything the
        // callback looks at.
        ++m_updates;
        if (m_onUpdate)
            m_onUpdate();
    }
    std::string GetValueString() const override { return "0"; }
    void SetValueString(const std::string&) override {}
    // With no member to write, such a property has an effect only if its Update is really called,
    // which is what m_updates reveals.
    void* GetTarget() const override { return nullptr; }

    int32_t m_updates = 0;

private:
    std::function<void()> m_onUpdate;
};

TEST(PropertyManagerTest, UpdatesFollowPropertiesAddedRemovedAndRenamedBetweenFrames)
{
    PropertyManager manager;
    float first = 0.0f;
    float added = 0.0f;
    float nested = 0.0f;
    auto* firstProperty = static_cast<PropertyNumber*>(manager.AddFloatProperty("Attributes", "First", "1", &first));
    manager.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(first, 1.0f);

    // Declared after a frame, in the group and in a new sub-group.
    manager.AddFloatProperty("Attributes", "Added", "2", &added);
    // Makes the sub-group "Inner" too, so this frame has to notice a new group as well as new
    // properties.
    manager.AddFloatPropertyToSubGroup("Attributes", "Inner", "Nested", "3", &nested);
    manager.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(added, 2.0f);
    EXPECT_EQ(nested, 3.0f);

    // A removed property is no longer written, even while it lives on.
    ASSERT_TRUE(manager.GetGroup(0)->RemoveProperty(firstProperty));
    // The group's reference came back with the removal.
    Core::Ref<Property> kept(firstProperty, Core::AdoptRef);
    // The channel now holds 5 and the member 0. Had the manager kept a stale record of the
    // property, the next frame would write 5.
    firstProperty->SetChannelValue(5.0f, 0);
    first = 0.0f;
    manager.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(first, 0.0f);

    // Renamed, it is found by its new name only.
    Property* renamed = manager.FindProperty("Attributes", "Added");
    ASSERT_NE(renamed, nullptr);
    renamed->SetName("Renamed");
    EXPECT_EQ(manager.FindProperty("Attributes", "Added"), nullptr);
    EXPECT_EQ(manager.FindPropertyByString("Attributes", "Renamed"), renamed);
    EXPECT_EQ(manager.GetGroup(0)->FindProperty("Renamed"), renamed);

    // An unnamed property is found by the empty name, as before.
    auto* unnamed = new CallbackProperty(nullptr);
    manager.AddPropertyToGroup("Attributes", unnamed);
    EXPECT_EQ(manager.FindProperty("Attributes", nullptr), unnamed);
    EXPECT_EQ(manager.FindPropertyByString("Attributes", ""), unnamed);
}

TEST(PropertyManagerTest, AnUpdateThatChangesAnotherNodesGroupsKeepsTheWalk)
{
    PropertyManager other;
    PropertyManager manager;
    float late = 0.0f;
    int32_t declared = 0;
    auto* changer = new CallbackProperty([&] {
        // Another node's declaration in the middle of this node's frame.
        other.AddUnboundIntProperty("Group", "Made " + std::to_string(declared++));
    });
    manager.AddPropertyToGroup("Attributes", changer);
    // Late and the nested property both come after the changer. A walk cut short by the change
    // would leave Late at 0, and a restarted one would push the counts past one per frame.
    manager.AddFloatProperty("Attributes", "Late", "4", &late);
    auto* last = new CallbackProperty(nullptr);
    manager.AddPropertyToSubGroup("Attributes", "Inner", last);

    manager.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(changer->m_updates, 1);
    EXPECT_EQ(late, 4.0f);
    EXPECT_EQ(last->m_updates, 1);
    manager.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(changer->m_updates, 2);
    EXPECT_EQ(last->m_updates, 2);
    EXPECT_EQ(other.GetGroup(0)->GetNumProperties(), 2);
}

// Ten times what it is given.
class TimesTen : public PropertyModifier
{
public:
    float Apply(const UpdateContext&, float value) override { return value * 10.0f; }
};

// Frames without changes write the members from a plan made after a few
// quiet walks; every frame still writes what a walk over the properties
// would.
TEST(PropertyManagerTest, SteadyFramesWriteWhatAWalkWould)
{
    PropertyManager manager;
    float size = 0.0f;
    int32_t mode = 0;
    float colour[3] = {};
    auto* sizeProperty = static_cast<PropertyNumber*>(manager.AddFloatProperty("Attributes", "Size", "1", &size));
    // The integer member receives 2: the fraction is cut off, not rounded.
    auto* modeProperty = static_cast<PropertyNumber*>(manager.AddIntProperty("Attributes", "Mode", "2.7", &mode));
    manager.AddFloatPropertyToSubGroup("Attributes", "Inner", "Colour", "0.1,0.2,0.3", colour);
    auto* live = new CallbackProperty(nullptr);
    manager.AddPropertyToGroup("Attributes", live);
    float time = 0.0f;
    // Enough frames for walks and planned frames alike.
    const auto frames = [&](const std::function<void()>& check) {
        // Six frames per call, so a check covers the walks right after a change as well as the
        // planned frames that follow.
        for (int32_t i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(time);
            const int32_t updates = live->m_updates;
            // Members written by someone else are written back every frame.
            size = -9.0f;
            mode = -9;
            colour[2] = -9.0f;
            manager.UpdateEnvelopes(time += 1.0f, 0.0f);
            // A property with its own Update must still be called exactly once a frame when the
            // others are written from the plan.
            EXPECT_EQ(live->m_updates, updates + 1);
            // The last of three channels is checked, so a plan that wrote just the first would
            // fail.
            EXPECT_EQ(colour[2], 0.3f);
            check();
        }
    };
    frames([&] {
        EXPECT_EQ(size, 1.0f);
        EXPECT_EQ(mode, 2);
    });

    // A value set without telling the node arrives at the next frame.
    sizeProperty->SetChannelValue(5.0f, 0);
    // Cut towards zero, -3.5 reaches the member as -3, not -4.
    modeProperty->SetValueString("-3.5");
    frames([&] {
        EXPECT_EQ(size, 5.0f);
        EXPECT_EQ(mode, -3);
    });

    // A modifier added between frames acts from the next one, and stops when
    // it goes.
    auto* modifier = new TimesTen();
    ASSERT_TRUE(sizeProperty->GetModifiers().AddModifier(modifier));
    frames([&] { EXPECT_EQ(size, 50.0f); });
    ASSERT_TRUE(sizeProperty->GetModifiers().RemoveAndDeleteModifier(modifier));
    // Back to 5 and not 50: the modifier changed what was written, never the channel value.
    frames([&] { EXPECT_EQ(size, 5.0f); });

    // So do keys, whose values follow the time.
    auto* keys = new Core::Keyframe();
    keys->Create(1, false);
    // The line from 0 at frame 0 to 100 at frame 100 makes the value equal to the time, so these
    // checks need times within 100. Here they run from 25 to 30.
    for (const auto& [keyFrame, value] : {std::pair{0, 0.0f}, std::pair{100, 100.0f}})
    {
        Core::KeyframeKey* key = keys->NewKey();
        key->SetFrame(keyFrame);
        key->SetInterpolation(Core::kInterpolationLinear);
        key->SetValue(0, value);
        keys->AddKey(key);
    }
    keys->SortKeys();
    sizeProperty->SetKeyframes(keys);
    frames([&] { EXPECT_FLOAT_EQ(size, time); });
    sizeProperty->SetKeyframes(nullptr);
    // Without keys the channel keeps the last value they gave, 30, while time runs on to 36.
    const float last = time;
    frames([&] { EXPECT_FLOAT_EQ(size, last); });
}

// A live update that changes what another property of the same node writes
// is followed within the same frame, as the walk would.
TEST(PropertyManagerTest, AChangeDuringASteadyFrameReachesTheRestOfThatFrame)
{
    PropertyManager manager;
    float after = 0.0f;
    // Filled in after the callback is made, because the changer must stand before this property in
    // the group for its change to reach the same frame.
    PropertyNumber* afterProperty = nullptr;
    float next = 0.0f;
    auto* changer = new CallbackProperty([&] {
        // Sets the value only when it differs. Setting it every frame would count as a change each
        // time and the frames would never become quiet.
        if (afterProperty && afterProperty->GetChannelValue(0) != next)
            afterProperty->SetChannelValue(next, 0);
    });
    manager.AddPropertyToGroup("Attributes", changer);
    afterProperty = static_cast<PropertyNumber*>(manager.AddFloatProperty("Attributes", "After", "0", &after));
    // Quiet frames, then a change every sixth frame.
    for (int32_t frame = 0; frame < 24; ++frame)
    {
        // The value changes at frames 5, 11, 17 and 23, to 15, 21, 27 and 33. At frame 5 a plan
        // still holding the old value would write 0 where 15 is expected.
        if (frame % 6 == 5)
            next = float(frame + 10);
        manager.UpdateEnvelopes(float(frame), 0.0f);
        EXPECT_EQ(after, next) << frame;
    }
}

} // namespace
} // namespace Halvenmark::FXBase
