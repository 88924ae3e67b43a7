/*
 * Checks graph values, labels, run records, result pages and recordings against figures worked out
 * from the packets sent. A delivered packet becomes its booth's latest one in the shared receiver
 * and may start or extend a run there. The next Step turns the latest packet, or the one found in
 * a recording, into a weighted score, smooths it and picks the label, while pages are built from a
 * copy of the runs. The receiver lives from the first node to the last, so a node has to exist
 * before a test delivers a packet or asks for a page.
 */
#include "Fwd/Geometry/PembleGraphSourceNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/File/FileStream.h"
#include "Core/Net/RemoteAccess.h"
#include "Core/Net/WebServerRequestHandler.h"
#include "Fwd/Geometry/BoothTestSupport.h"
#include "Fwd/Geometry/FacialDataRecording.h"
#include "Fwd/Geometry/PembleGraphSourceThread.h"
#include "Fwd/Geometry/PembleWebGui.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The booth graph source over loopback with its receiver pumped by the test:
// packets go through the real socket one at a time, frames are stepped by
// hand, pages are built from copies of the runs. What needs no node (and so
// no socket) is in PembleGraphSourceTest.

namespace Halvenmark::Fwd {
namespace {

using Testing::Address;
using Testing::MakePacket;

// As a smoothing rate over one kFrame this leaves exp(-10000 * 0.04) = exp(-400) of the old value,
// which is nothing in a float, so a single Step lands on the target.
constexpr float kFollowAtOnce = 10000.0f;
constexpr float kFrame = 0.04f;

class PembleGraphSourceLoopbackNetTest : public Testing::BoothTest
{
protected:
    // A node whose smoothed value follows its value at once.
    static void Follow(PembleGraphSourceNode& node) { node.m_smoothingAmount.m_currentValue = kFollowAtOnce; }

    // Folds a null label into an empty string so that the case tables can compare plain text. A
    // test that must tell null from empty calls GetGraphText itself.
    static std::string Text(PembleGraphSourceNode& node)
    {
        const char* text = node.GetGraphText();
        return text ? std::string(text) : std::string();
    }

    // Uses the shared receiver without a null check, so a node must be alive.
    static std::string Page(const std::string& query)
    {
        std::vector<ClientEventRecord> runs[ClientEventPacket::kBoothCount];
        PembleGraphSourceNode::GetSharedThread()->CopyRuns(runs);
        return PembleWebGui::BuildPage(query, runs);
    }
};

TEST_F(PembleGraphSourceLoopbackNetTest, TheTypeCodeIsAGraphSourcesAndTheEnvelopesAreListedInOrder)
{
    PembleGraphSourceNode node;
    // 1997 is one factor of the type id, and IsAKindOf accepts that factor by itself.
    EXPECT_EQ(node.GetNodeTypeId(), 1997u * 2003u);
    EXPECT_TRUE(node.IsAKindOf(1997));
    EXPECT_TRUE(node.IsGraphValueReady());
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 2);
    EXPECT_EQ(envelopes[0], &node.m_smoothingAmount);
    EXPECT_EQ(envelopes[1], &node.m_valueOffset);
}

TEST_F(PembleGraphSourceLoopbackNetTest, BeforeAnyPacketTheValueIsZeroAndThereIsNoLabel)
{
    PembleGraphSourceNode node;
    Follow(node);
    for (int32_t booth : {0, 3, PembleGraphSourceNode::kBestBooth})
    {
        node.m_booth = booth;
        node.Step(kFrame);
        EXPECT_EQ(node.GetGraphValue(), 0.0f);
        // Having no label shows as a null pointer here, so a caller has to test the text before
        // using it.
        EXPECT_EQ(node.GetGraphText(), nullptr);
    }
}

TEST_F(PembleGraphSourceLoopbackNetTest, NegativeEmotionValuesCountAsZeroWhileNegativeExpressionsStay)
{
    struct Case
    {
        int32_t useEmotion;
        float value;
    };
    // An expression score of -0.8 is kept and weighs -1 * -0.8 = 0.8. The emotion score of -0.8 is
    // raised to 0 before the weight applies, so the result stays 0.
    for (const Case& c : {Case{0, 0.8f}, Case{1, 0.0f}})
    {
        SCOPED_TRACE(c.useEmotion);
        PembleGraphSourceNode node;
        Follow(node);
        node.m_useEmotion = c.useEmotion;
        // A negative weight turns a negative score into a positive one, so
        // only a score that was kept negative shows.
        node.m_expressionWeights[0] = -1.0f;
        node.m_emotionWeights[0] = -1.0f;
        // Both lists carry -80, so the cases differ only in which list m_useEmotion selects.
        ASSERT_TRUE(Deliver(MakePacket(0, 1.0f + c.useEmotion, 0, {{0, -80}}, {{0, -80}})));
        node.Step(kFrame);
        EXPECT_NEAR(node.GetGraphValue(), c.value, 1e-5f);
    }
}

TEST_F(PembleGraphSourceLoopbackNetTest, WeightedScoresAtOrBelowATenthGiveNoLabel)
{
    struct Case
    {
        float weight;
        const char* text;
    };
    float time = 1.0f;
    // The bound is exclusive and tests the weighted score: 100% at weight 0.1 scores 0.1 and gets
    // no label, at weight 0.11 it scores 0.11 and gets one. The text still shows the raw 100%, not
    // the weighted 11%.
    for (const Case& c : {Case{0.1f, ""}, Case{0.11f, "Smile : 100%"}})
    {
        SCOPED_TRACE(c.weight);
        PembleGraphSourceNode node;
        Follow(node);
        node.m_expressionWeights[0] = c.weight;
        ASSERT_TRUE(Deliver(MakePacket(0, time += 1.0f, 0, {{0, 100}})));
        node.Step(kFrame);
        // The bound affects the label only; the value reaches the graph in both cases.
        EXPECT_NEAR(node.GetGraphValue(), c.weight, 1e-6f);
        EXPECT_EQ(Text(node), c.text);
    }
}

TEST_F(PembleGraphSourceLoopbackNetTest, TheLabelIsTheLastQualifyingCategoryAndTheResultTheLargestCapped)
{
    PembleGraphSourceNode node;
    Follow(node);
    node.m_expressionWeights[0] = 2.0f;
    // Smile weighs 1.2 (capped at 1) but Brow Furrow comes later in the list.
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 0, {{0, 60}, {3, 55}})));
    node.Step(kFrame);
    // Value and label are chosen separately. The value is the larger of 2.0 * 0.6 = 1.2 and 0.55,
    // capped at 1; the label comes from the last category above a tenth, which is category 3
    // although its score is the smaller.
    EXPECT_FLOAT_EQ(node.GetGraphValue(), 1.0f);
    EXPECT_EQ(Text(node), "Brow Furrow : 55%");
}

TEST_F(PembleGraphSourceLoopbackNetTest, AnAmountOfExactlyOneHalfShowsNoText)
{
    struct Case
    {
        int32_t smile;
        const char* label;
        const char* text;
    };
    float time = 1.0f;
    // 50% is exactly 0.5 and shows nothing, 51% is the first whole percentage that shows. A label
    // of a single space drops the name and the colon and leaves the bare percentage.
    for (const Case& c : {Case{50, "Smile", ""}, Case{51, "Smile", "Smile : 51%"}, Case{51, " ", "51%"},
                          Case{100, " ", "100%"}})
    {
        SCOPED_TRACE(c.smile);
        PembleGraphSourceNode node;
        Follow(node);
        node.m_expressionLabels[0] = c.label;
        ASSERT_TRUE(Deliver(MakePacket(0, time += 1.0f, 0, {{0, c.smile}})));
        node.Step(kFrame);
        EXPECT_EQ(Text(node), c.text);
    }
}

TEST_F(PembleGraphSourceLoopbackNetTest, TheBestBoothWinsTiesGoLowAndALeaderWithoutLabelKeepsThePreviousOne)
{
    PembleGraphSourceNode node;
    Follow(node);
    node.m_booth = PembleGraphSourceNode::kBestBooth;
    ASSERT_TRUE(Deliver(MakePacket(1, 1.0f, 0, {{0, 70}})));
    ASSERT_TRUE(Deliver(MakePacket(2, 1.0f, 0, {{3, 70}})));
    // Booths 1 and 2 both score 0.7. A tie stays with the lower booth, so the text is booth 1's
    // Smile and not booth 2's Brow Furrow.
    node.Step(kFrame);
    EXPECT_NEAR(node.GetGraphValue(), 0.7f, 1e-6f);
    EXPECT_EQ(Text(node), "Smile : 70%");

    // Booth 0 leads with a label, then booth 3 beats it with a category
    // that has none (Lip Corner Depressor).
    ASSERT_TRUE(Deliver(MakePacket(0, 2.0f, 0, {{0, 80}})));
    ASSERT_TRUE(Deliver(MakePacket(3, 2.0f, 0, {{6, 90}})));
    node.Step(kFrame);
    // Booth 3 takes the value to 0.9 but has no text to offer, so the label stays with booth 0:
    // value and text can come from different booths.
    EXPECT_NEAR(node.GetGraphValue(), 0.9f, 1e-6f);
    EXPECT_EQ(Text(node), "Smile : 80%");

    // A single booth selected shows that booth's own result.
    node.m_booth = 2;
    node.Step(kFrame);
    EXPECT_NEAR(node.GetGraphValue(), 0.7f, 1e-6f);
    EXPECT_EQ(Text(node), "Brow Furrow : 70%");
    // Any other selection keeps the value and shows no text.
    node.m_booth = 4;
    // Booths run from 0 to 3, so 4 names none and the value stays at the 0.7 that booth 2 left.
    node.Step(kFrame);
    EXPECT_NEAR(node.GetGraphValue(), 0.7f, 1e-6f);
    EXPECT_EQ(node.GetGraphText(), nullptr);
}

TEST_F(PembleGraphSourceLoopbackNetTest, SmoothingIsARateAndZeroFreezesTheValue)
{
    PembleGraphSourceNode node;
    node.m_smoothingAmount.m_currentValue = 10.0f;
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 0, {{0, 60}})));
    node.Step(0.1f);
    // A step closes the fraction 1 - exp(-rate * dt) of the gap to the target. Rate 10 over 0.1 s
    // gives 1 - exp(-1) = 0.632, so the value goes from 0 to 0.632 * 0.6 = 0.379.
    const float x = 1.0f - std::exp(-10.0f * 0.1f);
    EXPECT_NEAR(node.GetGraphValue(), x * 0.6f, 1e-6f);
    const float before = node.GetGraphValue();

    node.m_smoothingAmount.m_currentValue = 0.0f;
    node.m_valueOffset.m_currentValue = 0.25f;
    ASSERT_TRUE(Deliver(MakePacket(0, 2.0f, 0, {{0, 90}})));
    for (int i = 0; i < 5; ++i)
        node.Step(kFrame);
    // At rate 0 the closed fraction is 0, so the new 0.9 has no effect. The offset shows in full
    // at once and still counts only once after five steps, so it is added to the result and not
    // fed back into the smoothed value.
    EXPECT_NEAR(node.GetGraphValue(), before + 0.25f, 1e-6f);
    // Time runs on while the value is frozen: 0.1 + 5 * 0.04 = 0.3.
    EXPECT_NEAR(node.m_accumulatedTime, 0.1 + 5 * double(kFrame), 1e-6);
}

TEST_F(PembleGraphSourceLoopbackNetTest, RunsStartWithTheFirstProductOrTheFirstPacketAwayFromProductZero)
{
    PembleGraphSourceNode node;
    PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
    ASSERT_NE(thread, nullptr);
    // Product 0 first: no run.
    ASSERT_TRUE(Deliver(MakePacket(1, 1.0f, 0, {{0, 40}})));
    // -1 stands for no run yet. The booth has not come back to product 0 from another product, so
    // nothing starts.
    EXPECT_EQ(thread->GetRunCounter(1), -1);
    // Another product while no run exists: run 0, with this product's pair.
    ASSERT_TRUE(Deliver(MakePacket(1, 2.0f, 3, {{0, 30}, {1, 10}, {2, 45}, {3, 20}})));
    ASSERT_TRUE(Deliver(MakePacket(1, 3.0f, 3, {{0, 25}, {1, 50}})));
    // A later product change other than to 0 keeps the run.
    ASSERT_TRUE(Deliver(MakePacket(1, 4.0f, 11, {{0, 5}})));
    ASSERT_TRUE(Deliver(MakePacket(1, 5.0f, 12, {{0, 99}})));
    EXPECT_EQ(thread->GetRunCounter(1), 0);
    // Back to product 0: run 1.
    ASSERT_TRUE(Deliver(MakePacket(1, 6.0f, 0, {{0, 7}})));
    // The counter is the number of the newest run, and also its index in the booth's list.
    EXPECT_EQ(thread->GetRunCounter(1), 1);

    std::vector<ClientEventRecord> runs[ClientEventPacket::kBoothCount];
    thread->CopyRuns(runs);
    ASSERT_EQ(runs[1].size(), 2u);
    EXPECT_EQ(runs[1][0].booth, 1);
    EXPECT_EQ(runs[1][0].run, 0);
    // A pair keeps the highest values seen during the run: the smile stays 30 when 25 follows. The
    // brow value draws on more than one category, as category 1 supplies the 50 here and category
    // 2 the 10 in the results page test.
    EXPECT_EQ(runs[1][0].products[3].smile, 30);
    EXPECT_EQ(runs[1][0].products[3].brow, 50);
    EXPECT_EQ(runs[1][0].products[11].smile, 5);
    // Product 12 is beyond the list: it raised nothing anywhere.
    for (const ClientEventRecord::Pair& pair : runs[1][0].products)
        EXPECT_NE(pair.smile, 99);
    EXPECT_EQ(runs[1][1].run, 1);
    EXPECT_EQ(runs[1][1].products[0].smile, 7);
    EXPECT_TRUE(runs[0].empty());
    const RunStartTime now = thread->LocalTimeNow();
    // The comparison covers every byte of RunStartTime, so two equal times match only if any
    // padding matches too.
    EXPECT_EQ(std::memcmp(&runs[1][0].started, &now, sizeof(now)), 0);
}

TEST(PembleGraphSourceTest, RunStartTimesCarryTheWeekday)
{
    Platform::CalendarTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 19;
    time.hour = 18;
    time.minute = 43;
    // No weekday is set on the input, so it has to be worked out from the date. Days count from
    // Sunday as 0, which makes 1 January 1970, a Thursday, a 4.
    const RunStartTime started = PembleGraphSourceThread::ToRunStartTime(time);
    EXPECT_EQ(started.dayOfWeek, 6); // a Saturday
    EXPECT_EQ(started.year, 2026);
    EXPECT_EQ(started.hour, 18);
    time.year = 1970;
    time.month = 1;
    time.day = 1;
    EXPECT_EQ(PembleGraphSourceThread::ToRunStartTime(time).dayOfWeek, 4);
}

TEST_F(PembleGraphSourceLoopbackNetTest, TheResultsPageClampsTheBoothAndDefaultsToTheFirst)
{
    PembleGraphSourceNode node;
    ASSERT_TRUE(Deliver(MakePacket(3, 1.0f, 2, {{0, 40}, {2, 10}})));
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 5, {{0, 3}})));
    // boothid=7 is clamped to 3, the last booth, which the page titles Booth 4.
    const std::string booth4 = Page("boothid=7&run=0");
    EXPECT_NE(booth4.find("\t<title>Booth Data - Booth 4</title>\r\n"), std::string::npos);
    EXPECT_NE(booth4.find("<caption>Results: Booth 4, Run 1</caption>\r\n"), std::string::npos);
    // Rows are numbered from 1, so product 2 is prod3. A bar is 3 pixels high per point: 40 gives
    // 120 and 10 gives 30.
    EXPECT_NE(booth4.find("<tr class=\"product\" id=\"prod3\">\r\n<th scope=\"row\">Boots</th>\r\n"
                          "<td class=\"smile bar\" style=\"height: 120px; \"><p>40</p></td>\r\n"
                          "<td class=\"brow bar\" style=\"height: 30px; \"><p>10</p></td>\r\n</tr>\r\n"),
              std::string::npos);
    const std::string booth1 = Page("run=0");
    EXPECT_NE(booth1.find("<caption>Results: Booth 1, Run 1</caption>\r\n"), std::string::npos);
    // 3 points would make a bar of 9 pixels, so it gets the least height, 20.
    EXPECT_NE(booth1.find("<td class=\"smile bar\" style=\"height: 20px; \"><p>3</p></td>\r\n"), std::string::npos);
    // The tail is 7 + 2 + 7 + 4 + 2 = 22 characters long, so finding it at size - 22 means the
    // page ends with it.
    EXPECT_EQ(booth1.rfind("</body>\r\n</html>\r\n\r\n  "), booth1.size() - 22);
    EXPECT_NE(booth1.find("<div class=\"tick\" style=\"height: 59px; \"><p>20</p></div>\r\n</div>\r\n"),
              std::string::npos);
}

TEST_F(PembleGraphSourceLoopbackNetTest, TheIndexListsEveryBoothsRunsWithTheirStartTimes)
{
    PembleGraphSourceNode node;
    // Product 4 as the booth's first product starts run 0, which gives the index one link to show.
    ASSERT_TRUE(Deliver(MakePacket(2, 1.0f, 4)));
    const RunStartTime started = PembleGraphSourceNode::GetSharedThread()->LocalTimeNow();
    const std::string page = Page("");
    char link[128];
    // The index counts booths and runs from 0, unlike the captions. %2d pads with a space, so five
    // past nine reads " 9: 5".
    std::snprintf(link, sizeof(link), "Booth 2\r\n<p>\r\n<a href=\"index.html?boothid=2&run=0\">Run 0: %2d:%2d</a><br>\r\n<p>\r\n",
                  started.hour, started.minute);
    EXPECT_NE(page.find(link), std::string::npos) << page;
    // A booth without runs keeps its heading, with no link between the two paragraph marks.
    EXPECT_NE(page.find("Booth 0\r\n<p>\r\n<p>\r\nBooth 1\r\n"), std::string::npos);
    EXPECT_EQ(page.find("<table"), std::string::npos);
    // Without a receiver the index lists no booth.
    EXPECT_EQ(PembleWebGui::BuildPage("", nullptr).find("Booth 0\r\n"), std::string::npos);
}

// Every outside input the source refuses, in one table: datagrams, page
// queries and recordings.
TEST_F(PembleGraphSourceLoopbackNetTest, BadInputsAreRefusedWithoutReadingOutsideTheirLists)
{
    PembleGraphSourceNode node;
    PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
    ASSERT_NE(thread, nullptr);
    // This one good packet sets the state that the refused inputs must leave alone: time 1, run 0
    // and a smile of 37 for product 3.
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 3, {{0, 37}})));

    struct Datagram
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* sender;
    };
    auto bytesOf = [](const ClientEventPacket& packet) {
        return std::vector<uint8_t>(packet.m_bytes, packet.m_bytes + ClientEventPacket::kSize);
    };
    ClientEventPacket otherMagic = MakePacket(0, 9.0f, 0, {{0, 90}});
    otherMagic.SetMagic(0xDDCCBBAA);
    std::vector<uint8_t> shortBytes = bytesOf(MakePacket(0, 9.0f, 0, {{0, 90}}));
    shortBytes.resize(531);
    // Booths 4 and -1 lie just outside the valid range on either side; taken as an index, either
    // would leave the per-booth lists. The last entry is a well-formed packet and fails on its
    // sender alone.
    const Datagram datagrams[] = {
        {"a 531-byte datagram", shortBytes, "127.0.0.1"},
        {"another magic", bytesOf(otherMagic), "127.0.0.1"},
        {"booth 4", bytesOf(MakePacket(4, 9.0f, 0, {{0, 90}})), "127.0.0.1"},
        {"booth -1", bytesOf(MakePacket(-1, 9.0f, 0, {{0, 90}})), "127.0.0.1"},
        {"a sender not allowed", bytesOf(MakePacket(0, 9.0f, 0, {{0, 90}})), "192.0.2.7"},
    };
    const uint64_t taken = thread->GetTakenCount();
    for (const Datagram& d : datagrams)
    {
        SCOPED_TRACE(d.name);
        TestSupport::ReportCapture capture;
        // Calling HandleDatagram directly lets the test name any sender, which a datagram sent
        // over loopback could not.
        EXPECT_FALSE(thread->HandleDatagram(d.bytes.data(), d.bytes.size(), Address(d.sender)));
        EXPECT_EQ(thread->GetTakenCount(), taken);
    }
    ClientEventPacket latest[ClientEventPacket::kBoothCount];
    thread->CopyLatestPackets(latest);
    // The refused packets carry time 9, so a latest time of 1 shows that none of them replaced
    // booth 0's packet.
    EXPECT_EQ(latest[0].GetTime(), 1.0f);
    EXPECT_EQ(thread->GetRunCounter(0), 0);

    struct Query
    {
        const char* query;
        const char* caption;
    };
    // The caption follows the record shown, not the query: boothid=1 has no run, and the cleared
    // record in its place holds booth 0 and run 0, hence Booth 1, Run 1. Two queries carry numbers
    // beyond 32 bits (-2147483649 is one below the smallest), and they end at the cleared record
    // too.
    for (const Query& q : {Query{"boothid=-1", "Results: Booth 1, Run 1"}, Query{"run=99", "Results: Booth 1, Run 1"},
                           Query{"boothid=0&run=-3", "Results: Booth 1, Run 1"},
                           Query{"boothid=99999999999999&run=0", "Results: Booth 1, Run 1"},
                           Query{"boothid=0&run=-2147483649", "Results: Booth 1, Run 1"},
                           Query{"boothid=1", "Results: Booth 1, Run 1"}})
    {
        SCOPED_TRACE(q.query);
        const std::string page = Page(q.query);
        EXPECT_NE(page.find(std::string("<caption>") + q.caption + "</caption>"), std::string::npos);
        // The shown record is a cleared one: booth 1's run has a 37 for
        // product 4, which must not appear.
        EXPECT_EQ(page.find("<p>37</p>"), std::string::npos);
    }
    // The valid query has the same caption but does show 37, which gives the absence of 37 above
    // its meaning.
    EXPECT_NE(Page("boothid=0&run=0").find("<p>37</p>"), std::string::npos);

    // A recording claiming 1,000 packets with 10 in the file.
    std::vector<uint8_t> file(FacialDataRecording::kHeaderSize + 10 * ClientEventPacket::kSize);
    const uint32_t claimed = 1000;
    // The packet count fills the first four bytes of a recording, ahead of the packets.
    std::memcpy(file.data(), &claimed, sizeof(claimed));
    FacialDataRecording recording;
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(recording.LoadFromMemory(file.data(), file.size(), "claims.frecord"));
    EXPECT_TRUE(capture.Contains("claims 1000 packets but holds 10"));
    // A refused file leaves the recording empty; the 10 packets that are present are not kept.
    EXPECT_EQ(recording.GetPacketCount(), 0);
    // Three bytes cannot even hold the four-byte count.
    EXPECT_FALSE(recording.LoadFromMemory(file.data(), 3, "short.frecord"));
}

TEST(PembleGraphSourceTest, SendersBeyondLoopbackAreTakenOnlyWhenTheirNetworkIsAllowed)
{
    PembleGraphSourceThread::Settings settings;
    settings.port = 0;
    Platform::NetNetwork network;
    ASSERT_TRUE(Platform::NetNetwork::Parse("192.0.2.0/24", network));
    settings.allowedSenders.push_back(network);
    PembleGraphSourceThread thread(settings);
    const ClientEventPacket packet = MakePacket(2, 1.0f, 0);
    EXPECT_TRUE(thread.HandleDatagram(packet.m_bytes, ClientEventPacket::kSize, Address("192.0.2.7")));
    // Loopback is not in the list and is taken all the same: allowed networks add to loopback and
    // do not replace it.
    EXPECT_TRUE(thread.HandleDatagram(packet.m_bytes, ClientEventPacket::kSize, Address("127.0.0.1")));
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(thread.HandleDatagram(packet.m_bytes, ClientEventPacket::kSize, Address("198.51.100.1")));
    EXPECT_EQ(thread.GetTakenCount(), 2u);
    EXPECT_EQ(thread.GetRefusedCount(), 1u);
}

TEST(PembleGraphSourceTest, PageReadersBeyondLoopbackAreAnsweredOnlyWhenAllowed)
{
    PembleWebGui::Settings settings;
    Platform::NetNetwork network;
    ASSERT_TRUE(Platform::NetNetwork::Parse("192.0.2.0/24", network));
    settings.allowedPeers.push_back(network);
    // There is no receiver behind this page, yet permitted peers still get a 200: whether a reader
    // is answered does not depend on there being runs to show.
    PembleWebGui page(settings, nullptr);
    struct Case
    {
        const char* peer;
        const char* status;
    };
    // A peer address that cannot be parsed is refused just like one outside the allowed network.
    for (const Case& c : {Case{"127.0.0.1", "HTTP/1.1 200 OK\r\n"}, Case{"192.0.2.7", "HTTP/1.1 200 OK\r\n"},
                          Case{"198.51.100.1", "HTTP/1.1 403 Forbidden\r\n"},
                          Case{"not an address", "HTTP/1.1 403 Forbidden\r\n"}})
    {
        SCOPED_TRACE(c.peer);
        Core::WebServerRequest request("boothid=1&run=0");
        request.SetPeerAddress(c.peer);
        page.HandleGet(request, "/index.html");
        EXPECT_EQ(request.GetWritten().rfind(c.status, 0), 0u);
    }
    Core::WebServerRequest other("");
    page.HandleGet(other, "/other.html");
    // For a path it does not serve, HandleGet writes nothing at all, not even an error status.
    EXPECT_TRUE(other.GetWritten().empty());
}

// The receiver writes while the render thread and page readers copy; each
// sees whole packets and whole run lists (the sanitizers watch the copies).
TEST_F(PembleGraphSourceLoopbackNetTest, ReadersCopyWholeStateWhileTheReceiverWrites)
{
    PembleGraphSourceNode node;
    Follow(node);
    PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
    ASSERT_NE(thread, nullptr);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i)
        {
            // Products alternate with 0, so every other packet starts a run
            // and the run lists keep growing past their first capacity.
            Deliver(MakePacket(i % 4, float(i + 1), (i / 4) % 2 == 0 ? 0 : 5, {{0, i % 101}}));
        }
        done = true;
    });
    size_t pages = 0;
    while (!done)
    {
        node.Step(kFrame);
        ClientEventPacket latest[ClientEventPacket::kBoothCount];
        thread->CopyLatestPackets(latest);
        // Delivered times start at 1, so time 0 marks a booth that has had no packet yet.
        // Otherwise the booth number inside the packet must match its slot.
        for (int32_t b = 0; b < ClientEventPacket::kBoothCount; ++b)
            EXPECT_TRUE(latest[b].GetTime() == 0.0f || latest[b].GetBooth() == b);
        pages += Page("").size() + Page("boothid=2&run=3").size();
    }
    // After the join all 400 deliveries are over, so the run lists copied below are final.
    writer.join();
    EXPECT_GT(pages, 0u);
    std::vector<ClientEventRecord> runs[ClientEventPacket::kBoothCount];
    thread->CopyRuns(runs);
    for (int32_t b = 0; b < ClientEventPacket::kBoothCount; ++b)
    {
        // Each booth gets 100 packets, with products 0, 5, 0, 5 and so on. The first 0 starts
        // nothing, the first 5 starts run 0, and each of the other 49 zeros starts another run: 50
        // runs, numbered 0 to 49.
        EXPECT_EQ(runs[b].size(), 50u);
        EXPECT_EQ(thread->GetRunCounter(b), 49);
    }
}

TEST_F(PembleGraphSourceLoopbackNetTest, PlaybackFindsPacketsByTimeAndLoopsWithTheRecordingsLength)
{
    FacialDataRecording recording;
    recording.AddPacket(MakePacket(0, 1.0f, 0, {{0, 20}}));
    recording.AddPacket(MakePacket(1, 1.5f, 0, {{0, 99}}));
    recording.AddPacket(MakePacket(0, 2.0f, 0, {{0, 60}}));
    recording.AddPacket(MakePacket(0, 3.0f, 0, {{0, 90}}));
    struct Case
    {
        double time;
        int32_t booth;
        float found; // the packet's time, or 0 for none
    };
    // The time wraps at the recording's length, 3.0 - 1.0 = 2.0, and counts from its first packet;
    // the booth's first packet at or after that moment is found. 2.5 wraps to 0.5, which is moment
    // 1.5, so booth 0 gets the packet at 2.0. For booth 1, 0.7 is moment 1.7, past its only packet
    // at 1.5, and the search does not go round to the start.
    for (const Case& c : {Case{0.0, 0, 1.0f}, Case{0.5, 0, 2.0f}, Case{2.5, 0, 2.0f}, Case{1.9, 0, 3.0f},
                          Case{4.0, 0, 1.0f}, Case{0.2, 1, 1.5f}, Case{0.7, 1, 0.0f}, Case{0.0, 2, 0.0f}})
    {
        SCOPED_TRACE(c.time);
        const ClientEventPacket* packet = recording.FindPacket(c.time, c.booth);
        EXPECT_EQ(packet ? packet->GetTime() : 0.0f, c.found);
    }

    PembleGraphSourceNode node;
    Follow(node);
    node.SetRecording(&recording);
    // A step looks up its packet at the time reached before it and then adds its own length. The
    // lookups are at 0, 0.5, 2.5 and 3.9, which find the packets at 1.0, 2.0, 2.0 and 3.0.
    const float expected[] = {0.2f, 0.6f, 0.6f, 0.9f};
    const float steps[] = {0.5f, 2.0f, 1.4f, 0.1f};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        node.Step(steps[i]);
        EXPECT_NEAR(node.GetGraphValue(), expected[i], 1e-6f);
    }
}

TEST_F(PembleGraphSourceLoopbackNetTest, ARecordingWhoseEndsMeetLeavesTheLiveData)
{
    FacialDataRecording recording;
    recording.AddPacket(MakePacket(0, 2.0f, 0, {{0, 90}}));
    recording.AddPacket(MakePacket(0, 2.0f, 0, {{0, 90}}));
    // The length is 2.0 - 2.0 = 0, which leaves nothing to wrap the time by, so no packet is found
    // although the list holds two.
    EXPECT_EQ(recording.FindPacket(0.0, 0), nullptr);
    PembleGraphSourceNode node;
    Follow(node);
    node.SetRecording(&recording);
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 0, {{0, 30}})));
    node.Step(kFrame);
    // The value is the live 30 and not the recorded 90: a node whose recording yields no packet
    // falls back to the receiver.
    EXPECT_NEAR(node.GetGraphValue(), 0.3f, 1e-6f);
}

TEST_F(PembleGraphSourceLoopbackNetTest, TheRecordCountIsAtTheHeadOfTheFileAfterStopping)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string path = folder / "booth.frecord";
    auto headOfFile = [&] {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Stays as it is when the file has fewer than four bytes, so a missing head cannot pass
        // for a count of 0.
        uint32_t head = 0xFFFFFFFF;
        if (bytes.size() >= 4)
            std::memcpy(&head, bytes.data(), sizeof(head));
        return std::make_pair(head, bytes);
    };
    PembleGraphSourceNode node;
    Core::FileStream stream;
    ASSERT_TRUE(stream.OpenForWrite(path));
    node.StartRecording(&stream);
    ASSERT_TRUE(node.IsRecording());
    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(Deliver(MakePacket(0, float(i), 0, {{0, 10 * i}})));
        node.Step(kFrame);
        // A frame without a newer packet writes nothing.
        node.Step(kFrame);
    }
    EXPECT_EQ(node.GetWrittenCount(), 3u);
    // While recording runs, the head on disk is 0. The real count is put there at the stop, so a
    // file whose recording never stopped claims no packets.
    EXPECT_EQ(headOfFile().first, 0u);
    // This has to come before the stream is closed, because the count is still to be written at
    // the head of the file.
    node.StopRecording();
    EXPECT_FALSE(node.IsRecording());
    stream.Close();
    const auto [head, bytes] = headOfFile();
    EXPECT_EQ(head, 3u);
    // 4 bytes of count and 3 packets of 532 bytes make 1600; the steps without a newer packet
    // added nothing.
    ASSERT_EQ(bytes.size(), 4u + 3u * ClientEventPacket::kSize);

    FacialDataRecording reread;
    ASSERT_TRUE(reread.Load(path));
    ASSERT_EQ(reread.GetPacketCount(), 3);
    EXPECT_EQ(reread.GetPackets()[2].GetExpression(0), 30);
    EXPECT_EQ(reread.GetPackets()[0].GetTime(), 1.0f);
    // A missing file loads as no recording.
    EXPECT_FALSE(reread.Load(folder / "missing.frecord"));
    // A failed load also drops the three packets that the object held before.
    EXPECT_EQ(reread.GetPacketCount(), 0);
}

TEST_F(PembleGraphSourceLoopbackNetTest, ARenderedFrameStepsTheNodeWithTheFramesTimeStep)
{
    Scenegraph::RenderContext ctx;
    Scenegraph::BaseRenderManager rm;
    Scenegraph::Node root;
    PembleGraphSourceNode node;
    root.SetEndTime(100000);
    node.SetEndTime(100000);
    root.AddChild(&node);
    node.m_smoothingAmount.SetValue(kFollowAtOnce);
    node.m_valueOffset.SetValue(0.5f);
    Scenegraph::Testing::BuildPaths(root);
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 0, {{0, 30}})));
    Scenegraph::Testing::SetFrameTime(ctx, 1.0f);
    ctx.m_timeStep = 0.04f;
    Scenegraph::Testing::RenderFrame(root, ctx, &rm);
    // A single 0.04 means that rendering the frame stepped the node exactly once.
    EXPECT_NEAR(node.m_accumulatedTime, 0.04, 1e-6);
    // 0.3 from the packet plus the offset of 0.5.
    EXPECT_NEAR(node.GetGraphValue(), 0.8f, 1e-6f);
}

TEST_F(PembleGraphSourceLoopbackNetTest, TheSharedServicesLiveFromTheFirstNodeToTheLast)
{
    // The count is shared by the whole process, so a node left over from an earlier test would
    // make this one fail.
    ASSERT_EQ(PembleGraphSourceNode::GetInstanceCount(), 0);
    EXPECT_EQ(PembleGraphSourceNode::GetSharedThread(), nullptr);
    {
        PembleGraphSourceNode first;
        PembleGraphSourceThread* thread = PembleGraphSourceNode::GetSharedThread();
        ASSERT_NE(thread, nullptr);
        EXPECT_GT(thread->GetBoundPort(), 0);
        ASSERT_NE(PembleGraphSourceNode::GetSharedWebGui(), nullptr);
        EXPECT_GT(PembleGraphSourceNode::GetSharedWebGui()->GetPort(), 0);
        {
            PembleGraphSourceNode second;
            EXPECT_EQ(PembleGraphSourceNode::GetInstanceCount(), 2);
            // The second node joins the running receiver instead of starting another.
            EXPECT_EQ(PembleGraphSourceNode::GetSharedThread(), thread);
        }
        EXPECT_EQ(PembleGraphSourceNode::GetSharedThread(), thread);
    }
    EXPECT_EQ(PembleGraphSourceNode::GetInstanceCount(), 0);
    EXPECT_EQ(PembleGraphSourceNode::GetSharedThread(), nullptr);
    EXPECT_EQ(PembleGraphSourceNode::GetSharedWebGui(), nullptr);
}

TEST_F(PembleGraphSourceLoopbackNetTest, APageServerThatCannotStartLeavesTheNodeWorking)
{
    // Another server holds the page's port.
    PembleWebGui::Settings taken;
    taken.port = 0;
    PembleWebGui occupying(taken, nullptr);
    ASSERT_TRUE(occupying.Start());
    PembleGraphSourceNode::SharedSettings settings;
    settings.receiver.port = 0;
    // The occupying server was given port 0 and so holds a port picked by the system; using that
    // number here makes the node's page server fail to start.
    settings.page.port = occupying.GetPort();
    settings.startReceiverThread = false;
    // The settings have to be in place before the first node, whose creation starts the shared
    // services.
    PembleGraphSourceNode::SetSharedSettings(settings);
    TestSupport::ReportCapture capture;
    PembleGraphSourceNode node;
    Follow(node);
    // A page server that did not start shows as a null pointer, while the receiver goes on taking
    // packets.
    EXPECT_EQ(PembleGraphSourceNode::GetSharedWebGui(), nullptr);
    ASSERT_TRUE(Deliver(MakePacket(0, 1.0f, 0, {{0, 30}})));
    node.Step(kFrame);
    EXPECT_NEAR(node.GetGraphValue(), 0.3f, 1e-6f);
}

TEST(PembleGraphSourceTest, TheRemoteAccessFileOpensTheSourceOnlyWithAllowedNetworks)
{
    struct Case
    {
        const char* file;
        const char* bind;
        size_t peers;
    };
    // A wider bind address counts only together with an allow list: alone, as in the second case,
    // it goes back to 127.0.0.1. The list may mix networks and single addresses, as the two peers
    // of the third case do, and by itself it does not widen the bind address.
    for (const Case& c : {Case{"", "127.0.0.1", 0}, Case{"graphsource.bind = 0.0.0.0\n", "127.0.0.1", 0},
                          Case{"graphsource.bind = 0.0.0.0\ngraphsource.allow = 10.0.0.0/8, 192.0.2.7\n", "0.0.0.0", 2},
                          Case{"graphsource.allow = 10.0.0.0/8\n", "127.0.0.1", 1}})
    {
        SCOPED_TRACE(c.file);
        Core::RemoteAccess access;
        TestSupport::ReportCapture capture;
        EXPECT_TRUE(access.Parse(c.file));
        const auto settings = PembleGraphSourceNode::SettingsFromRemoteAccess(access);
        EXPECT_EQ(settings.receiver.bindAddress, c.bind);
        EXPECT_EQ(settings.page.bindAddress, c.bind);
        // One list in the file serves both sides, the senders of datagrams and the readers of the
        // page.
        EXPECT_EQ(settings.receiver.allowedSenders.size(), c.peers);
        EXPECT_EQ(settings.page.allowedPeers.size(), c.peers);
        // None of these texts sets a port, so both keep their defaults.
        EXPECT_EQ(settings.receiver.port, 7500);
        EXPECT_EQ(settings.page.port, 8910);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
