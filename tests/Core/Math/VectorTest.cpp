/*
 * Covers the vector, matrix and colour helpers, with attention to edge cases that callers can come
 * to rely on. Many of the functions write to an output argument and also return it, so checks can
 * wrap the call directly. The tests settle zero-length input, ties, aliased arguments, the
 * row-vector matrix convention and the memory layout shared by colours and vectors.
 */
#include "Core/Math/Vector.h"

#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/MathExpect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Halvenmark::Core {
namespace {

using MathExpect::ExpectNear;

TEST(VectorTest, NormaliseDividesByLengthAndLeavesZeroUnchanged)
{
    Vector3 out;
    ExpectNear(Vector3Normalise(out, Vector3(3.0f, 0.0f, 4.0f)), Vector3(0.6f, 0.0f, 0.8f));
    // A zero vector has no direction; it comes back as it was, not as NaN from a division by zero.
    EXPECT_EQ(Vector3Normalise(out, Vector3(0.0f, 0.0f, 0.0f)), Vector3(0.0f, 0.0f, 0.0f));

    Vector3 inPlace(0.0f, -2.0f, 0.0f);
    // Input and output may be the same object, so the length must be computed before a component
    // is overwritten.
    Vector3Normalise(inPlace, inPlace);
    EXPECT_EQ(inPlace, Vector3(0.0f, -1.0f, 0.0f));

    Vector2 v2;
    Vector2Normalise(v2, Vector2(0.0f, 0.0f));
    EXPECT_EQ(v2, Vector2(0.0f, 0.0f));
    Vector2Normalise(v2, Vector2(-3.0f, 4.0f));
    EXPECT_NEAR(v2.x, -0.6f, 1e-6f);
    EXPECT_NEAR(v2.y, 0.8f, 1e-6f);
}

TEST(VectorTest, MinMaxAndClampGiveSecondArgumentOnTies)
{
    EXPECT_EQ(Max(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(Min(2.0f, 1.0f), 1.0f);
    // Equal inputs give b: visible with signed zeros.
    EXPECT_TRUE(std::signbit(Max(0.0f, -0.0f)));
    // The sign bit is read because 0.0 and -0.0 compare equal, and EXPECT_EQ could not tell which
    // argument came back.
    EXPECT_TRUE(std::signbit(Min(0.0f, -0.0f)));
    EXPECT_EQ(Clamp(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(Clamp(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(Clamp(0.25f, 0.0f, 1.0f), 0.25f);

    Vector3 out;
    EXPECT_EQ(Vector3Minimize(out, Vector3(1, 5, -2), Vector3(3, 4, -2)), Vector3(1, 4, -2));
    EXPECT_EQ(Vector3Maximize(out, Vector3(1, 5, -2), Vector3(3, 4, -1)), Vector3(3, 5, -1));
    Vector2 out2;
    EXPECT_EQ(Vector2Minimize(out2, Vector2(1, 5), Vector2(3, 4)), Vector2(1, 4));
    EXPECT_EQ(Vector2Maximize(out2, Vector2(1, 5), Vector2(3, 4)), Vector2(3, 5));
}

TEST(VectorTest, TransformsTakePointsWithTranslationAndNormalsWithout)
{
    Matrix m;
    m.SetScaling(2.0f, 3.0f, 4.0f);
    m.m[3][0] = 10.0f;
    m.m[3][1] = 20.0f;
    m.m[3][2] = 30.0f;
    // A point would get w = 1.5 from this entry. Dividing by it would turn the expected x of 12
    // into 8.
    m.m[0][3] = 0.5f; // no division by w

    Vector3 p(1.0f, 1.0f, 1.0f);
    // Source and destination are the same vector, so the transform must not read a component it
    // has already replaced.
    Vector3TransformPoint(p, p, m);
    EXPECT_EQ(p, Vector3(12.0f, 23.0f, 34.0f));
    Vector3 n;
    EXPECT_EQ(Vector3TransformNormal(n, Vector3(1.0f, 1.0f, 1.0f), m), Vector3(2.0f, 3.0f, 4.0f));

    Vector4 v;
    Vector4Transform(v, Vector4(1.0f, 2.0f, 3.0f, 2.0f), m);
    // Translation is scaled by the input w of 2: x = 1 * 2 + 2 * 10 = 22, and w = 1 * 0.5 + 2 * 1
    // = 2.5.
    ExpectNear(v, Vector4(22.0f, 46.0f, 72.0f, 2.5f));
}

TEST(VectorTest, OperatorsAndLerp)
{
    Vector3 a(1.0f, 2.0f, 3.0f);
    a += Vector3(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(a, Vector3(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(a + Vector3(1.0f, 0.0f, -4.0f), Vector3(3.0f, 3.0f, 0.0f));
    EXPECT_EQ(Vector3Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    Vector3 out;
    EXPECT_EQ(Vector3::Lerp(out, Vector3(0, 0, 0), Vector3(2, 4, -8), 0.25f), Vector3(0.5f, 1.0f, -2.0f));
}

// A colour and its packed value, with alpha in the top byte, then red, green and blue.
struct ArgbCase
{
    Colour colour;
    uint32_t argb;
};

TEST(ColourTest, ToArgbClampsAndTruncates)
{
    // Channels are clamped to 0 to 1, multiplied by 255 and truncated. The NaN row expects 0, so
    // NaN has to be caught before the integer conversion, whose result would be undefined.
    const ArgbCase cases[] = {
        {{1.0f, 0.5f, 0.0f, 2.0f}, 0xFFFF7F00u},  // alpha clamped; 127.5 truncated
        {{0.999f, 0.0f, 0.0f, 0.0f}, 0x00FE0000u}, // 254.745 truncated
        {{-1.0f, 1.0f, 0.2f, 1.0f}, 0xFF00FF33u},
        {{0.0f, 0.0f, 1.0f, 0.5f}, 0x7F0000FFu},
        {{std::nanf(""), 0.0f, 0.0f, 1.0f}, 0xFF000000u},
    };
    for (const ArgbCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        EXPECT_EQ(c.colour.ToARGB(), c.argb);
    }
}

TEST(ColourTest, FromArgbUnpacksChannelsAndRoundTrips)
{
    Colour c;
    c.FromARGB(0x80FF4000u);
    // Exact equality holds if the byte is multiplied by this same rounded constant; dividing by
    // 255 could differ in the last bit.
    EXPECT_EQ(c.a, 128.0f * 0.003921569f);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 64.0f * 0.003921569f);
    EXPECT_EQ(c.b, 0.0f);
    // Packing truncates, so a product landing just under a whole number would lose one step. These
    // values must return unchanged.
    for (uint32_t v : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80FF4001u})
        EXPECT_EQ(Colour::MakeFromARGB(v).ToARGB(), v) << std::hex << v;
}

TEST(VectorTest, RecordsHaveShaderLayout)
{
    // float4 in memory: a colour and a vector of the same bytes agree.
    const Vector4 v(1.0f, 2.0f, 3.0f, 4.0f);
    Colour c;
    // Copies raw bytes, so it passes if r, g, b, a lie in the same order as x, y, z, w without
    // padding.
    std::memcpy(static_cast<void*>(&c), &v, sizeof c);
    EXPECT_EQ(c, Colour(1.0f, 2.0f, 3.0f, 4.0f));
    Matrix m;
    m.SetTranslation(7.0f, 8.0f, 9.0f);
    // Float 12 is m[3][0], the row the transforms read as translation.
    EXPECT_EQ(m.Data()[12], 7.0f); // translation in floats 12..14
    EXPECT_EQ(m.Data()[14], 9.0f);
}

} // namespace
} // namespace Halvenmark::Core
