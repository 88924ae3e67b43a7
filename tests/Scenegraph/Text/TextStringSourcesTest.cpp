/*
 * Checks the nodes that produce text from scene time, a counter, a number, a CSV cell or a
 * received OSC string. The tests write inputs straight into public fields, run an update where the
 * text depends on a context, and compare GetText after Narrow has cut it to bytes. FixedSource
 * stands in for a real source where GatherLinkedText combines several linked ones. The OSC test is
 * the one that depends on call order: the handler must exist and listen before an address is set
 * and a packet handed over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Net/OscHandler.h"
#include "Core/System/CSVTable.h"
#include "Core/System/NodeInput.h"
#include "Scenegraph/Text/TextTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Text/CSVTextStringNode.h"
#include "Scenegraph/Text/OSCTextStringNode.h"
#include "Scenegraph/Text/TimeCounterStringNode.h"
#include "Scenegraph/Text/TimecodeStringNode.h"
#include "Scenegraph/Text/ValueTextStringNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::Narrow;

using Testing::kLongTime;

TEST(TextStringSourcesTest, TimecodeShowsMinutesSecondsAndHundredths)
{
    // The sign stands in front of the whole text, so -61.5 s is one minute, 1 second and 50
    // hundredths behind a minus. There is no hours field: 6000 s gives 100 minutes, and the
    // minutes simply grow a digit.
    const struct
    {
        float time;
        const char* text;
    } cases[] = {{-61.5f, "-01:01:50"}, {0.0f, "00:00:00"}, {6000.0f, "100:00:00"}, {59.99f, "00:59:99"}};
    for (const auto& c : cases)
    {
        TimecodeStringNode node;
        RenderContext ctx;
        ctx.m_sceneTime = c.time;
        // A layer time mapping moves the node's time, never the timecode.
        ctx.m_time = c.time + 17.0f;
        node.Update(ctx, nullptr);
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.time;
        // Cleared so that the second check can't pass on text left by Update; UpdateHierarchy has
        // to build it again.
        node.m_text.clear();
        node.UpdateHierarchy(nullptr, ctx, nullptr);
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.time;
    }
}

TEST(TextStringSourcesTest, TimeCounterLayouts)
{
    // 3725.5 s is 1 h 2 min 5.5 s, or 62 min 5.5 s without hours. The half second reads 50 in
    // hundredths; the 12 of modes 5 to 7 fits 25 parts a second, 12.5 cut down. Mode 9 has no
    // layout and yields no digits, yet a negative time still puts its sign out.
    const struct
    {
        float offset;
        int32_t mode;
        const char* separator;
        int32_t clamp;
        const char* text;
    } cases[] = {
        {3725.5f, 0, ":", 0, "01:02:05"},    {3725.5f, 1, ":", 0, "62:05"},
        {3725.5f, 2, ":", 0, "62:05:50"},    {3725.5f, 3, ":", 0, "01:02:05:50"},
        {3725.5f, 4, ":", 0, "3725:50"},     {3725.5f, 5, ":", 0, "01:02:05:12"},
        {3725.5f, 6, ":", 0, "62:05:12"},    {3725.5f, 7, ":", 0, "3725:12"},
        {3725.5f, 0, ".", 0, "01.02.05"},    {-5.0f, 1, ":", 0, "-0:05"},
        {-5.0f, 1, ":", 1, "0:00"},          {3725.5f, 9, ":", 0, ""},
        {-5.0f, 9, ":", 0, "-"},
    };
    for (const auto& c : cases)
    {
        TimeCounterStringNode node;
        // The expected texts equal the offset alone, so the fresh context below must contribute no
        // time.
        node.m_timeOffset.m_currentValue = c.offset;
        node.m_displayMode = c.mode;
        node.m_separator = c.separator;
        node.m_clampToZero = c.clamp;
        RenderContext ctx;
        node.Update(ctx, nullptr);
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.offset << " mode " << c.mode;
    }
}

TEST(TextStringSourcesTest, TimeCounterAddsTheInitialTimeInDoublePrecision)
{
    TimeCounterStringNode node;
    // 5400 + 30 = 5430 s, which is 1 h 30 min 30 s. Mode and separator are left alone, so this
    // also pins the default layout to that of mode 0 with a colon.
    node.m_initialTime = 5400.0;
    node.m_timeOffset.m_currentValue = 30.0f;
    RenderContext ctx;
    node.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_EQ(Narrow(node.GetText()), "01:30:30");
}

TEST(TextStringSourcesTest, ValueTextFormats)
{
    // Digits past the last place are cut, not rounded: 12.75 with no places is "12", and the
    // decimal point goes too. Groups keep their inner zeros, as in "1 005 003", and -0.5 keeps its
    // sign although its whole part is 0.
    const struct
    {
        float value;
        int32_t places;
        const char* point;
        const char* separator;
        const char* text;
    } cases[] = {
        {1234567.25f, 2, ".", ",", "1,234,567.25"},
        {-0.5f, 2, ".", ",", "-0.50"},
        {1000.5f, 2, ".", ",", "1,000.50"},
        {7.0f, 2, ".", ",", "7.00"},
        {1234.5f, 2, ",", ".", "1.234,50"},
        {12.75f, 0, ".", "", "12"},
        {0.25f, 0, ".", "", "0"},
        {1000000.0f, 1, ".", "", "1000000.0"},
        {1005003.0f, 0, ".", " ", "1 005 003"},
        {-1234.5f, 1, ".", ",", "-1,234.5"},
        {0.25f, 4, ".", "", "0.2500"},
        // Places are held to 0..32.
        {0.5f, -3, ".", "", "0"},
        {0.5f, 400, ".", "", "0.50000000000000000000000000000000"},
    };
    for (const auto& c : cases)
    {
        ValueTextStringNode node;
        node.m_valueEnvelope.m_currentValue = c.value;
        node.m_decimalPlaces = c.places;
        node.m_decimalPoint = c.point;
        node.m_digitSeparator = c.separator;
        // No update runs first: GetText formats the envelope's current value when asked.
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.value;
    }
}

TEST(TextStringSourcesTest, ValueTextOfHugeAndInvalidNumbersStaysBounded)
{
    ValueTextStringNode node;
    node.m_decimalPlaces = 0;
    // Near the top of the float range and far beyond any 64-bit integer, so only the presence of
    // some text is checked, not its digits.
    node.m_valueEnvelope.m_currentValue = 3.0e38f;
    EXPECT_FALSE(node.GetText().empty());
    node.m_valueEnvelope.m_currentValue = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Narrow(node.GetText()), "0");
}

TEST(TextStringSourcesTest, CsvCellByIndexAndByColumnAndRow)
{
    // The rows differ in length, but the cells count straight through: a=0, b=1, c=2, d=3, e=4.
    // The table is declared before the node that points to it, so it outlives the node.
    Core::CSVTable table;
    const char csv[] = "a,b,c\nd,e\n";
    table.LoadFromMemory(csv, std::strlen(csv), ',');
    CSVTextStringNode node;
    EXPECT_EQ(Narrow(node.GetText()), "");
    node.m_csvData = &table;
    // An index goes to the nearest cell (2.6 gives 3, "d"), negatives are held at 0, and past the
    // end the text is empty. Mode 1 takes row * 3 + column: column 1 of row 1 is 4, "e". Column 3
    // of row 0 isn't refused but runs on into the next row, giving "d".
    const struct
    {
        int32_t mode;
        float index;
        float row;
        const char* text;
    } cases[] = {
        {0, 2.6f, 0.0f, "d"}, {0, -3.0f, 0.0f, "a"}, {0, 4.4f, 0.0f, "e"}, {0, 99.0f, 0.0f, ""},
        {1, 1.0f, 1.0f, "e"}, {1, 0.0f, 5.0f, ""},   {1, 3.0f, 0.0f, "d"},
    };
    for (const auto& c : cases)
    {
        node.m_selectionMode = c.mode;
        node.m_readIndex.m_currentValue = c.index;
        node.m_rowIndex.m_currentValue = c.row;
        EXPECT_EQ(Narrow(node.GetText()), c.text) << c.mode << " " << c.index << " " << c.row;
    }
}

// A source with a fixed text and visibility factor.
class FixedSource : public TextStringNode
{
public:
    FixedSource(const wchar_t* text, float visibility) : m_text(text), m_visibility(visibility)
    {
        // Keeps the source in its time range at the times tested, unless a test moves its start.
        m_endTime = kLongTime;
    }
    const std::wstring& GetText() override { return m_text; }
    float GetVisibility() override { return m_visibility; }

    std::wstring m_text;
    float m_visibility;
};

TEST(TextStringSourcesTest, LinkedSourcesGiveTheLastActiveTextAndTheProductOfFactors)
{
    FixedSource first(L"first", 0.5f);
    FixedSource second(L"second", 0.4f);
    FixedSource inactive(L"inactive", 0.1f);
    inactive.SetActiveFlag(false);
    FixedSource later(L"later", 0.2f);
    // Start times are in hundredths of a second, so this source joins at 10 s: absent at 5.0,
    // present at 10.5.
    later.m_startTime = 1000;

    Core::NodeInput links("Text String Nodes", Core::kManyLinkInput);
    links.AddAllowedNodeType(TextStringNode::kTextStringPrime);
    links.AddNode(&first);
    links.AddNode(&second);
    links.AddNode(&inactive);
    links.AddNode(&later);
    std::wstring text;
    // Starting from 0 shows that the call sets the factor itself: 0.5 * 0.4 = 0.2. The second call
    // reuses the variable and gets 0.2 * 0.2 = 0.04, so nothing carries over from the first. The
    // inactive source's 0.1 enters neither product.
    float visibility = 0.0f;
    TextStringNode::GatherLinkedText(links, 5.0f, text, visibility);
    EXPECT_EQ(Narrow(text), "second");
    EXPECT_FLOAT_EQ(visibility, 0.2f);
    TextStringNode::GatherLinkedText(links, 10.5f, text, visibility);
    EXPECT_EQ(Narrow(text), "later");
    EXPECT_FLOAT_EQ(visibility, 0.04f);
}

// The handler keeps what arrives only while it listens (on a loopback port
// nobody sends to); the datagram is handed over as if received.
TEST(OscTextStringNetTest, OscTextShowsTheLastStringOfItsAddress)
{
    OSCTextStringNode early;
    // No handler yet: the address is kept but not registered.
    early.SetAddress("/title");
    Core::OscHandler handler;
    handler.SetListenAddress("127.0.0.1");
    ASSERT_TRUE(handler.StartListenerPolled(0));
    OSCTextStringNode node;
    node.SetAddress("/title");
    ASSERT_TRUE(handler.IsRegistered("/title"));
    EXPECT_EQ(Narrow(node.GetText()), "");

    // "/title" ,s "hello"
    const char packet[] = "/title\0\0,s\0\0hello\0\0\0";
    // OSC strings end in a null and are padded to a multiple of four bytes, here 8 + 4 + 8 = 20.
    // The literal adds one more null, which the -1 takes off.
    handler.HandlePacket(packet, sizeof(packet) - 1);
    handler.SwapBuffers();
    EXPECT_EQ(Narrow(node.GetText()), "hello");
    // Reading again without a new packet must give the same text; a read doesn't use the string
    // up.
    EXPECT_EQ(Narrow(node.GetText()), "hello");
    OSCTextStringNode other;
    // Written to the field rather than through SetAddress, so nothing is registered, and GetText
    // must leave the existing text alone.
    other.m_oscAddress = "/unregistered";
    other.m_text = L"kept";
    EXPECT_EQ(Narrow(other.GetText()), "kept");
}

TEST(TextStringSourcesTest, WideningSignExtendsHighBytes)
{
    // The explicit length fixes the input at two bytes. 0xC3 is 195, which as a signed byte is 195
    // - 256 = -61; the check through int32_t relies on a wchar_t of 32 bits.
    const std::wstring wide = WidenBytes(std::string("A\xC3", 2));
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], L'A');
    EXPECT_EQ(static_cast<int32_t>(wide[1]), -61);
}

} // namespace
} // namespace Halvenmark::Scenegraph
