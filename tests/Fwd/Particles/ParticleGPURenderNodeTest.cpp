/*
 * Tests the renderer base through a small subclass that supplies a shader and the three jobs, so
 * that submission runs without a device. The first tests set emitters, capacity and blend mode
 * directly and read the result of a single call. The submission tests share a manager and a
 * context: a renderer submits, and the assertions look for its jobs in the manager's lists and
 * passes and for its element among the particle elements. ResetFrame begins a new frame, which
 * matters because a renderer queues once per frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

// The renderer base without a device: which emitters it draws, its jobs
// and its render element.

namespace Halvenmark::Fwd {
namespace {

// Capture is handed over as a plain function and cannot carry state, so it reaches the test's
// vector through this pointer. It is null outside the test that listens.
std::vector<std::string>* g_lines = nullptr;

void Capture(const char* line)
{
    if (g_lines)
        g_lines->push_back(line);
}

// A renderer with a built-in shader stand-in and the jobs of its kinds.
class JobRenderer : public ParticleGPURenderNode
{
public:
    // Passing false leaves all three job references empty while m_requiresPreRender stays true,
    // which is the state the missing job test needs.
    explicit JobRenderer(bool jobs = true)
    {
        m_requiresPreRender = true;
        if (jobs)
        {
            // The jobs hold a pointer back to this renderer, so they must not be executed after it
            // is gone.
            m_preRender = Core::MakeRefAdopted(new ParticleGPURenderNodePreRender(this));
            m_postLightingRender = Core::MakeRefAdopted(new ParticleGPURenderNodePostLightingRender(this));
            m_postRender = Core::MakeRefAdopted(new ParticleGPURenderNodePostRender(this));
        }
    }
    BaseShader* GetShader() override { return m_shader.Get(); }
    // Counts the calls that arrive through the pre-render job, which shows that executing the job
    // leads back to its renderer.
    void PreRender(RenderContext&, RenderManager*) override { ++preRenders; }

    // An empty effect: the base needs a shader to submit, not its contents.
    Core::Ref<BaseShader> m_shader = Core::MakeRefAdopted(new BaseShader());
    int preRenders = 0;
};

// The caller's vector owns the emitter. Its elements are pointers, so the returned address stays
// valid when later calls make the vector grow.
ParticleGPUEmitterNode* Emitter(std::vector<std::unique_ptr<ParticleGPUEmitterNode>>& owner, uint32_t index,
                                float maxCount = 1000000.0f)
{
    owner.push_back(std::make_unique<ParticleGPUEmitterNode>());
    owner.back()->m_materialIndex = index;
    owner.back()->m_maxParticleCount.m_currentValue = maxCount;
    return owner.back().get();
}

TEST(ParticleGPURenderNodeTest, TheMaskAndCountFollowTheRenderedEmitters)
{
    std::vector<std::unique_ptr<ParticleGPUEmitterNode>> emitters;
    ParticleBufferSet state;
    state.m_capacity = 4096;

    ParticleGPURenderNode none;
    // With no emitter chosen the renderer draws them all: each of the 64 mask bits is set and the
    // count is the full capacity.
    EXPECT_EQ(none.GetRenderedEmitterMask(), ~uint64_t(0));
    EXPECT_EQ(none.GetRenderParticleCount(&state), 4096u);
    EXPECT_EQ(none.GetSingleRenderedEmitter(), nullptr);

    ParticleGPURenderNode both;
    both.m_boundEmitter = Emitter(emitters, 3, 100.0f);
    both.m_renderedEmitters.AddNode(Emitter(emitters, 40, 200.0f));
    // The bound emitter and the connected ones are combined: indices 3 and 40 give one bit each,
    // and the limits 100 and 200 add up to 300. With two emitters there is no single one to
    // return.
    EXPECT_EQ(both.GetRenderedEmitterMask(), (uint64_t(1) << 3) | (uint64_t(1) << 40));
    EXPECT_EQ(both.GetSingleRenderedEmitter(), nullptr);
    EXPECT_EQ(both.GetRenderParticleCount(&state), 300u);

    ParticleGPURenderNode bound;
    // emitters[0] is the emitter with index 3 made above. A single emitter is found through either
    // route, bound here and connected below.
    bound.m_boundEmitter = emitters[0].get();
    EXPECT_EQ(bound.GetSingleRenderedEmitter(), emitters[0].get());
    ParticleGPURenderNode connected;
    connected.m_renderedEmitters.AddNode(emitters[1].get());
    EXPECT_EQ(connected.GetSingleRenderedEmitter(), emitters[1].get());

    ParticleGPURenderNode beyond;
    // The mask has bits 0 to 63, so index 64 has no bit of its own and shifting a 64-bit value by
    // 64 is undefined. The expected result is the full mask.
    beyond.m_renderedEmitters.AddNode(Emitter(emitters, 64));
    EXPECT_EQ(beyond.GetRenderedEmitterMask(), ~uint64_t(0));

    ParticleGPURenderNode negative;
    negative.m_renderedEmitters.AddNode(Emitter(emitters, 5, -10.0f));
    negative.m_renderedEmitters.AddNode(Emitter(emitters, 6, 0.0f));
    // Limits of -10 and 0 leave no positive sum, and the count falls back to the capacity instead
    // of drawing nothing.
    EXPECT_EQ(negative.GetRenderParticleCount(&state), 4096u);

    ParticleGPURenderNode large;
    large.m_renderedEmitters.AddNode(Emitter(emitters, 7, 3000.0f));
    large.m_renderedEmitters.AddNode(Emitter(emitters, 8, 3000.0f));
    // 3000 + 3000 is more than the buffer holds, so the count is cut to the capacity of 4096.
    // Without a state there is no capacity and the count is 0.
    EXPECT_EQ(large.GetRenderParticleCount(&state), 4096u);
    EXPECT_EQ(large.GetRenderParticleCount(nullptr), 0u);
}

TEST(ParticleGPURenderNodeTest, BlendModesPickTheirStateAndCoefficient)
{
    for (int32_t mode = 0; mode <= 12; ++mode)
    {
        // States are numbered one above their mode and stop at 11: mode 0 gives 1, mode 10 gives
        // 11, and modes 11 and 12 also give 11. Mode 0 alone has a coefficient of 1.
        EXPECT_EQ(ParticleGPURenderNode::BlendStateForMode(mode), std::min(mode + 1, 11));
        EXPECT_EQ(ParticleGPURenderNode::AdditiveBlendCoefficient(mode), mode == 0 ? 1.0f : 0.0f);
    }
}

class RendererSubmissionTest : public ::testing::Test
{
protected:
    RendererSubmissionTest() { m_manager.ResetFrame(); }
    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(RendererSubmissionTest, JobsAndOneElementAreQueuedOncePerFrame)
{
    JobRenderer renderer;
    ParticleBufferSet state;
    renderer.m_particleState = &state;
    ASSERT_NE(m_manager.GetOrCreateRenderPass(1), nullptr);
    renderer.SubmitRenderJobs(m_ctx, &m_manager);
    renderer.SubmitRenderJobs(m_ctx, &m_manager);
    // Submitting uses up the handed-over state. The pointer is cleared, so a later frame cannot
    // draw from a buffer set that was not handed over again.
    EXPECT_EQ(renderer.m_particleState, nullptr);
    ASSERT_EQ(m_manager.m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.m_preRenderJobs[0], renderer.m_preRender.Get());
    // The single pre job of pass 1 is the post-lighting render job, since the pre-render job went
    // into the manager's own list.
    EXPECT_EQ(m_manager.FindRenderPass(1)->m_preJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 1);
    EXPECT_EQ(renderer.m_preRender->GetOrder(), 102);
    // The pre-render job reads its order from the renderer at each call, so the change shows at
    // once, while the post-lighting job keeps its 102.
    renderer.m_preRenderOrder = 109;
    EXPECT_EQ(renderer.m_preRender->GetOrder(), 109);
    EXPECT_EQ(renderer.m_postLightingRender->GetOrder(), 102);
    EXPECT_EQ(renderer.m_postRender->GetOrder(), 5000000);
    m_manager.m_preRenderJobs[0]->Execute(m_ctx, &m_manager);
    EXPECT_EQ(renderer.preRenders, 1);

    // With a pass -5 the pre-render job follows it.
    m_manager.ResetFrame();
    ASSERT_NE(m_manager.GetOrCreateRenderPass(-5), nullptr);
    renderer.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);
    ASSERT_EQ(m_manager.FindRenderPass(-5)->m_postJobs.GetCount(), 1);
}

TEST_F(RendererSubmissionTest, EqualSortKeysDifferByTenPerPlace)
{
    JobRenderer first, second;
    // Equal values leave the place in the queue as the only thing that separates the two keys.
    first.m_sortKeyValue.m_currentValue = second.m_sortKeyValue.m_currentValue = 2.0f;
    first.SubmitRenderJobs(m_ctx, &m_manager);
    second.SubmitRenderJobs(m_ctx, &m_manager);
    std::vector<GPUParticleRenderElement*> elements;
    for (RenderElement* element : m_manager.m_particleElements)
        elements.push_back(static_cast<GPUParticleRenderElement*>(element));
    // The elements are read by index from here on, so a wrong number has to end the test.
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->m_renderNode, &first);
    const Core::Matrix view;
    elements[0]->ComputeSortKey(view);
    elements[1]->ComputeSortKey(view);
    EXPECT_FLOAT_EQ(elements[0]->m_sortKey - elements[1]->m_sortKey, 10.0f);
    // The value is scaled by 1000 and each place in the queue takes off 10. With value 2, index 0
    // gives 2000 and index 1 gives 1990. The index is read from the element, so the test does not
    // rely on where counting starts.
    EXPECT_FLOAT_EQ(elements[0]->m_sortKey, 2000.0f - 10.0f * float(elements[0]->m_submissionIndex));
    EXPECT_TRUE(elements[0]->TakesPartInPass(1, m_ctx));
    EXPECT_FALSE(elements[0]->TakesPartInPass(-7, m_ctx));
}

TEST_F(RendererSubmissionTest, ADisabledRendererQueuesNothing)
{
    JobRenderer renderer;
    // This renderer has its shader and jobs, so the cleared flag is the only reason for the empty
    // lists.
    renderer.SetActiveFlag(false);
    renderer.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(m_manager.m_particleElements.GetCount(), 0);
}

TEST_F(RendererSubmissionTest, AMissingPreRenderJobIsReportedByNameAndSkipsTheFrame)
{
    std::vector<std::string> lines;
    // The pointer is set before the output is redirected, so that no line is lost.
    g_lines = &lines;
    Core::SetDebugOutput(Capture);
    JobRenderer renderer(false);
    renderer.SubmitRenderJobs(m_ctx, &m_manager);
    // Both hooks are undone before the first ASSERT, which may leave the function early. Otherwise
    // g_lines would keep pointing to a destroyed local vector.
    Core::SetDebugOutput(nullptr);
    g_lines = nullptr;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ASSERT: m_preRender"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ParticleGPURenderNode.cpp"), std::string::npos) << lines[0];
    EXPECT_EQ(m_manager.m_particleElements.GetCount(), 0);
}

TEST(ParticleGPURenderNodeTest, HandOversStoreTheStateAndTheListsComeInOrder)
{
    ParticleGPURenderNode renderer;
    ParticleBufferSet state;
    RenderContext ctx;
    renderer.PrepareRenderStage1(ctx, &state);
    EXPECT_EQ(renderer.m_particleState, &state);
    // Cleared between the calls, so each of the three has to store the state itself and cannot
    // pass on what the one before it left.
    renderer.m_particleState = nullptr;
    renderer.PrepareRenderStage2(ctx, &state);
    EXPECT_EQ(renderer.m_particleState, &state);
    renderer.m_particleState = nullptr;
    renderer.OnParticlesUpdated(ctx, &state);
    EXPECT_EQ(renderer.m_particleState, &state);
    EXPECT_EQ(renderer.GetRenderPass(), 1);
    EXPECT_TRUE(renderer.RendersInPass(1));
    EXPECT_FALSE(renderer.RendersInPass(-7));

    Core::NodeInput* inputs[16];
    ASSERT_GT(renderer.GetInputs(inputs, 16), 0);
    EXPECT_STREQ(inputs[0]->GetName(), "Rendered Emitters");
    Core::Envelope* envelopes[64];
    const int32_t count = renderer.GetEnvelopes(envelopes, 64);
    // Counted from the end, because the envelopes of the bases come first and their number is not
    // fixed here.
    EXPECT_STREQ(envelopes[count - 2]->m_name, "Luminance Randomness");
    EXPECT_STREQ(envelopes[count - 1]->m_name, "Sort Key Value");
}

} // namespace
} // namespace Halvenmark::Fwd
