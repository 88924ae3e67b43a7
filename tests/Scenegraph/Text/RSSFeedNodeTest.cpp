/*
 * Runs feed, selector and search nodes frame by frame and checks which item they choose and the
 * text they show. A feed text goes to a temporary file and into a feed node as backup data; Frame
 * then makes the choice before it counts the time step, so a change due to one frame's step shows
 * in the next frame. Selectors take their items from a linked feed node and keep an index of their
 * own. Clock nodes are linked both ways: as the source of the current time, and as readers of the
 * shown item's time.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Net/TwitterHandler.h"
#include "Scenegraph/Text/TextTestSupport.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSTextSelectorNode.h"
#include "Scenegraph/Text/TwitterSearchNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::Narrow;

using Testing::kLongTime;

class ScopedUtc : public Testing::ScopedTimeZone
{
public:
    ScopedUtc() : ScopedTimeZone("UTC0") {}
};

// One frame as the renderer runs it for a node: evaluation (which chooses the
// item), then the per-frame step.
template <typename Node>
void Frame(Node& node, double t, double dt)
{
    RenderContext ctx;
    ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = static_cast<float>(t);
    ctx.m_timeStep = static_cast<float>(dt);
    // Evaluate chooses from the state the previous frame left; the step after it counts dt down
    // for the next choice. The frame numbers the tests expect depend on this order.
    node.Evaluate(nullptr, ctx);
    node.SubmitRenderJobs(ctx, nullptr);
}

std::string Items(int32_t count, const std::string& extra = "")
{
    std::string out;
    for (int32_t i = 0; i < count; ++i)
        out += "<item><title>T" + std::to_string(i) + "</title>" + extra + "</item>";
    return out;
}

// A feed node filled from a backup file, as a loaded project fills it.
class FeedFixture : public ::testing::Test
{
protected:
    void Load(RSSFeedNode& node, const std::string& feed)
    {
        node.m_endTime = kLongTime;
        node.SetBackupData(m_folder.Write("backup.xml", feed));
    }
    void LoadItems(RSSFeedNode& node, int32_t count)
    {
        Load(node, "<rss><channel>" + Items(count) + "</channel></rss>");
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(FeedFixture, SequentialShowsTheItemOfTheRatePeriod)
{
    RSSFeedNode node;
    node.m_timeMode = RSSFeedNode::LockedToTimecode;
    node.m_changeRate.m_value = 2.0f;
    LoadItems(node, 3);
    ASSERT_EQ(node.GetNumEntries(), 3);
    for (int32_t frame = 0; frame <= 30; ++frame)
    {
        const double t = frame * 0.5;
        Frame(node, t, 0.5);
        // At t = 7.0 the quotient 3.5 is cut to period 3, and 3 % 3 is item 0 again. A boundary
        // belongs to the new period, so t = 2.0 already shows item 1.
        const int32_t expected = static_cast<int32_t>(t / 2.0) % 3;
        EXPECT_EQ(node.GetSelectedIndex(), expected) << t;
        EXPECT_EQ(Narrow(node.GetText()), "T" + std::to_string(expected));
    }

    // A rate of zero must still give a usable period. The expected 3 fits a smallest period of
    // 0.0001 s: 0.00035 / 0.0001 is 3.5, cut to 3. The time lies midway between two boundaries, so
    // float rounding can't tip it.
    RSSFeedNode fast;
    fast.m_timeMode = RSSFeedNode::LockedToTimecode;
    fast.m_changeRate.m_value = 0.0f;
    LoadItems(fast, 5);
    Frame(fast, 0.00035, 0.0);
    EXPECT_EQ(fast.GetSelectedIndex(), 3);
}

TEST_F(FeedFixture, LockedRandomChangesOnceAWholeSecondIsCrossed)
{
    RSSFeedNode node;
    node.m_timeMode = RSSFeedNode::LockedToTimecode;
    node.m_entryMode = RSSFeedNode::Random;
    LoadItems(node, 6);
    std::vector<int32_t> shown;
    for (int32_t frame = 0; frame <= 16; ++frame)
    {
        Frame(node, frame * 0.25, 0.25);
        shown.push_back(node.GetSelectedIndex());
    }
    // A crossing at a whole second is seen by the next frame's choice.
    for (int32_t frame = 1; frame <= 16; ++frame)
    {
        // With 0.25 s per frame, whole seconds fall on frames 4, 8 and 12, and the new item
        // appears on frames 5, 9 and 13. Frame 1 is left out because the start at time 0 is no
        // crossing. A change is demanded on those frames, so the random choice must not return the
        // item already shown.
        const bool changes = frame % 4 == 1 && frame > 1;
        EXPECT_EQ(shown[frame] != shown[frame - 1], changes) << frame;
    }
}

TEST_F(FeedFixture, BiasToMostRecentAlternatesWithItemZero)
{
    RSSFeedNode node;
    node.m_entryMode = RSSFeedNode::RandomBiasToMostRecent;
    LoadItems(node, 5);
    std::vector<int32_t> changes;
    for (int32_t frame = 0; frame < 40; ++frame)
    {
        Frame(node, frame * 0.25, 0.25);
        // Runs are recorded, not frames, so even positions must be item 0 and odd ones some other,
        // random item.
        if (changes.empty() || changes.back() != node.GetSelectedIndex())
            changes.push_back(node.GetSelectedIndex());
    }
    ASSERT_GE(changes.size(), 5u);
    for (size_t i = 0; i < changes.size(); ++i)
    {
        if (i % 2 == 0)
            EXPECT_EQ(changes[i], 0) << i;
        else
            EXPECT_GT(changes[i], 0) << i;
    }
}

TEST_F(FeedFixture, RandomChoicesStayInShortLists)
{
    for (int32_t mode : {RSSFeedNode::Random, RSSFeedNode::RandomBiasToMostRecent})
    {
        RSSFeedNode one;
        one.m_entryMode = mode;
        LoadItems(one, 1);
        RSSFeedNode two;
        two.m_entryMode = mode;
        LoadItems(two, 2);
        std::vector<int32_t> seen;
        for (int32_t frame = 0; frame < 12; ++frame)
        {
            Frame(one, frame * 0.5, 0.5);
            EXPECT_EQ(one.GetSelectedIndex(), 0) << mode;
            Frame(two, frame * 0.5, 0.5);
            ASSERT_GE(two.GetSelectedIndex(), 0);
            ASSERT_LT(two.GetSelectedIndex(), 2);
            // Changes on frames 3, 6 and 9 split the 12 frames into four runs. With two items a
            // change can go only to the other one; a random pick that repeated the shown item
            // would merge two runs and lower the count.
            if (seen.empty() || seen.back() != two.GetSelectedIndex())
                seen.push_back(two.GetSelectedIndex());
        }
        // Deltas of 0.5 s against a rate of 1 s: a change every third frame.
        EXPECT_EQ(seen.size(), 4u) << mode;
        EXPECT_EQ(seen.front(), 0) << mode;
    }
}

TEST_F(FeedFixture, OnlyTheFirstChannelIsShown)
{
    RSSFeedNode node;
    Load(node, "<rss><channel>" + Items(2) + "</channel><channel>" + Items(7) + "</channel></rss>");
    EXPECT_EQ(node.GetNumEntries(), 2);
    // Both channels are parsed and kept, but the entry count and the indices refer to the first
    // list alone.
    EXPECT_EQ(node.m_channels.size(), 2u);
    Frame(node, 0.0, 0.0);
    EXPECT_EQ(Narrow(node.GetText()), "T0");
}

TEST_F(FeedFixture, DisplayModesAndAccessors)
{
    ScopedUtc zone;
    RSSFeedNode node;
    // 36000 s is 10:00 UTC and shows as 09:00; 43200 s is 12:00 and shows as 11:00. XML parsing
    // turns the escaped br into a tag, which text cleaning then turns into a line break.
    Load(node, "<rss><channel><item><title>A</title><description>D&lt;br&gt;E</description>"
               "<extra_attribs><from_time>36000</from_time><to_time>43200</to_time></extra_attribs>"
               "<categories><category name=\"Climate Change\"/></categories></item></channel></rss>");
    const struct
    {
        int32_t mode;
        const char* text;
    } cases[] = {{0, "A"}, {1, "A\n09:00 - 11:00"}, {2, "D\nE"}, {3, "09:00 - 11:00"}, {4, "A\nD\nE"},
                 {5, "A\n09:00 - 11:00\nD\nE"}};
    for (const auto& c : cases)
    {
        node.m_displayMode = c.mode;
        // With a single item the index would stay 0 from case to case. Setting it to -1 makes the
        // next frame choose afresh and build the text for the new mode.
        node.m_selectedIndex = -1;
        Frame(node, 0.0, 0.0);
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.mode;
    }
    EXPECT_EQ(Narrow(node.GetEntryTitle(0)), "A");
    EXPECT_EQ(node.GetEntryCategory(0), 2);
    EXPECT_EQ(node.GetEntryStartTime(0), 9 * 60);
    EXPECT_EQ(node.GetEntryEndTime(0), 11 * 60);
    // Indices outside the list give an empty or zero answer: 1 is one past the end here, -1 lies
    // before the start, and item 0 has no image 5.
    EXPECT_EQ(node.GetEntryTitle(1), L"");
    EXPECT_EQ(node.GetEntryStartTime(-1), 0);
    EXPECT_EQ(node.GetEntryImageFilename(0, 5), "");
    int32_t hour = 0, minute = 0, day = 0;
    ASSERT_TRUE(node.GetSelectedItemTime(hour, minute, day));
    EXPECT_EQ(hour, 9);
    EXPECT_EQ(day, 1);
    // Without a clock there is no time to compare with.
    EXPECT_EQ(node.GetUpcomingEntryInTime(), -1);
    EXPECT_EQ(node.GetCurrentEntryInTime(), -1);
}

// A clock in user-set mode at a time of 1 January.
void SetClock(ClockTimeModifierNode& clock, int32_t hour, int32_t minute)
{
    clock.m_endTime = kLongTime;
    clock.m_timeMode = ClockTimeModifierNode::UserSetTime;
    clock.SetUserDate(0, 1);
    clock.SetUserTime(hour, minute, 0, 0);
    TransformState state;
    // Step comes last because callers read the shown time as soon as this returns.
    clock.Step(state);
}

std::string TimedItem(const char* title, int64_t fromUtcSeconds, int64_t toUtcSeconds)
{
    std::string out = std::string("<item><title>") + title + "</title><extra_attribs>";
    if (fromUtcSeconds >= 0)
        out += "<from_time>" + std::to_string(fromUtcSeconds) + "</from_time>";
    if (toUtcSeconds >= 0)
        out += "<to_time>" + std::to_string(toUtcSeconds) + "</to_time>";
    return out + "</extra_attribs></item>";
}

// Feed times show one hour back: a start shown as h:00 is (h + 1) * 3600.
int64_t Shown(int32_t hour)
{
    // Shown(9) is 36000, which is 10:00 UTC and is displayed as 09:00. The display uses local
    // time, so tests that rely on this hold a ScopedUtc.
    return (hour + 1) * 3600;
}

TEST_F(FeedFixture, ClockTimesChooseTheCurrentAndTheUpcomingItem)
{
    ScopedUtc zone;
    RSSFeedNode node;
    Load(node, "<rss><channel>" + TimedItem("early", Shown(8), Shown(9)) + TimedItem("now", Shown(9), Shown(11)) +
                   TimedItem("later", Shown(12), Shown(13)) + TimedItem("other day", Shown(9) + 86400, Shown(10) + 86400) +
                   "</channel></rss>");
    ClockTimeModifierNode clock;
    SetClock(clock, 10, 0);
    node.m_timeSource.AddNode(&clock);
    // 10:00 is 600 minutes after midnight, and item 1 runs from 09:00 to 11:00. It is also the
    // answer for the upcoming item, so an item under way comes before the one that starts at
    // 12:00.
    EXPECT_EQ(node.GetCurrentSourceTime(), 600);
    EXPECT_EQ(node.GetCurrentSourceDate(), 1);
    EXPECT_EQ(node.GetCurrentEntryInTime(), 1);
    EXPECT_EQ(node.GetUpcomingEntryInTime(), 1);
    node.m_entryMode = RSSFeedNode::ComingNextInTime;
    Frame(node, 0.0, 0.0);
    EXPECT_EQ(Narrow(node.GetText()), "now");

    // The clock reads the shown item's start back.
    ClockTimeModifierNode reader;
    reader.m_timeSourceNode.AddNode(&node);
    // The reader's own time is 1:02, so the 9:00 it shows must come from the linked feed node. The
    // frame above has to run first, since it selects the item whose start is read.
    SetClock(reader, 1, 2);
    EXPECT_EQ(reader.GetShownTime().hour, 9);
    EXPECT_EQ(reader.GetShownTime().minute, 0);
    EXPECT_EQ(reader.GetDayCode(), 1);
}

// --- selector

class SelectorFixture : public FeedFixture
{
protected:
    void SetUp() override
    {
        m_selector.m_endTime = kLongTime;
        // The selector makes its own choice from the linked node's items, so these tests load the
        // feed node but need no frame on it.
        m_selector.m_feed.AddNode(&m_feed);
    }
    RSSFeedNode m_feed;
    RSSTextSelectorNode m_selector;
};

TEST_F(SelectorFixture, MostRecentAndSelectedIndex)
{
    LoadItems(m_feed, 4);
    m_selector.m_entryMode = RSSTextSelectorNode::MostRecent;
    Frame(m_selector, 0.0, 0.0);
    EXPECT_EQ(Narrow(m_selector.GetText()), "T0");
    m_selector.m_entryMode = RSSTextSelectorNode::SelectedIndex;
    // The index is cut, not rounded, so 2.9 is item 2. Outside the four items it falls back to
    // item 0, not to the nearest end: 40 gives T0, not T3.
    const struct
    {
        float index;
        const char* text;
    } cases[] = {{2.9f, "T2"}, {-1.0f, "T0"}, {40.0f, "T0"}};
    for (const auto& c : cases)
    {
        m_selector.m_selectIndex.m_value = c.index;
        m_selector.ChangeText();
        m_selector.m_selectIndex.m_currentValue = c.index;
        m_selector.ChangeText();
        EXPECT_EQ(Narrow(m_selector.GetText()), c.text) << c.index;
    }
}

TEST_F(SelectorFixture, AlternatingModesSplitThePeriod)
{
    LoadItems(m_feed, 3);
    RSSTextSelectorNode mandarin;
    mandarin.m_endTime = kLongTime;
    mandarin.m_feed.AddNode(&m_feed);
    for (RSSTextSelectorNode* node : {&m_selector, &mandarin})
    {
        node->m_entryMode = RSSTextSelectorNode::SequentialAlternating;
        node->m_changeRate.m_value = 2.0f;
    }
    m_selector.m_displayMode = 1;
    mandarin.m_displayMode = 6;
    int32_t lastChange = 0;
    // Starting at -1 makes frame 0 count as a change, which gives lastChange its meaning from the
    // start.
    int32_t lastIndex = -1;
    int32_t changes = 0;
    for (int32_t frame = 0; frame < 24; ++frame)
    {
        Frame(m_selector, frame * 0.25, 0.25);
        Frame(mandarin, frame * 0.25, 0.25);
        if (m_selector.m_selectedIndex != lastIndex)
        {
            lastIndex = m_selector.m_selectedIndex;
            lastChange = frame;
            ++changes;
        }
        // The frame's step has counted its 0.25 s down already: the first
        // second after a change is the three frames that follow it.
        const bool firstHalf = 2.0 - 0.25 * (frame - lastChange + 1) > 1.0;
        // On the change frame the formula gives 2.0 - 0.25 = 1.75, then 1.5 and 1.25, and on the
        // fourth frame 1.0, which is no longer above 1. The first node is thus visible for three
        // frames and the second shows the opposite, which also requires both to change item on the
        // same frame.
        EXPECT_EQ(m_selector.GetVisibility(), firstHalf ? 1.0f : 0.0f) << frame;
        EXPECT_EQ(mandarin.GetVisibility(), firstHalf ? 0.0f : 1.0f) << frame;
    }
    EXPECT_GE(changes, 3);
}

TEST_F(SelectorFixture, CaptionModeWithoutCaptionShowsASpace)
{
    Load(m_feed, "<rss><channel><item><title>x</title></item></channel></rss>");
    m_selector.m_displayMode = kRssCaption;
    Frame(m_selector, 0.0, 0.0);
    EXPECT_EQ(m_selector.GetText(), L" ");
}

TEST_F(SelectorFixture, FirstSequentialChoiceIsTheSecondItem)
{
    LoadItems(m_feed, 3);
    std::vector<int32_t> shown;
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        // Called directly, so no time passes. The result fits an index that starts at 0 and
        // advances before the text is taken: 1 comes first, and after 2 it wraps to 0.
        m_selector.ChangeText();
        shown.push_back(m_selector.m_selectedIndex);
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 0, 1}));
}

TEST_F(SelectorFixture, ClockSkipsItemsThatStartedAndShowsTheMidTime)
{
    ScopedUtc zone;
    // The clock stands at 10:00. Item 0 starts at that very minute and counts as started, and item
    // 3 started at 09:00, so both are skipped. Item 1 starts later and item 2 has no time, so
    // these two remain.
    Load(m_feed, "<rss><channel>" + TimedItem("at ten", Shown(10), Shown(11)) +
                     TimedItem("eleven", Shown(11), Shown(13)) + "<item><title>untimed</title></item>" +
                     TimedItem("nine", Shown(9), Shown(10)) + "</channel></rss>");
    ClockTimeModifierNode clock;
    SetClock(clock, 10, 0);
    m_selector.m_timeSource.AddNode(&clock);
    std::set<int32_t> shown;
    for (int32_t i = 0; i < 6; ++i)
    {
        m_selector.ChangeText();
        shown.insert(m_selector.m_selectedIndex);
    }
    EXPECT_EQ(shown, (std::set<int32_t>{1, 2}));

    // The selector answers the middle of the shown item's span.
    m_selector.m_selectedIndex = 1;
    ClockTimeModifierNode reader;
    reader.m_timeSourceNode.AddNode(&m_selector);
    // Item 1 runs from 11:00 to 13:00, so its middle is 12:00. Neither the item's start nor the
    // reader's own 0:00 would give that hour.
    SetClock(reader, 0, 0);
    EXPECT_EQ(reader.GetShownTime().hour, 12);
    EXPECT_EQ(reader.GetShownTime().minute, 0);
    // An untimed item leaves the user time.
    m_selector.m_selectedIndex = 2;
    SetClock(reader, 7, 30);
    EXPECT_EQ(reader.GetShownTime().hour, 7);
    EXPECT_EQ(reader.GetShownTime().minute, 30);
}

TEST_F(SelectorFixture, WithoutAFeedNothingChanges)
{
    RSSTextSelectorNode lone;
    lone.m_endTime = kLongTime;
    Frame(lone, 0.0, 0.0);
    lone.ChangeText();
    EXPECT_EQ(lone.GetText(), L"");
    EXPECT_EQ(lone.GetSelectedImageFilename(), "");
    int32_t h = 0, m = 0, d = 0;
    EXPECT_FALSE(lone.GetSelectedItemTime(h, m, d));
}

TEST_F(FeedFixture, SourcesRunInTheFrameTraversal)
{
    Testing::LiveRoot root;
    RSSFeedNode feed;
    feed.m_timeMode = RSSFeedNode::LockedToTimecode;
    LoadItems(feed, 3);
    RSSTextSelectorNode selector;
    selector.m_endTime = kLongTime;
    selector.m_entryMode = RSSTextSelectorNode::MostRecent;
    selector.m_feed.AddNode(&feed);
    root.AddChild(&feed);
    root.AddChild(&selector);
    // Paths are built once both nodes are children and before the first traversal. The capture
    // begins afterwards, so the last check covers the frames alone.
    root.BuildTransformPaths(nullptr);
    BaseRenderManager rm;
    TestSupport::ReportCapture reports;
    for (int32_t frame = 0; frame < 8; ++frame)
    {
        RenderContext ctx;
        ctx.m_time = ctx.m_sceneTime = ctx.m_baseTime = frame * 0.5f;
        ctx.m_timeStep = 0.5f;
        root.ResolveTime(nullptr, ctx, &rm);
        root.UpdateHierarchy(nullptr, ctx, &rm);
        root.Render(nullptr, ctx, &rm);
        // Two frames of 0.5 s make a period of 1 s: frames 0 and 1 show T0, 2 and 3 T1, 4 and 5
        // T2, then T0 again.
        EXPECT_EQ(Narrow(feed.GetText()), "T" + std::to_string(frame / 2 % 3)) << frame;
        EXPECT_EQ(Narrow(selector.GetText()), "T0");
    }
    EXPECT_FALSE(reports.Contains("Transform path error"));
}

// --- search

class FakeTwitter : public Core::TwitterHandler
{
public:
    bool Search(const std::string& term) override
    {
        ++m_searches;
        TwitterHandler::Search(term);
        for (const char* text : {"r0", "r1", "r2"})
        {
            Core::TwitterResult result;
            result.fields[Core::TwitterResult::kShownField] = text;
            result.fields[Core::TwitterResult::kSecondField] = "s";
            AddResult(result);
        }
        return true;
    }
    int32_t m_searches = 0;
};

TEST(TwitterSearchNodeTest, ResultsCycleAtTheChangeRate)
{
    // The handler isn't passed to the node; creating it beforehand is enough for the node to use
    // it. Declared first, it also outlives the node.
    Core::Ref<FakeTwitter> handler(new FakeTwitter(), Core::AdoptRef);
    TwitterSearchNode node;
    node.m_endTime = kLongTime;
    node.m_changeRate.m_value = 2.0f;
    node.SetSearchTerm("term");
    node.SetSearchTerm("term");
    EXPECT_EQ(handler->m_searches, 1);
    ASSERT_EQ(node.GetNumResults(), 3);
    // Whole periods of 2 s, modulo three results: 1.9 s is still period 0, 2.0 s begins period 1,
    // and 6.0 s is period 3, back at r0.
    const struct
    {
        float time;
        const char* text;
    } cases[] = {{0.0f, "r0"}, {1.9f, "r0"}, {2.0f, "r1"}, {4.5f, "r2"}, {6.0f, "r0"}};
    for (const auto& c : cases)
    {
        Frame(node, c.time, 0.0);
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.time;
    }
    // The result again fits a smallest period of 0.0001 s: 0.00025 / 0.0001 is 2.5, cut to 2.
    node.m_changeRate.m_value = 0.0f;
    Frame(node, 0.00025f, 0.0);
    EXPECT_EQ(Narrow(node.GetText()), "r2");
}

TEST(TwitterSearchNodeTest, TheSystemHandlerFindsNothing)
{
    ASSERT_EQ(Core::g_twitterHandler, nullptr);
    {
        // With no handler present, the node brings the shared one into being, and it goes away
        // with the node. The inner scope therefore has to end the node before the last check.
        TwitterSearchNode node;
        node.m_endTime = kLongTime;
        node.SetSearchTerm("anything");
        EXPECT_NE(Core::g_twitterHandler, nullptr);
        Frame(node, 1.0, 0.0);
        EXPECT_EQ(node.GetText(), L"");
        EXPECT_EQ(node.GetNumResults(), 0);
    }
    EXPECT_EQ(Core::g_twitterHandler, nullptr);
}

} // namespace
} // namespace Halvenmark::Scenegraph
