#include <gtest/gtest.h>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;
using Testing::SaveToString;
using InstanceTest = Testing::LinkFixture;

// An engine node that clones into its own kind and keeps the last value a
// node wrote into it.
class CloneableEngineNode : public Testing::TestEngineNode
{
public:
    Core::BaseNode* CreateClone() override { return new CloneableEngineNode(); }
    void ResetState() override
    {
        ++m_resets;
        Testing::TestEngineNode::ResetState();
    }
    int32_t m_value = -1;
    int32_t m_resets = 0;
};

// A source that writes its level into whichever engine node is effective
// and notes each engine-node refresh by target.
class SourceEffect : public LinkEffect
{
public:
    explicit SourceEffect(std::vector<std::string>* journal) : m_journal(journal) { m_engineNode = &m_own; }
    void OnPropertyChanged(Property* property) override
    {
        LinkEffect::OnPropertyChanged(property);
        if (auto* target = static_cast<CloneableEngineNode*>(GetEffectiveEngineNode()))
            target->m_value = m_level;
    }
    void UpdateEngineNode(Scenegraph::BaseNode* target) override
    {
        m_journal->push_back(target == &m_own ? "own" : "other");
    }
    void HandleEvent(Event* event) override
    {
        m_heard.push_back({event->GetType(), GetEffectiveEngineNode()});
        LinkEffect::HandleEvent(event);
    }
    CloneableEngineNode m_own;
    // Each event heard, with the engine node it was aimed at.
    std::vector<std::pair<int32_t, Scenegraph::BaseNode*>> m_heard;

private:
    std::vector<std::string>* m_journal;
};

std::string Save(Node* node)
{
    return SaveToString([node](SaveContext* context) { return node->Save(context); });
}

TEST_F(InstanceTest, WithoutASource)
{
    auto instance = Core::MakeRefAdopted(new Instance());
    instance->SetName("mine");
    instance->SetGuid("IG");
    std::string name;
    EXPECT_EQ(instance->GetColour(), 5921370u);
    EXPECT_EQ(instance->GetName(name), "mine");
    EXPECT_EQ(instance->GetEngineNode(), nullptr);
    PropertyQuery query;
    EXPECT_FALSE(instance->QueryProperty(query));
    EXPECT_EQ(instance->GetNodeKind(), Node::kKindInstance);
    EXPECT_EQ(Save(instance.Get()),
              "\t\t<Instance origClassId=\"invalidClassDesc\" expanded=\"0\" visible=\"1\" name=\"mine\" "
              "guid=\"IG\" origGuid=\"invalidGuid\" displayGroupKey=\"0\" rect=\"0 0 130 22\">\r\n"
              "\t<Time>\r\n\t</Time>\r\n\t<PropertyManager>\r\n\t</PropertyManager>\r\n\t\t</Instance>\r\n");
    // An index past the own links is reported.
    TestSupport::ReportCapture reports;
    instance->GetChildLink(0);
    EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(InstanceTest, SourceThatIsAnInstanceAndMergedLinks)
{
    auto source = Make("src");
    Core::Ref<Instance> first(source->CreateInstance(), Core::AdoptRef);
    first->SetGuid("FIRST");
    auto second = Core::MakeRefAdopted(new Instance());
    second->SetSource(first.Get());
    const std::string text = Save(second.Get());
    EXPECT_NE(text.find("origClassId=\"invalidClassDesc\""), std::string::npos);
    EXPECT_NE(text.find("origGuid=\"FIRST\""), std::string::npos);
    std::string name;
    EXPECT_EQ(second->GetName(name), "src");

    // Own links first, then the source's; written: only the own ones, the
    // shortest input-link form for a guid and an input name.
    first->AddChildLink("own1");
    first->AddChildLink("own2");
    for (const char* guid : {"s1", "s2", "s3"})
        source->AddChildLink(guid);
    first->AddInputLink("g", "In");
    source->AddInputLink("h", "In");
    EXPECT_EQ(first->GetNumChildLinks(), 5);
    EXPECT_EQ(first->GetChildLink(3).guid, "s2");
    EXPECT_EQ(first->GetNumInputLinks(), 2);
    EXPECT_EQ(first->GetInputLink(1).guid, "h");
    const std::string own = Save(first.Get());
    EXPECT_NE(own.find("\t<InputLinks>\r\n\t\t<InputLink guid=\"g\" inputName=\"In\"/>\r\n\t</InputLinks>\r\n"),
              std::string::npos);
    EXPECT_EQ(own.find("s1"), std::string::npos);
}

TEST_F(InstanceTest, PropertyChangeReachesTheInstancesEngineNode)
{
    std::vector<std::string> journal;
    auto source = Core::MakeRefAdopted(new SourceEffect(&journal));
    source->GenerateNewGuid();
    Core::Ref<Instance> instance(source->CreateInstance(), Core::AdoptRef);
    auto* clone = static_cast<CloneableEngineNode*>(instance->GetEngineNode());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &source->m_own);

    Property* level = source->FindPropertyByString("Main", "Level");
    level->SetValueString("42");
    journal.clear();
    instance->OnPropertyChanged(level);
    EXPECT_EQ(clone->m_value, 42);
    EXPECT_EQ(source->m_own.m_value, -1);
    EXPECT_EQ(source->GetEffectiveEngineNode(), &source->m_own);
    // The source refreshes its own engine node first, then the clone.
    EXPECT_EQ(journal, (std::vector<std::string>{"own", "other"}));

    // A clone of the instance shows the same source.
    Core::Ref<Node> copy(instance->Clone(true, true, nullptr, false), Core::AdoptRef);
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<Instance*>(copy.Get())->GetSource(), source.Get());
    instance->SetSource(nullptr);
}

TEST_F(InstanceTest, OutOfRangeOfTheInstanceLeavesAPlayingSourceAlone)
{
    std::vector<std::string> journal;
    auto source = Core::MakeRefAdopted(new SourceEffect(&journal));
    source->GenerateNewGuid();
    Core::Ref<Instance> instance(source->CreateInstance(), Core::AdoptRef);
    auto* clone = static_cast<CloneableEngineNode*>(instance->GetEngineNode());
    ASSERT_NE(clone, nullptr);
    using Heard = std::vector<std::pair<int32_t, Scenegraph::BaseNode*>>;

    // The instance left its range (its layer switched off) while the source
    // plays on: only the instance's engine copy is reset, the source hears
    // nothing, whether or not the player sent it.
    source->SetInTimeRange(true);
    for (bool fromPlayer : {false, true})
    {
        OutOfRangeEvent outOfRange;
        outOfRange.m_fromPlayer = fromPlayer;
        instance->HandleEvent(&outOfRange);
    }
    EXPECT_EQ(clone->m_resets, 2);
    EXPECT_EQ(source->m_own.m_resets, 0);
    EXPECT_EQ(source->m_heard, Heard{});

    // Other events still reach the source, aimed at the instance's copy.
    TimeEvent time;
    instance->HandleEvent(&time);
    EXPECT_EQ(source->m_heard, (Heard{{Event::kTime, clone}}));

    // A source out of its own range hears it as before, through the copy.
    source->m_heard.clear();
    source->SetInTimeRange(false);
    OutOfRangeEvent outOfRange;
    instance->HandleEvent(&outOfRange);
    EXPECT_EQ(source->m_heard, (Heard{{Event::kOutOfRange, clone}}));
    EXPECT_EQ(source->GetEffectiveEngineNode(), &source->m_own);
    instance->SetSource(nullptr);
}

TEST_F(InstanceTest, SavedAndReadInstanceKeepsItsSourceGuid)
{
    auto parent = Make("parent");
    auto source = Make("src");
    Core::Ref<Instance> instance(source->CreateInstance(), Core::AdoptRef);
    instance->SetName("inst");
    parent->AddSubNode(instance.Get());
    const std::string text = SaveToString([&](SaveContext* c) { return parent->Save(c); });

    Core::Ref<Node> read = Testing::ReadNode(Document::GetCurrent(), text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetNumSubNodes(), 1);
    auto* loaded = static_cast<Instance*>(read->GetSubNode(0));
    EXPECT_EQ(loaded->GetNodeKind(), Node::kKindInstance);
    EXPECT_EQ(loaded->GetSourceGuid(), source->GetGuid());
    EXPECT_EQ(loaded->GetSource(), nullptr);
    std::string name;
    EXPECT_EQ(loaded->GetName(name), "inst");
    // Saved again without its source attached, it still names it.
    EXPECT_NE(Save(loaded).find("origGuid=\"" + source->GetGuid() + "\""), std::string::npos);
    loaded->SetSource(source.Get());
    EXPECT_EQ(loaded->GetName(name), "src");
}

} // namespace
} // namespace Halvenmark::FXBase
