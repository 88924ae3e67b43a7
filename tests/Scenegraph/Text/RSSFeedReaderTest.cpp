/*
 * Checks how feed text becomes item lists, from single conversions (bytes to characters, markup to
 * plain text, seconds to clock times, image URLs to cache file names) up to whole RSS and Atom
 * documents. Parse and ParseOne load XML from memory and let a node fill its pending lists, which
 * the tests read directly without running a frame. Tests that expect hours from feed seconds fix
 * the time zone first, because those times are local.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "Core/Xml/XmlDocument.h"
#include "Scenegraph/Text/TextTestSupport.h"
#include "Scenegraph/Text/RSSFeedNode.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/ScopedEnvironment.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::Narrow;
using Testing::ScopedTimeZone;

// Parses a feed text into the node's pending lists.
bool Parse(RSSFeedNode& node, const std::string& feed)
{
    // The document ends with this call, so what the tests read afterwards is the node's own
    // pending data.
    Core::XmlDocument document;
    if (!document.LoadFromMemory(feed.c_str()))
        return false;
    const Core::XmlNode* root = document.GetRoot();
    return root && node.ParseFeedRoot(*root);
}

// The first item of a one-item RSS feed.
const RSSItem& ParseOne(RSSFeedNode& node, const std::string& itemXml)
{
    static RSSItem empty;
    // Clearing makes index 0 below this call's channel. It also means that a reference returned by
    // an earlier call on the same node must not be used any more.
    node.m_pendingChannels.clear();
    if (!Parse(node, "<rss><channel><item>" + itemXml + "</item></channel></rss>") || node.m_pendingChannels.empty() ||
        node.m_pendingChannels[0]->m_items.empty())
    {
        // ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded and the static item gives the caller something valid to refer to.
        ADD_FAILURE() << "no item";
        return empty;
    }
    return *node.m_pendingChannels[0]->m_items[0];
}

TEST(RSSFeedReaderTest, DecodeUtf8Sequences)
{
    // The byte-order mark and stray continuation bytes vanish, and a four-byte sequence becomes
    // one question mark. A cut sequence keeps the bits it has: E4 gives 0x4000 and B8 adds 0x38 <<
    // 6 = 0xE00, together 0x4E00; C3 alone gives 3 << 6 = 0xC0. Literals are split after a hex
    // escape because a following letter such as a or b would be read as another hex digit.
    const struct
    {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"\xEF\xBB\xBF" "ab", L"ab"},
        {"\xC3\xA9", L"\u00E9"},
        {"\xE4\xB8\xAD" "x", L"\u4E2Dx"},
        {"\xF0\x9F\x98\x80", L"?"},
        {"\x80\x81" "a", L"a"},
        {std::string("\xF8" "a", 2), std::wstring(L"\0a", 2)},
        // Cut at the end: one character, nothing read past the text.
        {"a\xE4\xB8", std::wstring(L"a") + wchar_t(0x4E00)},
        {"\xC3", std::wstring(1, wchar_t(0xC0))},
    };
    for (const auto& c : cases)
    {
        // An exact-sized heap copy, so a read past the end is caught.
        const std::string bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(RSSFeedNode::DecodeUTF8(bytes), c.text) << Narrow(c.text);
    }
}

TEST(RSSFeedReaderTest, CleanTextRemovesTagsAndDecodesEntitiesOnce)
{
    // Tags go before entities are decoded, so the <x> made from &lt;x&gt; stays as text. A br
    // inside an open tag adds no line break and leaves nothing of that tag behind.
    const struct
    {
        std::wstring in;
        std::wstring out;
        uint8_t openBefore;
        uint8_t openAfter;
    } cases[] = {
        {L"a <b>bold</b> word", L"a bold word", 0, 0},
        {L"one<br>two<BR>three", L"one\ntwo\nthree", 0, 0},
        {L"&amp;lt; &lt;x&gt; &nbsp;.", L"&lt; <x>  .", 0, 0},
        // The passes run lt, gt, amp, nbsp: an escaped space is the one
        // entity that decodes twice.
        {L"&amp;amp; &amp;gt; &amp;nbsp; &amp;amp;nbsp;", L"&amp; &gt;   &amp;nbsp;", 0, 0},
        {L"a<br>b<b <br> x>c", L"a\nbc", 0, 0},
        {L"text <unclosed", L"text ", 0, 1},
        {L"rest> after", L" after", 1, 0},
        {L"still inside", L"", 1, 1},
    };
    for (const auto& c : cases)
    {
        // The flag is passed by reference and carries an open tag from one piece of text to the
        // next: 1 on entry drops everything up to the next closing bracket, and 1 on return means
        // a tag is still open.
        uint8_t open = c.openBefore;
        EXPECT_EQ(RSSFeedNode::CleanText(c.in, open), c.out) << Narrow(c.in);
        EXPECT_EQ(open, c.openAfter) << Narrow(c.in);
    }
}

TEST(RSSFeedReaderTest, FeedTimesAreLocalAndOneHourBack)
{
    // POSIX zone strings count westward, so UTC-2 lies two hours ahead of UTC.
    ScopedTimeZone zone("UTC-2");
    // 10:00 UTC is 12:00 here and shows as 11:00.
    EXPECT_EQ(RSSFeedNode::FormatFeedTime(36000), "11:00");
    // 1 March 1970, 00:30 local.
    const uint32_t march = (31 + 28) * 86400 + 30 * 60 - 2 * 3600;
    // The hour taken off moves 00:30 to 23:30, while the day code stays with the local date: month
    // 2, counted from 0, times 31 plus day 1 is 63.
    EXPECT_EQ(RSSFeedNode::FormatFeedTime(march), "23:30");
    EXPECT_EQ(RSSFeedNode::DayCode(march), 2 * 31 + 1);
    EXPECT_EQ(RSSFeedNode::DayCode(36000), 1);
}

TEST(RSSFeedReaderTest, ItemStringsAndTimes)
{
    ScopedTimeZone zone("UTC0");
    RSSFeedNode node;
    // The title holds a backslash and an n, which become a line break. In the description XML
    // parsing leaves &amp;lt;, and cleaning decodes that once to &lt;. The attribute NAME is found
    // in spite of its capitals.
    const RSSItem& item = ParseOne(node,
                                   "<title>Line\\nbreak</title>"
                                   "<description>&lt;b&gt;Bold&lt;/b&gt; &amp;amp;lt; here</description>"
                                   "<extra_attribs><from_time>36000</from_time><to_time>39600</to_time>"
                                   "<caption>Cap</caption><mandarin-title>MT</mandarin-title>"
                                   "<mandarin-content>MC</mandarin-content></extra_attribs>"
                                   "<categories><category NAME=\"Celebrity\"/></categories>");
    EXPECT_EQ(Narrow(item.m_title), "Line\nbreak");
    EXPECT_EQ(Narrow(item.m_description), "Bold &lt; here");
    EXPECT_EQ(Narrow(item.m_timeText), "09:00 - 10:00");
    EXPECT_EQ(Narrow(item.m_titleAndTime), "Line\nbreak\n09:00 - 10:00");
    EXPECT_EQ(Narrow(item.m_mandarinTitleAndTime), "MT\n09:00 - 10:00");
    EXPECT_EQ(Narrow(item.m_mandarinTitleTimeAndContent), "MT\n09:00 - 10:00\nMC");
    EXPECT_EQ(Narrow(item.m_titleTimeAndDescription), "Line\nbreak\n09:00 - 10:00\nBold &lt; here");
    EXPECT_EQ(Narrow(item.m_caption), "Cap");
    EXPECT_EQ(item.m_hasStartTime, 1);
    EXPECT_EQ(item.m_startHour, 9);
    EXPECT_EQ(item.m_endHour, 10);
    EXPECT_EQ(item.m_startDay, 1);
    EXPECT_EQ(item.m_category, 1);
}

TEST(RSSFeedReaderTest, APubDateAloneIsTheTimeTextAndSetsNoStart)
{
    RSSFeedNode node;
    const RSSItem& item = ParseOne(node, "<title>T</title><pubDate>Tue, 10 Jun 2003 04:05:06 GMT</pubDate>");
    EXPECT_EQ(Narrow(item.m_timeText), "Tue, 10 Jun 2003 04:05:06 GMT");
    EXPECT_EQ(item.m_hasStartTime, 0);
    // Hour and minute are taken from the text as written, with no zone shift and no hour taken
    // off, although the item isn't marked as having a start time.
    EXPECT_EQ(item.m_startHour, 4);
    EXPECT_EQ(item.m_startMinute, 5);
    EXPECT_TRUE(item.m_startTimeText.empty());
    const RSSItem& bad = ParseOne(node, "<pubDate>whenever</pubDate>");
    EXPECT_EQ(bad.m_startHour, 0);
    EXPECT_EQ(Narrow(bad.m_timeText), "whenever");
}

TEST(RSSFeedReaderTest, DescriptionLinksAndImagesAreCollected)
{
    RSSFeedNode node;
    RSSItem item;
    // Tags without href or src, and closing tags, add nothing. The image URL loses its query part.
    node.ExtractLinks(item, L"<p>x</p><a href=\"http://a/b\">l</a><img src=\"http://h/p/i.png?w=1\"/>"
                            L"<a name>no</a></a><img>");
    ASSERT_EQ(item.m_links.size(), 1u);
    EXPECT_EQ(Narrow(item.m_links[0]), "http://a/b");
    ASSERT_EQ(item.m_images.size(), 1u);
    EXPECT_EQ(item.m_images[0].first, "http://h/p/i.png");
}

TEST(RSSFeedReaderTest, AtomEntriesFillOneListWithTitles)
{
    RSSFeedNode node;
    // All entries go into one list, as there are no channels here. The description element is
    // read, but summary is not.
    ASSERT_TRUE(Parse(node, "<feed><title>F</title><entry><title>A</title><summary>S</summary></entry>"
                            "<entry><title>B</title><description>D</description></entry></feed>"));
    ASSERT_EQ(node.m_pendingChannels.size(), 1u);
    ASSERT_EQ(node.m_pendingChannels[0]->m_items.size(), 2u);
    EXPECT_EQ(Narrow(node.m_pendingChannels[0]->m_items[0]->m_title), "A");
    EXPECT_TRUE(node.m_pendingChannels[0]->m_items[0]->m_description.empty());
    EXPECT_EQ(Narrow(node.m_pendingChannels[0]->m_items[1]->m_description), "D");
}

TEST(RSSFeedReaderTest, OnlyRssAndFeedRootsAreRead)
{
    RSSFeedNode node;
    EXPECT_FALSE(Parse(node, "<html><channel><item><title>x</title></item></channel></html>"));
    EXPECT_TRUE(node.m_pendingChannels.empty());
    // Channels without items make no list.
    EXPECT_TRUE(Parse(node, "<rss><channel></channel><channel><item/></channel></rss>"));
    EXPECT_EQ(node.m_pendingChannels.size(), 1u);
}

TEST(RSSFeedReaderTest, CacheNamesArePlainFileNames)
{
    // The last part after a slash, backslash or colon is kept, trailing slashes are ignored, and
    // control characters drop out.
    const struct
    {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/a/b.png", "b.png"},
        {"http://h/a/b.png/", "b.png"},
        {"..\\..\\x.png", "x.png"},
        {"http://h/..\\..\\x.png", "x.png"},
        {"/etc/x", "x"},
        {"C:x", "x"},
        {"http://h/C:\\windows\\x.jpg", "x.jpg"},
        {"http://h/a\x01\x1f\x7f" "b.gif", "ab.gif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RSSFeedNode::CacheFileName(c.url), c.name) << c.url;

    // Nothing left, only dots or a name too long: a hash of the URL.
    const std::string hashed[] = {"http://h/..", "", "http://h/\x01\x02",
                                  "http://h/" + std::string(300, 'n') + ".png"};
    for (const std::string& url : hashed)
    {
        const std::string name = RSSFeedNode::CacheFileName(url);
        EXPECT_EQ(name.rfind("rss_", 0), 0u) << url;
        EXPECT_LE(name.size(), RSSFeedNode::kMaxCacheNameLength);
        EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos);
    }
    // Both URLs end in the same unusable name, so the hash must cover the whole URL to keep them
    // apart.
    EXPECT_NE(RSSFeedNode::CacheFileName("http://a/.."), RSSFeedNode::CacheFileName("http://b/.."));
    const std::string longName = RSSFeedNode::CacheFileName("http://h/" + std::string(300, 'n') + ".png");
    EXPECT_EQ(longName.substr(longName.size() - 4), ".png");
}

TEST(RSSFeedReaderTest, WithoutACacheFolderNothingIsCached)
{
    // The capture has to exist before parsing, because the message is reported while the item is
    // read.
    TestSupport::ReportCapture reports;
    RSSFeedNode node;
    const RSSItem& item = ParseOne(node, "<image><img src=\"http://127.0.0.1:1/x.png\"/></image>");
    EXPECT_TRUE(item.m_imageFilename.empty());
    EXPECT_TRUE(reports.Contains("RSS Feed : Cache directory invalid: "));
}

} // namespace
} // namespace Halvenmark::Scenegraph
