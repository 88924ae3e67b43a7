/*
 * Runs scenes built in memory through updates, rendering, events, layer edits, saving, loading and
 * cloning, and checks what reaches the nodes. The timed nodes list the times they were called
 * with, so a test reads the scene's time mapping from m_updates and m_renders. ReadSceneElement
 * feeds scene text through the document loader, and Names makes layer order comparable. The sound
 * hooks and the id counter are static on Scene and shared between tests: the fixture empties the
 * hooks after each test, and the id test sets the counter before relying on it.
 */
#include "FXBase/Document/Scene.h"

#include <gtest/gtest.h>

#include "FXBase/Document/Document.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/PlayTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::AddLayer;
using Testing::AddTimed;
using Testing::SaveToString;
using Testing::TimedEffect;

UpdateContext UpdateAt(double time)
{
    UpdateContext context;
    context.time = context.documentTime = context.secondTime = context.secondDocumentTime = time;
    return context;
}

RenderContext RenderAt(double time)
{
    RenderContext context;
    context.time = context.documentTime = context.secondTime = context.secondDocumentTime = time;
    return context;
}

// Sounds are only compared by address.
int g_playSound = 0;
int g_captureSound = 0;
Sound* PlaySound()
{
    return reinterpret_cast<Sound*>(&g_playSound);
}
Sound* CaptureSound()
{
    return reinterpret_cast<Sound*>(&g_captureSound);
}

class SceneTest : public Testing::LinkFixture
{
protected:
    // The hooks outlive the scene that used them, so they are emptied here; otherwise a later test
    // could list sounds through this test's lambdas.
    void TearDown() override
    {
        Scene::SetSoundHooks({});
        LinkFixture::TearDown();
    }
};

TEST_F(SceneTest, EmptyScene)
{
    Scene scene;
    scene.SetName("Main");
    // With no layers the start is the largest int and the end the smallest, the values from which
    // a search for a minimum and a maximum sets out.
    EXPECT_EQ(scene.GetStartTime(), 2147483647);
    EXPECT_EQ(scene.GetEndTime(), -2147483647 - 1);
    UpdateContext update = UpdateAt(100);
    scene.Update(update);
    RenderContext render = RenderAt(100);
    scene.Render(render);
    EXPECT_EQ(update.time, 100);
    EXPECT_TRUE(scene.GetSoundNodes().empty());
    const std::string text = SaveToString([&](SaveContext* c) { return scene.Save(c); });
    EXPECT_EQ(text, "\t<Scene name=\"Main\" progress=\"0\" id=\"" + std::to_string(scene.GetId()) +
                        "\">\r\n\t</Scene>\r\n");
}

TEST_F(SceneTest, SoloLeavesOtherLayersOut)
{
    Scene scene;
    Layer* first = AddLayer(scene, "first", 0, 1000);
    Layer* second = AddLayer(scene, "second", 0, 1000);
    TimedEffect* a = AddTimed(first);
    TimedEffect* b = AddTimed(second);
    second->SetSolo(true);
    UpdateContext update = UpdateAt(10);
    scene.Update(update);
    RenderContext render = RenderAt(10);
    scene.Render(render);
    EXPECT_FALSE(a->IsInTimeRange());
    EXPECT_TRUE(a->m_updates.empty());
    EXPECT_TRUE(a->m_renders.empty());
    EXPECT_EQ(b->m_updates.size(), 1u);
    EXPECT_EQ(b->m_renders.size(), 1u);
}

TEST_F(SceneTest, SegmentMapsLayerTimeAndSoundPassUsesLayerRelativeTime)
{
    Scene::SetSoundHooks({[](Node*) { return PlaySound(); }, [] { return CaptureSound(); }});
    Scene scene;
    // Time 150 lies 50 after the layer's start at 100. The sound pass hands out that plain
    // distance, 50; the ordinary update adds the layer's offset of 50 and hands out 100.
    Layer* layer = AddLayer(scene, "mapped", 100, 300, 50);
    TimedEffect* plain = AddTimed(layer);
    TimedEffect* play = AddTimed(layer, Scene::kPlaySoundClassId);
    TimedEffect* capture = AddTimed(layer, Scene::kCaptureSoundClassId);

    UpdateContext update = UpdateAt(150);
    scene.Update(update);
    // The scene hands the times back as it found them.
    EXPECT_EQ(update.time, 150);
    EXPECT_EQ(update.secondTime, 150);
    EXPECT_EQ(plain->m_updates, std::vector<double>({100}));
    // Sound nodes are updated twice per scene update, first by the sound pass and then with the
    // mapped time; the plain node above gets the second call alone.
    EXPECT_EQ(play->m_updates, std::vector<double>({50, 100}));
    EXPECT_EQ(capture->m_updates, std::vector<double>({50, 100}));
    // The list follows the node order in the layer and leaves the plain node out; entry 0 came
    // from the hook that takes a node, entry 1 from the one without arguments.
    ASSERT_EQ(scene.GetSoundNodes().size(), 2u);
    EXPECT_EQ(scene.GetSoundNodes()[0].sound, PlaySound());
    EXPECT_EQ(scene.GetSoundNodes()[0].node, play);
    EXPECT_EQ(scene.GetSoundNodes()[1].sound, CaptureSound());

    RenderContext render = RenderAt(150);
    scene.Render(render);
    EXPECT_EQ(plain->m_renders, std::vector<double>({100}));

    // Without a sound device nothing is listed, though the nodes update.
    Scene::SetSoundHooks({});
    // The same context serves again because the first update restored its times. The play node
    // ends at four updates, two from each scene update, so the sound pass runs without hooks too.
    scene.Update(update);
    EXPECT_TRUE(scene.GetSoundNodes().empty());
    EXPECT_EQ(play->m_updates.size(), 4u);

    // Outside the segment: in-range flags cleared, no update.
    UpdateContext outside = UpdateAt(350);
    scene.Update(outside);
    EXPECT_FALSE(plain->IsInTimeRange());
    EXPECT_EQ(plain->m_updates.size(), 2u);
}

TEST_F(SceneTest, HiddenLayerAndSkippedNodes)
{
    Scene::SetSoundHooks({[](Node*) { return PlaySound(); }, {}});
    Scene scene;
    Layer* layer = AddLayer(scene, "hidden", 0, 1000);
    TimedEffect* node = AddTimed(layer);
    TimedEffect* play = AddTimed(layer, Scene::kPlaySoundClassId);

    layer->SetVisible(false);
    UpdateContext update = UpdateAt(10);
    scene.Update(update);
    RenderContext render = RenderAt(10);
    scene.Render(render);
    EXPECT_TRUE(node->m_updates.empty());
    EXPECT_TRUE(play->m_updates.empty());
    EXPECT_TRUE(node->m_renders.empty());
    EXPECT_TRUE(scene.GetSoundNodes().empty());
    EXPECT_FALSE(node->IsInTimeRange());

    // skipNodes: not even the in-range flags change.
    layer->SetVisible(true);
    // Time 5000 is past the layer's end at 1000, so a normal update would clear this flag. Setting
    // it by hand makes the skip visible: it is still true afterwards.
    node->SetInTimeRange(true);
    UpdateContext skipped = UpdateAt(5000);
    skipped.skipNodes = true;
    scene.Update(skipped);
    EXPECT_TRUE(node->IsInTimeRange());
    EXPECT_TRUE(node->m_updates.empty());
    EXPECT_TRUE(play->m_updates.empty());
    EXPECT_TRUE(scene.GetSoundNodes().empty());
}

TEST_F(SceneTest, EventsReachLayersByRangeAndKind)
{
    Scene scene;
    Layer* layer = AddLayer(scene, "events", 100, 300);
    TimedEffect* node = AddTimed(layer);
    struct Case
    {
        const char* name;
        bool keyboard;
        double time;
        bool delivered;
        double localTime;
    };
    // Local time is the event time less the layer start of 100: 400 gives 300 and 150 gives 50. A
    // time event gets that mapping even past the end at 300, while a keyboard event there is not
    // delivered.
    const Case cases[] = {
        {"time event outside the segments", false, 400, true, 300},
        {"keyboard event outside the segments", true, 400, false, 0},
        {"keyboard event inside", true, 150, true, 50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node->m_events.clear();
        TimeEvent time;
        KeyboardEvent keyboard;
        Event* event = c.keyboard ? static_cast<Event*>(&keyboard) : &time;
        event->SetTime(c.time);
        EXPECT_TRUE(scene.SendEvent(event));
        EXPECT_EQ(event->GetTime(), c.time);
        ASSERT_EQ(node->m_events.size(), c.delivered ? 1u : 0u);
        if (c.delivered)
        {
            EXPECT_EQ(node->m_events[0].time, c.localTime);
        }
    }
}

// The scene the project reader makes from a project text holding the scene
// element.
Scene* ReadSceneElement(Document* document, const std::string& element)
{
    const std::string text = "<Halvenmark version=\"1\">\n" + element + "\n</Halvenmark>\n";
    LoadContext context;
    const uint32_t before = document->GetNumScenes();
    EXPECT_TRUE(DocumentLoader::LoadDocumentXml(document, text.c_str(), DocumentLoader::kLoadFull, &context));
    return document->GetNumScenes() > before ? document->GetScene(document->GetNumScenes() - 1) : nullptr;
}

TEST_F(SceneTest, LoadedIdsRaiseTheCounter)
{
    // Starting at 3 puts the loaded id 7 above the counter, which must then move to 8 so that the
    // next new scene does not repeat a loaded id.
    Scene::SetNextId(3);
    Scene* first = ReadSceneElement(m_document.get(), "<Scene name=\"S\" progress=\"1\" id=\"7\"/>");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), 7);
    EXPECT_TRUE(first->IsProgress());
    EXPECT_EQ(Scene::GetNextId(), 8);
    // A lower id does not lower the counter.
    Scene* second = ReadSceneElement(m_document.get(), "<Scene name=\"S\" progress=\"1\" id=\"2\"/>");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetId(), 2);
    const int32_t next = Scene::GetNextId();
    EXPECT_GE(next, 8);
    auto fresh = Core::MakeRefAdopted(new Scene());
    EXPECT_EQ(fresh->GetId(), next);

    // A scene without a name is read with an empty one.
    Scene* nameless = ReadSceneElement(m_document.get(), "<Scene id=\"4\"/>");
    ASSERT_NE(nameless, nullptr);
    EXPECT_EQ(nameless->GetName(), "");
    EXPECT_EQ(nameless->GetId(), 4);
}

std::vector<std::string> Names(const Scene& scene)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < scene.GetNumLayers(); ++i)
        names.push_back(scene.GetLayer(i)->GetName());
    return names;
}

TEST_F(SceneTest, LayerListEditsNeverLoseALayer)
{
    Scene scene;
    Layer* a = AddLayer(scene, "A", 0, 100);
    Layer* b = AddLayer(scene, "B", 0, 100);
    Layer* c = AddLayer(scene, "C", 0, 100);
    Scene other;
    Layer* foreign = AddLayer(other, "X", 0, 100);

    TestSupport::ReportCapture reports;
    EXPECT_FALSE(scene.SwapLayers(a, a));
    EXPECT_FALSE(scene.SwapLayers(a, nullptr));
    EXPECT_FALSE(scene.SwapLayers(a, foreign));
    EXPECT_TRUE(scene.SwapLayers(a, c));
    EXPECT_EQ(Names(scene), std::vector<std::string>({"C", "B", "A"}));

    // The third argument picks the side: true places the layer before the target, false after it.
    // From C, B, A, moving A before C gives A, C, B, and moving it after B gives C, B, A again.
    EXPECT_FALSE(scene.MoveLayer(a, foreign, true));
    EXPECT_FALSE(scene.MoveLayer(a, a, true));
    // A refused move must leave the layer in the list and attached to its scene; taking it out
    // before checking the target would lose it.
    EXPECT_EQ(Names(scene), std::vector<std::string>({"C", "B", "A"}));
    EXPECT_EQ(a->GetScene(), &scene);
    EXPECT_TRUE(scene.MoveLayer(a, c, true));
    EXPECT_EQ(Names(scene), std::vector<std::string>({"A", "C", "B"}));
    EXPECT_TRUE(scene.MoveLayer(a, b, false));
    EXPECT_EQ(Names(scene), std::vector<std::string>({"C", "B", "A"}));
    EXPECT_EQ(scene.FindLayerByGuid(a->GetGuid()), a);

    // A layer the list leaves out keeps its place after the named ones.
    scene.ReorderLayers({b->GetGuid(), "unknown", a->GetGuid()});
    EXPECT_EQ(Names(scene), std::vector<std::string>({"B", "A", "C"}));

    const std::string none = SaveToString([&](SaveContext* ctx) { return scene.SaveLayer(ctx, foreign); });
    EXPECT_TRUE(none.empty());

    EXPECT_TRUE(scene.RemoveLayer(b));
    // Removal detaches the layer without destroying it: the test still reads its scene and guid,
    // then gives up the reference itself.
    EXPECT_EQ(b->GetScene(), nullptr);
    EXPECT_EQ(scene.FindLayerByGuid(b->GetGuid()), nullptr);
    b->Release();
    EXPECT_FALSE(scene.RemoveLayer(b));
    EXPECT_EQ(scene.GetLayer(5), nullptr);
}

TEST_F(SceneTest, SaveLoadAndCloneKeepLayersAndId)
{
    Scene scene;
    scene.SetName("Show");
    scene.SetProgress(true);
    Layer* layer = AddLayer(scene, "L", 10, 200, 5);
    auto node = Make("n");
    auto* segment = new TimeSegment();
    // The node's range is in layer time, which for this layer is the scene time less 10 plus 5.
    segment->SetRange(0, 100);
    node->GetTime().AddSegment(segment);
    layer->AddNode(node.Get());
    layer->RebuildNodeMaps();
    const std::string text = SaveToString([&](SaveContext* c) { return scene.Save(c); });

    Scene* loaded = ReadSceneElement(m_document.get(), text);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return loaded->Save(c); }), text);

    auto clone = Core::MakeRefAdopted(scene.Clone(false));
    EXPECT_EQ(clone->GetId(), scene.GetId());
    EXPECT_EQ(clone->GetDocument(), nullptr);
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return clone->Save(c); }), text);
    // Clone with true gives the layer a new guid; with false the copy above writes the same text
    // as its source, scene id included, but belongs to no document.
    auto renamed = Core::MakeRefAdopted(scene.Clone(true));
    ASSERT_EQ(renamed->GetNumLayers(), 1);
    EXPECT_NE(renamed->GetLayer(0)->GetGuid(), layer->GetGuid());

    std::vector<Node*> active;
    scene.CollectActiveNodesAtTime(50, active);
    EXPECT_EQ(active.size(), 1u);
    active.clear();
    // Scene time 50 maps to 45, inside the node's 0 to 100. Scene time 150 is still inside the
    // layer but maps to 145, past the node's end, so nothing is active.
    scene.CollectActiveNodesAtTime(150, active);
    EXPECT_TRUE(active.empty());
    EXPECT_FALSE(scene.HasNodeAtTime(50));
}

} // namespace
} // namespace Halvenmark::FXBase
