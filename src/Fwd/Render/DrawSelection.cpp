/*
 * Filters the frame's element lists for a pass and issues the draws, either in two steps or in one
 * go. In two steps, BufferDrawcallsForPass fills m_bufferedElements and RenderBufferedDrawcalls
 * then draws that list without testing again, so the calls must come in that order.
 * RenderDrawcallsForRenderPass tests and draws at once, with its own table of rows. Both tables
 * feed Meets, while RenderElementsOfNode makes its own checks for a single node. The draws go
 * through DrawElement, which gives each element the same context time.
 */
#include <algorithm>
#include <utility>

#include "D3D11/GPUTimer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

// Which of the frame's elements a pass draws, and drawing them. Every pass
// reads one or two of the lists PrepareFrame built; the row of the pass
// decides the tests an element must meet.

namespace Halvenmark::Fwd {

namespace {

// Times the enclosing scope. It remembers whether a profile was begun, so a timer that first
// appears midway gets no unmatched EndProfile.
class DrawTimerSection
{
public:
    explicit DrawTimerSection(const char* label)
    {
        if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
        {
            timer->BeginProfile(label, 0);
            m_open = true;
        }
    }
    ~DrawTimerSection()
    {
        if (m_open)
        {
            if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
                timer->EndProfile();
        }
    }
    DrawTimerSection(const DrawTimerSection&) = delete;
    DrawTimerSection& operator=(const DrawTimerSection&) = delete;

private:
    bool m_open = false;
};

// The tests of one selection row.
enum Test : uint32_t
{
    kLayer = 1u << 0,         // submitted into the context's current layer (when it has one)
    kTakesPart = 1u << 1,     // takes part in the pass, or everything is rendered
    kTakesPartOnly = 1u << 2, // takes part in the pass; render-all does not help
    kVisible = 1u << 3,       // some view sees it, or everything is rendered
    kLights = 1u << 4,        // the context holds lights
};

// Which lists a row walks.
enum Lists : uint32_t
{
    kNone = 0,
    kOpaque = 1u << 0,
    kTransparent = 1u << 1,
    kAll = 1u << 2,
};

// A default row names no list, so a pass without an entry selects nothing.
struct Row
{
    uint32_t lists = kNone;
    uint32_t tests = 0;
    // The pass the participation test asks.
    int32_t testPass = 0;
};

// All the tests a row sets must hold; a context without a current layer passes kLayer for every
// element. The participation tests come before the view mask, so the mask is not asked of elements
// they have already ruled out.
bool Meets(RenderElement* element, const Row& row, RenderContext& ctx, bool renderAll)
{
    if ((row.tests & kLayer) && ctx.m_currentRenderLayer && element->m_renderLayer != ctx.m_currentRenderLayer)
        return false;
    if ((row.tests & kLights) && ctx.m_lightList.GetCount() == 0)
        return false;
    if ((row.tests & kTakesPart) && !renderAll && !element->TakesPartInPass(row.testPass, ctx))
        return false;
    if ((row.tests & kTakesPartOnly) && !element->TakesPartInPass(row.testPass, ctx))
        return false;
    if ((row.tests & kVisible) && !renderAll && element->GetVisibleViewMask(ctx) == 0)
        return false;
    return true;
}

// testPass can differ from passId: -17 asks elements about pass 4 and -6 about pass 3. Rows
// without kVisible, such as -12 and -14, also take elements that no view sees.
Row BufferedRow(int32_t passId)
{
    switch (passId)
    {
    case 0:
    case -18:
    case -5:
    case -8:
    case -19:
    case -20:
    case -24:
    case -25:
    case -26: return {kOpaque, kLayer | kTakesPart | kVisible, passId};
    case 1:
    case -9:
    case -10:
    case -11:
    case -23: return {kTransparent, kLayer | kTakesPart | kVisible, passId};
    case 3: return {kAll, kTakesPartOnly | kVisible, 3};
    case -22: return {kOpaque, kTakesPartOnly | kVisible, -22};
    case -17: return {kOpaque, kTakesPartOnly, 4};
    case -15:
    case -12: return {kOpaque, kLayer | kTakesPart, passId};
    case -14: return {kTransparent, kLayer | kTakesPart, -14};
    case -7: return {kOpaque | kTransparent, kTakesPartOnly | kLights | kVisible, -7};
    case -6: return {kOpaque, kTakesPartOnly | kVisible, 3};
    case -4: return {kOpaque | kTransparent, kTakesPart | kVisible, -4};
    default: return {};
    }
}

// The one-go rows; `kind` is what the element is drawn as.
Row ImmediateRow(int32_t passId, int32_t& kind)
{
    // The kind starts as the pass itself; only -17 and -6 replace it, with 4 and 3, the same
    // passes their rows test.
    kind = passId;
    switch (passId)
    {
    case 0:
    case -18:
    case -5:
    case -8:
    case -12:
    case -15:
    case -19:
    case -25: return {kOpaque, kLayer | kTakesPart | kVisible, passId};
    case 1: return {kTransparent, kLayer | kTakesPart | kVisible, 1};
    case 3: return {kAll, kTakesPartOnly | kVisible, 3};
    case -14: return {kTransparent, kLayer | kTakesPart, -14};
    // Here -17 and -6 also need lights in the context, which their buffered rows do not ask for.
    case -17: kind = 4; return {kOpaque, kTakesPartOnly | kLights, 4};
    case -7: return {kOpaque | kTransparent, kTakesPartOnly | kLights | kVisible, -7};
    case -6: kind = 3; return {kOpaque, kTakesPartOnly | kLights | kVisible, 3};
    case -4: return {kOpaque | kTransparent, kTakesPart | kVisible, -4};
    default: return {};
    }
}

int32_t DrawKind(int32_t passId)
{
    if (passId == RenderPassId::kShadowCasters)
        return RenderPassId::kShadowMaps;
    if (passId == RenderPassId::kShadowCastersKind4)
        return RenderPassId::kPointShadowMaps;
    return passId;
}

// Draws one element with the context's time put back afterwards, whatever
// the draw did to it.
void DrawElement(RenderElement* element, RenderContext& ctx, RenderManager* manager, int32_t kind, float time)
{
    ctx.m_time = time;
    if (kind == RenderPassId::kTransparent && ctx.m_currentRenderLayer)
        ctx.m_currentRenderLayer->BeforeTransparentDraws(ctx);
    element->Draw(ctx, manager, kind);
    ctx.m_time = time;
}

// Back to front, keeping the order of equal keys. Runs of 16 are sorted
// in place, then merged pairwise through `scratch`, which only ever grows:
// the per-face sorts of a steady frame allocate nothing.
void StableSortBackToFront(Core::Array<RenderElement*>& list, Core::Array<RenderElement*>& scratch)
{
    // Equal keys count as not before each other, which both the insertion below and std::merge
    // need to keep their order.
    const auto before = [](RenderElement* a, RenderElement* b) {
        return RenderManager::CompareElementsDescending(a, b) < 0;
    };
    const int32_t n = list.GetCount();
    if (n < 2)
        return;
    constexpr int32_t kRun = 16;
    RenderElement** data = list.GetData();
    for (int32_t start = 0; start < n; start += kRun)
    {
        const int32_t end = std::min(n, start + kRun);
        for (int32_t i = start + 1; i < end; ++i)
        {
            RenderElement* element = data[i];
            int32_t j = i;
            for (; j > start && before(element, data[j - 1]); --j)
                data[j] = data[j - 1];
            data[j] = element;
        }
    }
    if (n <= kRun)
        return;
    // Grown before GetData below, since adding can move the storage.
    while (scratch.GetCount() < n)
        scratch.Add(nullptr);
    RenderElement** from = data;
    RenderElement** to = scratch.GetData();
    // Each round doubles the sorted width and swaps the two buffers. With 40 elements, round one
    // merges 0-15 with 16-31 and carries 32-39 over alone, as middle and end both clamp to 40;
    // round two merges 0-31 with 32-39.
    for (int32_t width = kRun; width < n; width *= 2)
    {
        for (int32_t start = 0; start < n; start += 2 * width)
        {
            const int32_t middle = std::min(n, start + width);
            const int32_t end = std::min(n, start + 2 * width);
            std::merge(from + start, from + middle, from + middle, from + end, to + start, before);
        }
        std::swap(from, to);
    }
    // After an odd number of rounds the result lies in scratch: 20 elements take one round and are
    // copied back, 40 take two and are already in place.
    if (from != data)
        std::copy(from, from + n, data);
}

} // namespace

uint32_t RenderManager::BufferDrawcallsForPass(RenderContext& ctx, int32_t passId)
{
    // The keys are computed for the context's view, so they are renewed before the sort. The list
    // itself is reordered, and later walks of it see the new order.
    if (passId == RenderPassId::kTransparent)
    {
        for (RenderElement* element : m_transparentElements)
            element->ComputeSortKey(ctx.m_view);
        StableSortBackToFront(m_transparentElements, m_sortScratch);
    }
    // The previous selection is dropped even when this pass has no row; the result is then 0.
    m_bufferedElements.Clear();
    const Row row = BufferedRow(passId);
    auto select = [&](Core::Array<RenderElement*>& list) {
        for (RenderElement* element : list)
        {
            if (Meets(element, row, ctx, m_renderAll))
                m_bufferedElements.Add(element);
        }
    };
    if (row.lists & kAll)
        select(m_elements);
    if (row.lists & kOpaque)
        select(m_opaqueElements);
    if (row.lists & kTransparent)
        select(m_transparentElements);
    return static_cast<uint32_t>(m_bufferedElements.GetCount());
}

// Draws what the last BufferDrawcallsForPass selected. passId only decides the kind here, so it
// has to be the id used for buffering.
void RenderManager::RenderBufferedDrawcalls(RenderContext& ctx, int32_t passId)
{
    DrawTimerSection section("RenderBufferedDrawcalls");
    const int32_t kind = DrawKind(passId);
    const float time = ctx.m_time;
    for (RenderElement* element : m_bufferedElements)
        DrawElement(element, ctx, this, kind, time);
    ctx.m_time = time;
}

int32_t RenderManager::RenderDrawcallsForRenderPass(RenderContext& ctx, int32_t passId)
{
    DrawTimerSection section("RenderDrawcallsForRenderPass");
    int32_t drawn = 0;
    const float time = ctx.m_time;
    auto drawList = [&](Core::Array<RenderElement*>& list, const Row& row, int32_t kind) {
        for (RenderElement* element : list)
        {
            if (Meets(element, row, ctx, m_renderAll))
            {
                DrawElement(element, ctx, this, kind, time);
                ++drawn;
            }
        }
    };

    int32_t kind = passId;
    const Row row = ImmediateRow(passId, kind);
    if (row.lists & kAll)
        drawList(m_elements, row, kind);
    if (row.lists & kOpaque)
        drawList(m_opaqueElements, row, kind);
    if (row.lists & kTransparent)
        drawList(m_transparentElements, row, kind);

    // No row exists for these ids, so the three walks above drew nothing. Opaque elements go first
    // as kind 0, then transparent ones as kind 1, in the list's present order without a sort.
    if (passId > 15)
    {
        drawList(m_opaqueElements, {kOpaque, kLayer | kTakesPart | kVisible, 0}, 0);
        drawList(m_transparentElements, {kTransparent, kLayer | kTakesPart | kVisible, 1}, 1);
    }
    return drawn;
}

// Participation is asked with the drawn kind, not with passId. Layers and lights are not tested,
// and render-all lifts both the participation and the visibility test.
void RenderManager::RenderElementsOfNode(RenderContext& ctx, Scenegraph::BaseNode* node, int32_t passId, bool opaque,
                                         bool transparent)
{
    if (!node)
        return;
    const int32_t kind = DrawKind(passId);
    const float time = ctx.m_time;
    auto drawList = [&](Core::Array<RenderElement*>& list) {
        for (RenderElement* element : list)
        {
            if (!element->BelongsToNode(node))
                continue;
            if (!m_renderAll && !element->TakesPartInPass(kind, ctx))
                continue;
            // passId is compared because kind has already been mapped; for this pass, elements
            // that no view sees are drawn too.
            if (passId != RenderPassId::kShadowCastersKind4 && !m_renderAll && element->GetVisibleViewMask(ctx) == 0)
                continue;
            DrawElement(element, ctx, this, kind, time);
        }
    };
    if (opaque)
        drawList(m_opaqueElements);
    if (transparent)
        drawList(m_transparentElements);
}

// Appends to outList without clearing it, and applies no pass, layer or view test.
void RenderManager::GetMeshElementsOfNode(Core::Array<RenderElement*>& outList, const Scenegraph::BaseNode* node)
{
    for (RenderElement* element : m_meshElements)
    {
        if (element->BelongsToNode(node))
            outList.Add(element);
    }
}

} // namespace Halvenmark::Fwd
