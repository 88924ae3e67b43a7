/*
 * Checks which render elements the manager draws for a pass number, in what order and with which
 * draw kind. Fake elements write their draws into a log owned by the fixture, and the tests
 * compare that log, or the manager's own lists, with what is expected. Elements are added first,
 * then the frame is prepared, and only then is a pass asked for. Two routes are compared:
 * buffering a pass and then rendering the buffer, and rendering the pass in one go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {
namespace {

using Log = std::vector<std::string>;

// An element that takes part in a set of passes, is seen by a view mask,
// and records each draw as "name@kind". Its draw moves the context's time,
// which the manager must put back.
class SelectableElement : public RenderElement
{
public:
    SelectableElement(Log* log, std::string name, std::set<int32_t> passes, bool transparent = false,
                      float key = 0.0f, Kind kind = kMesh)
        : RenderElement(kind), m_log(log), m_name(std::move(name)), m_passes(std::move(passes)),
          m_transparent(transparent), m_key(key)
    {
    }
    bool IsTransparent() const override { return m_transparent; }
    // The view adds the same offset to each element, so within one view the order follows m_key,
    // and a test can reorder elements by changing that field.
    void ComputeSortKey(const Core::Matrix& view) override { m_sortKey = m_key + view.m[3][2]; }
    // The id asked about can differ from the pass requested: an element that lists just 4 is drawn
    // in pass -17.
    bool TakesPartInPass(int32_t passId, RenderContext&) override { return m_passes.count(passId) > 0; }
    uint32_t GetVisibleViewMask(RenderContext&) override { return m_viewMask; }
    void Draw(RenderContext& ctx, RenderManager*, int32_t kind) override
    {
        m_log->push_back(m_name + "@" + std::to_string(kind));
        m_timeSeen.push_back(ctx.m_time);
        ctx.m_time += 100.0f;
    }

    // Not owned. The log belongs to the fixture, which outlives the elements a test creates.
    Log* m_log;
    std::string m_name;
    std::set<int32_t> m_passes;
    bool m_transparent;
    float m_key;
    // One set bit makes the element visible by default; tests set 0 to hide it from every view.
    uint32_t m_viewMask = 1;
    std::vector<float> m_timeSeen;
};

class DrawSelectionTest : public ::testing::Test
{
protected:
    // googletest builds a new fixture for each test, so lights, the render-all flag and the
    // current layer do not carry over.
    DrawSelectionTest() { m_ctx.m_camera = &m_camera; }
    void Add(SelectableElement& element) { m_manager.AddRenderElement(&element); }
    void Prepare() { m_manager.PrepareFrame(m_ctx); }
    void AddLight() { m_ctx.m_lightList.Add(Scenegraph::LightDescription{}); }

    // Takes the two-step route: select into the manager's buffer, then draw from it. Clearing the
    // log first makes the result hold this pass alone.
    Log Buffered(int32_t passId)
    {
        m_log.clear();
        const uint32_t count = m_manager.BufferDrawcallsForPass(m_ctx, passId);
        // EXPECT rather than ASSERT, because a failing ASSERT does a plain return, which does not
        // compile in a function that returns a value.
        EXPECT_EQ(count, static_cast<uint32_t>(m_manager.m_bufferedElements.GetCount()));
        m_manager.RenderBufferedDrawcalls(m_ctx, passId);
        return m_log;
    }
    Log Immediate(int32_t passId)
    {
        m_log.clear();
        const int32_t drawn = m_manager.RenderDrawcallsForRenderPass(m_ctx, passId);
        // The manager's count must match the draws that really reached an element, which works
        // because the log was emptied just before.
        EXPECT_EQ(drawn, static_cast<int32_t>(m_log.size()));
        return m_log;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    Scenegraph::BaseCameraNode m_camera;
    Log m_log;
};

TEST_F(DrawSelectionTest, EachPassReadsItsListWithItsTestsAndKind)
{
    // o: opaque, t: transparent; "hidden" is seen by no view.
    const std::set<int32_t> all = {0, 1, 3, 4, -4, -5, -7, -8, -9, -10, -11, -12, -14, -15,
                                   -18, -19, -20, -22, -23, -24, -25, -26};
    // The set leaves out -17, -6 and 7. The first two still draw, because they go by 4 and 3,
    // while 7 selects nothing.
    SelectableElement o(&m_log, "o", all, false, 1.0f), t(&m_log, "t", all, true, 2.0f);
    SelectableElement hidden(&m_log, "hidden", all, false, 3.0f);
    hidden.m_viewMask = 0;
    for (SelectableElement* e : {&o, &t, &hidden})
        Add(*e);
    Prepare();
    // Without a light the one-go path draws nothing for pass -17, so its row below depends on this
    // call.
    AddLight();

    struct Case
    {
        int32_t pass;
        Log buffered;
        Log immediate;
    };
    // In the row for pass 0, t drops out as transparent and hidden drops out by its zero mask,
    // which leaves o@0. Pass 1 keeps t alone.
    const Case cases[] = {
        {0, {"o@0"}, {"o@0"}},
        {1, {"t@1"}, {"t@1"}},
        // Shadows read the list of every element, transparent casters too.
        {3, {"o@3", "t@3"}, {"o@3", "t@3"}},
        {-5, {"o@-5"}, {"o@-5"}},
        {-23, {"t@-23"}, {}},
        // Buffered scene capture asks no view; the one-go path does.
        {-15, {"o@-15", "hidden@-15"}, {"o@-15"}},
        {-14, {"t@-14"}, {"t@-14"}},
        {-17, {"o@4", "hidden@4"}, {"o@4", "hidden@4"}},
        {-6, {"o@3"}, {"o@3"}},
        {-7, {"o@-7", "t@-7"}, {"o@-7", "t@-7"}},
        {-4, {"o@-4", "t@-4"}, {"o@-4", "t@-4"}},
        {-22, {"o@-22"}, {}},
        {7, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pass);
        EXPECT_EQ(Buffered(c.pass), c.buffered);
        EXPECT_EQ(Immediate(c.pass), c.immediate);
    }
}

TEST_F(DrawSelectionTest, OneGoPathLeavesTheBufferedOnlyPassesAlone)
{
    // Both elements take part in all of these, yet buffering must pick exactly one of them, as
    // each of these passes wants either opaque or transparent elements.
    const std::set<int32_t> passes = {-9, -10, -11, -20, -22, -23, -24, -26};
    SelectableElement o(&m_log, "o", passes), t(&m_log, "t", passes, true);
    Add(o);
    Add(t);
    Prepare();
    for (int32_t pass : passes)
    {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(Immediate(pass).empty());
        EXPECT_EQ(Buffered(pass).size(), 1u);
    }
}

TEST_F(DrawSelectionTest, RenderAllOverridesParticipationAndVisibilityButNotStrictRows)
{
    // Neither element lists a pass or is seen by a view, so whatever is drawn comes from
    // m_renderAll. The flag does not lift the split by transparency: pass 0 still takes only none,
    // and pass 1 only glass.
    SelectableElement none(&m_log, "none", {}), glass(&m_log, "glass", {}, true);
    none.m_viewMask = 0;
    glass.m_viewMask = 0;
    Add(none);
    Add(glass);
    Prepare();
    m_manager.m_renderAll = true;
    EXPECT_EQ(Buffered(0), (Log{"none@0"}));
    EXPECT_EQ(Buffered(1), (Log{"glass@1"}));
    EXPECT_EQ(Buffered(-5), (Log{"none@-5"}));
    EXPECT_EQ(Buffered(-4), (Log{"none@-4", "glass@-4"}));
    // T! rows still ask the element.
    EXPECT_TRUE(Buffered(3).empty());
    EXPECT_TRUE(Buffered(-17).empty());
    EXPECT_TRUE(Buffered(-22).empty());
}

TEST_F(DrawSelectionTest, PointShadowCastersDrawUnmaskedAndOnlyWithLightsInOneGo)
{
    // Lists only 4, the kind pass -17 draws with, and has a zero mask, so a draw here shows that
    // the mask is not asked.
    SelectableElement caster(&m_log, "caster", {4});
    caster.m_viewMask = 0;
    Add(caster);
    Prepare();
    EXPECT_EQ(Buffered(-17), (Log{"caster@4"}));
    EXPECT_TRUE(Immediate(-17).empty());
    EXPECT_TRUE(Immediate(-6).empty());
    AddLight();
    EXPECT_EQ(Immediate(-17), (Log{"caster@4"}));
}

TEST_F(DrawSelectionTest, CurrentLayerKeepsOnlyItsOwnElements)
{
    RenderLayer mine, other;
    SelectableElement a(&m_log, "a", {0}, false, 1.0f), b(&m_log, "b", {0}, false, 2.0f);
    a.m_renderLayer = &mine;
    b.m_renderLayer = &other;
    Add(a);
    Add(b);
    Prepare();
    // As long as no current layer is set, elements of both layers are drawn.
    EXPECT_EQ(Buffered(0), (Log{"a@0", "b@0"}));
    m_ctx.m_currentRenderLayer = &mine;
    EXPECT_EQ(Buffered(0), (Log{"a@0"}));
    EXPECT_EQ(Immediate(0), (Log{"a@0"}));
}

TEST_F(DrawSelectionTest, OverlayPassDrawsOpaqueAsColourAndTransparentAsAlpha)
{
    // Listing 16 does not get an element drawn in pass 16. The pass draws elements that take part
    // in 0 or 1, so x stays out.
    SelectableElement solid(&m_log, "solid", {0}), glass(&m_log, "glass", {1}, true), other(&m_log, "x", {16});
    for (SelectableElement* e : {&solid, &glass, &other})
        Add(*e);
    Prepare();
    EXPECT_EQ(Immediate(16), (Log{"solid@0", "glass@1"}));
    EXPECT_TRUE(Buffered(16).empty());
}

TEST_F(DrawSelectionTest, TransparentPassResortsByTheCurrentViewAndTimeIsPutBack)
{
    SelectableElement near(&m_log, "near", {1}, true, 1.0f), far(&m_log, "far", {1}, true, 5.0f);
    Add(near);
    Add(far);
    Prepare();
    m_ctx.m_time = 2.5f;
    // The larger key is drawn first: far has 5 and near has 1, although near was added first.
    EXPECT_EQ(Buffered(1), (Log{"far@1", "near@1"}));
    EXPECT_EQ(m_ctx.m_time, 2.5f);
    // If the time were put back only after the whole pass, the second draw would see 102.5. The
    // vectors hold a single entry only until the next draw, so these checks have to come before
    // it.
    EXPECT_EQ(near.m_timeSeen, (std::vector<float>{2.5f}));
    EXPECT_EQ(far.m_timeSeen, (std::vector<float>{2.5f}));

    // A view that moves the far one's key below the near one's reverses
    // the order; the one-go path keeps whatever order the list has.
    far.m_key = -10.0f;
    EXPECT_EQ(Immediate(1), (Log{"far@1", "near@1"}));
    EXPECT_EQ(m_ctx.m_time, 2.5f);
    EXPECT_EQ(Buffered(1), (Log{"near@1", "far@1"}));
}

// Lists longer than one sorted run are merged; equal keys keep the order
// the list had, as a stable sort of it would.
TEST_F(DrawSelectionTest, LongTransparentListsSortBackToFrontKeepingTiesInOrder)
{
    for (int32_t count : {17, 40, 100})
    {
        RenderManager manager;
        // Held through pointers so that elements keep their addresses while the vector grows; the
        // manager is given raw pointers to them.
        std::vector<std::unique_ptr<SelectableElement>> elements;
        for (int32_t i = 0; i < count; ++i)
        {
            elements.push_back(std::make_unique<SelectableElement>(&m_log, std::to_string(i), std::set<int32_t>{1},
                                                                   true, float(i)));
            manager.AddRenderElement(elements.back().get());
        }
        // At this point the keys are 0 to count - 1, all different. The ones set next cycle
        // through 0, 2, 4, 1, 3, so with 17 elements, numbers 0, 5, 10 and 15 tie at key 0.
        manager.PrepareFrame(m_ctx);
        // New keys with many ties, in an order the list does not have.
        for (int32_t i = 0; i < count; ++i)
            elements[size_t(i)]->m_key = float((i * 7) % 5);
        // Copied before the buffering call, so that a sort of the list itself could not shift the
        // order that ties are judged against.
        std::vector<RenderElement*> expected(manager.m_transparentElements.begin(),
                                             manager.m_transparentElements.end());
        std::stable_sort(expected.begin(), expected.end(), [](RenderElement* a, RenderElement* b) {
            return static_cast<SelectableElement*>(a)->m_key > static_cast<SelectableElement*>(b)->m_key;
        });
        ASSERT_EQ(manager.BufferDrawcallsForPass(m_ctx, 1), uint32_t(count));
        std::vector<RenderElement*> sorted(manager.m_bufferedElements.begin(), manager.m_bufferedElements.end());
        EXPECT_EQ(sorted, expected) << count << " elements";
    }
}

TEST_F(DrawSelectionTest, ElementsOfOneNodeAndItsMeshElements)
{
    Scenegraph::BaseNode node, source, stranger;
    // No element is attached to source itself, so the mesh query at the end can find elements only
    // through this link.
    node.m_sourceNode = &source;
    SelectableElement own(&m_log, "own", {-17, 4, 3}), glass(&m_log, "glass", {3}, true);
    SelectableElement fx(&m_log, "fx", {3}, false, 0.0f, RenderElement::kEffect), foreign(&m_log, "foreign", {3});
    own.m_viewMask = 0;
    own.m_node = &node;
    glass.m_node = &node;
    fx.m_node = &node;
    foreign.m_node = &stranger;
    for (SelectableElement* e : {&own, &glass, &fx, &foreign})
        Add(*e);
    Prepare();

    m_log.clear();
    // Pass -6 draws as 3. All four elements list 3, but own has a zero mask and foreign sits on
    // another node. The opaque fx comes before the transparent glass although it was added later.
    m_manager.RenderElementsOfNode(m_ctx, &node, -6, true, true);
    EXPECT_EQ(m_log, (Log{"fx@3", "glass@3"}));
    m_log.clear();
    // Pass -17 draws as 4 without asking the view mask.
    m_manager.RenderElementsOfNode(m_ctx, &node, -17, true, false);
    EXPECT_EQ(m_log, (Log{"own@4"}));
    m_log.clear();
    // A null node draws nothing, and neither does a real node with both flags off. The log is not
    // cleared in between, so one check covers both calls.
    m_manager.RenderElementsOfNode(m_ctx, nullptr, 3, true, true);
    m_manager.RenderElementsOfNode(m_ctx, &node, 3, false, false);
    EXPECT_TRUE(m_log.empty());

    // Mesh elements of the node or of the node it was generated from, in
    // pool order; the effect element is not a mesh element.
    Core::Array<RenderElement*> meshes;
    m_manager.GetMeshElementsOfNode(meshes, &source);
    // Must stop the test on a wrong count, since the next lines index the array.
    ASSERT_EQ(meshes.GetCount(), 2);
    EXPECT_EQ(meshes[0], &own);
    EXPECT_EQ(meshes[1], &glass);
}

} // namespace
} // namespace Halvenmark::Fwd
