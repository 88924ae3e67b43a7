// The editor machinery every placed node carries: its gizmo as drag objects
// and the viewport drags that edit its properties or the camera's.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Renderer/BaseRenderDevice.h"
#include "FXBase/Document/CurrentDocument.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Property/PropertyCasts.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Graph/SceneGetNodeInstancesTraversal.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::FXBase {

namespace {

constexpr uint32_t kXColour = 0x0000FF;
constexpr uint32_t kYColour = 0x00FF00;
constexpr uint32_t kZColour = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kDefaultViewportWidth = 1280;
constexpr int32_t kDefaultViewportHeight = 720;
// Instance i bases its ids on 5 + 16 * i and uses offsets from -4 to +5, so the first instance
// owns 1 to 10 and the second 17 to 26. A step below 10 would make ids of neighbouring instances
// collide.
constexpr int32_t kHandleIdStep = 16;
constexpr int32_t kFirstHandleBase = 5;
constexpr int32_t kRingSegments = 40;
constexpr float kMinOrbitDistance = 0.05f;
constexpr float kMinPlanarZoom = 0.001f;

using PropertyCasts::AsNumber;

// The nine "Transform" numbers of a node; all must exist for a gizmo.
struct TransformProperties
{
    // Complete must answer true before Values or Evaluate is called, because both dereference the
    // pointers without a test.
    PropertyNumber* position[3] = {};
    PropertyNumber* rotation[3] = {};
    PropertyNumber* scale[3] = {};

    explicit TransformProperties(Node& node)
    {
        static constexpr const char* kNames[9] = {"Position X",     "Position Y",       "Position Z",
                                                  "Rotation Pitch", "Rotation Heading", "Rotation Bank",
                                                  "Scale X",        "Scale Y",          "Scale Z"};
        // The order must match kNames entry for entry, since the loop pairs them by index alone.
        PropertyNumber** all[9] = {&position[0], &position[1], &position[2], &rotation[0], &rotation[1],
                                   &rotation[2], &scale[0],    &scale[1],    &scale[2]};
        for (int i = 0; i < 9; ++i)
            *all[i] = AsNumber(node.FindNodeProperty("Transform", kNames[i]));
    }
    bool Complete() const
    {
        for (int i = 0; i < 3; ++i)
            if (!position[i] || !rotation[i] || !scale[i])
                return false;
        return true;
    }
    static Core::Vector3 Values(PropertyNumber* const (&p)[3])
    {
        // Reads the values as last evaluated; call Evaluate or another update first when a certain
        // time is wanted.
        return {p[0]->GetChannelValue(0), p[1]->GetChannelValue(0), p[2]->GetChannelValue(0)};
    }
    void Evaluate(float time) const
    {
        for (PropertyNumber* p : {position[0], position[1], position[2], rotation[0], rotation[1], rotation[2],
                                  scale[0], scale[1], scale[2]})
            p->Update(time, true);
    }
};

float Value(PropertyNumber* property)
{
    return property->GetChannelValue(0);
}

// Writes one component at the node-local time when it changed and the
// property is not locked; answers whether it wrote.
bool WriteValue(PropertyNumber* property, float value, const ManipulatorInput& input, int32_t localTime)
{
    // The comparison uses the property's current value, so the caller should have updated it at
    // localTime beforehand; otherwise the new value is compared with that of another time. The
    // notice goes out after the value is stored.
    if (!property || property->GetLocked() || value == Value(property))
        return false;
    property->SetValuesAt(localTime, &value, input.keyFlagA, input.keyMode, input.keyFlagB);
    CurrentDocument::SendPropertyChange(property);
    return true;
}

// The one of the three with the largest size.
float Largest(float a, float b, float c)
{
    // The sign survives and a tie keeps the earlier argument: 0.1, -0.3 and 0.2 give -0.3. The
    // drags use it to let the strongest of two pointer directions and the wheel decide.
    float m = a;
    if (std::fabs(b) > std::fabs(m))
        m = b;
    if (std::fabs(c) > std::fabs(m))
        m = c;
    return m;
}

struct Viewport
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = kDefaultViewportWidth;
    int32_t height = kDefaultViewportHeight;
};

Viewport CurrentViewport()
{
    // Without a render device the default size of 1280 by 720 applies.
    Viewport viewport;
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
    {
        uint32_t x = 0, y = 0, width = 0, height = 0;
        device->GetViewport(x, y, width, height);
        viewport = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                    static_cast<int32_t>(height)};
    }
    return viewport;
}

// A world point in viewport pixels; false when it lies behind the camera.
bool Project(const Core::Vector3& point, const Core::Matrix& viewProjection, const Viewport& viewport,
             Core::Vector3& out)
{
    // On failure out is left untouched. The test on w also keeps the divisions below away from
    // zero.
    Core::Vector4 clip;
    Core::Vector4Transform(clip, Core::Vector4(point.x, point.y, point.z, 1.0f), viewProjection);
    if (clip.w <= 0.001f)
        return false;
    // Maps -1..1 to the viewport, with y turned over because pixels grow downwards: in the default
    // viewport the centre of the view lands on (640, 360) and clip y equal to w lands on row 0.
    out.x = static_cast<float>(viewport.left) + (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(viewport.width);
    out.y = static_cast<float>(viewport.top) + (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(viewport.height);
    out.z = clip.z / clip.w;
    return true;
}

Core::Vector3 TurnAbout(int axis, const Core::Vector3& v, float angle)
{
    // Any axis other than 0 and 1 means z. The vector is turned as a direction, so no translation
    // enters.
    Core::Matrix turn;
    if (axis == 0)
        turn.SetRotationX(angle);
    else if (axis == 1)
        turn.SetRotationY(angle);
    else
        turn.SetRotationZ(angle);
    Core::Vector3 out;
    return Core::Vector3TransformNormal(out, v, turn);
}

// Places gizmo points of one instance into the viewport.
struct GizmoProjector
{
    // Fill everything down to worldAxes first. WorldOf needs no more, and its projected points
    // give the factor; ScreenOf is meaningful only once originScreen and factor are set.
    Core::Vector3 originWorld;
    Core::Matrix world;
    Core::Matrix viewProjection;
    Viewport viewport;
    bool worldAxes = false;
    Core::Vector3 originScreen;
    float factor = 1.0f;

    Core::Vector3 WorldOf(const Core::Vector3& offset) const
    {
        if (worldAxes)
            return originWorld + offset;
        // The offset is transformed as a direction, without the matrix's translation, because
        // originWorld already carries the place.
        Core::Vector3 placed;
        return originWorld + Core::Vector3TransformNormal(placed, offset, world);
    }
    // Projected and scaled about the projected origin; truncated to pixels.
    Core::Vector3 ScreenOf(const Core::Vector3& offset) const
    {
        Core::Vector3 screen;
        Project(WorldOf(offset), viewProjection, viewport, screen);
        ScaleAboutPoint(screen, originScreen, factor);
        return {std::trunc(screen.x), std::trunc(screen.y), 0.0f};
    }
};

int32_t Pixel(float v)
{
    return static_cast<int32_t>(v);
}

void AddAxisLines(DragObjectManager& manager, const Core::Vector3& origin, const Core::Vector3 (&ends)[3],
                  const uint32_t (&colours)[3])
{
    for (int i = 0; i < 3; ++i)
        manager.AddLine(Pixel(origin.x), Pixel(origin.y), Pixel(ends[i].x), Pixel(ends[i].y), colours[i]);
}

// The engine node of the root of the node's layer, or null: the layer's
// scene must run before a node is collected or dragged in it.
Scenegraph::BaseNode* LayerRootEngine(const Node& node)
{
    // Each link may be missing: a node outside a layer, a layer without a root, or a root without
    // an engine node all give null.
    Layer* layer = node.GetLayer();
    Node* root = layer ? layer->FindRootNode() : nullptr;
    return root ? root->GetEffectiveEngineNode() : nullptr;
}

} // namespace

bool Effect::CollectInstances(int32_t localTime, Scenegraph::SceneGetNodeInstancesTraversal& traversal)
{
    // False means only that the layer has no engine root to run. A node with no engine node of its
    // own answers true with nothing traversed, so callers must still check the record count.
    Scenegraph::BaseNode* rootEngine = LayerRootEngine(*this);
    if (!rootEngine)
        return false;
    traversal.m_target = GetEffectiveEngineNode();
    if (!traversal.m_target)
        return true;
    Scenegraph::TransformState state;
    rootEngine->Traverse(state, &traversal, nullptr, localTime);
    return true;
}

void Effect::UpdateManipulator()
{
    // Clearing before the early returns means a hidden node, or one without a layer, ends with no
    // handles and no background left over from an earlier call.
    m_dragObjects.Clear();
    if (!IsVisible())
        return;
    TransformProperties transform(*this);
    Scenegraph::BaseCameraNode* camera = GetCurrentCamera();
    Layer* layer = GetLayer();
    if (!layer)
        return;
    // A layer without segments starts at 0 rather than at the empty span's
    // sentinel.
    const Time& layerTime = layer->GetTime();
    // The edit time is the document's, while the traversal wants the layer's: at edit time 700 in
    // a layer starting at 500 the result is 200.
    const int32_t localTime =
        CurrentDocument::GetEditTime() - (layerTime.GetNumSegments() > 0 ? layerTime.GetStartFrame() : 0);
    Scenegraph::SceneGetNodeInstancesTraversal traversal(nullptr);
    if (!CollectInstances(localTime, traversal))
        return;

    Core::Matrix view;
    Core::Matrix projection;
    std::string cameraName;
    if (camera)
    {
        view = camera->m_view;
        projection = camera->m_projection;
        cameraName = camera->m_name;
    }
    const Viewport viewport = CurrentViewport();
    char label[512];
    // snprintf cuts long names to fit the buffer and still ends the text with a null.
    std::snprintf(label, sizeof(label), "node : %s ; camera : %s", GetName().c_str(), cameraName.c_str());
    m_dragObjects.SetLabel(label);
    m_dragObjects.SetColour(kWhite);

    int32_t backgroundMode = 0;
    // When the node is itself the camera being looked through, it gets no gizmo, since its origin
    // is the eye. The background then carries mode 1 rather than 0, so the whole viewport acts as
    // a move handle.
    if (camera && static_cast<Scenegraph::BaseNode*>(camera) == GetEffectiveEngineNode())
    {
        if (camera->GetViewCount() == 1)
            ForwardToRootNode(&m_dragObjects, &view, &projection);
        backgroundMode = 1;
    }
    else if (transform.Complete() && traversal.m_records.GetCount() > 0)
    {
        const ManipulatorSettings& settings = ManipulatorSettings::Get();
        const Core::Matrix viewProjection = view * projection;
        for (int32_t i = 0; i < traversal.m_records.GetCount(); ++i)
        {
            const Scenegraph::SceneGetNodeInstancesTraversal::Record& record = traversal.m_records[i];
            // The index i counts skipped instances too, so an instance's ids do not shift when
            // another one is off the screen.
            const int32_t w = kFirstHandleBase + kHandleIdStep * i;
            // Each record has a time of its own, so the properties are brought to that time before
            // position and rotation are read below.
            UpdateEnvelopes(static_cast<float>(record.m_time), 0.0f);
            GizmoProjector gizmo;
            Core::Vector3 position = TransformProperties::Values(transform.position);
            // The position properties live in the parent's frame.
            Core::Vector3TransformPoint(gizmo.originWorld, position, record.m_parentTransform);
            gizmo.world = record.m_worldMatrix;
            gizmo.viewProjection = viewProjection;
            gizmo.viewport = viewport;
            // World axes apply to moving alone; the turn and scale gizmos follow the node's own
            // axes even when world space is chosen.
            gizmo.worldAxes = settings.mode == ManipulatorSettings::kMove &&
                              settings.coordinateSpace == ManipulatorSettings::kWorldSpace;
            if (!Project(gizmo.originWorld, viewProjection, viewport, gizmo.originScreen))
                continue;
            // The third arm points along negative z, and the z ring and its turned arm start from
            // the same direction.
            const Core::Vector3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
            Core::Vector3 unscaled[3];
            // A first pass projects the arms at their real length, just to measure them. The
            // factor found from it must be set before ScreenOf is called for the final ends.
            for (int a = 0; a < 3; ++a)
                Project(gizmo.WorldOf(axes[a]), viewProjection, viewport, unscaled[a]);
            gizmo.factor = GetGizmoScale(unscaled[0], unscaled[1], unscaled[2], gizmo.originScreen);
            const Core::Vector3 origin{std::trunc(gizmo.originScreen.x), std::trunc(gizmo.originScreen.y), 0.0f};
            const Core::Vector3 ends[3] = {gizmo.ScreenOf(axes[0]), gizmo.ScreenOf(axes[1]), gizmo.ScreenOf(axes[2])};
            if (origin.x < 0.0f || origin.x >= static_cast<float>(viewport.width) || origin.y < 0.0f ||
                origin.y >= static_cast<float>(viewport.height))
                continue;
            const uint32_t colours[3] = {kXColour, kYColour, kZColour};
            switch (settings.mode)
            {
            case ManipulatorSettings::kMove:
                AddAxisLines(m_dragObjects, origin, ends, colours);
                // Ids w - 4 to w - 2, which are 1 to 3 for the first instance.
                for (int a = 0; a < 3; ++a)
                    m_dragObjects.Add(DragObject(w - 4 + a, DragObject::kCircle | DragObject::kHandle, 1,
                                                 Pixel(ends[a].x), Pixel(ends[a].y), 5, colours[a]));
                break;
            case ManipulatorSettings::kTurn:
            {
                const float pitch = Value(transform.rotation[0]);
                const float heading = Value(transform.rotation[1]);
                const float bank = Value(transform.rotation[2]);
                // Each arm end is turned by one rotation value: x about y by the heading, y about
                // z by the bank, z about x by the pitch. The rings below use the same pairs of arm
                // and axis, so every turn handle lies on its ring and travels round it as the
                // value changes.
                const Core::Vector3 turned[3] = {gizmo.ScreenOf(TurnAbout(1, axes[0], heading)),
                                                 gizmo.ScreenOf(TurnAbout(2, axes[1], bank)),
                                                 gizmo.ScreenOf(TurnAbout(0, axes[2], pitch))};
                AddAxisLines(m_dragObjects, origin, ends, colours);
                AddAxisLines(m_dragObjects, origin, turned, colours);
                // Each ring turns one axis end all the way round its own axis.
                struct Ring
                {
                    int about;
                    Core::Vector3 start;
                    uint32_t colour;
                };
                const Ring rings[3] = {{1, axes[0], kXColour}, {0, axes[2], kZColour}, {2, axes[1], kYColour}};
                for (const Ring& ring : rings)
                {
                    Core::Vector3 previous;
                    // The first point only starts the ring. Forty lines of 9 degrees follow, and
                    // the point at k = 40 comes back to the start and closes it.
                    for (int32_t k = 0; k <= kRingSegments; ++k)
                    {
                        const float angle = 6.2831853f * static_cast<float>(k) / kRingSegments;
                        const Core::Vector3 point = gizmo.ScreenOf(TurnAbout(ring.about, ring.start, angle));
                        if (k > 0)
                            m_dragObjects.AddLine(Pixel(previous.x), Pixel(previous.y), Pixel(point.x),
                                                  Pixel(point.y), ring.colour);
                        previous = point;
                    }
                }
                // Ids w - 1 to w + 1, which are 4 to 6 for the first instance. The handles sit on
                // the turned arms, not on the resting ones.
                for (int a = 0; a < 3; ++a)
                    m_dragObjects.Add(DragObject(w - 1 + a, DragObject::kCircle | DragObject::kHandle, 2,
                                                 Pixel(turned[a].x), Pixel(turned[a].y), 4, colours[a]));
                break;
            }
            case ManipulatorSettings::kScale:
                AddAxisLines(m_dragObjects, origin, ends, colours);
                // Ids w + 2 to w + 4, which are 7 to 9 for the first instance. These handles are
                // rectangles, so DragObjectManager::HitTest can find them, unlike the circles of
                // the other modes.
                for (int a = 0; a < 3; ++a)
                    m_dragObjects.Add(DragObject(w + 2 + a, DragObject::kRectangle | DragObject::kHandle, 3,
                                                 Pixel(ends[a].x) - 3, Pixel(ends[a].y) - 3, Pixel(ends[a].x) + 3,
                                                 Pixel(ends[a].y) + 3, 1, colours[a]));
                break;
            // Uniform scaling, and any mode value not named above, gets one white handle at the
            // origin, with id w + 5.
            default:
            {
                const uint32_t white[3] = {kWhite, kWhite, kWhite};
                AddAxisLines(m_dragObjects, origin, ends, white);
                m_dragObjects.Add(DragObject(w + 5, DragObject::kCircle | DragObject::kHandle, 3, Pixel(origin.x),
                                             Pixel(origin.y), 5, kWhite));
                break;
            }
            }
        }
        // Runs once after all instances and passes the same list on, so what the root adds comes
        // after this node's own handles.
        ForwardToRootNode(&m_dragObjects, &view, &projection);
    }
    // Added last, because HitTest returns the first rectangle that contains the point: placed
    // earlier, this one would cover the scale handles.
    m_dragObjects.Add(DragObject(DragObject::kBackgroundId, DragObject::kRectangle, backgroundMode, 0, 0,
                                 viewport.width, viewport.height));
}

// ---- Camera drags --------------------------------------------------------------------

namespace {

// The camera's own directions from its world matrix.
struct CameraFrame
{
    // Rows of the world matrix, not normalised here, so any scale in the matrix remains in their
    // length.
    Core::Vector3 right;
    Core::Vector3 up;
    Core::Vector3 forward;

    explicit CameraFrame(const Scenegraph::BaseCameraNode& camera)
        : right(camera.m_worldMatrix.GetRow3(0)), up(camera.m_worldMatrix.GetRow3(1)),
          forward(camera.m_worldMatrix.GetRow3(2))
    {
    }
};

bool LeftKeys(const ManipulatorInput& input, bool shift, bool alt)
{
    // A false argument means the key does not matter, not that it must be up. The shift and alt
    // branches must therefore be tested before the branches for alt alone, which would otherwise
    // catch them.
    return (!shift || input.IsKeyDown(kKeyLeftShift)) && (!alt || input.IsKeyDown(kKeyLeftAlt));
}

void MovePosition(PropertyNumber* const (&position)[3], const Core::Vector3& delta, const ManipulatorInput& input,
                  int32_t localTime)
{
    // Zero components are skipped, so a drag along one axis does not touch the other two
    // properties. The drag below also uses this for rotations.
    for (int i = 0; i < 3; ++i)
        if (delta[i] != 0.0f)
            WriteValue(position[i], Value(position[i]) + delta[i], input, localTime);
}

} // namespace

void Effect::DragTranslateManipulator(ManipulatorInput* input, Scenegraph::BaseCameraNode* camera,
                                      PropertyNumber* /*unused*/, PropertyNumber* posX, PropertyNumber* posY,
                                      PropertyNumber* posZ, PropertyNumber* rotX, PropertyNumber* rotY,
                                      PropertyNumber* rotZ)
{
    if (!input || !camera || !posX || !posY || !posZ || !rotX || !rotY || !rotZ)
        return;
    if (!LayerRootEngine(*this))
        return;
    const int32_t localTime = ToLocalTime(input->time);
    PropertyNumber* const position[3] = {posX, posY, posZ};
    PropertyNumber* const rotation[3] = {rotX, rotY, rotZ};
    // Brings the values to the edit time, since every write below adds a change to the current
    // value.
    for (PropertyNumber* p : {posX, posY, posZ, rotX, rotY, rotZ})
        p->Update(static_cast<float>(localTime), true);
    // An input dx of 50 becomes 0.5 before the viewport scale or a turn rate is applied.
    const float dx = static_cast<float>(input->dx) * 0.01f;
    const float dy = static_cast<float>(input->dy) * 0.01f;
    const float s = GetViewportScale();
    const CameraFrame frame(*camera);
    const bool shiftAlt = LeftKeys(*input, true, true);
    if (shiftAlt && input->button1)
        MovePosition(position, (frame.right * dx - frame.up * dy) * s, *input, localTime);
    else if (shiftAlt && input->button2)
        MovePosition(position, frame.forward * (-dy) * s, *input, localTime);
    else if (input->IsKeyDown(kKeyLeftControl))
    {
        // No button is needed here, so the wheel alone can move the camera. A wheel of 120 gives
        // -1.2, and the factor -2 makes that 2.4 times the viewport scale forwards.
        const float m = Largest(dx, dy, static_cast<float>(input->wheel) * -0.01f);
        MovePosition(position, frame.forward * (m * -2.0f * s), *input, localTime);
    }
    else if (LeftKeys(*input, false, true) && input->button1)
    {
        Core::Vector3 right = frame.right;
        Core::Vector3 up = frame.up;
        // AxisAngleToEuler needs unit axes, and scale in the camera's matrix would break that.
        right.Normalise();
        up.Normalise();
        // Adding the two sets of angles stands for combining the turns, which is close as long as
        // each step is small. The results come as turns about x, y and z, the order of the
        // rotation properties. A dy of 40 turns by 0.1 radians.
        const Core::Vector3 turn = AxisAngleToEuler(right, dy * 0.25f) + AxisAngleToEuler(up, dx * 0.25f);
        MovePosition(rotation, turn, *input, localTime);
    }
    else if (LeftKeys(*input, false, true) && input->button2)
    {
        // The stronger direction decides the roll, and a tie goes to dx.
        const float m = std::fabs(dy) > std::fabs(dx) ? dy : dx;
        if (m != 0.0f)
            WriteValue(rotZ, Value(rotZ) + m * 0.25f, *input, localTime);
    }
}

void Effect::DragRotateManipulator(ManipulatorInput* input, Scenegraph::BaseCameraNode* camera,
                                   PropertyNumber* /*unused*/, PropertyNumber* posX, PropertyNumber* posY,
                                   PropertyNumber* posZ, PropertyNumber* rotX, PropertyNumber* rotY,
                                   PropertyNumber* distance)
{
    if (!input || !camera || !posX || !posY || !posZ || !rotX || !rotY || !distance)
        return;
    if (!LayerRootEngine(*this))
        return;
    const int32_t localTime = ToLocalTime(input->time);
    PropertyNumber* const position[3] = {posX, posY, posZ};
    for (PropertyNumber* p : {posX, posY, posZ, rotX, rotY})
        p->Update(static_cast<float>(localTime), true);
    const float dx = static_cast<float>(input->dx) * 0.01f;
    const float dy = static_cast<float>(input->dy) * 0.01f;
    const float d = Value(distance);
    const CameraFrame frame(*camera);
    const bool shiftAlt = LeftKeys(*input, true, true);
    if (shiftAlt && input->button1)
    {
        // Moves over the ground plane whatever the camera's tilt.
        Core::Vector3 right{frame.right.x, 0.0f, frame.right.z};
        Core::Vector3 forward{frame.forward.x, 0.0f, frame.forward.z};
        // Dropping y shortens a tilted vector, so unit length is restored here to keep the speed
        // independent of the tilt.
        right.Normalise();
        forward.Normalise();
        // The step grows with the orbit distance: at distance 10, a dx of 100 moves 2 units.
        MovePosition(position, (right * dx - forward * dy) * (d * 0.2f), *input, localTime);
    }
    else if (shiftAlt && input->button2)
    {
        if (dy != 0.0f)
            WriteValue(posY, Value(posY) - dy * d * 0.2f, *input, localTime);
    }
    else if (input->IsKeyDown(kKeyLeftControl) && (input->button1 || input->wheel != 0))
    {
        const float m = Largest(dx, dy, static_cast<float>(input->wheel) * -0.003f);
        // The step is partly proportional to the distance, and the added 1 keeps it from dying out
        // close to the target. At distance 10, m = 0.4 adds 0.4 * 6 * 0.25 = 0.6. The floor keeps
        // the distance above zero.
        const float next = std::max(kMinOrbitDistance, d + m * (d * 0.5f + 1.0f) * 0.25f);
        WriteValue(distance, next, *input, localTime);
    }
    else if (LeftKeys(*input, false, true) && input->button1)
    {
        if (dy != 0.0f)
            WriteValue(rotX, Value(rotX) + dy * -0.25f, *input, localTime);
        if (dx != 0.0f)
            WriteValue(rotY, Value(rotY) + dx * -0.25f, *input, localTime);
    }
    // Runs after every branch, even when nothing was written.
    UpdateEngineNode(GetEngineNode());
}

void Effect::DragPlanarManipulator(ManipulatorInput* input, Scenegraph::BaseCameraNode* camera,
                                   PropertyNumber* posX, PropertyNumber* posY, PropertyNumber* posZ,
                                   PropertyNumber* zoom)
{
    if (!input || !camera || !posX || !posY || !posZ || !zoom)
        return;
    if (!LayerRootEngine(*this))
        return;
    const int32_t localTime = ToLocalTime(input->time);
    PropertyNumber* const position[3] = {posX, posY, posZ};
    for (PropertyNumber* p : position)
        p->Update(static_cast<float>(localTime), true);
    const float dx = static_cast<float>(input->dx) * 0.01f;
    const float dy = static_cast<float>(input->dy) * 0.01f;
    // Control takes precedence over alt, and neither branch asks for a button. A wheel of 120
    // gives 0.12 and raises the zoom by 0.012; the floor keeps the zoom positive.
    if (input->IsKeyDown(kKeyLeftControl))
    {
        const float m = Largest(dx, dy, static_cast<float>(input->wheel) * 0.001f);
        if (m != 0.0f)
            WriteValue(zoom, std::max(kMinPlanarZoom, Value(zoom) + m * 0.1f), *input, localTime);
    }
    else if (input->IsKeyDown(kKeyLeftAlt))
    {
        const CameraFrame frame(*camera);
        MovePosition(position, (frame.right * dx - frame.up * dy) * GetViewportScale(), *input, localTime);
    }
}

// ---- Gizmo drag -------------------------------------------------------------------------

void Effect::DragTransformManipulator(ManipulatorInput* input)
{
    // The drag runs in stages: evaluate the transform, find the node in its layer, work out new
    // values for one property group, then write the changed components.
    if (!input)
        return;
    TransformProperties transform(*this);
    if (!transform.Complete() || !GetLayer())
        return;
    const int32_t localTime = ToLocalTime(input->time);
    transform.Evaluate(static_cast<float>(localTime));
    Scenegraph::SceneGetNodeInstancesTraversal traversal(nullptr);
    if (!CollectInstances(localTime, traversal) || traversal.m_records.GetCount() == 0)
        return;
    // The first record alone is used, so a node that appears several times is edited through its
    // first instance.
    const Scenegraph::SceneGetNodeInstancesTraversal::Record& record = traversal.m_records[0];
    // Evaluated again because the record's time can differ from the layer's. The writes go to this
    // time, so the values the drag adds to must belong to it as well.
    transform.Evaluate(static_cast<float>(record.m_time));
    const int32_t writeTime = record.m_time;

    const ManipulatorSettings& settings = ManipulatorSettings::Get();
    Core::Vector3 axes[3];
    if (settings.coordinateSpace == ManipulatorSettings::kWorldSpace)
    {
        Core::Matrix inverse;
        Scenegraph::InverseOrIdentity(inverse, record.m_worldMatrix);
        const Core::Vector3 world[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        for (int a = 0; a < 3; ++a)
            Core::Vector3TransformNormal(axes[a], world[a], inverse);
    }
    else
        for (int a = 0; a < 3; ++a)
            axes[a] = record.m_worldMatrix.GetRow3(a);
    // Unit axes keep the node's scale from changing the drag speed, and give the quaternion
    // conversion below a matrix without that scale.
    for (Core::Vector3& axis : axes)
        axis.Normalise();
    const float s = GetViewportScale();
    const float dx = static_cast<float>(input->dx) * 0.01f * s;
    const float dy = static_cast<float>(input->dy) * 0.01f * s;

    // The loop after the switch writes next into the three properties of group. Moving keeps these
    // defaults; the other modes point group elsewhere.
    PropertyNumber* const* group = transform.position;
    Core::Vector3 next = TransformProperties::Values(transform.position);
    switch (settings.mode)
    {
    case ManipulatorSettings::kMove:
        // The second button is tested first and wins when both are down: it moves along the second
        // axis, while the first button moves along the other two.
        if (input->button2)
            next += axes[1] * dy;
        else if (input->button1)
            next += axes[0] * (-dx) + axes[2] * dy;
        break;
    case ManipulatorSettings::kTurn:
    {
        group = transform.rotation;
        Core::Quaternion turn;
        if (input->button2)
            turn = EulerToQuaternion(0.0f, 0.0f, dy);
        else if (input->button1)
            turn = EulerToQuaternion(dx, dy, 0.0f);
        else
            break;
        turn.Normalise();
        const Core::Quaternion q = NormalisedQuaternion(QuaternionFromMatrix(MatrixFromAxes(axes[0], axes[1], axes[2])));
        Core::Quaternion inverse;
        Core::QuaternionInverse(inverse, q);
        Core::Vector3 axis;
        float angle = 0.0f;
        // Multiplying by q on one side and its inverse on the other keeps the turn's angle and
        // changes only its axis. The axes must be normalised before q is built from them.
        QuaternionToAxisAngle((inverse * turn) * q, axis, angle);
        // The angles come back as bank about x, heading about y and attitude about z, so the first
        // goes to "Rotation Pitch" and the last to "Rotation Bank", matching the axes of the turn
        // gizmo.
        const Core::Vector3 angles = AxisAngleToEuler(axis, angle);
        next = TransformProperties::Values(transform.rotation);
        for (int a = 0; a < 3; ++a)
            if (angles[a] != 0.0f)
                next[a] += angles[a];
        break;
    }
    case ManipulatorSettings::kScale:
        group = transform.scale;
        next = TransformProperties::Values(transform.scale);
        if (input->button2)
            next.y += dy;
        else if (input->button1)
        {
            next.x += dx;
            next.z += dy;
        }
        // Scales stop at 0 instead of mirroring the node: 0.2 with a drag of -0.5 becomes 0.
        next = {std::max(next.x, 0.0f), std::max(next.y, 0.0f), std::max(next.z, 0.0f)};
        break;
    default:
    {
        group = transform.scale;
        const Core::Vector3 old = TransformProperties::Values(transform.scale);
        next = old;
        // Horizontal movement alone drives uniform scaling, with either button.
        const float f = dx;
        if (!(input->button1 || input->button2) || f == 0.0f)
            break;
        // With an old scale of (2, 1, 1) and f = 0.5 this gives (2.5, 1.5, 1.5); the ratio step
        // below then corrects the smaller two to 1 * 2.5 / 2 = 1.25. Where the largest ends at 0
        // or started at 0, no ratio exists and the clamped sums stay.
        next = {std::max(old.x + f, 0.0f), std::max(old.y + f, 0.0f), std::max(old.z + f, 0.0f)};
        int big = 0;
        // The strict comparison keeps the earlier axis on a tie.
        for (int a = 1; a < 3; ++a)
            if (std::fabs(old[a]) > std::fabs(old[big]))
                big = a;
        // The other two keep their ratio to the largest.
        if (std::fabs(next[big]) > 1e-7f && old[big] != 0.0f)
            for (int a = 0; a < 3; ++a)
                if (a != big)
                    next[a] = old[a] * (next[big] / old[big]);
        break;
    }
    }

    bool wrote = false;
    for (int a = 0; a < 3; ++a)
    {
        PropertyNumber* property = group[a];
        if (property->GetLocked() || next[a] == Value(property))
            continue;
        // Comes before the value is set, and is repeated for each component that changes.
        CurrentDocument::SnapshotEffect(this);
        const float value = next[a];
        property->SetValuesAt(writeTime, &value, input->keyFlagA, input->keyMode, input->keyFlagB);
        OnPropertyChanged(property);
        wrote = true;
    }
    // The notices wait until all three components are stored, and go out for the whole group,
    // including a component that was locked or unchanged. WriteValue, used by the camera drags,
    // instead reports each component as it is written.
    if (wrote)
        for (int a = 0; a < 3; ++a)
            CurrentDocument::SendPropertyChange(group[a]);
}

} // namespace Halvenmark::FXBase
