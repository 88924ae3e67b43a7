/*
 * Covers the two lists of OutputFeedManager, displays and feeds, and their XML form. Records are
 * created with new and belong to the manager once added; removing one hands it back to the caller,
 * and the manager frees what it still holds. ReadXml parses the text and passes each record to the
 * virtual Add methods, while WriteXml turns the lists back into text, so the tests can compare
 * both directions.
 */
#include "Core/System/OutputFeedManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

// These defaults also matter when reading, because an attribute or rectangle missing from the text
// leaves them in place. Displays use integer coordinates, feeds use floats.
TEST(OutputFeedManagerTest, NewRecordsHaveTheDefaultRectangles)
{
    const OutputDisplay display;
    EXPECT_EQ(display.m_id, 0);
    EXPECT_EQ(display.m_name, "<Unnamed>");
    EXPECT_EQ(display.m_left, 0);
    EXPECT_EQ(display.m_top, 0);
    EXPECT_EQ(display.m_right, 640);
    EXPECT_EQ(display.m_bottom, 480);

    const OutputFeed feed;
    EXPECT_EQ(feed.m_id, 0);
    for (const OutputFeedRect* rect : {&feed.m_srcRect, &feed.m_destRect})
    {
        EXPECT_EQ(rect->m_left, 0.0f);
        EXPECT_EQ(rect->m_top, 0.0f);
        EXPECT_EQ(rect->m_right, 640.0f);
        EXPECT_EQ(rect->m_bottom, 480.0f);
    }

    const OutputFeedManager manager;
    EXPECT_EQ(manager.GetOutputDisplayCount(), 0);
    EXPECT_EQ(manager.GetOutputFeedCount(), 0);
}

// The same removal rules hold for both lists; each case names the list as
// slot letters, the slot to remove and what is left.
struct RemoveCase
{
    const char* name;
    std::vector<int> initial; // indices into a pool of three records
    int removed;              // pool index of the pointer to remove
    // The index at which the entry was found, or -1 when the manager does not hold the pointer.
    int32_t expectedIndex;
    std::vector<int> remaining;
};

// The duplicate case shows the search direction: in 0, 1, 0, 2 the record 0 is found from the end
// at index 2, which leaves 0, 1, 2. A search from the front would return 0 and leave 1, 0, 2.
const RemoveCase kRemoveCases[] = {
    {"middle of three", {0, 1, 2}, 1, 1, {0, 2}},
    {"only entry", {0}, 0, 0, {}},
    {"absent", {0, 1}, 2, -1, {0, 1}},
    {"empty list", {}, 0, -1, {}},
    {"last occurrence of a duplicate", {0, 1, 0, 2}, 0, 2, {0, 1, 2}},
};

// Takes the four methods as member pointers so that one body serves both lists. Record appears in
// no parameter and cannot be deduced, so callers name it; the other types follow from the
// arguments.
template <typename Record, typename Add, typename Remove, typename Count, typename Get>
void RunRemoveCases(Add add, Remove remove, Count count, Get get)
{
    for (const RemoveCase& c : kRemoveCases)
    {
        SCOPED_TRACE(c.name);
        OutputFeedManager manager;
        // Three distinct records for each case, also when the case adds fewer, so that an absent
        // pointer is a real one.
        std::vector<Record*> pool = {new Record, new Record, new Record};
        std::vector<bool> held(pool.size(), false);
        for (int i : c.initial)
        {
            (manager.*add)(pool[i]);
            held[i] = true;
        }

        EXPECT_EQ((manager.*remove)(pool[c.removed]), c.expectedIndex);

        // Stops here on a wrong count, as the loop below would otherwise ask for entries that do
        // not exist.
        ASSERT_EQ((manager.*count)(), int32_t(c.remaining.size()));
        for (size_t i = 0; i < c.remaining.size(); ++i)
            EXPECT_EQ((manager.*get)(int32_t(i)), pool[c.remaining[i]]);

        // Whatever the manager no longer holds belongs to the test again; the
        // sanitizer reports a record freed twice or leaked.
        std::vector<bool> stillHeld(pool.size(), false);
        // Decided by what remains, not by what was removed. In the duplicate case record 0 was
        // removed once but is still in the list, so the manager will free it and the test must
        // not.
        for (int i : c.remaining)
            stillHeld[i] = true;
        for (size_t i = 0; i < pool.size(); ++i)
        {
            if (!stillHeld[i])
                delete pool[i];
        }
    }
}

TEST(OutputFeedManagerTest, RemoveTakesTheLastOccurrenceAndKeepsTheOrder)
{
    RunRemoveCases<OutputDisplay>(&OutputFeedManager::AddOutputDisplay, &OutputFeedManager::RemoveOutputDisplay,
                                  &OutputFeedManager::GetOutputDisplayCount, &OutputFeedManager::GetOutputDisplay);
    RunRemoveCases<OutputFeed>(&OutputFeedManager::AddOutputFeed, &OutputFeedManager::RemoveOutputFeed,
                               &OutputFeedManager::GetOutputFeedCount, &OutputFeedManager::GetOutputFeed);
}

// The first entry allocates room for 16, and the seventeenth finds the list full and doubles it to
// 32.
TEST(OutputFeedManagerTest, ListsGrowBySixteenThenDouble)
{
    OutputFeedManager manager;
    manager.AddOutputDisplay(new OutputDisplay);
    EXPECT_EQ(manager.GetOutputDisplays().GetCapacity(), 16);
    for (int i = 1; i < 17; ++i)
        manager.AddOutputDisplay(new OutputDisplay);
    EXPECT_EQ(manager.GetOutputDisplays().GetCapacity(), 32);
    EXPECT_EQ(manager.GetOutputDisplayCount(), 17);
}

// The element stores a size and no position, so the display is placed at 0, 0 and its right and
// bottom edges equal the width and height.
TEST(OutputFeedManagerTest, DisplayReadFromTheProjectKeepsItsSize)
{
    OutputFeedManager manager;
    ASSERT_TRUE(manager.ReadXml("<OutputFeedManager>"
                                "<OutputDisplay id=\"3\" name=\"Main\" width=\"1920\" height=\"1080\"/>"
                                "</OutputFeedManager>"));
    ASSERT_EQ(manager.GetOutputDisplayCount(), 1);
    const OutputDisplay* display = manager.GetOutputDisplay(0);
    EXPECT_EQ(display->m_id, 3);
    EXPECT_EQ(display->m_name, "Main");
    EXPECT_EQ(display->m_left, 0);
    EXPECT_EQ(display->m_top, 0);
    EXPECT_EQ(display->m_right, 1920);
    EXPECT_EQ(display->m_bottom, 1080);

    EXPECT_EQ(manager.WriteXml(), "<OutputFeedManager>\n"
                                  "\t<OutputDisplay id=\"3\" name=\"Main\" width=\"1920\" height=\"1080\"/>\n"
                                  "</OutputFeedManager>\n");
}

// The sizes are differences: 1380 - 100 gives 1280 and 770 - 50 gives 720. The position 100, 50 is
// not written, so it does not survive a save. Feed rectangles are written as four edges with six
// decimals, and the angle brackets in the default name are escaped.
TEST(OutputFeedManagerTest, WrittenElementHoldsSizesAndFeedRectangles)
{
    OutputFeedManager manager;
    auto* display = new OutputDisplay;
    display->m_left = 100;
    display->m_top = 50;
    display->m_right = 1380;
    display->m_bottom = 770;
    manager.AddOutputDisplay(display);
    auto* feed = new OutputFeed;
    feed->m_id = 1;
    feed->m_srcRect = {0.5f, 1.0f, 960.0f, 540.25f};
    feed->m_destRect = {10.0f, 20.0f, 30.0f, 40.0f};
    manager.AddOutputFeed(feed);

    EXPECT_EQ(manager.WriteXml(),
              "<OutputFeedManager>\n"
              "\t<OutputDisplay id=\"0\" name=\"&lt;Unnamed&gt;\" width=\"1280\" height=\"720\"/>\n"
              "\t<OutputFeed id=\"1\">\n"
              "\t\t<SrcRect l=\"0.500000\" t=\"1.000000\" r=\"960.000000\" b=\"540.250000\"/>\n"
              "\t\t<DestRect l=\"10.000000\" t=\"20.000000\" r=\"30.000000\" b=\"40.000000\"/>\n"
              "\t</OutputFeed>\n"
              "</OutputFeedManager>\n");
}

// The names hold quotes, angle brackets and an ampersand, which must be escaped on writing and
// restored on reading.
TEST(OutputFeedManagerTest, WrittenElementReadsBackTheSameLists)
{
    OutputFeedManager original;
    const char* names[] = {"Left \"projector\"", "<Unnamed>", "a & b"};
    for (int i = 0; i < 3; ++i)
    {
        auto* display = new OutputDisplay;
        display->m_id = i;
        display->m_name = names[i];
        // The left and top edges stay 0, so comparing width and height is enough to compare the
        // displays.
        display->m_right = 800 + i;
        display->m_bottom = 600 - i;
        original.AddOutputDisplay(display);
        auto* feed = new OutputFeed;
        // The ids run against the list order, 2, 1, 0, so a reader that sorted by id would be
        // noticed.
        feed->m_id = 2 - i;
        feed->m_srcRect = {float(i), 2.5f, 100.0f + i, -3.0f};
        // Steps of 0.25 are exact both in binary and with six decimals, which is why the values
        // can be compared for equality after the trip through text.
        feed->m_destRect = {7.0f, float(i) * 0.25f, 1920.0f, 1080.0f};
        original.AddOutputFeed(feed);
    }

    OutputFeedManager copy;
    ASSERT_TRUE(copy.ReadXml(original.WriteXml()));
    ASSERT_EQ(copy.GetOutputDisplayCount(), 3);
    ASSERT_EQ(copy.GetOutputFeedCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const OutputDisplay* a = original.GetOutputDisplay(i);
        const OutputDisplay* b = copy.GetOutputDisplay(i);
        EXPECT_EQ(b->m_id, a->m_id);
        EXPECT_EQ(b->m_name, a->m_name);
        EXPECT_EQ(b->GetWidth(), a->GetWidth());
        EXPECT_EQ(b->GetHeight(), a->GetHeight());
        const OutputFeed* f = original.GetOutputFeed(i);
        const OutputFeed* g = copy.GetOutputFeed(i);
        EXPECT_EQ(g->m_id, f->m_id);
        EXPECT_EQ(g->m_srcRect.m_left, f->m_srcRect.m_left);
        EXPECT_EQ(g->m_srcRect.m_top, f->m_srcRect.m_top);
        EXPECT_EQ(g->m_srcRect.m_right, f->m_srcRect.m_right);
        EXPECT_EQ(g->m_srcRect.m_bottom, f->m_srcRect.m_bottom);
        EXPECT_EQ(g->m_destRect.m_left, f->m_destRect.m_left);
        EXPECT_EQ(g->m_destRect.m_top, f->m_destRect.m_top);
        EXPECT_EQ(g->m_destRect.m_right, f->m_destRect.m_right);
        EXPECT_EQ(g->m_destRect.m_bottom, f->m_destRect.m_bottom);
    }
}

// The document's manager rebuilds its properties in the Add operations, so
// records read from a project must arrive through them.
class CountingManager : public OutputFeedManager
{
public:
    // Counts the call and then passes the record on. Without the base call it would never reach
    // the list, and nothing would own it.
    void AddOutputDisplay(OutputDisplay* display) override
    {
        ++displaysAdded;
        OutputFeedManager::AddOutputDisplay(display);
    }
    void AddOutputFeed(OutputFeed* feed) override
    {
        ++feedsAdded;
        OutputFeedManager::AddOutputFeed(feed);
    }
    int displaysAdded = 0;
    int feedsAdded = 0;
};

// Four displays appear in the text but one may be added. Id 9 lies outside the manager element, id
// 8 is nested inside another child, and id 7 is in a second manager element; only direct children
// of the first one count.
TEST(OutputFeedManagerTest, ReadingAddsOnlyTheManagersOwnChildren)
{
    CountingManager manager;
    ASSERT_TRUE(manager.ReadXml("<Project>"
                                "<OutputDisplay id=\"9\" width=\"1\" height=\"1\"/>"
                                "<OutputFeedManager>"
                                "<OutputDisplay id=\"1\" width=\"320\" height=\"200\"/>"
                                "<Other><OutputDisplay id=\"8\" width=\"1\" height=\"1\"/></Other>"
                                "<OutputFeed id=\"1\"><SrcRect l=\"1\" t=\"2\" r=\"3\" b=\"4\"/></OutputFeed>"
                                "</OutputFeedManager>"
                                "<OutputFeedManager><OutputDisplay id=\"7\" width=\"1\" height=\"1\"/>"
                                "</OutputFeedManager>"
                                "</Project>"));
    EXPECT_EQ(manager.displaysAdded, 1);
    EXPECT_EQ(manager.feedsAdded, 1);
    ASSERT_EQ(manager.GetOutputDisplayCount(), 1);
    EXPECT_EQ(manager.GetOutputDisplay(0)->m_id, 1);
    // The element has no name attribute, so the name of a new record remains.
    EXPECT_EQ(manager.GetOutputDisplay(0)->m_name, "<Unnamed>");
    const OutputFeed* feed = manager.GetOutputFeed(0);
    EXPECT_EQ(feed->m_srcRect.m_left, 1.0f);
    EXPECT_EQ(feed->m_srcRect.m_bottom, 4.0f);
    // A rectangle the file leaves out keeps its default.
    EXPECT_EQ(feed->m_destRect.m_right, 640.0f);
}

// The read is all or nothing: the text that is cut off contains a complete display, and still
// nothing may be added. The display that was in the list beforehand must stay as well.
TEST(OutputFeedManagerTest, MalformedElementAddsNothing)
{
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"width not a number", "<OutputFeedManager><OutputDisplay width=\"wide\" height=\"1\"/></OutputFeedManager>"},
        {"width beyond 32 bits",
         "<OutputFeedManager><OutputDisplay width=\"4294967296\" height=\"1\"/></OutputFeedManager>"},
        {"feed id not a number", "<OutputFeedManager><OutputFeed id=\"1x\"/></OutputFeedManager>"},
        {"rectangle value not a number",
         "<OutputFeedManager><OutputFeed id=\"0\"><SrcRect l=\"nan\"/></OutputFeed></OutputFeedManager>"},
        {"text cut off", "<OutputFeedManager><OutputDisplay width=\"1\" height=\"1\"/>"},
        {"no manager element", "<Project/>"},
        {"empty text", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created before the read so that it receives the report, and anew for each case so that
        // an earlier report cannot satisfy the check.
        TestSupport::ReportCapture reports;
        OutputFeedManager manager;
        manager.AddOutputDisplay(new OutputDisplay);
        EXPECT_FALSE(manager.ReadXml(c.text));
        EXPECT_EQ(manager.GetOutputDisplayCount(), 1);
        EXPECT_EQ(manager.GetOutputFeedCount(), 0);
        EXPECT_TRUE(reports.Contains("OutputFeedManager.ReadXml"));
    }
}

} // namespace
} // namespace Halvenmark::Core
