/*
 * Checks the on-screen handles of a gizmo and the mouse drags that change its properties. The
 * first tests take the hit test and the rotation helpers alone. The rest place effects through the
 * gizmo fixture, then either let UpdateManipulator fill the effect's DragObjectManager and read
 * back ids, rectangles and lines, or pass a ManipulatorInput to a drag method and read the
 * properties. The manipulator mode comes from one shared setting and is not passed in, so it has
 * to be set before the call it should affect.
 */
#include "FXBase/Editing/DragObject.h"

#include <cmath>

#include <gtest/gtest.h>

#include "FXBase/GizmoTestSupport.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::GizmoEffect;
using Testing::SceneEffect;
using DragObjectTest = Testing::GizmoFixture;

// Keeps the handles' order in the list, which the id comparisons depend on, and leaves out the
// background, which lacks the handle bit.
std::vector<int32_t> HandleIds(DragObjectManager& manager)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < manager.GetNumDragObjects(); ++i)
        if (manager.GetDragObject(i)->kind & DragObject::kHandle)
            ids.push_back(manager.GetDragObject(i)->id);
    return ids;
}

TEST(DragObjectManagerTest, HitTestFindsRectanglesHalfOpenAndSkipsCircles)
{
    DragObjectManager manager;
    // The circle is added first and given the point 5, 5, yet the probe there answers rectangle 1,
    // so circles are passed over.
    manager.Add(DragObject(7, DragObject::kCircle | DragObject::kHandle, 1, 5, 5, 5));
    manager.Add(DragObject(1, DragObject::kRectangle, 0, 0, 0, 10, 10));
    manager.Add(DragObject(2, DragObject::kRectangle | DragObject::kHandle, 3, 10, 0, 20, 10, 1, 0xFF0000));
    struct Case
    {
        int32_t x, y, id;
    };
    // Left and top edges belong to a rectangle, right and bottom do not: 10, 5 is the second
    // rectangle's, while 20, 5 and 5, 10 hit nothing.
    for (const Case& c : {Case{5, 5, 1}, Case{0, 0, 1}, Case{10, 5, 2}, Case{9, 9, 1}, Case{20, 5, 0},
                          Case{5, 10, 0}, Case{-1, 5, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const DragObject* hit = manager.HitTest(c.x, c.y);
        // No object here has id 0, so it can stand for a miss.
        EXPECT_EQ(hit ? hit->id : 0, c.id);
    }

    manager.AddLine(1, 2, 3, 4, 0x00FF00);
    manager.SetLabel("kept");
    // Clear empties the objects and lines but keeps the label.
    manager.Clear();
    EXPECT_EQ(manager.GetNumDragObjects(), 0);
    EXPECT_EQ(manager.GetNumLines(), 0);
    EXPECT_EQ(manager.GetLabel(), "kept");

    TestSupport::ReportCapture reports;
    EXPECT_EQ(manager.GetDragObject(0), nullptr);
    EXPECT_TRUE(reports.Contains("index out of bounds"));
}

TEST(DragObjectMathTest, TurnsOfNothingStayFiniteAndTurnsKeepTheirAxis)
{
    Core::Vector3 axis;
    float angle = 1.0f;
    // A quaternion and its negative are the same turn, so w = -1 must give angle 0 as well and not
    // a full turn. The axis itself is left unchecked, because a turn of nothing has no particular
    // axis.
    for (const Core::Quaternion& q : {Core::Quaternion(0, 0, 0, 1), Core::Quaternion(0, 0, 0, -1)})
    {
        QuaternionToAxisAngle(q, axis, angle);
        EXPECT_EQ(angle, 0.0f);
        const Core::Vector3 euler = AxisAngleToEuler(axis, angle);
        EXPECT_EQ(euler, Core::Vector3(0.0f, 0.0f, 0.0f));
    }
    // A half turn about the attitude axis puts w at zero: no division by it.
    const Core::Quaternion half = EulerToQuaternion(0.0f, 0.0f, 3.14159265f);
    for (float v : {half.x, half.y, half.z, half.w})
        EXPECT_TRUE(std::isfinite(v));
    // The sign is left open, as either one describes the same half turn.
    EXPECT_NEAR(std::fabs(half.x), 1.0f, 1e-4f);

    struct Case
    {
        Core::Vector3 axis;
        int changed;
    };
    // AxisAngleToEuler answers (bank about x, heading about y, attitude about z).
    for (const Case& c : {Case{{1, 0, 0}, 0}, Case{{0, 1, 0}, 1}, Case{{0, 0, 1}, 2}})
    {
        const Core::Vector3 euler = AxisAngleToEuler(c.axis, 0.3f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(euler[i], i == c.changed ? 0.3f : 0.0f, 1e-6f) << c.changed << " " << i;
    }
    // The scale brings the longest axis on screen to 70: lengths 10 and 35 give 70 / 35 = 2. Depth
    // is ignored, so the second call has only zero lengths and gets 1 in place of a division by
    // zero.
    EXPECT_FLOAT_EQ(GetGizmoScale({10, 0, 0}, {0, 35, 0}, {0, 0, 0}, {0, 0, 0}), 2.0f);
    EXPECT_EQ(GetGizmoScale({0, 0, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}), 1.0f);
}

TEST_F(DragObjectTest, GizmoLabelsBackgroundAndVisibility)
{
    GizmoEffect* node = PlaceGizmo("box", m_root);
    Activate({node});

    node->UpdateManipulator();
    DragObjectManager& objects = node->GetDragObjects();
    EXPECT_EQ(objects.GetLabel(), "node : box ; camera : ");
    // Three handles, then the background, which spans the whole 1280 by 720 viewport.
    ASSERT_EQ(objects.GetNumDragObjects(), 4);
    EXPECT_EQ(HandleIds(objects), (std::vector<int32_t>{1, 2, 3}));
    const DragObject* background = objects.GetDragObject(3);
    EXPECT_EQ(background->id, DragObject::kBackgroundId);
    EXPECT_EQ(background->kind, DragObject::kRectangle);
    EXPECT_EQ(background->right, 1280);
    EXPECT_EQ(background->bottom, 720);
    EXPECT_EQ(objects.GetNumLines(), 3);

    // Far outside the viewport only the background is left.
    node->Set("Position X", 1000.0f);
    node->UpdateManipulator();
    ASSERT_EQ(objects.GetNumDragObjects(), 1);
    EXPECT_EQ(objects.GetDragObject(0)->id, DragObject::kBackgroundId);

    // A hidden node loses even the background, unlike one that is merely out of view.
    node->SetVisible(false);
    node->UpdateManipulator();
    EXPECT_EQ(objects.GetNumDragObjects(), 0);
}

TEST_F(DragObjectTest, HandleIdsStepBySixteenPerInstanceInEveryMode)
{
    // One engine node below two parents shows two instances.
    SceneEffect* a = Place("a", 0, 10);
    SceneEffect* b = Place("b", 0, 60);
    m_root->AddChildLink(a);
    m_root->AddChildLink(b);
    GizmoEffect* node = PlaceGizmo("shared", a);
    b->AddChildLink(node);
    Activate({a, b, node});

    Scenegraph::CameraNode camera;
    camera.SetName("cam");
    Core::MatrixTranslation(camera.m_view, 0.0f, 0.0f, 10.0f);
    Core::MatrixPerspectiveFov(camera.m_projection, 1.2f, 1.7778f, 0.1f, 1000.0f);
    // The scene keeps a bare pointer to this local camera, so it is cleared at the end of the test
    // before the camera goes away.
    m_root->GetScene().m_forcedCamera = &camera;
    struct Case
    {
        int32_t mode;
        std::vector<int32_t> ids;
    };
    // Ids run on from mode to mode, three each and one for the last: mode 1 starts at 1 + 3 = 4.
    // The second instance adds 16, so 4 becomes 20.
    for (const Case& c : {Case{0, {1, 2, 3, 17, 18, 19}}, Case{1, {4, 5, 6, 20, 21, 22}},
                          Case{2, {7, 8, 9, 23, 24, 25}}, Case{3, {10, 26}}})
    {
        SCOPED_TRACE(c.mode);
        ManipulatorSettings::Get().mode = c.mode;
        node->UpdateManipulator();
        EXPECT_EQ(node->GetDragObjects().GetLabel(), "node : shared ; camera : cam");
        EXPECT_EQ(HandleIds(node->GetDragObjects()), c.ids);
    }
    // The longest axis is 70 pixels from the origin.
    ManipulatorSettings::Get().mode = 0;
    node->UpdateManipulator();
    const DragObject* x = node->GetDragObjects().GetDragObject(0);
    EXPECT_EQ(x->colour, 0x0000FFu);
    EXPECT_NEAR(std::hypot(x->centreX - 640, x->centreY - 360), 70.0, 1.5);
    m_root->GetScene().m_forcedCamera = nullptr;
}

TEST_F(DragObjectTest, CameraDragsKeepTheirLimitsAndWriteOnlyWhatChanges)
{
    GizmoEffect* node = PlaceGizmo("cam", m_root);
    float distance = 1.0f;
    float zoom = 0.05f;
    node->AddFloatProperty("Attributes", "Distance", "1", &distance);
    node->AddFloatProperty("Attributes", "Zoom", "0.05", &zoom);
    Rebuild();
    Scenegraph::CameraNode camera;
    auto* d = static_cast<PropertyNumber*>(node->FindProperty("Attributes", "Distance"));
    auto* z = static_cast<PropertyNumber*>(node->FindProperty("Attributes", "Zoom"));
    PropertyNumber* px = node->Number("Position X");
    PropertyNumber* py = node->Number("Position Y");
    PropertyNumber* pz = node->Number("Position Z");
    PropertyNumber* rx = node->Number("Rotation Pitch");
    PropertyNumber* ry = node->Number("Rotation Heading");
    PropertyNumber* rz = node->Number("Rotation Bank");

    // Five strong drags push far past both limits; the values must rest on 0.05 and 0.001 and not
    // slip lower on a later step.
    for (int step = 0; step < 5; ++step)
    {
        ManipulatorInput in = Input({kKeyLeftControl}, true, false, 0, -900);
        node->DragRotateManipulator(&in, &camera, nullptr, px, py, pz, rx, ry, d);
        ManipulatorInput wheel = Input({kKeyLeftControl}, false, false, 0, 0, -5000);
        node->DragPlanarManipulator(&wheel, &camera, px, py, pz, z);
    }
    EXPECT_FLOAT_EQ(d->GetChannelValue(0), 0.05f);
    EXPECT_FLOAT_EQ(z->GetChannelValue(0), 0.001f);

    // Alt and button 1 orbit: only the two turned angles move.
    ManipulatorInput orbit = Input({kKeyLeftAlt}, true, false, 40, 0);
    node->DragRotateManipulator(&orbit, &camera, nullptr, px, py, pz, rx, ry, d);
    EXPECT_FLOAT_EQ(ry->GetChannelValue(0), -0.1f);
    EXPECT_EQ(rx->GetChannelValue(0), 0.0f);

    // Shift and Alt with button 1 pans along the camera's right and up.
    ManipulatorInput pan = Input({kKeyLeftShift, kKeyLeftAlt}, true, false, 50, 25);
    node->DragTranslateManipulator(&pan, &camera, nullptr, px, py, pz, rx, ry, rz);
    EXPECT_FLOAT_EQ(px->GetChannelValue(0), 1.0f);
    EXPECT_FLOAT_EQ(py->GetChannelValue(0), -0.5f);
    EXPECT_EQ(pz->GetChannelValue(0), 0.0f);

    // A locked component stays where it is.
    px->SetLocked(true);
    // The same pan again: y goes on from -0.5 to -1 while the locked x does not take its second
    // step.
    node->DragTranslateManipulator(&pan, &camera, nullptr, px, py, pz, rx, ry, rz);
    EXPECT_FLOAT_EQ(px->GetChannelValue(0), 1.0f);
    EXPECT_FLOAT_EQ(py->GetChannelValue(0), -1.0f);

    // Without a layer nothing moves.
    auto loose = Core::MakeRefAdopted(new GizmoEffect());
    ManipulatorInput again = Input({kKeyLeftControl}, true, false, 0, 100);
    loose->DragPlanarManipulator(&again, &camera, loose->Number("Position X"), loose->Number("Position Y"),
                                 loose->Number("Position Z"), loose->Number("Scale X"));
    EXPECT_EQ(loose->Value("Scale X"), 1.0f);
}

TEST_F(DragObjectTest, GizmoTurnAboutOneAxisChangesOnlyThatAngle)
{
    GizmoEffect* node = PlaceGizmo("box", m_root);
    Activate({node});
    ManipulatorSettings::Get().mode = ManipulatorSettings::kTurn;
    struct Case
    {
        bool button1;
        bool button2;
        int32_t dx, dy;
        const char* changed;
    };
    for (const Case& c : {Case{true, false, 30, 0, "Rotation Heading"}, Case{false, true, 0, 30, "Rotation Pitch"}})
    {
        SCOPED_TRACE(c.changed);
        // The node is shared by both cases, so the angles left by the one before are cleared
        // first.
        for (const char* name : {"Rotation Pitch", "Rotation Heading", "Rotation Bank"})
            node->Set(name, 0.0f);
        // 30 pixels at 0.02 give 0.6. The other two angles are compared exactly, so no rounding
        // may leak into them.
        ManipulatorInput in = Input({}, c.button1, c.button2, c.dx, c.dy);
        node->DragTransformManipulator(&in);
        for (const char* name : {"Rotation Pitch", "Rotation Heading", "Rotation Bank"})
            if (std::string(name) == c.changed)
                EXPECT_NEAR(node->Value(name), 0.6f, 1e-4f);
            else
                EXPECT_EQ(node->Value(name), 0.0f) << name;
    }

    // Uniform scale keeps the ratio of the components to the largest.
    ManipulatorSettings::Get().mode = ManipulatorSettings::kUniformScale;
    // The drag adds 50 * 0.02 = 1 to the largest component, taking 2 to 3; the others were half of
    // it and stay half, 1.5.
    node->Set("Scale X", 2.0f);
    ManipulatorInput grow = Input({}, true, false, 50, 0);
    node->DragTransformManipulator(&grow);
    EXPECT_FLOAT_EQ(node->Value("Scale X"), 3.0f);
    EXPECT_FLOAT_EQ(node->Value("Scale Y"), 1.5f);
    EXPECT_FLOAT_EQ(node->Value("Scale Z"), 1.5f);
}

} // namespace
} // namespace Halvenmark::FXBase
