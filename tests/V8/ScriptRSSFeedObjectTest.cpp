/*
 * Script calls on a feed object are run through a real document and their results compared as
 * text. The fixture builds one layer holding one feed node; a test then writes entries straight
 * into the node's engine, sets a clock as its time source and evaluates script expressions that
 * look the node up by name. Entries and clock are shared state that persists within a test, so
 * later checks see whatever the earlier steps left attached. The cases cover schedule lookup, date
 * matching, text and image access, missing or out-of-range arguments, a feed object kept after its
 * node is deleted, and a selector node fed by the feed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FXBase/Document/Layer.h"
#include "FXBase/Nodes/TextSourceDocumentNodes.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "Scenegraph/Text/RSSItem.h"
#include "Scenegraph/Text/RSSTextSelectorNode.h"
#include "V8/ScriptDocumentFixture.h"

namespace Halvenmark::V8 {
namespace {

using Scenegraph::RSSItem;

// A time of day. Scripts see it as one number, hour * 60 + minute, so {10, 30} reads back as 630.
struct Minutes
{
    int32_t hour;
    int32_t minute;
};

// A feed entry as the feed reader leaves it: a title, a schedule and, when
// given, the date code of its day.
std::unique_ptr<RSSItem> Entry(const wchar_t* title, Minutes start, Minutes end,
                               std::optional<int32_t> dayCode = std::nullopt)
{
    auto item = std::make_unique<RSSItem>();
    item->m_title = title;
    item->m_startHour = start.hour;
    item->m_startMinute = start.minute;
    item->m_endHour = end.hour;
    item->m_endMinute = end.minute;
    // Without a date code both date fields keep their defaults, and such an entry matches on every
    // day. Setting only one of them would not describe a dated entry.
    if (dayCode)
    {
        item->m_hasStartTime = 1;
        item->m_startDay = *dayCode;
    }
    return item;
}

// 1 January as a date code: month 0 x 31 + day 1.
constexpr int32_t kFirstOfJanuary = 1;

class ScriptRSSFeedObjectTest : public Testing::ScriptDocumentFixture
{
protected:
    void SetUp() override
    {
        ScriptDocumentFixture::SetUp();
        m_layer = AddLayer("layer");
        m_feedNode = AddNode<FXBase::RSSFeedNode>(m_layer, "feed");
        m_clock.m_endTime = 100000;
    }

    // Tests change the engine directly while scripts reach it through the document. This goes
    // through m_feedNode, so it must not be called once that node has been deleted.
    Scenegraph::RSSFeedNode& Feed() { return m_feedNode->GetEngine(); }

    // The feed's current list becomes these entries.
    void SetEntries(std::vector<std::unique_ptr<RSSItem>> entries)
    {
        auto list = std::make_unique<Scenegraph::RSSItemList>();
        list->m_items = std::move(entries);
        // Clearing first makes the new list the only one, so a second call within a test replaces
        // the entries instead of adding a channel.
        Feed().m_channels.clear();
        Feed().m_channels.push_back(std::move(list));
    }
    // Takes entries as separate arguments because unique_ptr cannot be copied out of an
    // initializer list; the fold moves them into the vector in argument order, which fixes their
    // script indexes.
    template <typename... Items>
    void SetEntries(Items... items)
    {
        std::vector<std::unique_ptr<RSSItem>> entries;
        (entries.push_back(std::move(items)), ...);
        // Picks the non-template overload, which wins over this template when both match a vector
        // exactly, so there is no recursion.
        SetEntries(std::move(entries));
    }

    // The feed's time source shows this time of that day.
    void SetClock(int32_t hour, int32_t minute, int32_t month = 0, int32_t day = 1)
    {
        // Date and time are set before the step, so the step works on the new values. The
        // transform state is a throwaway; the call is made for its effect on the clock.
        m_clock.m_timeMode = Scenegraph::ClockTimeModifierNode::UserSetTime;
        m_clock.SetUserDate(month, day);
        m_clock.SetUserTime(hour, minute, 0, 0);
        Scenegraph::TransformState state;
        m_clock.Step(state);
        // Loops call SetClock once per case, so the clock is attached only the first time. It is
        // attached by pointer and stays a member of the fixture.
        if (Feed().m_timeSource.GetNumNodes() == 0)
            Feed().m_timeSource.AddNode(&m_clock);
    }

    // The text of a call on the feed object the script gets from the node.
    std::string Call(const std::string& call)
    {
        return Evaluate("Document.GetLayer(0).FindNode('feed').AsRSSFeedNode()." + call);
    }

    struct CallCase
    {
        const char* call;
        const char* expected;
    };
    // Taking the array by reference lets the compiler deduce its size. Cases run in order against
    // the same document, so a call that sets a value affects the ones after it.
    template <size_t Count>
    void ExpectCalls(const CallCase (&cases)[Count])
    {
        for (const CallCase& c : cases)
            EXPECT_EQ(Call(c.call), c.expected) << c.call;
    }

    FXBase::Layer* m_layer = nullptr;
    FXBase::RSSFeedNode* m_feedNode = nullptr;
    Scenegraph::ClockTimeModifierNode m_clock;
};

// Both ends count: with 9:00 to 10:30 the entry is index 0 at 9:00 and at 10:30, and the answer is
// -1 at 8:59 and 10:31.
TEST_F(ScriptRSSFeedObjectTest, AnEntryIsDueFromItsStartToItsEndMinuteInclusive)
{
    SetEntries(Entry(L"morning", {9, 0}, {10, 30}, kFirstOfJanuary));
    const struct
    {
        Minutes now;
        const char* due;
    } cases[] = {
        {{8, 59}, "-1"}, {{9, 0}, "0"}, {{10, 30}, "0"}, {{10, 31}, "-1"},
    };
    for (const auto& c : cases)
    {
        SetClock(c.now.hour, c.now.minute);
        EXPECT_EQ(Call("GetCurrentEntryInTime()"), c.due) << c.now.hour << ":" << c.now.minute;
        EXPECT_EQ(Call("GetCurrentSourceTime()"), std::to_string(c.now.hour * 60 + c.now.minute));
    }
    // 9 * 60 gives 540 and 10 * 60 + 30 gives 630. An index past the end answers 0, and so does a
    // missing index, which is therefore not taken as entry 0.
    const CallCase cases2[] = {
        {"GetEntryStartTime(0)", "540"},
        {"GetEntryEndTime(0)", "630"},
        {"GetCurrentSourceDate()", "1"},
        {"GetEntryStartTime(1)", "0"},
        {"GetEntryEndTime()", "0"},
    };
    ExpectCalls(cases2);
}

TEST_F(ScriptRSSFeedObjectTest, TheNextToStartIsTheEarliestStartFromNowOnAndTheFirstInTheListOnTies)
{
    const struct
    {
        const char* name;
        Minutes now;
        std::vector<std::pair<Minutes, Minutes>> schedule;
        // The expected list index as script text, or -1 when no entry starts at or after now. In
        // the second case the starts are 13:00, 12:00 and 12:00, so index 1 wins; index 2 ends
        // sooner, but the end plays no part.
        const char* next;
    } cases[] = {
        {"equal starts after now", {10, 0}, {{{12, 0}, {13, 0}}, {{12, 0}, {12, 30}}}, "0"},
        {"an earlier start later in the list", {10, 0}, {{{13, 0}, {14, 0}}, {{12, 0}, {15, 0}}, {{12, 0}, {12, 5}}}, "1"},
        // The one running now has started already; the node's own choice by
        // the earliest end would answer it.
        {"overlapping entries", {9, 30}, {{{9, 0}, {10, 30}}, {{10, 0}, {11, 0}}}, "1"},
        {"a start at this minute", {10, 0}, {{{9, 0}, {11, 0}}, {{10, 0}, {10, 10}}}, "1"},
        {"everything started", {23, 0}, {{{9, 0}, {23, 30}}, {{10, 0}, {11, 0}}}, "-1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<RSSItem>> entries;
        for (const auto& [start, end] : c.schedule)
            entries.push_back(Entry(L"entry", start, end, kFirstOfJanuary));
        SetEntries(std::move(entries));
        SetClock(c.now.hour, c.now.minute);
        EXPECT_EQ(Call("GetUpcomingEntryInTime()"), c.next);
    }

    // The feed node's own choice, which its selector relies on, stays by
    // the earliest end.
    SetEntries(Entry(L"running", {9, 0}, {10, 30}, kFirstOfJanuary),
               Entry(L"next", {10, 0}, {11, 0}, kFirstOfJanuary));
    // At 9:30 the two functions of the same name differ. The engine picks index 0, whose end at
    // 10:30 comes before 11:00, while the script skips it as already started and picks the 10:00
    // start at index 1.
    SetClock(9, 30);
    EXPECT_EQ(Feed().GetUpcomingEntryInTime(), 0);
    EXPECT_EQ(Call("GetUpcomingEntryInTime()"), "1");
}

// The dated entries carry 2 * 31 + 5 = 67. On that day entries 0 and 1 are both due and the first
// in the list wins, and 13:00 at index 2 comes before 15:00. On other days only the undated
// entries 1 and 3 remain.
TEST_F(ScriptRSSFeedObjectTest, AnEntryWithoutADateTakesPartEveryDay)
{
    SetEntries(Entry(L"other day", {9, 0}, {12, 0}, 2 * 31 + 5), Entry(L"every day", {9, 0}, {12, 0}),
               Entry(L"later other day", {13, 0}, {14, 0}, 2 * 31 + 5), Entry(L"later every day", {15, 0}, {16, 0}));
    const struct
    {
        int32_t month;
        int32_t day;
        const char* due;
        const char* next;
    } days[] = {
        {0, 1, "1", "3"},
        {2, 5, "0", "2"},
        {11, 31, "1", "3"},
    };
    for (const auto& d : days)
    {
        SetClock(10, 0, d.month, d.day);
        SCOPED_TRACE(d.month * 31 + d.day);
        EXPECT_EQ(Call("GetCurrentSourceDate()"), std::to_string(d.month * 31 + d.day));
        EXPECT_EQ(Call("GetCurrentEntryInTime()"), d.due);
        EXPECT_EQ(Call("GetUpcomingEntryInTime()"), d.next);
    }
}

TEST_F(ScriptRSSFeedObjectTest, WithoutATimeSourceOrAListNothingIsDue)
{
    // The entry has no date, so the missing clock alone accounts for the -1 answers; the entry
    // count does not depend on the clock.
    SetEntries(Entry(L"morning", {9, 0}, {10, 30}));
    const CallCase noSource[] = {
        {"GetCurrentEntryInTime()", "-1"},
        {"GetUpcomingEntryInTime()", "-1"},
        {"GetCurrentSourceTime()", "0"},
        {"GetCurrentSourceDate()", "0"},
        {"GetNumEntries()", "1"},
    };
    ExpectCalls(noSource);

    // A clock and no list.
    Feed().m_channels.clear();
    // This attaches the clock for the first time, so it has to follow the checks without a source.
    // The time, 9 * 60 + 30 = 570, is answered even with no list.
    SetClock(9, 30);
    const CallCase noList[] = {
        {"GetCurrentEntryInTime()", "-1"},
        {"GetUpcomingEntryInTime()", "-1"},
        {"GetCurrentSourceTime()", "570"},
        {"GetNumEntries()", "0"},
        {"GetEntryTitle(0)", ""},
        {"GetEntryNumImages(0)", "0"},
    };
    ExpectCalls(noList);

    // An empty list.
    SetEntries(std::vector<std::unique_ptr<RSSItem>>{});
    EXPECT_EQ(Call("GetCurrentEntryInTime() + ' ' + 0"), "-1 0");
    EXPECT_EQ(Call("GetUpcomingEntryInTime()"), "-1");
}

TEST_F(ScriptRSSFeedObjectTest, EntriesGiveTheirTextImagesAndCategory)
{
    auto first = Entry(L"Caf\u00e9 \u20ac", {9, 0}, {10, 0});
    first->m_description = L"plain description";
    first->m_imageFilename = "/cache/main.png";
    // Each image pairs an address with a local file. Script index 0 gives the entry's main image
    // file, not a.png from this list, while index 1 gives the list's second file, b.png.
    first->m_images = {{"http://x/a.png", "/cache/a.png"}, {"http://x/b.png", "/cache/b.png"}};
    first->m_category = 2;
    auto second = Entry(L"second", {9, 0}, {10, 0});
    second->m_imageFilename = "/cache/only.png";
    second->m_images = {{"http://x/only.png", "/cache/only.png"}};
    SetEntries(std::move(first), std::move(second));

    // A missing index and a bad one differ: text and image calls answer undefined without an
    // argument, but an empty string or 0 for an index out of range. Category answers 0 in both
    // cases. The title has 6 characters in script though its expected text is 9 bytes of UTF-8,
    // and the string '1' works as an index.
    const CallCase cases[] = {
        {"GetNumEntries()", "2"},
        {"GetEntryTitle(0)", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"GetEntryTitle(0).length", "6"},
        {"GetEntryTitle('1')", "second"},
        {"GetEntryTitle(-1)", ""},
        {"GetEntryTitle(-1).length", "0"},
        {"GetEntryTitle(2)", ""},
        {"GetEntryTitle()", "undefined"},
        {"GetEntryDescription(0)", "plain description"},
        {"GetEntryDescription(1)", ""},
        {"GetEntryDescription()", "undefined"},
        {"GetEntryImageFilename(0)", "/cache/main.png"},
        {"GetEntryImageFilename(0, 0)", "/cache/main.png"},
        {"GetEntryImageFilename(0, 1)", "/cache/b.png"},
        {"GetEntryImageFilename(0, 2)", ""},
        {"GetEntryImageFilename(0, -1)", ""},
        {"GetEntryImageFilename(1)", "/cache/only.png"},
        // One image in the list: there is no second.
        {"GetEntryImageFilename(1, 1)", ""},
        {"GetEntryImageFilename(5)", ""},
        {"GetEntryImageFilename()", "undefined"},
        {"GetEntryNumImages(0)", "2"},
        {"GetEntryNumImages(1)", "1"},
        {"GetEntryNumImages(-1)", "0"},
        {"GetEntryNumImages()", "undefined"},
        {"GetEntryCategory(0)", "2"},
        {"GetEntryCategory(1)", "0"},
        {"GetEntryCategory()", "0"},
        {"GetEntryCategory(9)", "0"},
    };
    ExpectCalls(cases);
}

TEST_F(ScriptRSSFeedObjectTest, TheFeedObjectSharesTheNodeObjectsPropertyAndEnvelopeFunctions)
{
    // Only the current value is changed, so the envelope call reads 3 while the property of the
    // same name still reads 1.
    Feed().m_changeRate.m_currentValue = 3.0f;
    const CallCase cases[] = {
        {"GetName()", "feed"},
        {"GetFloat('Attributes.Text Change Rate')", "1"},
        {"GetEnvelopeValue('Text Change Rate')", "3"},
        {"SetFloat('Attributes.Update Feed Rate (Minutes)', 5)", "undefined"},
        {"GetInt('Attributes.Update Feed Rate (Minutes)')", "5"},
        {"GetNumChildren()", "0"},
        {"GetWorldPosition().length", "3"},
        {"SetText", "undefined"},
        {"AsRSSFeedNode", "undefined"},
    };
    ExpectCalls(cases);
}

TEST_F(ScriptRSSFeedObjectTest, AKeptFeedObjectAnswersNeutrallyOnceItsNodeIsGone)
{
    SetEntries(Entry(L"entry", {9, 0}, {10, 0}));
    SetClock(9, 30);
    // The script's global survives between the two updates, so the second run uses the object
    // fetched in the first and does not look the node up again.
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept; function Update() {"
        "  if (!kept) kept = Document.GetLayer(0).FindNode('feed').AsRSSFeedNode();"
        "  Log([kept.GetNumEntries(), kept.GetEntryTitle(0), kept.GetEntryNumImages(0), kept.GetEntryCategory(0),"
        "       kept.GetEntryStartTime(0), kept.GetCurrentEntryInTime(), kept.GetUpcomingEntryInTime(),"
        "       kept.GetCurrentSourceTime(), typeof kept.GetEntryTitle(0)].join('|')); }");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // The clock is detached while the feed still exists, because Feed() cannot be used after the
    // deletion below.
    Feed().m_timeSource.RemoveNode(&m_clock);
    ASSERT_TRUE(m_layer->DeleteNode(m_feedNode));
    m_layer->RebuildNodeMaps();
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // In the first run nothing is upcoming, since the only entry began at 9:00 and it is 9:30. In
    // the second, join prints undefined as an empty field, so the typeof at the end is what shows
    // that the title is undefined and not an empty string.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"1|entry|0|0|540|0|-1|570|string", "0|||0|0|-1|-1|0|undefined"}));
}

TEST_F(ScriptRSSFeedObjectTest, ASelectorNodeChangesItsTextOnRequest)
{
    SetEntries(Entry(L"first", {9, 0}, {10, 0}), Entry(L"second", {9, 0}, {10, 0}));
    auto* selector = AddNode<FXBase::RSSTextSelectorNode>(m_layer, "selector");
    Scenegraph::RSSTextSelectorNode& engine = selector->GetEngine();
    engine.m_feed.AddNode(&Feed());
    ASSERT_EQ(engine.GetText(), L"");
    EXPECT_EQ(Evaluate("Document.GetLayer(0).FindNode('selector').RSSTextSelectorChangeText()"), "undefined");
    // Either entry may be chosen, so the checks ask only for some text and a valid index.
    EXPECT_NE(engine.GetText(), L"");
    EXPECT_GE(engine.m_selectedIndex, 0);

    // Any other node has no text to change.
    const std::wstring shown = engine.GetText();
    // The call answers undefined on a selector and on other nodes alike, so the unchanged selector
    // text is what shows that nothing happened.
    EXPECT_EQ(Evaluate("Document.GetLayer(0).FindNode('feed').RSSTextSelectorChangeText()"), "undefined");
    EXPECT_EQ(engine.GetText(), shown);
    engine.m_feed.RemoveNode(&Feed());
}

} // namespace
} // namespace Halvenmark::V8
