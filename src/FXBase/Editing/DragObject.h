#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::FXBase {

class Node;

// One screen-space handle of a node in an editor viewport: a rectangle, a
// circle or a quadrilateral, in viewport pixels.
struct DragObject
{
    static constexpr int32_t kBackgroundId = 0x7FFFFFFF;
    // Kind bits: the shape, plus kHandle for a gizmo handle.
    static constexpr int32_t kHandle = 1;
    static constexpr int32_t kRectangle = 2;
    static constexpr int32_t kCircle = 4;
    static constexpr int32_t kQuad = 8;
    static constexpr uint32_t kDefaultColour = 0xFFFFFF;

    // Rectangles.
    DragObject(int32_t id, int32_t kind, int32_t mode, int32_t left, int32_t top, int32_t right, int32_t bottom);
    DragObject(int32_t id, int32_t kind, int32_t mode, int32_t left, int32_t top, int32_t right, int32_t bottom,
               int32_t rectValue, uint32_t colour);
    // Circles.
    DragObject(int32_t id, int32_t kind, int32_t mode, int32_t centreX, int32_t centreY, int32_t radius);
    DragObject(int32_t id, int32_t kind, int32_t mode, int32_t centreX, int32_t centreY, int32_t radius,
               uint32_t colour);
    // Quadrilaterals: four (x, y) corners.
    DragObject(int32_t id, int32_t kind, int32_t mode, const int32_t corners[8]);
    DragObject(int32_t id, int32_t kind, int32_t mode, const int32_t corners[8], uint32_t colour);

    int32_t id = 0;
    int32_t kind = 0;
    // 1 move, 2 turn, 3 scale.
    int32_t mode = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t rectValue = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t radius = 0;
    int32_t corners[8] = {};
    uint32_t colour = kDefaultColour;
};

struct DragLine
{
    int32_t fromX = 0;
    int32_t fromY = 0;
    int32_t toX = 0;
    int32_t toY = 0;
    uint32_t colour = DragObject::kDefaultColour;
};

// The drag objects and lines of one node, rebuilt for each camera.
class DragObjectManager
{
public:
    void Add(const DragObject& object) { m_objects.push_back(object); }
    void AddLine(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, uint32_t colour);
    // Objects and lines; the label and colour stay.
    void Clear();
    int32_t GetNumDragObjects() const { return static_cast<int32_t>(m_objects.size()); }
    // Past the end: a report and the last object, or a null object when
    // there is none.
    const DragObject* GetDragObject(int32_t index) const;
    int32_t GetNumLines() const { return static_cast<int32_t>(m_lines.size()); }
    const DragLine& GetLine(int32_t index) const { return m_lines[static_cast<size_t>(index)]; }
    // The first rectangle in list order with left <= x < right and
    // top <= y < bottom; circles and quadrilaterals are not hit here.
    const DragObject* HitTest(int32_t x, int32_t y) const;

    const std::string& GetLabel() const { return m_label; }
    void SetLabel(const std::string& label) { m_label = label; }
    uint32_t GetColour() const { return m_colour; }
    void SetColour(uint32_t colour) { m_colour = colour; }

private:
    std::vector<DragObject> m_objects;
    std::vector<DragLine> m_lines;
    std::string m_label;
    uint32_t m_colour = DragObject::kDefaultColour;
};

// Windows virtual-key codes, kept as the window layer delivers them.
enum ManipulatorKey : int32_t
{
    kKeyLeftShift = 160,
    kKeyRightShift = 161,
    kKeyLeftControl = 162,
    kKeyLeftAlt = 164,
};

// One step of viewport input as the authoring host fills it.
struct ManipulatorInput
{
    ManipulatorInput(bool keyFlagA = false, int32_t keyMode = 0, bool keyFlagB = false)
        : keyFlagA(keyFlagA), keyFlagB(keyFlagB), keyMode(keyMode)
    {
    }

    bool IsKeyDown(int32_t key) const;

    bool keyFlagA = false;
    bool keyFlagB = false;
    int32_t keyMode = 0;
    // Document time of the edit, hundredths of a second.
    int32_t time = 0;
    int32_t reserved0 = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::vector<int32_t> keysDown;
    int32_t reserved1 = -1;
    int32_t reserved2 = 0;
    int32_t wheel = 0;
    bool button1 = false;
    bool button2 = false;
    int32_t reserved3[3] = {};
    Core::Vector2 dragStartPosition{0.0f, 0.0f};
    Core::Vector2 pointerPosition{0.0f, 0.0f};
    Core::Vector2 previousPointerPosition{0.0f, 0.0f};
    Node* pickedNode = nullptr;
};

// The editor's process-wide switches that steer gizmos. Nothing in the
// player changes them; tests set them and put them back with Reset.
struct ManipulatorSettings
{
    enum Mode : int32_t
    {
        kMove = 0,
        kTurn = 1,
        kScale = 2,
        kUniformScale = 3,
    };
    static constexpr int32_t kWorldSpace = 2;

    int32_t mode = kMove;
    // 2 world axes, any other value the node's own.
    int32_t coordinateSpace = 1;
    bool handlesEnabled = true;
    bool clickSelection = false;

    static ManipulatorSettings& Get();
    static void Reset() { Get() = ManipulatorSettings(); }
};

// ---- Vector, matrix and quaternion helpers of the gizmos ---------------------------

constexpr float kGizmoLength = 70.0f;

void ScaleAboutPoint(Core::Vector3& point, const Core::Vector3& centre, float factor);
void PlaceAtGizmoDistance(Core::Vector3& point, const Core::Vector3& centre);
// The factor that makes the longest screen axis 70 pixels; 1 when every end
// sits on the origin.
float GetGizmoScale(const Core::Vector3& xEnd, const Core::Vector3& yEnd, const Core::Vector3& zEnd,
                    const Core::Vector3& origin);
Core::Matrix MatrixFromAxes(const Core::Vector3& xAxis, const Core::Vector3& yAxis, const Core::Vector3& zAxis);
// Heading, attitude, bank; a turn of nothing is the identity.
Core::Quaternion EulerToQuaternion(float heading, float attitude, float bank);
// A quaternion of no turn (w at +-1) gives the angle 0 and the x axis,
// never NaN.
void QuaternionToAxisAngle(const Core::Quaternion& q, Core::Vector3& axis, float& angle);
// Answers (bank, heading, attitude).
Core::Vector3 AxisAngleToEuler(const Core::Vector3& axis, float angle);
Core::Vector3 QuaternionToEuler(const Core::Quaternion& q);
Core::Quaternion NormalisedQuaternion(const Core::Quaternion& q);
Core::Quaternion QuaternionFromMatrix(const Core::Matrix& m);

} // namespace Halvenmark::FXBase
