/*
 * Checks that a joint table keeps written samples hidden until Swap publishes them, and that a
 * sample's three angles become the expected rotation matrix. WriteFrame and ExpectFrame write and
 * read one avatar's whole frame by the same value pattern. In the threaded test the writer holds
 * its own lock for a whole frame and Swap is handed that same thread, so the two exclude each
 * other; the single-threaded tests pass nullptr.
 */
#include "Devices/MocapJointTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "Core/System/Thread.h"
#include "Core/System/MocapJointSample.h"

namespace Halvenmark::Core {
namespace {

// All six fields share one value, so reading any one of them tells which write it came from.
MocapJointSample Uniform(float value)
{
    return MocapJointSample{value, value, value, value, value, value};
}

void WriteFrame(MocapJointTable& table, int32_t avatar, float value)
{
    // The bone number is added so that a sample stored under the wrong bone shows: in frame 2,
    // bone 3 holds 5.
    for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
        table.WriteSample(avatar, bone, Uniform(value + float(bone)));
}

// Frame `value` as WriteFrame wrote it; 0 for a table that holds none.
void ExpectFrame(const MocapJointTable& table, int32_t avatar, float value)
{
    for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
    {
        const MocapJointSample& s = table.ReadSample(avatar, bone);
        // Zero stands for an empty table, so no bone number is added. A frame really written with
        // value 0 would fail here from bone 1 on.
        const float expected = value == 0.0f ? 0.0f : value + float(bone);
        EXPECT_EQ(s.x, expected) << "bone " << bone;
        EXPECT_EQ(s.rotZ, expected) << "bone " << bone;
    }
}

// Compares without a tolerance, which works for zero angles because their sine and cosine are
// exactly 0 and 1.
bool IsIdentity(const Matrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

TEST(MocapJointTableTest, FreshTableReadsZerosThatTurnIntoIdentityRotations)
{
    for (const int32_t avatars : {1, 8})
    {
        MocapJointTable table(avatars);
        EXPECT_EQ(table.GetFront(), 0);
        for (int32_t a = 0; a < avatars; ++a)
            for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
            {
                const MocapJointSample& s = table.ReadSample(a, bone);
                EXPECT_EQ(s.x, 0.0f);
                EXPECT_EQ(s.y, 0.0f);
                EXPECT_EQ(s.z, 0.0f);
                Matrix rotation;
                rotation.m[0][1] = 5.0f; // overwritten whole
                EXPECT_TRUE(IsIdentity(s.GetLocalRotation(rotation))) << a << " " << bone;
            }
        // Outside the table reads zero too and takes nothing.
        table.WriteSample(avatars, 0, Uniform(9.0f));
        // One past the last bone. In flat storage this would land on bone 0 of the next avatar,
        // which is why every avatar is checked below.
        table.WriteSample(0, kMocapBoneCount, Uniform(9.0f));
        table.WriteSample(-1, -1, Uniform(9.0f));
        // Publishes whatever was written. Without this swap a stray write would stay hidden and
        // the checks below would prove nothing.
        table.Swap(nullptr);
        EXPECT_EQ(table.ReadSample(avatars, 0).x, 0.0f);
        EXPECT_EQ(table.ReadSample(0, -1).x, 0.0f);
        for (int32_t a = 0; a < avatars; ++a)
            ExpectFrame(table, a, 0.0f);
    }
}

// Frames and swaps in turn; what a consumer sees after each step.
TEST(MocapJointTableTest, ConsumersSeeTheNewestFrameOfTheLastSwapOnly)
{
    struct Step
    {
        float write; // < 0: no frame before the swap
        bool swap;
        float seen;
    };
    const Step steps[] = {
        {1.0f, false, 0.0f},  // written, not yet swapped: unseen
        {2.0f, true, 2.0f},   // two frames between swaps: the second
        {-1.0f, true, 2.0f},  // a swap without a frame changes nothing
        {-1.0f, true, 2.0f},  // ... on either slot
        {3.0f, true, 3.0f},
        {4.0f, false, 3.0f},
        {5.0f, true, 5.0f},
    };
    MocapJointTable table(8);
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(i);
        if (steps[i].write >= 0.0f)
            WriteFrame(table, 7, steps[i].write);
        if (steps[i].swap)
            table.Swap(nullptr);
        ExpectFrame(table, 7, steps[i].seen);
        // Avatar 0 is never written, so it has to stay zero while frames for avatar 7 come and go.
        ExpectFrame(table, 0, 0.0f);
    }
}

// A writer thread delivers whole frames under its lock while the main thread
// swaps and reads: every frame seen is whole, and frames never go back.
class FrameWriter final : public Thread
{
public:
    // Frame numbers travel as floats, which hold whole numbers of this size exactly, so the test
    // can compare them with ==.
    static constexpr int kFrames = 3000;
    explicit FrameWriter(MocapJointTable& table) : m_table(table) {}
    std::atomic<bool> m_done{false};

protected:
    void Run() override
    {
        for (int frame = 1; frame <= kFrames; ++frame)
        {
            // Taken once per frame rather than once per bone, or a swap could fall between two
            // bones. It is released between frames, which lets the reader in.
            ThreadLockScope lock(this);
            for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
                m_table.WriteSample(0, bone, Uniform(float(frame)));
        }
        m_done.store(true, std::memory_order_release);
    }

private:
    MocapJointTable& m_table;
};

TEST(MocapJointTableTest, SwapsUnderTheWritersLockNeverShowHalfAFrame)
{
    // Declared before the writer, which keeps a reference to it, so the table is destroyed last.
    MocapJointTable table(1);
    FrameWriter writer(table);
    ASSERT_TRUE(writer.Start());
    float last = 0.0f;
    bool finished = false;
    while (!finished)
    {
        // Read before the swap on purpose. If the flag is already set here, the last frame was
        // written before this swap, so the final pass must see it. Read after the swap, the loop
        // could end while still holding an older frame.
        finished = writer.m_done.load(std::memory_order_acquire);
        table.Swap(&writer);
        const float first = table.ReadSample(0, 0).x;
        for (int32_t bone = 1; bone < kMocapBoneCount; ++bone)
            ASSERT_EQ(table.ReadSample(0, bone).x, first) << "bone " << bone;
        // Equal is allowed: a swap with no new frame since the last one shows the same frame
        // again.
        ASSERT_GE(first, last);
        last = first;
    }
    EXPECT_EQ(last, float(FrameWriter::kFrames));
    (void)writer.WaitForExit();
}

TEST(MocapJointTableTest, SamplesTurnAboutZThenXThenYByRoundedRadians)
{
    struct Case
    {
        float rotY, rotX, rotZ;
    };
    const Case cases[] = {{90.0f, 0.0f, 0.0f}, {0.0f, 90.0f, 0.0f},  {0.0f, 0.0f, 90.0f},
                          {30.0f, 45.0f, 60.0f}, {-170.0f, 12.5f, 179.0f}, {1e-3f, 359.0f, -45.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rotY << " " << c.rotX << " " << c.rotZ);
        MocapJointSample sample;
        sample.rotY = c.rotY;
        sample.rotX = c.rotX;
        sample.rotZ = c.rotZ;
        // Multiplied in double and rounded to float once. The exact comparison with ToRadians
        // below could fail in the last bit if the product were computed in float.
        const float y = float(double(c.rotY) * 0.017453292519943295);
        const float x = float(double(c.rotX) * 0.017453292519943295);
        const float z = float(double(c.rotZ) * 0.017453292519943295);
        EXPECT_EQ(MocapJointSample::ToRadians(c.rotY), y);
        Matrix rz, rx, ry;
        rz.SetRotationZ(z);
        rx.SetRotationX(x);
        ry.SetRotationY(y);
        // Vectors are rows here, so the leftmost factor acts first.
        const Matrix expected = rz * rx * ry;
        Matrix actual;
        sample.GetLocalRotation(actual);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(actual.m[r][col], expected.m[r][col], 1e-6f) << r << "," << col;
    }
    // The order shows on a vector: Z first takes x to y, then X (90) takes
    // y to z.
    MocapJointSample sample;
    sample.rotZ = 90.0f;
    sample.rotX = 90.0f;
    Matrix m;
    sample.GetLocalRotation(m);
    // Row 0 is where the x axis ends up: (1,0,0) goes to (0,1,0) and then to (0,0,1). With X
    // turned first it would stop at (0,1,0), and the 1 would be in column 1.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][2], 1.0f, 1e-6f);
}

} // namespace
} // namespace Halvenmark::Core
