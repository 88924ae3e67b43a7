#include "Platform/Tessellator/PolygonTessellator.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Platform {
namespace {

struct Point
{
    double x;
    double y;
};

// Records the fill as plain triangles over the input points followed by the
// combined ones, checking that primitives are well formed on the way.
class RecordingListener final : public TessellationListener
{
public:
    explicit RecordingListener(std::vector<Point> points) : m_points(std::move(points)) {}

    void OnBeginPrimitive(PrimitiveKind kind) override
    {
        EXPECT_FALSE(m_inPrimitive);
        m_inPrimitive = true;
        m_kind = kind;
        m_indices.clear();
    }
    void OnVertex(uint32_t index) override
    {
        EXPECT_TRUE(m_inPrimitive);
        m_indices.push_back(index);
    }
    uint32_t OnCombine(double x, double y, double /*z*/) override
    {
        m_points.push_back({x, y});
        ++m_combined;
        return static_cast<uint32_t>(m_points.size() - 1);
    }
    void OnEndPrimitive() override
    {
        EXPECT_TRUE(m_inPrimitive);
        m_inPrimitive = false;
        const std::vector<uint32_t>& v = m_indices;
        switch (m_kind)
        {
        case PrimitiveKind::Triangles:
            EXPECT_EQ(v.size() % 3, 0u);
            for (size_t k = 0; k + 2 < v.size(); k += 3)
                m_triangles.push_back({v[k], v[k + 1], v[k + 2]});
            break;
        case PrimitiveKind::TriangleStrip:
            for (size_t k = 0; k + 2 < v.size(); ++k)
                m_triangles.push_back(k % 2 == 0 ? Triangle{v[k], v[k + 1], v[k + 2]}
                                                 : Triangle{v[k + 1], v[k], v[k + 2]});
            break;
        case PrimitiveKind::TriangleFan:
            for (size_t k = 2; k < v.size(); ++k)
                m_triangles.push_back({v[0], v[k - 1], v[k]});
            break;
        default:
            ADD_FAILURE() << "unexpected primitive kind " << static_cast<uint32_t>(m_kind);
        }
    }
    void OnError(TessellationError error) override { m_errors.push_back(error); }

    // Signed area of a delivered triangle; positive when counter-clockwise.
    double Area(size_t t) const
    {
        const Point& a = m_points.at(m_triangles[t].a);
        const Point& b = m_points.at(m_triangles[t].b);
        const Point& c = m_points.at(m_triangles[t].c);
        return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    }

    struct Triangle
    {
        uint32_t a, b, c;
    };
    std::vector<Point> m_points;
    std::vector<Triangle> m_triangles;
    std::vector<TessellationError> m_errors;
    int m_combined = 0;

private:
    bool m_inPrimitive = false;
    PrimitiveKind m_kind = PrimitiveKind::Triangles;
    std::vector<uint32_t> m_indices;
};

std::vector<Point> Square(double x0, double y0, double size)
{
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// Feeds the contours with each point's position in the concatenated list as
// its index.
void Fill(PolygonTessellator& tess, RecordingListener& listener, const std::vector<std::vector<Point>>& contours)
{
    tess.BeginPolygon(listener);
    uint32_t index = 0;
    for (const auto& contour : contours)
    {
        tess.BeginContour();
        for (const Point& p : contour)
            tess.AddVertex(p.x, p.y, 0.0, index++);
        tess.EndContour();
    }
    tess.EndPolygon();
}

std::vector<Point> Concatenated(const std::vector<std::vector<Point>>& contours)
{
    std::vector<Point> all;
    for (const auto& contour : contours)
        all.insert(all.end(), contour.begin(), contour.end());
    return all;
}

TEST(PolygonTessellatorTest, FillsByWindingRuleWithTrianglesFacingTheNormal)
{
    const std::vector<Point> big = Square(0, 0, 4);
    const std::vector<Point> inner = Square(1, 1, 2);
    const std::vector<Point> innerReversed(inner.rbegin(), inner.rend());
    struct Case
    {
        const char* name;
        std::vector<std::vector<Point>> contours;
        WindingRule rule;
        double normalZ;
        double area;  // signed total, positive when counter-clockwise
        int combined;
    };
    const Case cases[] = {
        {"square", {Square(0, 0, 1)}, WindingRule::NonZero, 1.0, 1.0, 0},
        {"square seen from below", {Square(0, 0, 1)}, WindingRule::NonZero, -1.0, -1.0, 0},
        {"overlap, non-zero", {Square(0, 0, 2), Square(1, 1, 2)}, WindingRule::NonZero, 1.0, 7.0, 2},
        {"overlap, odd", {Square(0, 0, 2), Square(1, 1, 2)}, WindingRule::Odd, 1.0, 6.0, 2},
        {"hole wound the other way", {big, innerReversed}, WindingRule::NonZero, 1.0, 12.0, 0},
        {"nested same way, odd", {big, inner}, WindingRule::Odd, 1.0, 12.0, 0},
        {"nested same way, non-zero", {big, inner}, WindingRule::NonZero, 1.0, 16.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolygonTessellator tess;
        ASSERT_TRUE(tess.IsValid());
        tess.SetWindingRule(c.rule);
        tess.SetNormal(0.0, 0.0, c.normalZ);
        RecordingListener listener(Concatenated(c.contours));
        Fill(tess, listener, c.contours);
        double total = 0.0;
        for (size_t t = 0; t < listener.m_triangles.size(); ++t)
        {
            const double area = listener.Area(t);
            // Slivers of zero area occur where a crossing lies on an edge;
            // none may face away from the normal.
            EXPECT_GE(area * c.normalZ, 0.0) << "triangle " << t;
            total += area;
        }
        EXPECT_NEAR(total, c.area, 1e-9);
        EXPECT_EQ(listener.m_combined, c.combined);
        EXPECT_TRUE(listener.m_errors.empty());
    }
}

TEST(PolygonTessellatorTest, VerticesComeBackByTheirOwnIndices)
{
    // Index 0 and the largest index both travel through the tessellator.
    const uint32_t indices[] = {0, 7, 0xFFFFFFFFu, 42};
    const std::vector<Point> square = Square(0, 0, 1);
    PolygonTessellator tess;
    RecordingListener listener({});
    tess.BeginPolygon(listener);
    tess.BeginContour();
    for (size_t i = 0; i < 4; ++i)
        tess.AddVertex(square[i].x, square[i].y, 0.0, indices[i]);
    tess.EndContour();
    tess.EndPolygon();
    ASSERT_EQ(listener.m_triangles.size(), 2u);
    std::vector<uint32_t> seen;
    for (const auto& t : listener.m_triangles)
        seen.insert(seen.end(), {t.a, t.b, t.c});
    for (uint32_t index : seen)
        EXPECT_NE(std::find(std::begin(indices), std::end(indices), index), std::end(indices)) << index;
    for (uint32_t index : indices)
        EXPECT_NE(std::find(seen.begin(), seen.end(), index), seen.end()) << index;
}

TEST(PolygonTessellatorTest, OversizedCoordinateIsReportedToTheListener)
{
    PolygonTessellator tess;
    RecordingListener listener({{0, 0}, {1e200, 0}, {0, 1}});
    tess.BeginPolygon(listener);
    tess.BeginContour();
    tess.AddVertex(0, 0, 0, 0);
    tess.AddVertex(1e200, 0, 0, 1);
    tess.AddVertex(0, 1, 0, 2);
    tess.EndContour();
    tess.EndPolygon();
    ASSERT_FALSE(listener.m_errors.empty());
    EXPECT_EQ(listener.m_errors[0], TessellationError::CoordinateTooLarge);
}

TEST(PolygonTessellatorTest, CallsOutOfOrderAreReportedAndIgnored)
{
    PolygonTessellator tess;
    RecordingListener listener(Square(0, 0, 1));
    {
        TestSupport::ReportCapture capture;
        tess.BeginContour();
        tess.AddVertex(0, 0, 0, 0);
        tess.EndContour();
        tess.EndPolygon();
        tess.BeginPolygon(listener);
        tess.BeginPolygon(listener);
        tess.BeginContour();
        tess.BeginContour();
        const auto reports = capture.Take();
        const char* expected[] = {"PolygonTessellator.BeginContour", "PolygonTessellator.AddVertex",
                                  "PolygonTessellator.EndContour", "PolygonTessellator.EndPolygon",
                                  "PolygonTessellator.BeginPolygon", "PolygonTessellator.BeginContour"};
        ASSERT_EQ(reports.size(), std::size(expected));
        for (size_t i = 0; i < reports.size(); ++i)
        {
            EXPECT_EQ(reports[i].severity, Core::Assert);
            EXPECT_EQ(reports[i].text.rfind(expected[i], 0), 0u) << reports[i].text;
        }
    }
    // The open polygon and contour are still usable; ending the polygon
    // closes the contour.
    const std::vector<Point> square = Square(0, 0, 1);
    for (uint32_t i = 0; i < 4; ++i)
        tess.AddVertex(square[i].x, square[i].y, 0.0, i);
    TestSupport::ReportCapture capture;
    tess.EndPolygon();
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(listener.m_triangles.size(), 2u);
    EXPECT_TRUE(listener.m_errors.empty());
}

TEST(PolygonTessellatorTest, PolygonLeftOpenDoesNotReachItsListenerOnDestruction)
{
    auto tess = std::make_unique<PolygonTessellator>();
    auto listener = std::make_unique<RecordingListener>(Square(0, 0, 1));
    tess->BeginPolygon(*listener);
    tess->BeginContour();
    tess->AddVertex(0, 0, 0, 0);
    listener.reset();
    tess.reset();  // under the address sanitiser, a call into the freed listener fails here
}

} // namespace
} // namespace Halvenmark::Platform
