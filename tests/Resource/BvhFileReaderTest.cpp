#include "Resource/BvhFileReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/TempFolder.h"

// The BVH motion reader on texts the tests write: which lines make joints,
// how channels are counted, what the motion section holds, and that no line
// is read past its end.

namespace Halvenmark::HalvenmarkResource {
namespace {

// Reads the text from a heap block of exactly its size, so that a read
// past the last character is caught by the sanitizer.
BvhFileReader ReadExact(const std::string& text)
{
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::memcpy(block.get(), text.data(), text.size());
    BvhFileReader reader;
    reader.Read(std::string_view(block.get(), text.size()));
    return reader;
}

std::vector<float> FrameValues(const BvhFileReader& reader, int32_t frame)
{
    const Core::BvhMotion& motion = reader.GetMotion();
    const auto start = size_t(motion.m_frameStarts[size_t(frame)]);
    return std::vector<float>(motion.m_values.begin() + long(start),
                              motion.m_values.begin() + long(start) + motion.GetFrameValueCount(frame));
}

constexpr const char* kSkeleton = "HIERARCHY\n"
                                  "ROOT Hips\n"
                                  "{\n"
                                  "  OFFSET 0.5 1.0 -2.0\n"
                                  "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                                  "  JOINT Spine\n"
                                  "  {\n"
                                  "    OFFSET 0 5.25 0\n"
                                  "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
                                  "    End Site\n"
                                  "    {\n"
                                  "      OFFSET 0 9 0\n"
                                  "      CHANNELS 7\n"
                                  "    }\n"
                                  "  }\n"
                                  "}\n"
                                  "MOTION\n"
                                  "Frames: 2\n"
                                  "Frame Time: 0.5\n"
                                  "1 2 3 4 5 6 7 8 9\n"
                                  "-1 -2 -3 -4 -5 -6 -7 -8 -9.5\n";

TEST(BvhFileReaderTest, ARootOfSixChannelsAndAJointOfThreeGiveFirstChannelsZeroAndSix)
{
    const BvhFileReader reader = ReadExact(kSkeleton);
    ASSERT_EQ(reader.GetNumJoints(), 2);
    const Core::BvhMotion::Joint& hips = reader.GetJoint(0);
    EXPECT_EQ(hips.m_name, "Hips");
    EXPECT_EQ(hips.m_firstChannel, 0);
    EXPECT_EQ(hips.m_channelCount, 6);
    EXPECT_EQ(hips.m_offset[0], 0.5f);
    EXPECT_EQ(hips.m_offset[2], -2.0f);
    const Core::BvhMotion::Joint& spine = reader.GetJoint(1);
    EXPECT_EQ(spine.m_name, "Spine");
    EXPECT_EQ(spine.m_firstChannel, 6);
    EXPECT_EQ(spine.m_channelCount, 3);
    // The end site's own offset and channels are not kept.
    EXPECT_EQ(spine.m_offset[1], 5.25f);

    ASSERT_EQ(reader.GetNumFrames(), 2);
    EXPECT_EQ(reader.GetMotion().m_values.size(), 18u);
    EXPECT_EQ(reader.GetMotion().m_frameStarts, (std::vector<int32_t>{0, 9}));
    EXPECT_EQ(FrameValues(reader, 0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(FrameValues(reader, 1).back(), -9.5f);
    EXPECT_EQ(reader.GetFrameTime(), 0.5);
}

TEST(BvhFileReaderTest, TabIndentedLinesDeclareNoJointsButTheMotionIsRead)
{
    // Only spaces indent a keyword: the tab-indented offsets, channels and
    // joints are not seen; the root at the start of its line is the one
    // joint, with nothing declared for it.
    const BvhFileReader reader = ReadExact("HIERARCHY\n"
                                           "ROOT Hips\n"
                                           "{\n"
                                           "\tOFFSET 1 2 3\n"
                                           "\tCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                                           "\tJOINT Spine\n"
                                           "\t{\n"
                                           "\t\tCHANNELS 3 Zrotation Xrotation Yrotation\n"
                                           "\t}\n"
                                           "}\n"
                                           "MOTION\n"
                                           "Frames: 1\n"
                                           "Frame Time: 0.1\n"
                                           "1 2 3 4 5 6 7 8 9\n");
    ASSERT_EQ(reader.GetNumJoints(), 1);
    EXPECT_EQ(reader.GetJoint(0).m_name, "Hips");
    EXPECT_EQ(reader.GetJoint(0).m_channelCount, 0);
    EXPECT_EQ(reader.GetJoint(0).m_offset[0], 0.0f);
    ASSERT_EQ(reader.GetNumFrames(), 1);
    EXPECT_EQ(FrameValues(reader, 0).size(), 9u);
    EXPECT_FLOAT_EQ(float(reader.GetFrameTime()), 0.1f);
}

TEST(BvhFileReaderTest, WhatTheHierarchyKeepsOfItsLines)
{
    const struct
    {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<int32_t> firstChannels;
    } cases[] = {
        {"without MOTION the last joint stays pending",
         "HIERARCHY\nROOT Hips\nCHANNELS 6\nJOINT Spine\nCHANNELS 3\n", {"Hips"}, {0}},
        {"MOTION as the last line keeps it pending too",
         "HIERARCHY\nROOT Hips\nCHANNELS 6\nJOINT Spine\nCHANNELS 3\nMOTION\n", {"Hips"}, {0}},
        {"a second ROOT adds nothing",
         "HIERARCHY\nROOT A\nCHANNELS 6\nROOT B\nCHANNELS 3\nMOTION\nFrames: 0\n", {"A"}, {0}},
        {"lines before HIERARCHY are ignored",
         "ROOT X\nJOINT Y\nHIERARCHY\nJOINT Z\nROOT A\nMOTION\nFrames: 0\n", {"A"}, {0}},
        {"HIERARCHY must be the whole line",
         "HIERARCHY now\nROOT A\nMOTION\n1 2 3\n", {}, {}},
        {"keywords ignore case and spaces indent them",
         "hierarchy\n   root a\n  channels 2\n  joint b\n   channels 4\n  END site\n  joint c\nmotion\nframes: 0\n",
         {"a", "b", "c"}, {0, 2, 6}},
        {"lines end at a carriage return or a zero byte",
         std::string("HIERARCHY\rROOT A\r\nCHANNELS 3") + '\0' + "JOINT B\rMOTION\r\n\r\n1", {"A", "B"}, {0, 3}},
        {"an end site closes its joint for the lines after it",
         "HIERARCHY\nROOT A\nEnd Site\nCHANNELS 6\nJOINT B\nMOTION\nFrames: 0\n", {"A", "B"}, {0, 6}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const BvhFileReader reader = ReadExact(c.text);
        std::vector<std::string> names;
        std::vector<int32_t> firstChannels;
        for (int32_t j = 0; j < reader.GetNumJoints(); ++j)
        {
            names.push_back(reader.GetJoint(j).m_name);
            firstChannels.push_back(reader.GetJoint(j).m_firstChannel);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(firstChannels, c.firstChannels);
    }
}

TEST(BvhFileReaderTest, ASecondRootsLinesApplyToThePendingJoint)
{
    const BvhFileReader reader =
        ReadExact("HIERARCHY\nROOT A\nOFFSET 1 1 1\nCHANNELS 6\nROOT B\nOFFSET 2 3 4\nCHANNELS 3\nMOTION\nFrames: 0\n");
    ASSERT_EQ(reader.GetNumJoints(), 1);
    EXPECT_EQ(reader.GetJoint(0).m_name, "A");
    EXPECT_EQ(reader.GetJoint(0).m_channelCount, 3);
    EXPECT_EQ(reader.GetJoint(0).m_offset[2], 4.0f);
}

TEST(BvhFileReaderTest, AJointWithoutOffsetOrChannelsKeepsThoseOfTheJointBefore)
{
    const BvhFileReader reader = ReadExact("HIERARCHY\nROOT A\nOFFSET 1 2 3\nCHANNELS 6\nJOINT B\n"
                                           "JOINT C\nOFFSET 7\nMOTION\nFrames: 0\n");
    ASSERT_EQ(reader.GetNumJoints(), 3);
    const Core::BvhMotion::Joint& b = reader.GetJoint(1);
    EXPECT_EQ(b.m_offset[0], 1.0f);
    EXPECT_EQ(b.m_offset[2], 3.0f);
    EXPECT_EQ(b.m_channelCount, 6);
    // B declared no channels of its own, so C starts where B does.
    EXPECT_EQ(b.m_firstChannel, 6);
    EXPECT_EQ(reader.GetJoint(2).m_firstChannel, 6);
    // One number sets the first axis only.
    EXPECT_EQ(reader.GetJoint(2).m_offset[0], 7.0f);
    EXPECT_EQ(reader.GetJoint(2).m_offset[1], 2.0f);
}

TEST(BvhFileReaderTest, TheFramesAreTheMotionLinesReadWhateverFramesAnnounces)
{
    std::string text = "HIERARCHY\nROOT Hips\nCHANNELS 3\nMOTION\nFrames: 100\nFrame Time: 0.033333\n";
    for (int f = 0; f < 98; ++f)
        text += std::to_string(f) + " 0 0\n\n   \n";
    const BvhFileReader reader = ReadExact(text);
    EXPECT_EQ(reader.GetNumFrames(), 98);
    EXPECT_DOUBLE_EQ(reader.GetFrameTime(), 0.033333);
    EXPECT_EQ(FrameValues(reader, 97), (std::vector<float>{97, 0, 0}));
}

TEST(BvhFileReaderTest, RunsOfSpacesSeparateValuesWithoutEmptyOnes)
{
    const BvhFileReader reader =
        ReadExact("HIERARCHY\nROOT A\nMOTION\n1  2   3 \n   4 5\t6  \n\t\n7\v \f 8\n");
    ASSERT_EQ(reader.GetNumFrames(), 4);
    EXPECT_EQ(FrameValues(reader, 0), (std::vector<float>{1, 2, 3}));
    // A tab does not separate: "5\t6" reads as 5.
    EXPECT_EQ(FrameValues(reader, 1), (std::vector<float>{4, 5}));
    // A field of white space alone reads as 0 and takes nothing of the next.
    EXPECT_EQ(FrameValues(reader, 2), (std::vector<float>{0}));
    EXPECT_EQ(FrameValues(reader, 3), (std::vector<float>{7, 0, 8}));
}

TEST(BvhFileReaderTest, NumbersReadAsTheCLibraryReadsThem)
{
    const char* fields[] = {"1.5",  "-2",   "+3.25", "+-1",  "++2",   "-",     "+",     ".",     "e5",   "1e",
                            ".5",   "5.",   "1e999", "-1e999", "1e-999", "0x10", "-0X1P-2", "inf", "1.5e+3x",
                            "abc",  "12abc", "1,5",  "\t7",  "\v-8"};
    std::string line;
    for (const char* field : fields)
        line += std::string(field) + " ";
    const BvhFileReader reader = ReadExact("HIERARCHY\nROOT A\nMOTION\n" + line + "\n");
    ASSERT_EQ(reader.GetNumFrames(), 1);
    const std::vector<float> values = FrameValues(reader, 0);
    ASSERT_EQ(values.size(), std::size(fields));
    for (size_t i = 0; i < values.size(); ++i)
    {
        SCOPED_TRACE(fields[i]);
        EXPECT_EQ(values[i], float(std::atof(fields[i])));
    }
}

TEST(BvhFileReaderTest, KeywordsAtTheEndOfTheirLineReadNothingPastIt)
{
    const struct
    {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        double frameTime;
    } cases[] = {
        // The name starts one character after the keyword: a line ending
        // there names no joint, and a nameless joint is never kept.
        {"ROOT at the end of the text", "HIERARCHY\nROOT", {}, 0.0},
        {"ROOT and one character", "HIERARCHY\nROOT \nMOTION\n1\n", {}, 0.0},
        {"ROOT before the next line", "HIERARCHY\nROOT\nJOINT Spine\nMOTION\n1\n", {"Spine"}, 0.0},
        {"JOINT at the end of its line", "HIERARCHY\nROOT Hips\nJOINT\nMOTION\n1\n", {"Hips"}, 0.0},
        {"JOINT at the end of the text", "HIERARCHY\nROOT Hips\nJOINT", {"Hips"}, 0.0},
        // The frame time stands from the thirteenth character.
        {"Frame Time: at the end of the text", "HIERARCHY\nROOT A\nMOTION\nFrame Time:", {"A"}, 0.0},
        {"Frame Time: before the next line", "HIERARCHY\nROOT A\nMOTION\nFrame Time:\n5\n", {"A"}, 0.0},
        {"Frame Time: with a blank", "HIERARCHY\nROOT A\nMOTION\nFrame Time: \n5\n", {"A"}, 0.0},
        {"Frame Time: with a tab before the next line", "HIERARCHY\nROOT A\nMOTION\nFrame Time: \t\n5\n", {"A"}, 0.0},
        // Without the blank the number still starts at the thirteenth.
        {"Frame Time:1.25", "HIERARCHY\nROOT A\nMOTION\nFrame Time:1.25\n", {"A"}, 0.25},
        {"Frame Time: 0.25", "HIERARCHY\nROOT A\nMOTION\nFrame Time: 0.25\n", {"A"}, 0.25},
        {"CHANNELS at the end of the text", "HIERARCHY\nROOT A\nCHANNELS", {}, 0.0},
        {"OFFSET at the end of the text", "HIERARCHY\nROOT A\nOFFSET", {}, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const BvhFileReader reader = ReadExact(c.text);
        std::vector<std::string> names;
        for (int32_t j = 0; j < reader.GetNumJoints(); ++j)
            names.push_back(reader.GetJoint(j).m_name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(reader.GetFrameTime(), c.frameTime);
    }
}

TEST(BvhFileReaderTest, ChannelCountsAtTheEndsOfTheRangeDoNotOverflow)
{
    const BvhFileReader reader = ReadExact("HIERARCHY\nROOT A\nCHANNELS 2147483647\nJOINT B\n"
                                           "CHANNELS 99999999999\nJOINT C\nCHANNELS -2147483648\nJOINT D\nMOTION\n1\n");
    ASSERT_EQ(reader.GetNumJoints(), 4);
    EXPECT_EQ(reader.GetJoint(1).m_firstChannel, 2147483647);
    EXPECT_EQ(reader.GetJoint(1).m_channelCount, 2147483647);
    EXPECT_EQ(reader.GetJoint(2).m_firstChannel, 2147483647);
    // The count declared so far goes on from there: 2 x (2^31 - 1) - 2^31.
    EXPECT_EQ(reader.GetJoint(3).m_firstChannel, 2147483646);
    // A frame reads no value for a joint whose channels lie past it.
    EXPECT_EQ(reader.GetMotion().GetFrameValueCount(0), 1);
}

TEST(BvhFileReaderTest, LoadReadsAFileAndAnswersFalseOnlyWhenItDoesNotOpen)
{
    TestSupport::TempFolder folder;
    folder.Write("walk.bvh", kSkeleton);
    folder.Write("junk.bvh", "not a motion file");
    BvhFileReader reader;
    ASSERT_TRUE(reader.Load(folder / "walk.bvh"));
    EXPECT_EQ(reader.m_filename, folder / "walk.bvh");
    EXPECT_EQ(reader.GetNumJoints(), 2);
    EXPECT_EQ(reader.GetNumFrames(), 2);
    // Loading again starts afresh.
    ASSERT_TRUE(reader.Load(folder / "junk.bvh"));
    EXPECT_EQ(reader.GetNumJoints(), 0);
    EXPECT_EQ(reader.GetNumFrames(), 0);
    EXPECT_FALSE(reader.Load(folder / "missing.bvh"));
    EXPECT_EQ(reader.m_filename, folder / "missing.bvh");
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
