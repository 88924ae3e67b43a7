/*
 * Checks segments and the Time that lists them: length limits, mapping between timeline and local
 * time, naming and duplicates, the property group, and the saved bytes. A segment gets its values
 * first and is then handed to a Time, which sorts by start and names the unnamed. The last test
 * sends saved text through the project reader, into a layer and into a node, to compare what each
 * keeps.
 */
#include "FXBase/Document/Time.h"

#include <gtest/gtest.h>

#include <climits>

#include "FXBase/Document/TimeSegment.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

// The caller gets a bare pointer; the tests pass it on to AddSegment and do not release it.
TimeSegment* Segment(int32_t start, int32_t end, int32_t offset = 0)
{
    auto* segment = new TimeSegment();
    segment->SetRange(start, end);
    segment->SetLocalOffset(offset);
    return segment;
}

TEST(TimeTest, SegmentSettersKeepAMinimumLength)
{
    TimeSegment segment;
    EXPECT_EQ(segment.GetStart(), 0);
    EXPECT_EQ(segment.GetEnd(), 500);
    // With the end at 500, a start of 495 leaves 5 and is refused, while 494 leaves 6 and is
    // taken. SetEnd is one looser: from 494 it takes 499, a length of 5, and refuses 498. SetRange
    // does not refuse but pushes the end out, so 100 to 102 becomes 100 to 105.
    segment.SetStart(495);
    EXPECT_EQ(segment.GetStart(), 0);
    segment.SetStart(494);
    EXPECT_EQ(segment.GetStart(), 494);
    segment.SetEnd(499);
    EXPECT_EQ(segment.GetEnd(), 499);
    segment.SetEnd(498);
    EXPECT_EQ(segment.GetEnd(), 499);
    segment.SetRange(100, 102);
    EXPECT_EQ(segment.GetStart(), 100);
    EXPECT_EQ(segment.GetEnd(), 105);
    segment.Offset(-100);
    EXPECT_EQ(segment.GetStart(), 0);
    EXPECT_EQ(segment.GetEnd(), 5);
}

TEST(TimeTest, MappingsOverTwoSegments)
{
    Time time;
    time.AddSegment(Segment(200, 300));
    time.AddSegment(Segment(0, 100));
    ASSERT_EQ(time.GetNumSegments(), 2);
    EXPECT_EQ(time.GetSegment(0)->GetStart(), 0);

    // Segments are half open for this lookup: 100 is outside 0 to 100, and 200 is inside 200 to
    // 300.
    EXPECT_EQ(time.ContainsTime(100.0), nullptr);
    EXPECT_EQ(time.ContainsTime(200.0), time.GetSegment(1));
    EXPECT_TRUE(time.ContainsFrame(99));
    EXPECT_FALSE(time.ContainsFrame(150));
    EXPECT_DOUBLE_EQ(time.TimelineToLocal(250.0), 50.0);
    EXPECT_DOUBLE_EQ(time.TimelineToLocal(150.0), 150.0);

    bool matched = false;
    // The clamped mapping counts the end as a match, unlike ContainsTime.
    EXPECT_EQ(time.TimelineToLocalClamped(100, false, &matched), 100);
    EXPECT_TRUE(matched);
    EXPECT_EQ(time.TimelineToLocalClamped(150, false, &matched), 150);
    EXPECT_FALSE(matched);
    // An offset of 1000 tells the two modes apart in the gap: false carries on from the earlier
    // segment, 150 - 0 + 1000 = 1150, and true returns the time as given.
    time.GetSegment(0)->SetLocalOffset(1000);
    EXPECT_EQ(time.TimelineToLocalClamped(150, false, &matched), 1150);
    EXPECT_EQ(time.TimelineToLocalClamped(150, true, &matched), 150);
    time.GetSegment(0)->SetLocalOffset(0);

    time.GetSegment(1)->SetLocalOffset(100);
    // The second segment shows local 100 to 200, so local 150 is 150 - 100 + 200 = 250. Local 500
    // lies in no segment and is carried on from the last one to 600.
    EXPECT_EQ(time.LocalToTimeline(150, &matched), 250);
    EXPECT_TRUE(matched);
    EXPECT_EQ(time.LocalToTimeline(500, &matched), 600);
    EXPECT_FALSE(matched);

    EXPECT_EQ(time.GetStartFrame(), 0);
    EXPECT_EQ(time.GetEndFrame(), 300);
    EXPECT_EQ(time.GetLength(), 300);
}

TEST(TimeTest, EmptyListAnswersItsExtremesAndZeroLength)
{
    Time time;
    EXPECT_EQ(time.GetStartFrame(), INT32_MAX);
    EXPECT_EQ(time.GetEndFrame(), INT32_MIN);
    // Zero needs its own case, since subtracting the two extremes would overflow an int.
    EXPECT_EQ(time.GetLength(), 0);
    bool matched = true;
    EXPECT_EQ(time.TimelineToLocalClamped(42, false, &matched), 42);
    EXPECT_FALSE(matched);
    TestSupport::ReportCapture reports;
    EXPECT_EQ(time.GetSegment(0), nullptr);
    EXPECT_FALSE(time.AddSegment(nullptr));
    EXPECT_EQ(reports.Take().size(), 2u);
}

TEST(TimeTest, NamesDuplicatesAndRemoval)
{
    Time time;
    time.AddSegment(Segment(100, 200));
    time.AddSegment(Segment(300, 400));
    EXPECT_EQ(time.GetSegment(0)->GetName(), "S1");
    EXPECT_EQ(time.GetSegment(1)->GetName(), "S2");
    time.AddSegment(Segment(0, 50));
    // Names count additions, not positions: the third segment sorts to the front and is still S3.
    EXPECT_EQ(time.GetSegment(0)->GetName(), "S3");
    EXPECT_EQ(time.GetSegment(0)->GetTime(), &time);

    Time duplicates;
    for (int i = 0; i < 3; ++i)
        duplicates.AddSegment(Segment(10, 20));
    duplicates.AddSegment(Segment(10, 30));
    // The same start and end make a duplicate, although the copies were given different names; 10
    // to 30 stays because its end differs.
    duplicates.RemoveDuplicates();
    EXPECT_EQ(duplicates.GetNumSegments(), 2);

    TimeSegment stranger;
    EXPECT_FALSE(time.RemoveSegment(&stranger));
    EXPECT_TRUE(time.RemoveSegment(time.GetSegment(0)));
    EXPECT_EQ(time.GetNumSegments(), 2);
    EXPECT_TRUE(time.HasSeveralSegments());
}

TEST(TimeTest, SegmentPropertiesFollowTheFields)
{
    TimeSegment segment;
    segment.SetName("Intro");
    segment.UpdateProperties();
    PropertyGroup* group = segment.GetPropertyGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), "Time Segment: Intro");
    ASSERT_EQ(group->GetNumProperties(), 3);
    EXPECT_EQ(group->FindPropertyByString("End Time")->GetValueString(), "500");

    segment.SetRange(20, 80);
    segment.SetName("Main");
    // The setters refresh the existing group, so no second UpdateProperties call is needed in this
    // direction.
    EXPECT_EQ(group->GetName(), "Time Segment: Main");
    EXPECT_EQ(group->FindPropertyByString("Start Time")->GetValueString(), "20");

    // An edit reaches the field at the next update.
    group->FindPropertyByString("Time Offset")->SetValueString("7");
    segment.GetPropertyHolder()->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(segment.GetLocalOffset(), 7);

    PropertyQuery query;
    query.m_kind = kQueryWidget;
    query.m_property = group->GetProperty(0);
    EXPECT_TRUE(segment.GetPropertyHolder()->QueryProperty(query));
    EXPECT_EQ(query.m_widget, kWidgetTime);
}

TEST(TimeTest, ElementsAreWrittenByteForByteAndReadBackWhole)
{
    Time time;
    TimeSegment* first = Segment(0, 100, 5);
    // A quote inside a name would end the attribute, so it is saved as the byte 0xA2 and turned
    // back on reading.
    first->SetName("Say \"go\"");
    first->SetAnchors(3);
    time.AddSegment(first);
    time.AddSegment(Segment(200, 300));
    // An empty name is saved as no attribute at all, and the segment read back gets S2, the name
    // an unnamed second segment is given on being added.
    time.GetSegment(1)->SetName("");

    const std::string text = Testing::SaveToString([&](SaveContext* context) { return time.Save(context); });
    EXPECT_EQ(text,
              "\t<Time>\r\n"
              "\t<Segment start=\"0\" end=\"100\" localOffset=\"5\" anchors=\"3\" name=\"Say \xA2go\xA2\"/>\r\n"
              "\t<Segment start=\"200\" end=\"300\" localOffset=\"0\" anchors=\"0\" />\r\n"
              "\t</Time>\r\n");

    // Read back by the project reader: a layer keeps every segment; a node
    // keeps one, with its anchors.
    Document document;
    const std::string node = "<Instance origGuid=\"S\"><Time><Segment start=\"0\" end=\"100\" localOffset=\"5\" "
                             "anchors=\"3\" name=\"Say \xA2go\xA2\"/></Time></Instance>";
    auto layer = Core::MakeRefAdopted(new Layer());
    ASSERT_TRUE(Testing::ReadIntoLayer(&document, layer.Get(), text + node));
    const Time& loaded = layer->GetTime();
    ASSERT_EQ(loaded.GetNumSegments(), 2);
    EXPECT_EQ(loaded.GetSegment(0)->GetName(), "Say \"go\"");
    EXPECT_EQ(loaded.GetSegment(0)->GetLocalOffset(), 5);
    EXPECT_EQ(loaded.GetSegment(1)->GetStart(), 200);
    EXPECT_EQ(loaded.GetSegment(1)->GetName(), "S2");
    ASSERT_EQ(layer->GetNumNodes(), 1);
    const Time& nodeTime = layer->GetNode(0)->GetTime();
    ASSERT_EQ(nodeTime.GetNumSegments(), 1);
    EXPECT_EQ(nodeTime.GetSegment(0)->GetName(), "Say \"go\"");
    EXPECT_EQ(nodeTime.GetSegment(0)->GetEnd(), 100);
    EXPECT_EQ(nodeTime.GetSegment(0)->GetLocalOffset(), 5);
    EXPECT_EQ(nodeTime.GetSegment(0)->GetAnchors(), 3);

    // A segment needs its start and its end: one without stops the read.
    TestSupport::ReportCapture reports;
    auto broken = Core::MakeRefAdopted(new Layer());
    EXPECT_FALSE(Testing::ReadIntoLayer(&document, broken.Get(), "<Time><Segment end=\"10\"/></Time>"));
    EXPECT_EQ(broken->GetTime().GetNumSegments(), 0);
    EXPECT_TRUE(reports.Contains("No node for timesegment"));
}

} // namespace
} // namespace Halvenmark::FXBase
