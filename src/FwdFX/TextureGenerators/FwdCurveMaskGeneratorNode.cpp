/*
 * Keeps an editable curve as a flat list of number properties, four per point, and mirrors it into
 * the engine node. An edit runs in a fixed order: the mouse handler records the undo state,
 * changes the properties, calls BindPoints to rebuild the engine's points, and then announces the
 * node change. Hit tests ask the engine's points, so these must match the properties before the
 * next mouse event. BindPoints goes by position in the group while the editing methods go by name,
 * so both orders have to agree.
 */
#include "FwdFX/TextureGenerators/FwdCurveMaskGeneratorNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/TextureGenerators/FwdFreehandMaskGeneratorNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The index is the part number used throughout: 0 and 1 are the position, 2 and 3 the tangent.
constexpr const char* kCurvePartNames[4] = {"X", "Y", "Tx", "Ty"};

std::string CurveNumberText(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

void SendCurveNodeChange(FXBase::Node* node)
{
    if (FXBase::CommsManager* comms = FXBase::CommsManager::GetInstance())
        comms->SendNodeChange(node);
}

} // namespace

FwdCurveMaskGeneratorNode::FwdCurveMaskGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddIntProperty(WrapperQueries::kAttributes, "Num Points", "0", &m_numPoints);
    SetName(kTypeName);
}

FwdCurveMaskGeneratorNode::~FwdCurveMaskGeneratorNode() = default;

std::string FwdCurveMaskGeneratorNode::PointPropertyName(int32_t point, int32_t part)
{
    return "Point " + std::to_string(point) + " " + kCurvePartNames[part];
}

FXBase::PropertyGroup* FwdCurveMaskGeneratorNode::Contours() const
{
    return const_cast<FwdCurveMaskGeneratorNode*>(this)->FindGroup(kContoursGroup);
}

// Reads the property itself and uses m_numPoints only when there is no such number property.
int32_t FwdCurveMaskGeneratorNode::PointCount() const
{
    auto* property = dynamic_cast<FXBase::PropertyNumber*>(
        const_cast<FwdCurveMaskGeneratorNode*>(this)->FindProperty(WrapperQueries::kAttributes, "Num Points"));
    const float value = property ? property->GetChannelValue(0) : float(m_numPoints);
    // A negative count means no points.
    const double rounded = std::trunc(double(value) + 0.5);
    // Halves round up: 2.5 becomes 3, while -0.4 and -3 both give 0. The cap of one million is
    // applied before the cast, so a huge value can't overflow the integer.
    return rounded > 0.0 ? int32_t(std::min(rounded, 1.0e6)) : 0;
}

void FwdCurveMaskGeneratorNode::RebuildPointProperties()
{
    const int32_t n = PointCount();
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < 4; ++j)
        {
            const std::string name = PointPropertyName(i, j);
            FXBase::PropertyGroup* group = Contours();
            // No member is bound (nullptr); the values live only in the properties and are read
            // from there.
            if (!group || !group->FindPropertyByString(name))
                AddFloatProperty(kContoursGroup, name, "0", nullptr);
        }
    // Looked up again, since the group may have come into being with the first property added
    // above.
    FXBase::PropertyGroup* group = Contours();
    if (!group)
        return;
    // Trims from the end, so the quadruples of the lower points stay untouched: with n = 3, twelve
    // properties remain.
    while (group->GetNumProperties() > 4 * n)
        (void)group->RemoveAndReleaseProperty(group->GetProperty(group->GetNumProperties() - 1));
}

// Rebuilds all engine points from scratch. Point q takes the properties 4q to 4q + 3 in group
// order, whatever their names say.
void FwdCurveMaskGeneratorNode::BindPoints()
{
    m_engine.ClearPoints();
    m_engine.m_animated = false;
    FXBase::PropertyGroup* group = Contours();
    if (!group)
        return;
    group->UpdateEnvelopes(0.0f, 0.0f);
    // The integer division leaves out an incomplete last quadruple: ten properties make two
    // points.
    const int32_t quadruples = group->GetNumProperties() / 4;
    bool animated = false;
    for (int32_t q = 0; q < quadruples; ++q)
    {
        Fwd::CurveMaskGeneratorNode::CurvePoint& point = m_engine.AddPoint();
        for (int32_t j = 0; j < 4; ++j)
        {
            FXBase::Property* property = group->GetProperty(4 * q + j);
            point.SetName(j, property->GetName());
            auto* number = dynamic_cast<FXBase::PropertyNumber*>(property);
            FXBase::BindPropertyEnvelope(number, 0, &point.envelopes[j]);
            if (number)
            {
                // The value at time 0 until the engine evaluates again.
                point.envelopes[j].m_currentValue = number->GetChannelValue(0);
                // One keyed channel in any part of any point is enough to mark the whole curve as
                // animated.
                animated = animated || number->GetNumKeyedChannels() > 0;
            }
        }
    }
    m_engine.m_animated = animated;
}

void FwdCurveMaskGeneratorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseGeneratorNode::UpdateEngineNode(engineNode);
    BindPoints();
}

void FwdCurveMaskGeneratorNode::OnPropertyChanged(FXBase::Property* property)
{
    FwdBaseGeneratorNode::OnPropertyChanged(property);
    // Only the count decides which point properties exist, so changes to other properties skip the
    // rebuild.
    if (property && property->GetName() == "Num Points")
    {
        property->Update(0.0f, true);
        RebuildPointProperties();
        BindPoints();
    }
}

bool FwdCurveMaskGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerHiddenMaskTransform(query) || FwdBaseGeneratorNode::QueryProperty(query);
}

void FwdCurveMaskGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // The cast to MouseEvent relies on MaskToolDocument returning a document for mouse events
    // only. The base gets the event in either case.
    if (FXBase::Document* document = MaskToolDocument(*this, event))
        HandleMouse(*document, *static_cast<const FXBase::MouseEvent*>(event));
    FwdBaseGeneratorNode::HandleEvent(event);
}

// Writes the count to the property and the member alike, so PointCount gives the same answer from
// both, then creates or trims the point properties to fit.
void FwdCurveMaskGeneratorNode::SetPointCount(int32_t count)
{
    if (FXBase::Property* property = FindProperty(WrapperQueries::kAttributes, "Num Points"))
    {
        property->SetValueString(std::to_string(count));
        property->Update(0.0f, true);
    }
    m_numPoints = count;
    RebuildPointProperties();
}

void FwdCurveMaskGeneratorNode::SetPart(int32_t point, int32_t part, float value, bool rangeFromMinusOne)
{
    FXBase::PropertyGroup* group = Contours();
    FXBase::Property* property = group ? group->FindPropertyByString(PointPropertyName(point, part)) : nullptr;
    if (!property)
        return;
    // The text form keeps six decimals, so 0.1234567 is stored as 0.123457.
    property->SetValueString(CurveNumberText("%f", double(value)));
    if (rangeFromMinusOne)
        if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(property))
            number->SetRangeMin(-1.0f);
}

// Removes the point's four properties and closes the gap by renaming, which keeps group order and
// names in step. With four points and k = 1, point 2 becomes 1 and point 3 becomes 2. Going
// upwards, each new name is already free when it is given. The rebuild in SetPointCount then finds
// points 0 to 2 complete.
void FwdCurveMaskGeneratorNode::DeletePoint(int32_t k)
{
    const int32_t n = PointCount();
    FXBase::PropertyGroup* group = Contours();
    if (!group || k < 0 || k >= n)
        return;
    for (int32_t j = 0; j < 4; ++j)
        if (FXBase::Property* property = group->FindPropertyByString(PointPropertyName(k, j)))
            (void)group->RemoveAndReleaseProperty(property);
    for (int32_t i = k + 1; i < n; ++i)
        for (int32_t j = 0; j < 4; ++j)
            if (FXBase::Property* property = group->FindPropertyByString(PointPropertyName(i, j)))
                property->SetName(PointPropertyName(i - 1, j));
    SetPointCount(n - 1);
}

void FwdCurveMaskGeneratorNode::AddPointAt(const Core::Vector2& position)
{
    const int32_t n = PointCount();
    // Searched before the count grows, because the index must refer to the points as they were at
    // the click.
    const int32_t segment = m_engine.FindNearestSegment(position);
    SetPointCount(n + 1);
    FXBase::PropertyGroup* group = Contours();
    if (!group)
        return;
    int32_t d = n;
    if (segment >= 0)
    {
        // The points after the segment's start move one place up.
        for (int32_t i = n - 1; i > segment; --i)
            for (int32_t j = 0; j < 4; ++j)
            {
                FXBase::Property* from = group->FindPropertyByString(PointPropertyName(i, j));
                FXBase::Property* to = group->FindPropertyByString(PointPropertyName(i + 1, j));
                if (from && to)
                    to->SetValueString(from->GetValueString());
            }
        d = segment + 1;
    }
    SetPart(d, 0, position.x, true);
    SetPart(d, 1, position.y, true);
    SetPart(d, 2, 0.0f, false);
    SetPart(d, 3, 0.0f, false);
    m_selectedPoint = d;
}

void FwdCurveMaskGeneratorNode::DragPoint(const FXBase::MouseEvent& mouse)
{
    FXBase::PropertyGroup* group = Contours();
    const int32_t k = m_selectedPoint;
    FXBase::PropertyNumber* parts[4] = {};
    for (int32_t j = 0; j < 4 && group; ++j)
        parts[j] = dynamic_cast<FXBase::PropertyNumber*>(group->FindPropertyByString(PointPropertyName(k, j)));
    // Also covers a missing group and a selection of -1, which leave the parts null.
    if (!parts[0] || !parts[1] || !parts[2] || !parts[3])
        return;
    if ((mouse.m_modifiers & kTangentDragBit) != 0)
    {
        // The tangent follows the mouse's movement, not its position: a Tx of 0.2 with the mouse
        // going from 0.5 to 0.6 becomes 0.3. The point itself jumps straight to the mouse.
        SetPart(k, 2, parts[2]->GetChannelValue(0) + (mouse.m_x - m_lastMousePosition.x), false);
        SetPart(k, 3, parts[3]->GetChannelValue(0) + (mouse.m_y - m_lastMousePosition.y), false);
    }
    else
    {
        SetPart(k, 0, mouse.m_x, true);
        SetPart(k, 1, mouse.m_y, true);
    }
}

// Treats m_dragging as the left button's state at the previous event, which separates a press from
// a drag. Once the left button is held, a right button is ignored until a later event finds the
// left one released.
void FwdCurveMaskGeneratorNode::HandleMouse(FXBase::Document& document, const FXBase::MouseEvent& mouse)
{
    const Core::Vector2 position(mouse.m_x, mouse.m_y);
    // Runs before the first change of a gesture, so adding a point and dragging it on shares one
    // undo record. Merely selecting a point records nothing.
    auto recordOnce = [&] {
        if (!m_undoRecorded)
            document.RecordNodeChange(this);
        m_undoRecorded = true;
    };
    if (mouse.m_rightButton && !m_dragging)
    {
        m_undoRecorded = false;
        m_selectedPoint = m_engine.FindNearestPoint(position);
        if (m_selectedPoint >= 0)
        {
            recordOnce();
            DeletePoint(m_selectedPoint);
            BindPoints();
            SendCurveNodeChange(this);
            m_undoRecorded = false;
        }
    }
    else if (mouse.m_leftButton && !m_dragging)
    {
        m_undoRecorded = false;
        m_selectedPoint = m_engine.FindNearestPoint(position);
        // A press in empty space adds a point only strictly inside -1 to 1; outside, the selection
        // stays -1 and the following drag does nothing.
        if (m_selectedPoint < 0 && mouse.m_x > -1.0f && mouse.m_x < 1.0f && mouse.m_y > -1.0f && mouse.m_y < 1.0f)
        {
            recordOnce();
            AddPointAt(position);
            BindPoints();
            SendCurveNodeChange(this);
        }
    }
    else if (mouse.m_leftButton && m_selectedPoint >= 0)
    {
        recordOnce();
        DragPoint(mouse);
        BindPoints();
        SendCurveNodeChange(this);
    }
    m_dragging = mouse.m_leftButton;
    // Stored last, because DragPoint needs the previous position to measure the movement.
    m_lastMousePosition = position;
    m_engine.m_selectedPoint = m_selectedPoint;
}

} // namespace Halvenmark::FwdFX
