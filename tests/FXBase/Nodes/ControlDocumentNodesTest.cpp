/*
 * Checks the document nodes for time control, child selection, triggers, state machines, input
 * devices and spline following. Tests edit properties by name, send events or run updates, and
 * then look at the engine node behind the document node to see what arrived. Loop and jump nodes
 * are also run through a layer or a scene, since in global mode they rewrite the time that others
 * use. Document times are in hundredths of a second, while engine times and update deltas are in
 * seconds. The Alt key override is the one piece of state that the fixture itself has to undo.
 */
#include <gtest/gtest.h>

#include <string>

#include "FXBase/BuiltInNodeSupport.h"
#include "FXBase/Document/DeviceInputEvents.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Nodes/InputDocumentNodes.h"
#include "FXBase/Nodes/SplineFollowerDocumentNode.h"
#include "FXBase/Nodes/StateMachineDocumentNodes.h"
#include "FXBase/Nodes/TimeControlDocumentNodes.h"
#include "FXBase/Nodes/TriggerDocumentNode.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "Platform/Window/KeyboardState.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::FXBase {
namespace {

class ControlDocumentNodesTest : public Testing::BuiltInNodeFixture
{
protected:
    void TearDown() override
    {
        // An empty optional removes the override set by the mouse test, so it does not carry over
        // into later tests. GoogleTest runs TearDown after a failed fatal assertion too, which
        // makes this a better place than the end of that test.
        Platform::OverrideAltKeyHeld(std::nullopt);
        LinkFixture::TearDown();
    }

    // Gives an initialised node with no time segment and no update run. Tests that depend on a
    // time range call SetRange themselves.
    template <typename T>
    Core::Ref<T> Create(const std::string& classId)
    {
        Node* node = m_factories->CreateEffect(classId);
        // This Ref adopts the reference that comes with the new node and drops it on return. The
        // returned Ref holds its own, so the node lives on. After a failed cast the result is
        // empty, which callers check with ASSERT_TRUE.
        Core::Ref<Node> owned(node, Core::AdoptRef);
        auto* typed = dynamic_cast<T*>(node);
        EXPECT_NE(typed, nullptr) << classId;
        if (typed)
            typed->Initialise();
        return Core::Ref<T>(typed);
    }

    // Adds a segment in document time, so 200 to 400 covers seconds 2 to 4. It does not replace
    // segments the node already has.
    static void SetRange(Node& node, int32_t start, int32_t end)
    {
        auto* segment = new TimeSegment();
        segment->SetStart(start);
        segment->SetEnd(end);
        node.GetTime().AddSegment(segment);
    }

    // An engine envelope's value at a time, as the engine evaluates it.
    static float EngineValue(Core::Envelope& envelope, float time = 0.0f)
    {
        envelope.Update(time);
        return envelope.m_currentValue;
    }
};

TEST_F(ControlDocumentNodesTest, RowsMakeTheirNodeTypes)
{
    // The row is the index into the effect class table. The two time nodes, rows 30 and 31, are
    // the ones here without a time bar.
    struct Case
    {
        int32_t row;
        const char* typeName;
        int32_t shape;
        bool usesTimeBar;
    } cases[] = {
        {9, "Mouse Picker", 0, true},        {10, "Accelerometer", 0, true},
        {11, "Input Sensor Modifier", 0, true}, {28, "Spline Follower", 0, true},
        {29, "Trigger", 0, true},             {30, "Loop Time", 7, false},
        {31, "Jump To Time", 7, false},       {32, "Execute Child Nodes", 0, true},
        {33, "Select Child Node", 0, true},   {34, "State Machine", 2, true},
        {35, "State Machine State", 0, true}, {36, "State Machine Event", 8, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeName);
        // Column 0 of the class table gives the class id and column 1, used below, the name a new
        // node starts with. Both are read as C strings through a cast.
        const auto* classId = reinterpret_cast<const char*>(GetFXBaseEffectClassInfo(0, c.row));
        Core::Ref<Node> node(m_factories->CreateEffect(classId), Core::AdoptRef);
        auto* builtIn = dynamic_cast<BuiltInNode*>(node.Get());
        ASSERT_NE(builtIn, nullptr);
        EXPECT_STREQ(builtIn->GetNodeTypeName(), c.typeName);
        EXPECT_EQ(builtIn->GetNodeShape(), c.shape);
        EXPECT_EQ(builtIn->UsesTimeBar(), c.usesTimeBar);
        // The engine node must exist before Initialise, which is called last in this loop.
        EXPECT_NE(builtIn->GetEngineNode(), nullptr);
        EXPECT_EQ(builtIn->GetName(), reinterpret_cast<const char*>(GetFXBaseEffectClassInfo(1, c.row)));
        EXPECT_TRUE(builtIn->Initialise());
    }
}

TEST_F(ControlDocumentNodesTest, SavedControlNodesLoadAsTheirClassesWithTheirSettings)
{
    auto jump = Create<JumpToTimeNode>(JumpToTimeNode::kClassId);
    ASSERT_TRUE(jump);
    Change(*jump, "Destination Time", "1250");
    Change(*jump, "Mode", "1");
    auto layer = Core::MakeRefAdopted(new Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    jump->GenerateNewGuid();
    ASSERT_TRUE(layer->AddNode(jump.Get()));
    const std::string written = Testing::SaveToString([&layer](SaveContext* context) { return layer->Save(context); });

    Core::Ref<Layer> loaded(Testing::ReadLayer(Document::GetCurrent(), written));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetNumNodes(), 1);
    auto* read = dynamic_cast<JumpToTimeNode*>(loaded->GetNode(0));
    ASSERT_NE(read, nullptr);
    // The destination 1250 is in hundredths and reaches the engine as 12.5 seconds. Looking at the
    // engine rather than the property text shows that loading also passes settings on.
    EXPECT_DOUBLE_EQ(read->GetEngine().m_destination, 12.5);
    EXPECT_TRUE(read->GetEngine().m_global);
}

TEST_F(ControlDocumentNodesTest, LoopModeEditActsInTheNextFrame)
{
    auto loop = Create<LoopTimeNode>(LoopTimeNode::kClassId);
    ASSERT_TRUE(loop);
    EXPECT_FALSE(loop->GetEngine().m_global);
    Change(*loop, "Mode", "1");
    // No Update stands between the edit and this check, so the edit itself has to reach the
    // engine.
    EXPECT_TRUE(loop->GetEngine().m_global);
    Change(*loop, "Active", "0.25");
    // Active is an envelope in the engine, so it is evaluated at a time before its value is read.
    EXPECT_FLOAT_EQ(EngineValue(loop->GetEngine().m_active), 0.25f);

    const PropertyQuery options = Ask(*loop, kQueryOptions, "Mode");
    ASSERT_EQ(options.m_options.size(), 2u);
    EXPECT_EQ(options.m_options[1].label, "Global");
    EXPECT_FLOAT_EQ(Ask(*loop, kQueryStep, "Active").m_step, 0.01f);
    EXPECT_EQ(Ask(*loop, kQueryWidget, "Mode").m_widget, kWidgetChoice);
}

TEST_F(ControlDocumentNodesTest, GlobalLoopRewritesTheTimeTheLayerAdopts)
{
    auto layer = Core::MakeRefAdopted(new Layer());
    auto loop = Create<LoopTimeNode>(LoopTimeNode::kClassId);
    ASSERT_TRUE(loop);
    SetRange(*loop, 200, 400);
    Change(*loop, "Mode", "1");
    ASSERT_TRUE(layer->AddNode(loop.Get()));
    const double times[] = {300.0, 350.0, 500.0};
    // The loop covers 200 to 400, a length of 200. Time 500 is 300 past the start, and 300 modulo
    // 200 is 100, so the layer should adopt 200 + 100 = 300.
    const double expected[] = {300.0, 350.0, 300.0};
    for (int i = 0; i < 3; ++i)
    {
        UpdateContext context;
        context.time = context.documentTime = context.secondTime = context.secondDocumentTime = times[i];
        // The delta is in seconds: from 350 to 500 is 150 hundredths, or 1.5. The first frame has
        // no predecessor and gets 0.
        context.deltaTime = i == 0 ? 0.0 : (times[i] - times[i - 1]) * 0.01;
        layer->Update(context);
        EXPECT_NEAR(layer->GetLastUpdateTime(), expected[i], 1e-6) << i;
    }
    // In local mode the document time passes as it is.
    Change(*loop, "Mode", "0");
    UpdateContext context;
    context.time = context.documentTime = 520.0;
    layer->Update(context);
    // 520 is past the loop's end at 400. Global mode would have turned it into 320, so an
    // unchanged value shows that the mode edit took effect.
    EXPECT_DOUBLE_EQ(layer->GetLastUpdateTime(), 520.0);
}

// The scene draws the layer at the time its loop gave it, and the layer
// beside it at the frame's own time.
TEST_F(ControlDocumentNodesTest, AGlobalLoopLoopsWhatTheSceneDraws)
{
    Scene scene;
    Layer* looped = Testing::AddLayer(scene, "looped", 0, 10000);
    Layer* plain = Testing::AddLayer(scene, "plain", 0, 10000);
    auto loop = Create<LoopTimeNode>(LoopTimeNode::kClassId);
    ASSERT_TRUE(loop);
    SetRange(*loop, 200, 400);
    Change(*loop, "Mode", "1");
    ASSERT_TRUE(looped->AddNode(loop.Get()));
    Testing::TimedEffect* drawnLooped = Testing::AddTimed(looped);
    Testing::TimedEffect* drawnPlain = Testing::AddTimed(plain);
    // Starting at the first time in the list makes the first delta 0.
    double previous = 300.0;
    for (const double time : {300.0, 350.0, 450.0, 520.0})
    {
        // Both contexts are built anew for each frame, so a time rewritten during one frame cannot
        // leak into the next.
        UpdateContext update;
        update.time = update.documentTime = update.secondTime = update.secondDocumentTime = time;
        update.deltaTime = (time - previous) * 0.01;
        previous = time;
        // Update has to come before Render, because the loop works out the layer's time during the
        // update and the drawing then uses it.
        scene.Update(update);
        RenderContext render;
        render.time = render.documentTime = render.secondTime = render.secondDocumentTime = time;
        scene.Render(render);
        EXPECT_EQ(render.documentTime, time) << "the scene hands the frame's time back";
    }
    // With a loop from 200 to 400, 450 becomes 200 + (250 modulo 200) = 250 and 520 becomes 200 +
    // (320 modulo 200) = 320. The first two times lie inside the range and stay as they are.
    EXPECT_EQ(drawnLooped->m_renders, std::vector<double>({300.0, 350.0, 250.0, 320.0}));
    EXPECT_EQ(drawnPlain->m_renders, std::vector<double>({300.0, 350.0, 450.0, 520.0}));
}

TEST_F(ControlDocumentNodesTest, TimeAndResetEventsStartLoopsAndJumpsAgain)
{
    auto loop = Create<LoopTimeNode>(LoopTimeNode::kClassId);
    auto jump = Create<JumpToTimeNode>(JumpToTimeNode::kClassId);
    ASSERT_TRUE(loop && jump);
    TimeEvent time;
    ResetStateEvent reset;
    StopEvent stop;
    // The casts give the list one element type; without them the two event classes would not
    // deduce to a common one.
    for (Event* event : {static_cast<Event*>(&time), static_cast<Event*>(&reset)})
    {
        // The running state is set again for each event, so each has to clear it by itself and the
        // second cannot pass on the work of the first.
        loop->GetEngine().m_started = true;
        jump->GetEngine().m_started = true;
        jump->GetEngine().m_elapsed = 3.0;
        loop->HandleEvent(event);
        jump->HandleEvent(event);
        EXPECT_FALSE(loop->GetEngine().m_started);
        EXPECT_FALSE(jump->GetEngine().m_started);
        EXPECT_DOUBLE_EQ(jump->GetEngine().m_elapsed, 0.0);
    }
    // A stop event must leave the started flag alone, which shows that the node does not restart
    // on just any event.
    loop->GetEngine().m_started = true;
    loop->HandleEvent(&stop);
    EXPECT_TRUE(loop->GetEngine().m_started);
}

TEST_F(ControlDocumentNodesTest, JumpTakesItsDestinationInHundredths)
{
    auto jump = Create<JumpToTimeNode>(JumpToTimeNode::kClassId);
    ASSERT_TRUE(jump);
    Change(*jump, "Destination Time", "1000");
    Change(*jump, "Re-Jump While Active", "1");
    // 1000 hundredths are 10 seconds.
    EXPECT_DOUBLE_EQ(jump->GetEngine().m_destination, 10.0);
    EXPECT_EQ(jump->GetEngine().m_reJump, 1);
    EXPECT_EQ(Ask(*jump, kQueryWidget, "Destination Time").m_widget, kWidgetTime);
    EXPECT_EQ(Ask(*jump, kQueryWidget, "Re-Jump While Active").m_widget, 7);

    // Global mode jumps the update's time.
    Change(*jump, "Mode", "1");
    SetRange(*jump, 2000, 2500);
    UpdateContext context;
    context.time = context.documentTime = 2000.0;
    // The update starts at the first moment of the jump's segment. The context is passed by
    // reference and the jump rewrites its documentTime, so the result is read from the context,
    // again in hundredths.
    jump->Update(context);
    EXPECT_NEAR(context.documentTime, 1000.0, 1e-6);
}

TEST_F(ControlDocumentNodesTest, ChildGatesBindTheirValues)
{
    auto execute = Create<ExecuteChildrenNode>(ExecuteChildrenNode::kClassId);
    auto select = Create<SelectChildNode>(SelectChildNode::kClassId);
    ASSERT_TRUE(execute && select);
    // These casts are unchecked. They hold as long as each document node keeps an engine node of
    // exactly this kind.
    auto& executeEngine = static_cast<Scenegraph::ExecuteChildrenNode&>(*execute->GetEngineNode());
    auto& selectEngine = static_cast<Scenegraph::SelectChildNode&>(*select->GetEngineNode());
    // No edit has been made to this node, so 1 is the default: children are executed unless told
    // otherwise.
    EXPECT_FLOAT_EQ(EngineValue(executeEngine.m_execute), 1.0f);
    Change(*select, "Child Node Index", "2");
    EXPECT_FLOAT_EQ(EngineValue(selectEngine.m_childIndex), 2.0f);
    EXPECT_FLOAT_EQ(Ask(*select, kQueryStep, "Child Node Index").m_step, 0.01f);
}

TEST_F(ControlDocumentNodesTest, StateMachineShowsTheCurrentStateName)
{
    auto machine = Create<StateMachineNode>(StateMachineNode::kClassId);
    auto state = Create<StateMachineStateNode>(StateMachineStateNode::kClassId);
    ASSERT_TRUE(machine && state);
    UpdateContext context;
    // Before any state is entered, the name shown is empty.
    machine->Update(context);
    EXPECT_EQ(machine->FindProperty(kAttributes, "Current State")->GetValueString(), "");

    state->SetName("Idle");
    SetRange(*state, 0, 1000);
    // The state gets its name and range and is updated before its engine node joins the machine,
    // so the engine side is ready when UpdateState looks for a state.
    state->Update(context);
    Scenegraph::StateMachineNode& engine = machine->GetEngine();
    // The engine nodes are joined directly instead of through a document link, so the test depends
    // on UpdateState alone to choose the state.
    engine.AddChild(&state->GetEngine());
    Scenegraph::TransformState frame;
    engine.UpdateState(frame);
    // UpdateState moves the engine; it takes the document node's own Update to bring the name into
    // the property.
    machine->Update(context);
    EXPECT_EQ(machine->GetCurrentStateText(), "Idle");
    EXPECT_EQ(machine->FindProperty(kAttributes, "Current State")->GetValueString(), "Idle");
    EXPECT_TRUE(Ask(*machine, kQueryComputedValue, "Current State").m_kind13Flag);

    OutOfRangeEvent outOfRange;
    // Leaving the time range makes the machine forget its state, and the name is empty again after
    // the next update.
    machine->HandleEvent(&outOfRange);
    machine->Update(context);
    EXPECT_EQ(machine->GetCurrentStateText(), "");

    auto event = Create<StateMachineEventNode>(StateMachineEventNode::kClassId);
    ASSERT_TRUE(event);
    Change(*event, "Activate", "0.75");
    EXPECT_FLOAT_EQ(EngineValue(event->GetEngine().m_activate), 0.75f);
}

TEST_F(ControlDocumentNodesTest, TriggerDefaultsAndTheEngineItIsGiven)
{
    auto trigger = Create<TriggerNode>(TriggerNode::kClassId);
    ASSERT_TRUE(trigger);
    Scenegraph::TriggerNode& engine = trigger->GetEngine();
    EXPECT_FLOAT_EQ(EngineValue(engine.m_threshold), 0.5f);
    EXPECT_FLOAT_EQ(EngineValue(engine.m_retriggerTime), 100.0f);
    const PropertyQuery actions = Ask(*trigger, kQueryOptions, "Trigger Action");
    ASSERT_EQ(actions.m_options.size(), 2u);
    EXPECT_EQ(actions.m_options[1].label, "Make Visible");
    EXPECT_EQ(Ask(*trigger, kQueryWidget, "Trigger Action").m_widget, kWidgetChoice);

    Change(*trigger, "Trigger Action", "1");
    Scenegraph::TriggerNode other;
    // UpdateEngineNode writes the settings into the node it is given when that node is a trigger.
    // The new one receives the action 1 set on the document node.
    trigger->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_triggerAction, 1);
    Scenegraph::BaseNode notATrigger;
    // Clearing the value first makes the next check meaningful. Given a node of another class, the
    // document node falls back to its own engine, which brings the 1 back.
    engine.m_triggerAction = 0;
    trigger->UpdateEngineNode(&notATrigger);
    EXPECT_EQ(engine.m_triggerAction, 1);
}

TEST_F(ControlDocumentNodesTest, MouseClickPicksUnlessAltIsHeldAndButtonsAlwaysFollow)
{
    auto picker = Create<MousePickerNode>(MousePickerNode::kClassId);
    ASSERT_TRUE(picker);
    Scenegraph::MousePickerNode& engine = picker->GetEngine();
    EXPECT_EQ(engine.m_planeMode, 3);
    EXPECT_FLOAT_EQ(EngineValue(engine.m_planeOffset), 10.0f);
    EXPECT_FLOAT_EQ(EngineValue(engine.m_directionSmoothing), 0.3f);

    struct Case
    {
        bool alt;
        int respond;
        // An event from the player still picks but is left unconsumed. With Alt held, or with
        // responding switched off, there is neither a pick nor consumption.
        bool fromPlayer;
        bool picks;
        bool consumed;
    } cases[] = {
        {false, 1, false, true, true},
        {false, 1, true, true, false},
        {true, 1, false, false, false},
        {false, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "alt " << c.alt << " respond " << c.respond << " player " << c.fromPlayer);
        Platform::OverrideAltKeyHeld(c.alt);
        Change(*picker, "Active - Responding To Mouse", std::to_string(c.respond));
        // A pick sets this flag and nothing in the loop clears it, so without this line a case
        // that must not pick would see the one before it.
        engine.m_pickPending = false;
        MouseEvent mouse;
        mouse.m_x = 0.25f;
        mouse.m_y = -0.5f;
        mouse.m_leftButton = true;
        mouse.m_rightButton = true;
        mouse.m_fromPlayer = c.fromPlayer;
        picker->HandleEvent(&mouse);
        EXPECT_EQ(engine.m_pickPending, c.picks);
        EXPECT_EQ(mouse.m_consumed, c.consumed);
        if (c.picks)
        {
            EXPECT_FLOAT_EQ(engine.m_mouseX, 0.25f);
            EXPECT_FLOAT_EQ(engine.m_mouseY, -0.5f);
        }
        // The buttons are checked in all cases, because they follow the mouse even where Alt or
        // the switch blocks the pick.
        EXPECT_FLOAT_EQ(engine.m_leftButton.m_value, 1.0f);
        EXPECT_FLOAT_EQ(engine.m_rightButton.m_value, 1.0f);
    }
    // A new event has no button pressed, so it acts as a release and brings the button value back
    // to 0.
    MouseEvent release;
    picker->HandleEvent(&release);
    EXPECT_FLOAT_EQ(engine.m_leftButton.m_value, 0.0f);

    PointerEvent pointer;
    pointer.m_pressed = true;
    pointer.m_x = 0.5f;
    // The last case left the mouse response switched off, so this also shows that a pointer press
    // picks regardless of that setting.
    engine.m_pickPending = false;
    picker->HandleEvent(&pointer);
    EXPECT_TRUE(engine.m_pickPending);
    EXPECT_TRUE(pointer.m_consumed);

    EXPECT_FALSE(Ask(*picker, kQueryAnimatable, "Position Plane").m_animatable);
    EXPECT_EQ(Ask(*picker, kQueryOptions, "Position Plane").m_options.size(), 4u);
    SelectionChangedEvent selection;
    selection.SetSelectedNode(picker.Get());
    picker->HandleEvent(&selection);
    EXPECT_TRUE(picker->IsSelected());
}

TEST_F(ControlDocumentNodesTest, AccelerometerEventsSetTheTargetAngles)
{
    auto accelerometer = Create<AccelerometerNode>(AccelerometerNode::kClassId);
    ASSERT_TRUE(accelerometer);
    AccelerometerEvent event;
    event.m_angles[0] = 0.1f;
    event.m_angles[1] = 0.2f;
    // The three angles differ, so z can hold 0.3 only if it took the third one.
    event.m_angles[2] = 0.3f;
    accelerometer->HandleEvent(&event);
    EXPECT_FLOAT_EQ(accelerometer->GetEngine().m_targetAngles.z, 0.3f);
}

TEST_F(ControlDocumentNodesTest, InputSensorScrollsTowardsItsTarget)
{
    auto sensor = Create<InputSensorModifierNode>(InputSensorModifierNode::kClassId);
    ASSERT_TRUE(sensor);
    Change(*sensor, "Sensor Channel", "4");
    Change(*sensor, "Scale", "2");
    Change(*sensor, "Operation", "3");
    WallpaperScrollEvent wallpaper;
    // The vertical scroll arrives on sensor channel 4, the one selected above. With a scale of 2,
    // the linked envelope should go from 0 to 0.25 * 2 = 0.5.
    wallpaper.m_scrollY = 0.25f;
    sensor->HandleEvent(&wallpaper);
    SetRange(*sensor, 0, 1000);
    UpdateContext context;
    // The value is checked in the engine after both the event and an update, with a time range in
    // place.
    sensor->Update(context);
    Scenegraph::InputSensorModifierNode& engine = sensor->GetEngine();
    EXPECT_FLOAT_EQ(engine.m_sensorValues[4], 0.25f);
    Scenegraph::Envelope target{"Target", 0.0f};
    target.AddInputNode(&engine);
    Scenegraph::TransformState block;
    target.ApplyInputs(block, nullptr, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(target.m_currentValue, 0.5f);

    for (int i = 0; i < 3; ++i)
    {
        KeyboardEvent key;
        key.m_key = InputSensorModifierNode::kKeyScrollRight;
        sensor->HandleEvent(&key);
    }
    // Each key press moves the target by 0.5, so three give 1.5. The target moves at once, while
    // the sensor value follows during updates.
    EXPECT_FLOAT_EQ(sensor->GetScrollTargetX(), 1.5f);
    float smoothed = 0.0f;
    for (int frame = 0; frame < 3; ++frame)
    {
        sensor->Update(context);
        // Each update covers 5% of the distance left: 0.075, then 0.14625, then 0.2139375. The
        // context stays the same throughout, so the step counts updates and not elapsed time.
        smoothed += (1.5f - smoothed) * 0.05f;
        EXPECT_NEAR(engine.m_sensorValues[3], smoothed, 1e-6f);
    }
    PointerEvent left;
    left.m_pressed = true;
    // A press at x = -0.9 takes one step back, from 1.5 to 1.0, and consumes the event.
    left.m_x = -0.9f;
    sensor->HandleEvent(&left);
    EXPECT_FLOAT_EQ(sensor->GetScrollTargetX(), 1.0f);
    EXPECT_TRUE(left.m_consumed);
    EXPECT_EQ(Ask(*sensor, kQueryOptions, "Sensor Channel").m_options.size(), 7u);
}

TEST_F(ControlDocumentNodesTest, SplineFollowerOffersRotationSettingsOnlyWhenTheyApply)
{
    auto follower = Create<SplineFollowerNode>(SplineFollowerNode::kClassId);
    ASSERT_TRUE(follower);
    struct Case
    {
        const char* follows;
        const char* matrix;
        const char* property;
        bool enabled;
    } cases[] = {
        {"0", "0", "Spline Time", true},
        {"0", "0", "Rotation Follows Direction", true},
        {"0", "0", "Rotation Look Ahead Time", false},
        {"1", "0", "Rotation Look Ahead Time", true},
        {"1", "0", "Follower Rotation - Heading", true},
        {"1", "1", "Follower Rotation - Heading", false},
        {"1", "1", "Use Matrix Rotations", true},
        {"0", "1", "Use Matrix Rotations", false},
        {"1", "1", "Fix Heading Flips", false},
        {"1", "0", "Follower Rotation - Bank", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.property << " " << c.follows << c.matrix);
        // Both switches are set in every case, so a case does not depend on what the one before it
        // left behind.
        Change(*follower, "Rotation Follows Direction", c.follows);
        Change(*follower, "Use Matrix Rotations", c.matrix);
        EXPECT_EQ(Ask(*follower, kQueryFlag12, c.property).m_kind12Flag, c.enabled);
    }
    Change(*follower, "Follower Rotation - Pitch", "0");
    Change(*follower, "Follower Rotation - Bank", "1");
    // The axes are chosen while the matrix switch is still off, and they must keep their values
    // once it is turned on.
    Change(*follower, "Use Matrix Rotations", "1");
    // The axes form a bit mask. With pitch off and the other two on, 5 = 1 + 4 remains and the bit
    // worth 2 is clear.
    EXPECT_EQ(follower->GetEngine().m_rotationAxes, 5);
    // This was last set to 1 by the final case of the table, so changing the last row would affect
    // this check.
    EXPECT_TRUE(follower->GetEngine().m_rotationFollowsDirection);
    EXPECT_EQ(follower->GetEngine().m_useMatrixRotations, 1);
}

} // namespace
} // namespace Halvenmark::FXBase
