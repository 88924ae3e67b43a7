// Viewport manipulation of a 3D layer: camera navigation, gizmo editing of
// the selected nodes through the engine scene's editor-object renderer, and
// click selection, all driven by the root node.
#include <cmath>
#include <vector>

#include "Core/Renderer/BaseRenderDevice.h"
#include "FXBase/Document/BaseRootNode.h"
#include "FXBase/Document/CurrentDocument.h"
#include "FXBase/Editing/DragObject.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Property/PropertyCasts.h"
#include "FXBase/Property/PropertyNumber.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/Scene.h"
#include "Scenegraph/Graph/SceneGetNodeInstancesTraversal.h"

namespace Halvenmark::FXBase {

namespace {

// PickManipulatorHandle answers with this value when no gizmo handle lies under the cursor. Inside
// the root the empty state stays -1, so the two must not be mixed in comparisons.
constexpr int32_t kNoHandleAnswer = 0xFFFF;
// Handles 0 to 5 are kept once picked, while an index from here on is picked again at each drag
// step as long as handles are enabled, as Pick shows. The 3D move and scale branches count six
// handles too, so a larger index falls through to the axis drag there.
constexpr int32_t kFreeAxisStart = 6;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kSnapDegrees = 15.0;

using Record = Scenegraph::SceneGetNodeInstancesTraversal::Record;

using PropertyCasts::AsNumber;

// Undoes the scale of each of the first three rows.
Core::Matrix InverseScale(const Core::Matrix& m)
{
    // Only three diagonal entries are written below, so the result relies on a default-constructed
    // matrix being the identity. A row of length 2 gets the factor 0.5, and the floor of 1e-6
    // keeps a collapsed row from dividing by zero.
    Core::Matrix out;
    for (int r = 0; r < 3; ++r)
        out.m[r][r] = 1.0f / std::max(m.GetRow3(r).Length(), 1e-6f);
    return out;
}

Core::Matrix WithoutTranslation(Core::Matrix m)
{
    // The argument is a copy, so the caller's matrix keeps its translation. Translation sits in
    // the fourth row, which means that products here read left to right: the local step comes
    // first, then the parent.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    return m;
}

// The frames a drag is solved between: a move in world space keeps only the
// parent's translation, anything else the parent without its scale (into)
// and the whole parent (back out).
void DragFrames(const Core::Matrix& parent, bool worldMove, Core::Matrix& into, Core::Matrix& out)
{
    if (worldMove)
    {
        // This branch leaves into as it came in and writes just three entries of out, so callers
        // have to pass freshly built matrices.
        const Core::Vector3 t = parent.GetTranslation();
        out.m[3][0] = t.x;
        out.m[3][1] = t.y;
        out.m[3][2] = t.z;
    }
    else
    {
        into = InverseScale(parent);
        out = parent;
    }
}

Core::Matrix Inverse(const Core::Matrix& m)
{
    Core::Matrix out;
    Scenegraph::InverseOrIdentity(out, m);
    return out;
}

Core::Vector3 Point(const Core::Vector3& v, const Core::Matrix& m)
{
    Core::Vector3 out;
    return Core::Vector3TransformPoint(out, v, m);
}

float Snapped(float radians)
{
    // Rounds to the nearest multiple of 15 degrees. For example, 0.4 radians is about 22.9 degrees
    // or 1.53 steps, which rounds to 2 and comes back as 30 degrees, about 0.524 radians. Halfway
    // values round away from zero.
    const double steps = std::round(static_cast<double>(radians) * kDegreesPerRadian / kSnapDegrees);
    return static_cast<float>(steps * kSnapDegrees * kRadiansPerDegree);
}

// The "Transform" numbers a gizmo edits; any may be missing.
struct GizmoProperties
{
    PropertyNumber* position[3] = {};
    PropertyNumber* rotation[3] = {};
    PropertyNumber* rotation2D = nullptr;
    PropertyNumber* scale[3] = {};

    explicit GizmoProperties(Node& node)
    {
        const auto find = [&node](const char* name) { return AsNumber(node.FindNodeProperty("Transform", name)); };
        position[0] = find("Position X");
        position[1] = find("Position Y");
        position[2] = find("Position Z");
        rotation[0] = find("Rotation Pitch");
        rotation[1] = find("Rotation Heading");
        rotation[2] = find("Rotation Bank");
        rotation2D = find("Rotation");
        scale[0] = find("Scale X");
        scale[1] = find("Scale Y");
        scale[2] = find("Scale Z");
    }
    // A missing property reads as the neutral value the caller passes: 0 for position and
    // rotation, 1 for scale. The 2D path leans on this by passing null for its third component.
    static Core::Vector3 Values(PropertyNumber* const (&p)[3], float missing)
    {
        Core::Vector3 out;
        for (int i = 0; i < 3; ++i)
            out[i] = p[i] ? p[i]->GetChannelValue(0) : missing;
        return out;
    }
    static uint32_t LockMask(PropertyNumber* const (&p)[3])
    {
        // Bit i stands for component i, so locked X and Z with a free Y give 1 | 4 = 5. A missing
        // property sets no bit; Write skips it later by its null pointer.
        uint32_t mask = 0;
        for (int i = 0; i < 3; ++i)
            if (p[i] && p[i]->GetLocked())
                mask |= 1u << i;
        return mask;
    }
};

// One step of one selected node: the frame of the instance, the anchor and
// the writes.
class GizmoStep
{
public:
    // The handle and the anchor are held by reference: a pick lands directly in the root's
    // m_manipulatorHandle, and anchor changes reach the caller's local copy. Both therefore carry
    // over from one instance record to the next, while the axis and cursor are fixed for the life
    // of the step. A null input means a hover pass that picks but never writes.
    GizmoStep(BaseRootNode& root, Node& node, Scenegraph::RenderContext& ctx, Scenegraph::EditorObjectRenderer& renderer,
              ManipulatorInput* input, bool begin, int32_t& handle, int32_t axis, Core::Vector3& anchor,
              const Core::Vector2& cursor)
        : m_root(root), m_node(node), m_ctx(ctx), m_renderer(renderer), m_input(input), m_begin(begin),
          m_handle(handle), m_axis(axis), m_anchor(anchor), m_cursor(cursor), m_properties(node)
    {
    }

    const GizmoProperties& Properties() const { return m_properties; }

    // Each mode follows the same course: build the gizmo frame, let Pick decide whether a drag
    // follows, ask the renderer for the new vector, then Write it. Code after a successful Pick
    // may dereference m_input, because Pick returns true only when there is one.
    void Run3D(const Record& record)
    {
        const ManipulatorSettings& settings = ManipulatorSettings::Get();
        m_time = record.m_time;
        const Core::Matrix& P = record.m_parentTransform;
        const Core::Matrix L = WithoutTranslation(record.m_localTransform);
        // Scaling each row to unit length leaves the node's own rotation; a row (0, 2, 0) becomes
        // (0, 1, 0).
        const Core::Matrix Lr = InverseScale(L) * L;
        Core::Vector3 pos = GizmoProperties::Values(m_properties.position, 0.0f);
        const Core::Vector3 rot = GizmoProperties::Values(m_properties.rotation, 0.0f);
        const Core::Vector3 scale = GizmoProperties::Values(m_properties.scale, 1.0f);
        const bool world = settings.coordinateSpace == ManipulatorSettings::kWorldSpace;
        Core::Matrix A;
        Core::Matrix B;
        DragFrames(P, settings.mode == ManipulatorSettings::kMove && world, A, B);
        switch (settings.mode)
        {
        case ManipulatorSettings::kMove:
        {
            // A move is solved from the drag's start position to the current pointer, so the
            // anchor keeps the position held at the start and is not advanced by later steps.
            // Refreshing it each step would add the whole pointer distance again every time.
            if (m_begin)
                m_anchor = pos;
            Core::Vector3 g = m_input ? m_anchor : pos;
            if (world)
            {
                // In world space the position is carried through the parent here, and B becomes
                // the identity so that the parent is not applied a second time.
                g = Point(g, P);
                B.SetIdentity();
            }
            else if (settings.coordinateSpace == 0)
                A = Lr * A;
            const Scenegraph::GizmoDesc gizmo{B, A, g, Core::Vector3()};
            // While dragging, the pick uses the point where the drag began, since the pointer may
            // already have left the handle; a hover uses the current cursor.
            const Core::Vector2 at = m_input ? m_input->dragStartPosition : m_cursor;
            if (!Pick([&] { return m_renderer.PickMoveHandle(m_ctx, gizmo, at, 0, GizmoProperties::LockMask(m_properties.position)); }))
                return;
            Core::Vector3 next;
            bool changed = false;
            if (HandleInRange(6))
                changed = m_renderer.DragMoveHandle(next, m_ctx, gizmo, g, m_input->dragStartPosition,
                                                    m_input->pointerPosition, m_handle);
            else if (m_axis >= 0)
                changed = m_renderer.DragMoveAxis(next, m_ctx, gizmo, g, m_input->dragStartPosition,
                                                  m_input->pointerPosition, m_axis);
            if (!changed)
                return;
            // The Position properties are relative to the parent, so a world result has to go back
            // through its inverse. With a parent shifted by 10 in X, a position of 2 is dragged
            // from 12; a result of 15 is written as 5.
            if (world)
                next = Point(next, Inverse(P));
            Write(m_properties.position, next, pos);
            return;
        }
        case ManipulatorSettings::kTurn:
        {
            // Turning works in increments from the previous pointer position, unlike moving. The
            // first step starts from the property values and later ones from the anchor, which
            // holds the last result.
            const Core::Vector3 r0 = m_input && !m_begin ? m_anchor : rot;
            if (m_input)
                m_anchor = r0;
            // M is handed only to the drag calls, not to the pick. It is the parent without
            // translation in world space, the inverse of the node's own rotation in space 0, and
            // otherwise stays as constructed.
            Core::Matrix M;
            if (world)
            {
                pos = Point(pos, P);
                B.SetIdentity();
                M = WithoutTranslation(P);
            }
            else if (settings.coordinateSpace == 0)
            {
                A = Lr * A;
                M = Inverse(Lr);
            }
            const Scenegraph::GizmoDesc gizmo{B, A, pos, r0};
            if (!Pick([&] { return m_renderer.PickTurnHandle(m_ctx, gizmo, m_cursor, settings.coordinateSpace, GizmoProperties::LockMask(m_properties.rotation)); }))
                return;
            Core::Vector3 next = r0;
            bool changed = false;
            if (HandleInRange(3))
                changed = m_renderer.DragTurnHandle(next, m_ctx, gizmo, r0, m_input->previousPointerPosition,
                                                    m_input->pointerPosition, m_handle, M, settings.coordinateSpace);
            else
                changed = m_renderer.DragTurnAxis(next, m_ctx, gizmo, r0, m_input->previousPointerPosition,
                                                  m_input->pointerPosition, m_axis, M, settings.coordinateSpace);
            if (!changed)
                return;
            // Either shift key snaps, but only in coordinate space 1 and for handles 0 to 2,
            // because the handle index is used directly as the component index into next.
            const bool shift = m_input->IsKeyDown(kKeyLeftShift) || m_input->IsKeyDown(kKeyRightShift);
            if (shift && settings.coordinateSpace == 1 && m_handle >= 0 && m_handle <= 2)
                next[m_handle] = Snapped(next[m_handle]);
            Write(m_properties.rotation, next, r0);
            m_anchor = next;
            return;
        }
        default:
        {
            // The scale gizmo gets a complete frame of its own: rotation, then position, then the
            // parent. The node's own scale is left out, so the gizmo does not grow with the value
            // it edits. This branch also serves the uniform mode and any mode value not handled
            // above.
            Core::Matrix G;
            Core::MatrixRotationZXY(G, rot.x, rot.y, rot.z);
            G.m[3][0] = pos.x;
            G.m[3][1] = pos.y;
            G.m[3][2] = pos.z;
            G = G * B;
            if (m_begin)
                m_anchor = scale;
            const Scenegraph::GizmoDesc gizmo{G, Core::Matrix(), Core::Vector3(), Core::Vector3()};
            const bool uniform = settings.mode == ManipulatorSettings::kUniformScale;
            if (!Pick([&] {
                    return uniform ? m_renderer.PickUniformScaleHandle(m_ctx, gizmo, m_cursor, 0, 0)
                                   : m_renderer.PickScaleHandle(m_ctx, gizmo, m_cursor, 0,
                                                                GizmoProperties::LockMask(m_properties.scale));
                }))
                return;
            Core::Vector3 next;
            bool changed = false;
            const Core::Vector2& from = m_input->previousPointerPosition;
            const Core::Vector2& to = m_input->pointerPosition;
            if (uniform)
            {
                if (HandleInRange(3))
                    changed = m_renderer.DragUniformScale(next, m_ctx, gizmo, m_anchor, from, to, m_handle);
                else if (m_axis >= 0)
                    changed = m_renderer.DragUniformScale(next, m_ctx, gizmo, m_anchor, from, to, m_axis);
            }
            else if (HandleInRange(6))
                changed = m_renderer.DragScaleHandle(next, m_ctx, gizmo, m_anchor, from, to, m_handle);
            else
                changed = m_renderer.DragScaleAxis(next, m_ctx, gizmo, m_anchor, from, to, m_axis);
            if (!changed)
                return;
            Write(m_properties.scale, next, scale);
            // The next step measures from this pointer position onwards, so the anchor must
            // advance together with the written value; a step without change returns earlier and
            // leaves it alone.
            m_anchor = next;
            return;
        }
        }
    }

    // The rotation must not be null, as it is read without a check; ManipulateSelection skips
    // nodes that have neither "Rotation" nor "Rotation Bank".
    void Run2D(const Record& record, PropertyNumber* rotation)
    {
        const ManipulatorSettings& settings = ManipulatorSettings::Get();
        m_time = record.m_time;
        const Core::Matrix& P = record.m_parentTransform;
        const Core::Matrix L = WithoutTranslation(record.m_localTransform);
        const Core::Matrix Lr = InverseScale(L) * L;
        const bool world = settings.coordinateSpace == ManipulatorSettings::kWorldSpace;
        // The null third slot keeps Z out of everything: it reads as the default, adds no lock bit
        // and is skipped by Write.
        PropertyNumber* const xy[3] = {m_properties.position[0], m_properties.position[1], nullptr};
        PropertyNumber* const scales[3] = {m_properties.scale[0], m_properties.scale[1], nullptr};
        const Core::Vector3 pos = GizmoProperties::Values(xy, 0.0f);
        const Core::Vector3 scale = GizmoProperties::Values(scales, 1.0f);
        const float angle = rotation->GetChannelValue(0);
        Core::Matrix A;
        Core::Matrix B;
        DragFrames(P, settings.mode == ManipulatorSettings::kMove && world, A, B);
        if (settings.mode == ManipulatorSettings::kMove)
        {
            if (m_begin)
                m_anchor = {pos.x, pos.y, 0.0f};
            Core::Vector3 g = m_input ? Core::Vector3{m_anchor.x, m_anchor.y, 0.0f} : Core::Vector3{pos.x, pos.y, 0.0f};
            if (world)
            {
                g = Point(g, P);
                B.SetIdentity();
            }
            else if (settings.coordinateSpace == 0)
                A = Lr * A;
            const Scenegraph::GizmoDesc gizmo{B, A, g, Core::Vector3()};
            const Core::Vector2 at = m_input ? m_input->dragStartPosition : m_cursor;
            if (!Pick([&] { return m_renderer.PickMoveHandle2D(m_ctx, gizmo, at, 0, GizmoProperties::LockMask(xy)); }))
                return;
            Core::Vector3 next;
            if (!HandleInRange(6) || !m_renderer.DragMoveHandle2D(next, m_ctx, gizmo, g, m_input->dragStartPosition,
                                                                  m_input->pointerPosition, m_handle))
                return;
            if (world)
                next = Point({next.x, next.y, 0.0f}, Inverse(P));
            Write(xy, next, pos);
            return;
        }
        if (settings.mode == ManipulatorSettings::kTurn)
        {
            // The 2D turn reloads its anchor from the property at every step, with the angle in
            // the X component. Write then gets the rotation in slot 0 to match, and the null slots
            // ignore the other two.
            m_anchor = {angle, 0.0f, 0.0f};
            Core::Matrix M;
            Core::Vector3 position{pos.x, pos.y, 0.0f};
            if (world)
            {
                position = Point(position, P);
                B.SetIdentity();
                M = WithoutTranslation(P);
            }
            else if (settings.coordinateSpace == 0)
            {
                A = Lr * A;
                M = Inverse(Lr);
            }
            const Scenegraph::GizmoDesc gizmo{B, A, position, m_anchor};
            const uint32_t lock = rotation->GetLocked() ? 1u : 0u;
            if (!Pick([&] { return m_renderer.PickTurnHandle2D(m_ctx, gizmo, m_cursor, settings.coordinateSpace, lock); }))
                return;
            Core::Vector3 next = m_anchor;
            if (!HandleInRange(3) ||
                !m_renderer.DragTurnHandle2D(next, m_ctx, gizmo, m_anchor, m_input->previousPointerPosition,
                                             m_input->pointerPosition, m_handle, M, settings.coordinateSpace))
                return;
            PropertyNumber* const turned[3] = {rotation, nullptr, nullptr};
            Write(turned, next, m_anchor);
            return;
        }
        const Viewport viewport = Viewport::Current();
        Core::Matrix turn;
        turn.SetRotationZ(angle);
        Core::Matrix aspect;
        // Squeezes X by the viewport's aspect ratio after the turn, so the rotated gizmo keeps its
        // proportions on a wide screen. At 1280 by 720 the ratio is about 1.778 and the X factor
        // 0.5625.
        aspect.SetScaling(1.0f / viewport.Aspect(), 1.0f, 1.0f);
        const Core::Matrix G = turn * aspect * B;
        if (m_begin)
            m_anchor = {scale.x, scale.y, 0.0f};
        const Scenegraph::GizmoDesc gizmo{G, Core::Matrix(), Core::Vector3(), Core::Vector3()};
        if (!Pick([&] { return m_renderer.PickScaleHandle2D(m_ctx, gizmo, m_cursor, 0, GizmoProperties::LockMask(scales)); }))
            return;
        Core::Vector3 next;
        const bool uniform = settings.mode == ManipulatorSettings::kUniformScale;
        if (!HandleInRange(3))
            return;
        const bool changed =
            uniform ? m_renderer.DragUniformScale2D(next, m_ctx, gizmo, m_anchor, m_input->previousPointerPosition,
                                                    m_input->pointerPosition, m_handle)
                    : m_renderer.DragScaleHandle2D(next, m_ctx, gizmo, m_anchor, m_input->previousPointerPosition,
                                                   m_input->pointerPosition, m_handle);
        if (!changed)
            return;
        Write(scales, next, scale);
        m_anchor = {next.x, next.y, 0.0f};
    }

private:
    struct Viewport
    {
        uint32_t width = 1280;
        uint32_t height = 720;
        static Viewport Current()
        {
            // Without a render device the 1280 by 720 defaults stand in, and Aspect answers 1 for
            // a zero height rather than dividing by it.
            Viewport viewport;
            if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
            {
                uint32_t x = 0, y = 0;
                device->GetViewport(x, y, viewport.width, viewport.height);
            }
            return viewport;
        }
        float Aspect() const { return height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f; }
    };

    // Runs the pick when one is due; answers whether a drag step follows.
    template <typename PickFn>
    bool Pick(PickFn pick)
    {
        const bool handles = ManipulatorSettings::Get().handlesEnabled;
        // A hover pass ends here whatever was found. With handles disabled it leaves the handle as
        // it is, which Manipulate has already reset to -1.
        if (!m_input)
        {
            if (handles)
                m_handle = pick();
            return false;
        }
        // A drag without a handle picks even when handles are disabled; HandleInRange then still
        // answers false, so the 3D branches use the axis instead. Handles 0 to 5 are kept, so the
        // drag does not jump to another one as the pointer passes over it.
        if (m_handle == -1 || (m_handle >= kFreeAxisStart && handles))
            m_handle = pick();
        return true;
    }
    bool HandleInRange(int32_t count) const
    {
        return ManipulatorSettings::Get().handlesEnabled && m_handle >= 0 && m_handle < count;
    }
    // Each changed, unlocked component: snapshot, keyed write, wider range,
    // comms, and the root hears of it.
    void Write(PropertyNumber* const (&properties)[3], const Core::Vector3& next, const Core::Vector3& against)
    {
        for (int i = 0; i < 3; ++i)
        {
            PropertyNumber* property = properties[i];
            // The comparison is exact, so a component the drag did not touch gets no key and no
            // undo snapshot. Null slots are allowed, and a locked component is left out even if
            // the renderer returned a new value for it.
            if (!property || property->GetLocked() || next[i] == against[i])
                continue;
            // The snapshot has to come before SetValuesAt, or it would record the edited value.
            // The key goes to m_time, which the Run methods take from the record, so Write depends
            // on being called from them.
            CurrentDocument::SnapshotProperty(&m_node, property);
            const float value = next[i];
            property->SetValuesAt(m_time, &value, m_input->keyFlagA, m_input->keyMode, m_input->keyFlagB);
            property->WidenRange();
            CurrentDocument::SendPropertyChange(property);
            m_root.OnPropertyChanged(property);
        }
    }

    BaseRootNode& m_root;
    Node& m_node;
    Scenegraph::RenderContext& m_ctx;
    Scenegraph::EditorObjectRenderer& m_renderer;
    ManipulatorInput* m_input;
    bool m_begin;
    int32_t& m_handle;
    int32_t m_axis;
    Core::Vector3& m_anchor;
    Core::Vector2 m_cursor;
    GizmoProperties m_properties;
    int32_t m_time = 0;
};

bool IsSphericalCamera(Scenegraph::BaseCameraNode* camera)
{
    // A null camera counts as not spherical, so the gizmos still run without one. With any of
    // these three kinds ManipulateSelection does nothing, and input can go on to click selection.
    return camera && (camera->IsAKindOf(Scenegraph::kPanoramaCameraPrime) ||
                      camera->IsAKindOf(Scenegraph::kFishEyeCameraPrime) ||
                      camera->IsAKindOf(Scenegraph::kUVCameraPrime));
}

} // namespace

int32_t BaseRootNode::PickManipulatorHandle(const Core::Vector2& screenPosition)
{
    // The cursor is stored, not just passed on: later drag steps and ClickSelect read it again, so
    // they see the position of the last call to this method.
    m_cursor = screenPosition;
    Manipulate(nullptr, false);
    return m_manipulatorHandle == -1 ? kNoHandleAnswer : m_manipulatorHandle;
}

void BaseRootNode::BeginManipulatorInput(void* input)
{
    // The pointer is cast without a check, so callers must pass a ManipulatorInput. Null turns the
    // call into a hover pass.
    Manipulate(static_cast<ManipulatorInput*>(input), true);
}

void BaseRootNode::HandleManipulatorInput(void* input)
{
    Manipulate(static_cast<ManipulatorInput*>(input), false);
}

void BaseRootNode::Manipulate(ManipulatorInput* input, bool begin)
{
    // Handle and axis last for one drag. They are cleared at its beginning and on every hover, and
    // kept by the steps in between.
    if (!input || begin)
    {
        m_manipulatorHandle = -1;
        m_manipulatorAxis = -1;
    }
    if (Scenegraph::RenderContext* ctx = GetRenderContext())
    {
        ctx->m_pickPosition[0] = m_cursor.x;
        ctx->m_pickPosition[1] = m_cursor.y;
    }
    if (!CurrentDocument::HasDocument() || !GetRenderScene() || !GetLayer())
        return;
    Scenegraph::BaseCameraNode* camera = GetCurrentCamera();
    // Camera navigation comes first and swallows the input, so holding its keys over a gizmo or an
    // object neither edits nor selects.
    if (input && NavigateCamera(*input, camera))
        return;
    // The axis is chosen once, at the first step with real movement, and then holds until the next
    // reset. The second button gives 1; otherwise the larger movement decides, so dx = 3 with dy =
    // -5 gives 2, as does a tie.
    if (input && m_manipulatorAxis == -1 && (input->dx != 0 || input->dy != 0))
        m_manipulatorAxis = input->button2 ? 1 : std::abs(input->dy) < std::abs(input->dx) ? 0 : 2;
    ManipulateSelection(input, begin, camera);
    // A grabbed handle ends the pass here, so pressing on a gizmo does not also pick the object
    // behind it.
    if (m_manipulatorHandle != -1)
        return;
    if (input)
        ClickSelect(*input);
}

bool BaseRootNode::NavigateCamera(ManipulatorInput& input, Scenegraph::BaseCameraNode* camera)
{
    // Left Alt navigates alone, but left Control needs the first button or the wheel as well. Any
    // other input returns false and goes on to the gizmos.
    const bool ctrl = input.IsKeyDown(kKeyLeftControl) && (input.button1 || input.wheel != 0);
    if (!input.IsKeyDown(kKeyLeftAlt) && !ctrl)
        return false;
    UpdateEnvelopes(0.0f, 0.0f);
    // The root itself is moved unless an effect in this layer owns the current camera. The owner
    // is brought to the input's local time first, after a snapshot of its state.
    Effect* owner = this;
    if (camera)
        for (Node* node : GetLayer()->GetEngineNodes())
        {
            if (node->GetEngineNode() != camera)
                continue;
            CurrentDocument::SnapshotEffect(node);
            node->UpdateEnvelopes(static_cast<float>(node->ToLocalTime(input.time)), 0.0f);
            if (node->GetNodeKind() == kKindEffect)
                if (auto* effect = dynamic_cast<Effect*>(node))
                    owner = effect;
        }
    ViewportCameraProperties p;
    GetViewportCameraProperties(camera, p);
    // An orthographic camera pans in its plane. Rotation is reached only when extra is set and
    // rotZ is not; every other combination translates.
    if (camera && camera->IsOrthographic())
        owner->DragPlanarManipulator(&input, camera, p.posX, p.posY, p.posZ, p.extra);
    else if (!p.extra || p.rotZ)
        owner->DragTranslateManipulator(&input, camera, nullptr, p.posX, p.posY, p.posZ, p.rotX, p.rotY, p.rotZ);
    else
        owner->DragRotateManipulator(&input, camera, p.rotZ, p.posX, p.posY, p.posZ, p.rotX, p.rotY, p.extra);
    owner->UpdateEngineNode(nullptr);
    return true;
}

void BaseRootNode::ManipulateSelection(ManipulatorInput* input, bool begin, Scenegraph::BaseCameraNode* camera)
{
    const std::vector<Node*> selection = CurrentDocument::GetSelection();
    if (IsSphericalCamera(camera) || selection.empty() || !selection.front())
        return;
    Scenegraph::Scene* scene = GetRenderScene();
    Scenegraph::EditorObjectRenderer* renderer = scene->GetEditorObjectRenderer();
    Scenegraph::RenderContext* ctx = GetRenderContext();
    Layer* layer = GetLayer();
    int32_t result = m_manipulatorHandle;
    for (Node* node : selection)
    {
        // The cast also filters null entries, as just the front of the selection was checked
        // above.
        auto* effect = dynamic_cast<Effect*>(node);
        if (!effect || effect->GetLayer() != layer || effect->GetNodeKind() != kKindEffect)
            continue;
        Core::Vector3 anchor = effect->GetManipulatorVector();
        Scenegraph::BaseNode* engine = effect->GetEngineNode();
        const int32_t mode = effect->GetTransformMode();
        // The node that supplies the current camera is skipped, since a gizmo drawn for it would
        // sit at the eye. Transform mode 0 means no gizmo.
        if (!engine || !renderer || !ctx || engine == static_cast<Scenegraph::BaseNode*>(camera) || mode == 0)
            continue;
        const int32_t t = input ? input->time : GetEditTime();
        const int32_t T = layer->GetTime().TimelineToLocalClamped(t, false, nullptr);
        // Both times are scaled by 0.01 before the test: a local time of 250 with a start of 100
        // asks about 1.5. Inactive nodes are not edited.
        if (!engine->IsActiveAt(static_cast<float>(T) * 0.01f - static_cast<float>(engine->m_startTime) * 0.01f))
            continue;
        Scenegraph::SceneGetNodeInstancesTraversal traversal(engine);
        scene->Traverse(*ctx, &traversal, T);
        // When the scene traversal yields no record, the node is visited directly with no parent
        // and with time counted from its own start.
        if (traversal.m_records.GetCount() == 0)
            traversal.Visit(engine, nullptr, T - engine->m_startTime);

        GizmoStep step(*this, *effect, *ctx, *renderer, input, begin, m_manipulatorHandle, m_manipulatorAxis, anchor,
                       m_cursor);
        const GizmoProperties& p = step.Properties();
        // Nodes without a plain "Rotation" use their bank angle for the 2D turn.
        PropertyNumber* rotation2D = p.rotation2D ? p.rotation2D : p.rotation[2];
        if (mode == 1 && !(p.position[0] && p.position[1] && p.position[2]))
            continue;
        if (mode == 2 && !(p.position[0] && p.position[1] && rotation2D && p.scale[0] && p.scale[1]))
            continue;
        // Kept because mode 2 swaps in a flat view for picking and dragging. The loop below must
        // not leave early, or the context would stay in that flat view for whatever uses it next.
        const Core::Matrix view = ctx->m_view;
        const Core::Matrix projection = ctx->m_projection;
        if (mode == 2)
        {
            ctx->m_view.SetIdentity();
            ctx->m_projection.SetOrthographic(2.0f, 2.0f, -2000.0f, 2000.0f);
            ctx->UpdateViewProjection();
        }
        for (int32_t i = 0; i < traversal.m_records.GetCount(); ++i)
        {
            const Record& record = traversal.m_records[i];
            // The channel values that the step reads must belong to this record's time, so the
            // envelopes are moved there first.
            effect->UpdateEnvelopes(static_cast<float>(record.m_time), 0.0f);
            if (mode == 1)
                step.Run3D(record);
            else
                step.Run2D(record, rotation2D);
        }
        if (mode == 2)
        {
            ctx->m_view = view;
            ctx->m_projection = projection;
            ctx->UpdateViewProjection();
        }
        effect->GetManipulatorVector() = anchor;
        // On a hover every node overwrites the shared handle, so a hit is remembered here;
        // otherwise a later node that misses would erase it. The last node with a hit wins.
        if (m_manipulatorHandle >= 0)
            result = m_manipulatorHandle;
    }
    if (!input)
        m_manipulatorHandle = result;
}

void BaseRootNode::ClickSelect(ManipulatorInput& input)
{
    if (!input.button1 || !ManipulatorSettings::Get().clickSelection)
        return;
    // Empty space clears the picked node without telling the document; SetNodePicked runs only
    // after a hit.
    Core::BaseNode* picked = GetRenderScene()->PickAt(m_cursor);
    if (!picked)
    {
        input.pickedNode = nullptr;
        return;
    }
    std::vector<Node*> nodes;
    GetLayer()->CollectNodes(nodes);
    for (Node* node : nodes)
        if (static_cast<Core::BaseNode*>(node->GetEngineNode()) == picked)
            input.pickedNode = node;
    CurrentDocument::SetNodePicked();
}

} // namespace Halvenmark::FXBase
