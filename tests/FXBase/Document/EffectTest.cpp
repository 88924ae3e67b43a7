/*
 * Tests what an effect offers its engine node and the editor: property bindings, input names, the
 * grouped input tree and its layout. Test engine nodes get inputs, envelopes and resources by
 * hand, and the effect is pointed at them directly. Input names and the tree are derived from that
 * engine node, and the layout works on the tree, so BuildInputTree has to run before LayoutInputs.
 * The engine nodes are locals or members that the effect merely points to, and they are declared
 * first so that they outlive it.
 */
#include "FXBase/Document/Effect.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "Core/Math/GradientCurve.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Property/PropertyNumber.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::TestEffect;
using Testing::TestEngineNode;

TEST(EffectTest, BindingReachesOnlyNumberChannels)
{
    Document document;
    // The offset is added to the channel stored in a property at binding time; see the check for
    // 107 below.
    document.SetArtnetGlobalOffset(100);
    auto node = Core::MakeRefAdopted(new TestEffect());
    float level = 0.0f;
    std::string text;
    node->AddFloatProperty("Main", "Level", "0", &level);
    node->AddStringProperty("Main", "Text", "abc", &text);
    node->AddResourceProperty("Main", "Image", "0", nullptr);
    auto* number = static_cast<PropertyNumber*>(node->FindPropertyByString("Main", "Level"));
    ASSERT_TRUE(number->CreateKeyframes(false));
    const float zero = 0.0f;
    const float ten = 10.0f;
    // Key times are in hundredths of a second while an envelope is updated in seconds.
    // Update(0.5f) therefore lands at 50, halfway between 0 and 10, and gives 5.
    number->SetValuesAt(0, &zero, true, Core::kInterpolationLinear, true);
    number->SetValuesAt(100, &ten, true, Core::kInterpolationLinear, true);
    // The top bit is a flag beside the channel number 7. Binding must add the global offset of 100
    // to the number and leave the flag alone, giving 0x80000000 | 107.
    number->SetArtnetLocation(static_cast<int32_t>(0x80000007u));
    number->SetHasUserRange(true);
    number->SetUserRange(-5.0f, 5.0f);

    // A string, a resource, a channel index past the single channel of "Level" and an unknown
    // name. Both binding methods must leave the envelope unbound for all four.
    const std::pair<const char*, uint32_t> ignored[] = {{"Text", 0}, {"Image", 0}, {"Level", 1}, {"Missing", 0}};
    for (const auto& [name, channel] : ignored)
    {
        SCOPED_TRACE(name);
        Core::Envelope envelope(3.0f);
        node->BindPropertyEnvelope("Main", name, channel, &envelope);
        node->BindPropertyEnvelopeByString("Main", name, channel, &envelope);
        EXPECT_EQ(envelope.m_keyframes, nullptr);
        EXPECT_EQ(envelope.m_timeScale, 1.0f);
        EXPECT_EQ(envelope.m_artnetChannel, Core::kNoArtnetChannel);
    }
    // A null envelope must be accepted; the test merely has to get past this call.
    node->BindPropertyEnvelope("Main", "Level", 0, nullptr);

    Core::Envelope envelope;
    node->BindPropertyEnvelope("Main", "Level", 0, &envelope);
    envelope.Update(0.5f);
    EXPECT_FLOAT_EQ(envelope.GetCurrentValue(), 5.0f);
    EXPECT_EQ(static_cast<uint32_t>(envelope.m_artnetChannel), 0x80000000u | 107u);
    EXPECT_EQ(envelope.m_artnetMin, -5.0f);
    EXPECT_EQ(envelope.m_artnetMax, 5.0f);
    // The free function tells its caller whether it bound anything: 0 for a null property, 1 for
    // the number.
    EXPECT_EQ(BindPropertyEnvelope(nullptr, 0, &envelope), 0);
    EXPECT_EQ(BindPropertyEnvelope(number, 0, &envelope), 1);

    Core::GradientCurve curve{};
    node->CopyPropertyToCurveByString("Main", "Text", &curve);
    EXPECT_EQ(curve.numKeys, 0);
}

TEST(EffectTest, InputNamesAndNodeAnswersWithoutALayer)
{
    // Declared before the effect, so it is destroyed after it; the effect is given just its
    // address.
    TestEngineNode engineNode;
    Testing::TestExposedResource texture("Texture");
    Testing::TestExposedResource unnamed("");
    engineNode.AddInput("Source");
    engineNode.AddEnvelope("Opacity");
    engineNode.AddInput("");
    engineNode.AddResource(&texture);
    engineNode.AddResource(&unnamed);
    engineNode.AddInput("Mask");
    auto node = Core::MakeRefAdopted(new TestEffect());

    // The existing entry shows that names are appended and the list is not cleared first, with or
    // without an engine node.
    std::vector<std::string> names{"kept"};
    node->GetInputNames(names, false);
    EXPECT_EQ(names, (std::vector<std::string>{"kept"}));
    node->m_engineNode = &engineNode;
    node->GetInputNames(names, false);
    // Engine inputs and envelopes come first in the order they were added, then the resources.
    // "Mask" thus precedes "Texture" although it was added later, and the two empty names are left
    // out.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Source", "Opacity", "Mask", "Texture"}));
    names.clear();
    node->GetInputNames(names, true);
    // With true, envelopes and resources are left out and just the plain inputs remain.
    EXPECT_EQ(names, (std::vector<std::string>{"Source", "Mask"}));

    // Envelope inputs and resources get no pin until a link feeds them.
    EXPECT_EQ(node->BuildInputTree(), 4);
    EXPECT_TRUE(node->GetInputDescriptor(0)->m_shown);
    EXPECT_FALSE(node->GetInputDescriptor(1)->m_shown);
    EXPECT_EQ(node->GetInputDescriptor(3)->m_nodeInput, nullptr);

    EXPECT_EQ(node->GetViewportScale(), 2.0f);
    EXPECT_EQ(node->GetCurrentCamera(), nullptr);
    {
        Core::Ref<Instance> instance(node->CreateInstance(), Core::AdoptRef);
        EXPECT_EQ(instance->GetSource(), node.Get());
        instance->SetSource(nullptr);
    }
    ViewportCameraProperties properties;
    // Any non-null address will do here. It is never dereferenced and only shows that the call
    // overwrites the old content with null.
    properties.posX = reinterpret_cast<PropertyNumber*>(&engineNode);
    node->GetViewportCameraProperties(nullptr, properties);
    EXPECT_EQ(properties.posX, nullptr);
    EXPECT_EQ(properties.extra, nullptr);
    EXPECT_EQ(node->GetNodeKind(), Node::kKindEffect);
}

TEST(EffectTest, SubObjectInputNamesComeFromTheRecordsEngineNode)
{
    Testing::TestExposedResource texture("Texture");
    auto node = Core::MakeRefAdopted(new TestEffect());
    // Made before the record is added, so the later answers must come from the source at the time
    // of the call and not from a copy taken here.
    Core::Ref<Instance> instance(node->CreateInstance(), Core::AdoptRef);
    auto* record = new Node::ChildNode(node.Get());
    node->AddChildNode(record);

    std::vector<std::string> names{"kept"};
    // A record without an engine node and a null record both add nothing and leave the list as it
    // was.
    node->GetChildNodeInputNames(names, record, false);
    node->GetChildNodeInputNames(names, nullptr, false);
    EXPECT_EQ(names, (std::vector<std::string>{"kept"}));

    auto* object = new TestEngineNode(); // the record owns it
    object->AddInput("Source");
    object->AddEnvelope("Opacity");
    object->AddResource(&texture);
    record->m_lightwaveNode = object;
    Node* base = node.Get();
    base->GetChildNodeInputNames(names, record, false);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Source", "Opacity", "Texture"}));
    names.clear();
    base->GetChildNodeInputNames(names, record, true);
    EXPECT_EQ(names, (std::vector<std::string>{"Source"}));

    // An instance answers with its source; without one, with nothing.
    names.clear();
    instance->GetChildNodeInputNames(names, record, true);
    EXPECT_EQ(names, (std::vector<std::string>{"Source"}));
    // Covers the case without a source and also detaches the instance before the node goes away.
    instance->SetSource(nullptr);
    names.clear();
    instance->GetChildNodeInputNames(names, record, true);
    EXPECT_TRUE(names.empty());
}

// Builds a node whose engine node has own inputs of the given names.
struct InputNode
{
    explicit InputNode(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            engineNode.AddInput(name);
        node->m_engineNode = &engineNode;
    }

    // Members are destroyed in reverse order, so the engine node has to stay above the effect that
    // points to it.
    TestEngineNode engineNode;
    Core::Ref<TestEffect> node = Core::MakeRefAdopted(new TestEffect());
};

TEST(EffectTest, InputTreeGroupsByNameParts)
{
    // Covers the ways a name is split: no separator, two levels with "::", a single ':' that
    // separates as well, and a leading separator whose empty first part puts "C" into the root.
    InputNode n({"Position", "Transform::Rotation::X", "Transform::Rotation::Y", "A:B", "::C"});
    EXPECT_EQ(n.node->BuildInputTree(), 5);
    const auto& tree = n.node->GetInputTree();
    // The unnamed root, "Transform" and "A". Top-level groups stand beside the root and not under
    // it, which is why Transform has no parent.
    ASSERT_EQ(tree.size(), 3u);
    const InputTreeItem& root = *tree[0];
    EXPECT_TRUE(root.m_name.empty());
    EXPECT_TRUE(root.m_expanded);
    ASSERT_EQ(root.m_descriptors.size(), 2u);
    EXPECT_EQ(root.m_descriptors[0]->m_displayName, "Position");
    EXPECT_EQ(root.m_descriptors[1]->m_displayName, "C");

    const InputTreeItem& transform = *tree[1];
    EXPECT_EQ(transform.m_path, "Transform");
    EXPECT_FALSE(transform.m_expanded);
    EXPECT_EQ(transform.m_parent, nullptr);
    ASSERT_EQ(transform.m_children.size(), 1u);
    const InputTreeItem& rotation = *transform.m_children[0];
    EXPECT_EQ(rotation.m_path, "Transform::Rotation");
    EXPECT_EQ(rotation.m_parent, &transform);
    ASSERT_EQ(rotation.m_descriptors.size(), 2u);
    EXPECT_EQ(rotation.m_descriptors[0]->m_displayName, "X");
    EXPECT_EQ(rotation.m_descriptors[1]->m_displayName, "Y");
    EXPECT_EQ(rotation.m_descriptors[1]->m_treeItem, &rotation);

    const InputTreeItem& a = *tree[2];
    EXPECT_EQ(a.m_name, "A");
    ASSERT_EQ(a.m_descriptors.size(), 1u);
    EXPECT_EQ(a.m_descriptors[0]->m_displayName, "B");

    // A collapsed group takes one row and its inputs none.
    constexpr int32_t h = 10;
    // The root is open and takes two rows of 10, from 0 to 20. Transform and A are closed and take
    // one row each, from 20 and from 30. Inputs in a closed group get an empty rectangle.
    n.node->LayoutInputs(h);
    EXPECT_EQ(root.m_descriptors[0]->m_rowRect, (Rect{0, 0, 130, 10}));
    EXPECT_EQ(root.m_rect, (Rect{0, 0, 130, 20}));
    EXPECT_EQ(rotation.m_descriptors[0]->m_rowRect, Rect{});
    EXPECT_EQ(transform.m_rect, (Rect{0, 20, 130, 30}));
    EXPECT_EQ(a.m_rect, (Rect{0, 30, 130, 40}));
    // Transform now covers its own row and that of Rotation, 20 to 40. Rotation is still closed,
    // so X and Y add no rows.
    tree[1]->m_expanded = true;
    n.node->LayoutInputs(h);
    EXPECT_EQ(transform.m_rect, (Rect{0, 20, 130, 40}));
    EXPECT_EQ(rotation.m_rect, (Rect{0, 30, 130, 40}));
}

TEST(EffectTest, PinsRunDownTheEdgeThenAlongTheBottom)
{
    InputNode n({"a", "b", "c", "d", "e", "f"});
    n.engineNode.AddEnvelope("hidden");
    EXPECT_EQ(n.node->BuildInputTree(), 7);
    EXPECT_EQ(n.node->LayoutInputs(12), 7);
    // Pins are 13 by 13. Four go down the left edge, 13 apart, from -11 to 41; the other two
    // continue to the right at the height of the fourth, 14 apart.
    const Rect expected[] = {{-13, -11, 0, 2}, {-13, 2, 0, 15}, {-13, 15, 0, 28},
                             {-13, 28, 0, 41}, {1, 28, 14, 41},  {15, 28, 28, 41}};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(n.node->GetInputDescriptor(i)->m_pinRect, expected[i]) << i;
    // The envelope input is counted in the 7 but gets no pin, so its rectangle stays empty.
    EXPECT_EQ(n.node->GetInputDescriptor(6)->m_pinRect, Rect{});
}

TEST(EffectTest, NoEngineNodeGivesOnlyTheRoot)
{
    auto node = Core::MakeRefAdopted(new TestEffect());
    // The root item exists even with nothing to show, so code that walks the tree can rely on a
    // first entry.
    EXPECT_EQ(node->BuildInputTree(), 0);
    ASSERT_EQ(node->GetInputTree().size(), 1u);
    EXPECT_TRUE(node->GetInputTree()[0]->m_descriptors.empty());
    EXPECT_EQ(node->LayoutInputs(10), 0);
}

} // namespace
} // namespace Halvenmark::FXBase
