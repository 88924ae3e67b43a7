/*
 * Checks the document nodes that produce text, from feeds, searches, timecodes, values, counters
 * and CSV tables, by creating them through the factory and looking at the engine node each one
 * wraps. A test sets a property with Change, which lets the document node write to its engine, and
 * then reads engine fields or the finished text. Animated values reach the engine's current value
 * only through Evaluate, so those tests call it before they look. Ask puts the property questions
 * that decide options, widgets and accepted resources. The last test saves nodes and loads them
 * again to show that stored properties take the same path.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/System/CSVTable.h"
#include "FXBase/BuiltInNodeSupport.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Nodes/TextSourceDocumentNodes.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "Scenegraph/Text/TextTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Scenegraph::Testing::Narrow;

// The document layer's factory, asked by class id as the loader asks it.
class TextSourceDocumentNodesTest : public Testing::BuiltInNodeFixture
{
protected:
    // The owning Ref adopts the reference from CreateEffect, and the returned Ref takes another
    // before that one is dropped. When the class is wrong the result is empty and the node is
    // freed, so callers test the result before using it.
    template <typename T>
    Core::Ref<T> Create()
    {
        Node* node = m_factories->CreateEffect(T::kClassId);
        Core::Ref<Node> owned(node, Core::AdoptRef);
        auto* typed = dynamic_cast<T*>(node);
        EXPECT_NE(typed, nullptr) << T::kClassId;
        return Core::Ref<T>(typed);
    }

    // Evaluates the engine node's envelopes at a local time.
    static void Evaluate(Scenegraph::BaseNode& engine, float time)
    {
        Scenegraph::TransformState state;
        // The local time and the scene time are set alike, so an envelope gives the same value
        // whichever of the two it follows.
        state.m_time = state.m_sceneTime = time;
        engine.UpdateEnvelopes(state, time, 0);
    }
};

TEST_F(TextSourceDocumentNodesTest, RowsCreateTheirNodesWithTheirNames)
{
    const struct
    {
        Core::Ref<TextSourceDocumentNode> node;
        const char* typeName;
    } cases[] = {
        {Create<TwitterSearchNode>(), "Twitter Search Node"},   {Create<RSSFeedNode>(), "RSS Feed"},
        {Create<RSSTextSelectorNode>(), "RSS Text Selector"},   {Create<TimecodeStringNode>(), "Timecode As Text"},
        {Create<ValueStringNode>(), "Value Text"},              {Create<TimeCounterStringNode>(), "Time Counter As Text"},
        {Create<CSVStringNode>(), "CSV Text String"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(c.node);
        EXPECT_STREQ(c.node->GetNodeTypeName(), c.typeName);
        ASSERT_NE(c.node->GetEngineNode(), nullptr);
        // Whatever its source, each engine node must count as a text string node.
        EXPECT_TRUE(c.node->GetEngineNode()->IsAKindOf(Scenegraph::TextStringNode::kTextStringPrime));
        EXPECT_TRUE(c.node->Initialise());
    }
}

TEST_F(TextSourceDocumentNodesTest, InitialTimesParse)
{
    const struct
    {
        const char* text;
        bool parses;
        int64_t hundredths;
    } cases[] = {
        {"01:30:00", true, 540000}, {"-00:01:00", true, -6000}, {"00:00:75", true, 1500},
        {"1:2", true, 372000},      {"90", false, 0},           {"0:0:10.5", true, 1000},
        {"::5:6", true, 1836000},   {"", false, 0},             {"2147483647:99999999999:0", true, 2147483647LL * 360000 + 2147483647LL * 6000},
    };
    for (const auto& c : cases)
    {
        int64_t hundredths = -1;
        EXPECT_EQ(TimeCounterStringNode::ParseInitialTime(c.text, hundredths), c.parses) << c.text;
        // The result is compared only when the text parses, so the 0 in the refused rows is a
        // filler and not an expected value.
        if (c.parses)
        {
            EXPECT_EQ(hundredths, c.hundredths) << c.text;
        }
    }
}

TEST_F(TextSourceDocumentNodesTest, TimeCounterWritesItsEngine)
{
    auto counter = Create<TimeCounterStringNode>();
    ASSERT_TRUE(counter);
    counter->Initialise();
    Change(*counter, "Initial Time (Hours Minutes Seconds)", "01:30:00");
    // The engine holds the initial time in seconds, so the 540000 hundredths of the parser become
    // 5400.
    EXPECT_DOUBLE_EQ(counter->GetEngine().m_initialTime, 5400.0);
    Change(*counter, "Initial Time (Hours Minutes Seconds)", "90");
    // Text that does not parse resets the time to 0; the earlier 5400 is not kept.
    EXPECT_DOUBLE_EQ(counter->GetEngine().m_initialTime, 0.0);
    Change(*counter, "Initial Time (Hours Minutes Seconds)", "-00:01:00");
    Change(*counter, "Display Mode", "1");
    Change(*counter, "Separator", ".");
    Change(*counter, "Time Offset Seconds", "-5");
    Evaluate(counter->GetEngine(), 0.0f);
    counter->GetEngine().Refresh();
    // Minus one minute and minus five seconds add up to -65 seconds, shown as minutes and seconds
    // with the chosen separator.
    EXPECT_EQ(Narrow(counter->GetEngine().GetText()), "-1.05");
    Change(*counter, "Clamp To Zero", "1");
    // Clamping needs no new Evaluate: a Refresh is enough to rebuild the text, and the negative
    // total now shows as zero.
    counter->GetEngine().Refresh();
    EXPECT_EQ(Narrow(counter->GetEngine().GetText()), "0.00");

    const PropertyQuery options = Ask(*counter, kQueryOptions, "Display Mode");
    ASSERT_EQ(options.m_options.size(), 8u);
    // The leading space belongs to the label and has to match exactly.
    EXPECT_EQ(options.m_options[6].label, " Minutes : Seconds : Frames");
    EXPECT_EQ(Ask(*counter, kQueryWidget, "Display Mode").m_widget, kWidgetChoice);
    EXPECT_EQ(Ask(*counter, kQueryWidget, "Clamp To Zero").m_widget, 7);
    EXPECT_FLOAT_EQ(Ask(*counter, kQueryStep, "Sub-Second Frame Rate").m_step, 0.01f);
}

TEST_F(TextSourceDocumentNodesTest, ValueTextBindsItsValueAndHoldsItsPlaces)
{
    auto value = Create<ValueStringNode>();
    ASSERT_TRUE(value);
    value->Initialise();
    Change(*value, "Value", "1234.5");
    Change(*value, "Num Decimal Places", "2");
    Change(*value, "Decimal Point", ",");
    Change(*value, "Digit Separator", ".");
    Evaluate(value->GetEngine(), 0.0f);
    // The two separators are swapped from the usual English form to show that both come from the
    // properties. The second decimal place is filled with a zero.
    EXPECT_EQ(Narrow(value->GetEngine().GetText()), "1.234,50");
    Change(*value, "Num Decimal Places", "99");
    // The number of places is held between 0 and 32, so 99 becomes 32 and -4 becomes 0. It reaches
    // the engine as soon as the property changes, without Evaluate.
    EXPECT_EQ(value->GetEngine().m_decimalPlaces, 32);
    Change(*value, "Num Decimal Places", "-4");
    EXPECT_EQ(value->GetEngine().m_decimalPlaces, 0);
}

TEST_F(TextSourceDocumentNodesTest, SelectorAndCsvOfferPropertiesByMode)
{
    auto selector = Create<RSSTextSelectorNode>();
    ASSERT_TRUE(selector);
    selector->Initialise();
    for (int32_t mode = 0; mode <= 7; ++mode)
    {
        Change(*selector, "Choose Entry Mode", std::to_string(mode));
        // The item index is flagged only while mode 7, labelled Selected Index, is chosen. Walking
        // through all eight modes also shows that the flag goes by the current value.
        EXPECT_EQ(Ask(*selector, kQueryFlag12, "Select Item Index").m_kind12Flag, mode == 7) << mode;
        EXPECT_EQ(selector->GetEngine().m_entryMode, mode);
    }
    EXPECT_EQ(Ask(*selector, kQueryOptions, "Display Mode").m_options.size(), 11u);
    EXPECT_EQ(Ask(*selector, kQueryOptions, "Choose Entry Mode").m_options[7].label, "Selected Index");

    auto csv = Create<CSVStringNode>();
    ASSERT_TRUE(csv);
    csv->Initialise();
    // The flag is off until Selection Mode is set to 1.
    EXPECT_FALSE(Ask(*csv, kQueryFlag12, "Row Index").m_kind12Flag);
    Change(*csv, "Selection Mode", "1");
    EXPECT_TRUE(Ask(*csv, kQueryFlag12, "Row Index").m_kind12Flag);
    const PropertyQuery accepted = Ask(*csv, kQueryResourceClasses, "CSV File");
    ASSERT_EQ(accepted.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(accepted.m_resourceClassIds[0], "CC1C36B3-94B7-4683-940D-E948E1A0B3AA");
    // No file has been assigned, so the engine has no table to read from.
    EXPECT_EQ(csv->GetEngine().m_csvData, nullptr);
    EXPECT_EQ(Narrow(csv->GetEngine().GetText()), "");
}

TEST_F(TextSourceDocumentNodesTest, FeedRequestsADownloadOnlyForANewUrl)
{
    // Declared before the feed so that the folder is removed only after the node that uses it is
    // gone.
    TestSupport::TempFolder folder;
    auto feed = Create<RSSFeedNode>();
    ASSERT_TRUE(feed);
    Scenegraph::RSSFeedNode& engine = feed->GetEngine();
    Change(*feed, "Cache Directory", folder.Path());
    Change(*feed, "Backup Data",
           folder.Write("b.xml", "<rss><channel><item><title>Backup</title></item></channel></rss>"));
    feed->Initialise();
    // The single entry comes from the backup data, since no URL has been set yet.
    EXPECT_EQ(engine.GetNumEntries(), 1);
    EXPECT_EQ(engine.m_cacheDirectory, folder.Path());
    EXPECT_EQ(engine.m_timeMode, 1);

    Change(*feed, "URL", "http://127.0.0.1:1/feed.xml");
    EXPECT_EQ(engine.m_url, "http://127.0.0.1:1/feed.xml");
    EXPECT_EQ(engine.m_refreshRequested, 1);
    // The request mark is cleared by hand, because otherwise a second request could not be told
    // from the first. Setting the same URL again must leave it at 0.
    engine.m_refreshRequested = 0;
    Change(*feed, "URL", "http://127.0.0.1:1/feed.xml");
    EXPECT_EQ(engine.m_refreshRequested, 0);

    Change(*feed, "Choose Entry Mode", "3");
    Change(*feed, "Display Mode", "4");
    Change(*feed, "Time Mode", "0");
    EXPECT_EQ(engine.m_entryMode, 3);
    EXPECT_EQ(engine.m_displayMode, 4);
    EXPECT_EQ(engine.m_timeMode, 0);
    Change(*feed, "Update Feed Rate (Minutes)", "5");
    // The update rate is an envelope, so its current value is correct only after this evaluation,
    // unlike the modes above, which are plain fields.
    Evaluate(engine, 0.0f);
    EXPECT_FLOAT_EQ(engine.m_updateRate.m_currentValue, 5.0f);
    EXPECT_EQ(Ask(*feed, kQueryOptions, "Time Mode").m_options[1].label, "Use Deltas (Free/Looping)");
    EXPECT_EQ(Ask(*feed, kQueryOptions, "Choose Entry Mode").m_options.size(), 4u);
    EXPECT_EQ(Ask(*feed, kQueryOptions, "Display Mode").m_options.size(), 6u);
}

TEST_F(TextSourceDocumentNodesTest, SearchTermReachesTheEngineOnChange)
{
    auto search = Create<TwitterSearchNode>();
    ASSERT_TRUE(search);
    // The term is set before Initialise and must still be in the engine afterwards.
    Change(*search, "Search Term", "news");
    search->Initialise();
    EXPECT_EQ(search->GetEngine().m_searchTerm, "news");
    Change(*search, "Text Change Rate", "3");
    // The change rate is animated as well, so it is evaluated before it is read.
    Evaluate(search->GetEngine(), 0.0f);
    EXPECT_FLOAT_EQ(search->GetEngine().m_changeRate.m_currentValue, 3.0f);
    EXPECT_EQ(search->GetEngine().GetText(), L"");
}

TEST_F(TextSourceDocumentNodesTest, SavedSourcesLoadAsTheirClassesAndReachTheirEngines)
{
    TestSupport::TempFolder folder;
    // Two entries, unlike the single one in the feed test, so that the loaded count and the second
    // title can be checked.
    const std::string backup =
        folder.Write("b.xml", "<rss><channel><item><title>One</title></item><item><title>Two</title></item>"
                              "</channel></rss>");
    auto value = Create<ValueStringNode>();
    auto feed = Create<RSSFeedNode>();
    ASSERT_TRUE(value && feed);
    value->Initialise();
    Change(*value, "Value", "1000.5");
    Change(*value, "Num Decimal Places", "2");
    Change(*value, "Digit Separator", ",");
    Change(*feed, "Backup Data", backup);
    Change(*feed, "Display Mode", "0");
    const std::string savedValue = SaveNode(value.Get());
    const std::string savedFeed = SaveNode(feed.Get());

    Core::Ref<Layer> valueLayer(Testing::ReadLayer(Document::GetCurrent(), savedValue));
    ASSERT_TRUE(valueLayer);
    ASSERT_EQ(valueLayer->GetNumNodes(), 1);
    // The layer owns the loaded node and this pointer only borrows it, so the layer's Ref has to
    // stay in scope.
    auto* loadedValue = dynamic_cast<ValueStringNode*>(valueLayer->GetNode(0));
    ASSERT_NE(loadedValue, nullptr);
    loadedValue->Initialise();
    Evaluate(loadedValue->GetEngine(), 0.0f);
    // The number, its decimal places and the digit separator must all survive the save for this
    // text to come out.
    EXPECT_EQ(Narrow(loadedValue->GetEngine().GetText()), "1,000.50");

    // The loader hands every stored property to the change handler: the
    // backup feed is read before the first frame.
    Core::Ref<Layer> feedLayer(Testing::ReadLayer(Document::GetCurrent(), savedFeed));
    ASSERT_TRUE(feedLayer);
    auto* loadedFeed = dynamic_cast<RSSFeedNode*>(feedLayer->GetNode(0));
    ASSERT_NE(loadedFeed, nullptr);
    // The loaded feed is not initialised by the test, so both entries were read during loading.
    // Titles count from 0, which makes index 1 the second item.
    EXPECT_EQ(loadedFeed->GetEngine().GetNumEntries(), 2);
    EXPECT_EQ(Narrow(loadedFeed->GetEngine().GetEntryTitle(1)), "Two");
}

} // namespace
} // namespace Halvenmark::FXBase
