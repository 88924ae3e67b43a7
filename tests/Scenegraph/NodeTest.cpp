/*
 * Checks how a Node turns its transform envelopes, pivot, parent, look-at target, overrides and
 * transform modifiers into local and world matrices, and how its connection, sorting and clone
 * functions behave. Tests write component constants into m_value, evaluate the node and then read
 * the matrices or the envelopes' current values. A parent is evaluated before its child, either by
 * the test itself or by a walk from a root. Two kinds of comparison are used: a tolerance where
 * the expected value is worked out by hand, and equal bits where a node that reuses earlier work
 * must match one that computes everything anew.
 */
#include "Scenegraph/Graph/Node.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/Objects/AudioNode.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;
// Needed because kPi / 2 is rounded to float, so sines and cosines that should be 0 come out as
// tiny nonzero numbers.
constexpr float kTolerance = 1e-5f;

void ExpectVectorNear(const Core::Vector3& actual, const Core::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

// The element index is row * 4 + column, so a failure at 12 to 14 points to the translation and
// one at 0 to 2 to the first axis.
void ExpectMatrixNear(const Core::Matrix& actual, const Core::Matrix& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.Data()[i], expected.Data()[i], kTolerance) << "element " << i;
}

// Each call uses a fresh default block, so nothing carries over between calls except what the
// nodes store themselves. Tests evaluate a parent before passing it in, so that its matrices are
// current.
void Evaluate(Node& node, BaseNode* parent = nullptr)
{
    TransformState block;
    node.Evaluate(parent, block);
}

// Treats the input as a point, so the translation in row 3 is added; directions go through
// Vector3TransformNormal instead, which leaves it out.
Core::Vector3 Transformed(const Core::Vector3& point, const Core::Matrix& m)
{
    Core::Vector3 out;
    Core::Vector3TransformPoint(out, point, m);
    return out;
}

// Fixes the sign of pitch: a positive quarter turn takes +y to +z, and a turn the other way would
// give -z. The look-at test relies on the same convention when it expects a negative pitch for a
// target above.
TEST(NodeTest, PitchQuarterTurnMapsYOntoZ)
{
    Node node;
    node.m_transform[Node::RotationPitch].m_value = kPi / 2.0f;
    Evaluate(node);
    Core::Vector3 y;
    Core::Vector3TransformNormal(y, Core::Vector3(0.0f, 1.0f, 0.0f), node.m_worldMatrix);
    ExpectVectorNear(y, Core::Vector3(0.0f, 0.0f, 1.0f));
}

TEST(NodeTest, PivotIsTheFixedPointOfScaleAndRotation)
{
    struct Case
    {
        const char* name;
        Core::Vector3 pivotPosition;
        Core::Vector3 pivotRotation; // heading, pitch, bank
        float heading;
        float scale;
        Core::Vector3 position;
        Core::Vector3 point;
        Core::Vector3 expected;
    };
    // Scaling works on the offset from the pivot: the point at x = 2 with the pivot at x = 1 lands
    // at 1 + (2 - 1) * 2 = 3. In the combined row the offset (1, 0, 0) turns to (0, 0, -1), adding
    // the pivot gives (1, 0, -1), and the position is added last, giving (1, 5, -1). Translating
    // before turning would move the pivot point itself.
    const Case cases[] = {
        {"no pivot, heading", {}, {}, kPi / 2.0f, 1.0f, {}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}},
        {"pivot stays under heading", {1.0f, 0.0f, 0.0f}, {}, kPi / 2.0f, 1.0f, {}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"pivot stays under scale", {1.0f, 0.0f, 0.0f}, {}, 0.0f, 2.0f, {}, {2.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
        {"rotate about pivot then translate", {1.0f, 0.0f, 0.0f}, {}, kPi / 2.0f, 1.0f, {0.0f, 5.0f, 0.0f},
         {2.0f, 0.0f, 0.0f}, {1.0f, 5.0f, -1.0f}},
        // A pivot turned a quarter about y scales along its own axes.
        {"scale along a turned pivot", {}, {kPi / 2.0f, 0.0f, 0.0f}, 0.0f, 2.0f, {}, {0.0f, 0.0f, 1.0f},
         {0.0f, 0.0f, 2.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node node;
        node.SetPivotPosition(c.pivotPosition);
        node.SetPivotRotation(c.pivotRotation);
        node.UpdatePivotTransform();
        node.m_transform[Node::RotationHeading].m_value = c.heading;
        for (int axis = 0; axis < 3; ++axis)
            node.m_transform[Node::ScaleX + axis].m_value = c.scale;
        SetPosition(node, c.position.x, c.position.y, c.position.z);
        Evaluate(node);
        ExpectVectorNear(Transformed(c.point, node.m_worldMatrix), c.expected);
        // Without a parent there is nothing to combine with, so local and world must agree.
        ExpectMatrixNear(node.m_localTransform, node.m_worldMatrix);
    }
}

TEST(NodeTest, PositionOnlyPivotIgnoresThePivotRotationForOneUpdate)
{
    Node node;
    node.SetPivotPosition(Core::Vector3(1.0f, 0.0f, 0.0f));
    node.SetPivotRotation(Core::Vector3(0.7f, 0.3f, 0.0f));
    node.UpdatePivotTransform();
    // Kept to show that the flag affects how the matrix is formed without overwriting the stored
    // pivot, which still holds position and rotation afterwards.
    const Core::Matrix pivot = node.m_pivot;
    node.m_pivotPositionOnly = 1;
    node.m_transform[Node::RotationHeading].m_value = kPi / 2.0f;
    Evaluate(node);
    ExpectVectorNear(Transformed(Core::Vector3(1.0f, 0.0f, 0.0f), node.m_worldMatrix), Core::Vector3(1.0f, 0.0f, 0.0f));
    // The offset (1, 0, 0) from the pivot turns about the plain y axis to (0, 0, -1). With the
    // pivot's 0.3 pitch in effect the heading axis would be tilted and the point would land
    // elsewhere.
    ExpectVectorNear(Transformed(Core::Vector3(2.0f, 0.0f, 0.0f), node.m_worldMatrix), Core::Vector3(1.0f, 0.0f, -1.0f));
    EXPECT_EQ(node.m_pivot, pivot);
    EXPECT_EQ(node.m_pivotFrame, Core::Matrix());
}

// A parent at (1, 2, 3), turned 0.5 rad in heading and scaled by 2, with a
// child at (1, 0, 0).
struct InheritanceFixture
{
    // The root comes first because the walk that evaluates the other two starts from it; parent
    // and child hang below it in a chain.
    LiveRoot root;
    Node parent;
    Node child;

    // Mask bits follow the order of the transform components: 0 to 2 position, 3 to 5 rotation, 6
    // to 8 scale. 511 therefore sets all nine, and 63 leaves out the scale.
    explicit InheritanceFixture(uint32_t mask, float parentScale = 2.0f)
    {
        root.AddChild(&parent);
        parent.AddChild(&child);
        SetPosition(parent, 1.0f, 2.0f, 3.0f);
        parent.m_transform[Node::RotationHeading].m_value = 0.5f;
        for (int axis = 0; axis < 3; ++axis)
            parent.m_transform[Node::ScaleX + axis].m_value = parentScale;
        SetPosition(child, 1.0f, 0.0f, 0.0f);
        child.m_inheritMask = mask;
        TransformState block;
        // One walk from the root brings the parent up to date before the child, so the child's
        // inheritance works on finished parent matrices. Mask and components must be set before
        // this point.
        root.EvaluateHierarchy(nullptr, block);
    }
};

TEST(NodeTest, InheritMaskDecidesWhatTheChildTakesFromItsParent)
{
    {
        SCOPED_TRACE("511 inherits everything");
        InheritanceFixture f(511);
        // Full inheritance takes over the parent's matrices unchanged, so these two checks need no
        // tolerance; the product of two matrices below gets one.
        EXPECT_EQ(f.child.m_inheritedParentLocal, f.parent.m_localTransform);
        EXPECT_EQ(f.child.m_parentTransform, f.parent.m_worldMatrix);
        ExpectMatrixNear(f.child.m_worldMatrix, f.child.m_localTransform * f.parent.m_worldMatrix);
    }
    {
        SCOPED_TRACE("0 keeps the child's own rotation and scale");
        InheritanceFixture f(0);
        // With no bit set, nothing of the parent is carried as inherited, which shows as an
        // identity matrix.
        EXPECT_EQ(f.child.m_inheritedParentLocal, Core::Matrix());
        for (int r = 0; r < 3; ++r)
            ExpectVectorNear(f.child.m_worldMatrix.GetRow3(r), Core::Matrix().GetRow3(r));
        // The offset is carried through the parent's local matrix: turned
        // and scaled, but not moved to the parent's position.
        ExpectVectorNear(f.child.m_worldMatrix.GetTranslation(),
                         Core::Vector3(2.0f * std::cos(0.5f), 0.0f, -2.0f * std::sin(0.5f)));
    }
    {
        SCOPED_TRACE("bit 9 follows the parent's world position only");
        InheritanceFixture f(511 | Node::kWorldPositionOnlyBit);
        for (int r = 0; r < 3; ++r)
            ExpectVectorNear(f.child.m_worldMatrix.GetRow3(r), Core::Matrix().GetRow3(r));
        // The parent's position (1, 2, 3) plus the child's own offset (1, 0, 0), neither turned by
        // 0.5 nor doubled. The low nine bits are set as well, so bit 9 must take precedence over
        // them.
        ExpectVectorNear(f.child.m_worldMatrix.GetTranslation(), Core::Vector3(2.0f, 2.0f, 3.0f));
    }
}

TEST(NodeTest, ParentInheritanceTransformCancelsWhatIsNotInherited)
{
    Core::Matrix heading, scaling, translation;
    Core::MatrixRotationY(heading, -0.5f);
    scaling.SetScaling(0.5f, 1.0f, 1.0f);
    translation.SetTranslation(0.0f, -2.0f, 0.0f);
    struct Case
    {
        const char* name;
        uint32_t mask;
        Core::Matrix expected;
    };
    const Case cases[] = {
        {"all inherited", 511, Core::Matrix()},
        {"heading not inherited", 511 & ~(1u << 3), heading},
        {"scale x not inherited", 511 & ~(1u << 6), scaling},
        {"position y not inherited", 511 & ~(1u << 1), translation},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InheritanceFixture f(c.mask);
        Core::Matrix out;
        f.child.GetParentInheritanceTransform(out, &f.parent);
        ExpectMatrixNear(out, c.expected);
    }
    // Without a parent there is nothing to cancel, so the result is the identity even for a mask
    // that inherits nothing.
    InheritanceFixture f(0);
    Core::Matrix out;
    f.child.GetParentInheritanceTransform(out, nullptr);
    EXPECT_EQ(out, Core::Matrix());
}

TEST(NodeTest, ParentScaledToZeroPutsNoNaNIntoWorldMatrices)
{
    // These masks lead through the different ways of leaving something out: world position only,
    // no scale, no x position, and nothing inherited at all. Cancelling a scale of 0 by its
    // reciprocal would divide by zero, and the infinity or NaN would spread through the matrix
    // products.
    const uint32_t masks[] = {511 | Node::kWorldPositionOnlyBit, 63, 511 & ~1u, 0};
    for (uint32_t mask : masks)
    {
        SCOPED_TRACE(mask);
        InheritanceFixture f(mask, 0.0f);
        // Checks that the numbers are finite, not what they are, since a collapsed parent has no
        // inverse to compare with.
        EXPECT_TRUE(AllFinite(f.child.m_worldMatrix));
        EXPECT_TRUE(AllFinite(f.child.m_localTransform));
        Core::Matrix out;
        f.child.GetParentInheritanceTransform(out, &f.parent);
        EXPECT_TRUE(AllFinite(out));
    }
}

// A node at the origin with three candidate targets.
struct LookAtFixture
{
    Node node;
    BaseNode ahead, right, above;

    // World matrices are written directly, so the targets need no evaluation. They lie 5 units
    // along +z, +x and +y, which makes the expected angles multiples of a quarter turn.
    LookAtFixture()
    {
        ahead.m_worldMatrix.SetTranslation(0.0f, 0.0f, 5.0f);
        right.m_worldMatrix.SetTranslation(5.0f, 0.0f, 0.0f);
        above.m_worldMatrix.SetTranslation(0.0f, 5.0f, 0.0f);
        // Gives the targets a time range that covers the tests' times; the cases that need an
        // inactive target then move its start time.
        for (BaseNode* target : {&ahead, &right, &above})
            target->SetEndTime(kLongTime);
    }
    // The angles are read from the current value, where the look-at leaves its result; m_value
    // holds the constant a test set.
    float Heading() const { return node.m_transform[Node::RotationHeading].m_currentValue; }
    float Pitch() const { return node.m_transform[Node::RotationPitch].m_currentValue; }
};

TEST(NodeTest, LookAtTakesTheLastActiveTarget)
{
    {
        SCOPED_TRACE("later of two active targets");
        LookAtFixture f;
        f.node.m_targetNode.AddNode(&f.ahead);
        f.node.m_targetNode.AddNode(&f.right);
        Evaluate(f.node);
        // A zero heading faces +z, so turning to the target on +x takes a quarter turn. Had the
        // earlier target won, the heading would be 0.
        EXPECT_NEAR(f.Heading(), kPi / 2.0f, kTolerance);
        EXPECT_NEAR(f.Pitch(), 0.0f, kTolerance);
    }
    {
        SCOPED_TRACE("inactive later target");
        LookAtFixture f;
        // A start of 1000 hundredths is 10 seconds, well after the time at which the node is
        // evaluated, so this later entry must be passed over in favour of the earlier one.
        f.right.SetStartTime(1000);
        f.node.m_targetNode.AddNode(&f.ahead);
        f.node.m_targetNode.AddNode(&f.right);
        Evaluate(f.node);
        EXPECT_NEAR(f.Heading(), 0.0f, kTolerance);
    }
    {
        SCOPED_TRACE("none active: the fixed target");
        LookAtFixture f;
        f.ahead.SetStartTime(1000);
        f.node.m_targetNode.AddNode(&f.ahead);
        // The fixed target is the fallback for when no connected node is active. Positive pitch
        // turns +y towards +z and so +z towards -y, which is why looking up at +y needs -pi / 2.
        f.node.m_lookAtTarget = &f.above;
        Evaluate(f.node);
        EXPECT_NEAR(f.Pitch(), -kPi / 2.0f, kTolerance);
    }
    {
        SCOPED_TRACE("target at the node's own position");
        LookAtFixture f;
        BaseNode here;
        f.node.m_lookAtTarget = &here;
        // A nonzero starting heading makes the check meaningful: the zero direction has to set the
        // heading to 0, not leave the 1.0 in place or produce NaN from normalizing a zero vector.
        f.node.m_transform[Node::RotationHeading].m_value = 1.0f;
        Evaluate(f.node);
        EXPECT_EQ(f.Heading(), 0.0f);
        EXPECT_EQ(f.Pitch(), 0.0f);
        EXPECT_TRUE(AllFinite(f.node.m_worldMatrix));
    }
    {
        SCOPED_TRACE("direction turned into the parent's frame");
        LookAtFixture f;
        Node parent;
        parent.m_transform[Node::RotationHeading].m_value = kPi / 2.0f;
        // The parent must be evaluated first because the target direction is converted with its
        // matrix.
        Evaluate(parent);
        f.node.m_lookAtTarget = &f.right;
        Evaluate(f.node, &parent);
        // The parent's heading already turns the node's z towards +x.
        EXPECT_NEAR(f.Heading(), 0.0f, kTolerance);
    }
}

// Entries are applied one after the other, and those that cannot act as transforms are skipped
// without stopping the ones behind them.
TEST(NodeTest, TransformModifiersApplyInConnectionOrder)
{
    Node node, pin, shift, ignoredPlain;
    BaseModifierNode modifier;
    BaseNode notTransformable;
    pin.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    // ReplaceWorld throws away both the node's own (5, 5, 5) and the parent's z of 100, leaving
    // (10, 0, 0); the shift then adds 1 in y. In the opposite order the replacement would wipe out
    // the shift and y would be 0.
    pin.m_transformModifierMode = Node::ReplaceWorld;
    shift.m_worldMatrix.SetTranslation(0.0f, 1.0f, 0.0f);
    shift.m_transformModifierMode = Node::AddToWorld;
    SetPosition(node, 5.0f, 5.0f, 5.0f);
    node.m_transformModifiers.AddNode(&modifier);
    node.m_transformModifiers.AddNode(&notTransformable);
    node.m_transformModifiers.AddNode(&pin);
    node.m_transformModifiers.AddNode(&shift);
    Node parent;
    // The large z offset makes it obvious if any of the parent's position survives the
    // replacement.
    SetPosition(parent, 0.0f, 0.0f, 100.0f);
    Evaluate(parent);
    Evaluate(node, &parent);
    ExpectVectorNear(node.m_worldMatrix.GetTranslation(), Core::Vector3(10.0f, 1.0f, 0.0f));
    // Local and world agree again.
    ExpectMatrixNear(node.m_localTransform * node.m_parentTransform, node.m_worldMatrix);

    Node local;
    Node turn;
    // The matrix is written directly and this node is never evaluated, because an evaluation would
    // form it again from its components.
    Core::MatrixRotationY(turn.m_worldMatrix, kPi / 2.0f);
    turn.m_transformModifierMode = Node::AddToLocal;
    SetPosition(local, 0.0f, 0.0f, 1.0f);
    local.m_transformModifiers.AddNode(&turn);
    Evaluate(local);
    // The position stays at (0, 0, 1) while the z axis turns to +x. Multiplying the whole local
    // matrix by the turn would also have swung the position round to (1, 0, 0).
    ExpectVectorNear(local.m_worldMatrix.GetTranslation(), Core::Vector3(0.0f, 0.0f, 1.0f));
    ExpectVectorNear(local.m_worldMatrix.GetRow3(2), Core::Vector3(1.0f, 0.0f, 0.0f));
}

// The local matrix a node forms from its components, bit for bit as a node
// that never formed one before would form it.
void ExpectSameBits(const Core::Matrix& actual, const Core::Matrix& expected)
{
    // Comparing bits tells 0.0 from -0.0, which == treats as equal, and lets identical NaNs match.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(actual.Data()[i]), std::bit_cast<uint32_t>(expected.Data()[i]))
            << "element " << i;
}

// Writes the constants only; the matrices follow at the next Evaluate. The array is taken by
// reference with its size, so a list of the wrong length does not compile.
void SetComponents(Node& node, const float (&values)[Node::TransformEnvelopeCount])
{
    for (int32_t i = 0; i < Node::TransformEnvelopeCount; ++i)
        node.m_transform[i].m_value = values[i];
}

// The fresh node has no earlier result it could reuse, so its matrices serve as the reference. It
// is evaluated without a parent, and pivot and values must be the ones set on the node under test.
void ExpectLikeAFreshNode(Node& node, const float (&values)[Node::TransformEnvelopeCount],
                          const Core::Vector3& pivot = Core::Vector3())
{
    Node fresh;
    fresh.SetPivotRotation(pivot);
    fresh.UpdatePivotTransform();
    SetComponents(fresh, values);
    Evaluate(fresh);
    ExpectSameBits(node.m_localTransform, fresh.m_localTransform);
    ExpectSameBits(node.m_worldMatrix, fresh.m_worldMatrix);
}

TEST(NodeTest, ReusedScaleRotationFollowsEveryComponentAndEveryWriteOfTheLocalMatrix)
{
    // In component order: position, then heading, pitch and bank, then scale. The values are all
    // different and nonzero, so mixing up two components changes the matrix.
    const float base[Node::TransformEnvelopeCount] = {1.0f, -2.0f, 0.5f, 0.3f, -0.7f, 1.1f, 2.0f, 0.5f, 1.5f};
    // Each component changed alone, with a pivot (the pivoted formation) and
    // without; a sign of zero is a change too.
    for (const Core::Vector3& pivot : {Core::Vector3(), Core::Vector3(0.4f, 0.0f, 0.2f)})
    {
        for (int32_t changed = 0; changed < Node::TransformEnvelopeCount; ++changed)
        {
            SCOPED_TRACE(changed);
            // A new node for each component, so the reuse being tested starts from the base values
            // and not from the previous round's changes.
            Node node;
            node.SetPivotRotation(pivot);
            node.UpdatePivotTransform();
            float values[Node::TransformEnvelopeCount];
            std::copy(std::begin(base), std::end(base), values);
            SetComponents(node, values);
            Evaluate(node);
            ExpectLikeAFreshNode(node, values, pivot);
            // The first change alters the value itself; the unchanged eight components must not
            // lead the node to keep its old matrix.
            values[changed] += 0.25f;
            SetComponents(node, values);
            Evaluate(node);
            ExpectLikeAFreshNode(node, values, pivot);
            // The next two updates differ just in the sign of a zero. A reuse check written with
            // == would see no change and keep the old matrix, whose zeros may carry the other
            // sign.
            values[changed] = changed == Node::RotationBank ? -0.0f : 0.0f;
            SetComponents(node, values);
            Evaluate(node);
            values[changed] = changed == Node::RotationBank ? 0.0f : -0.0f;
            SetComponents(node, values);
            Evaluate(node);
            ExpectLikeAFreshNode(node, values, pivot);
        }
    }

    // Components held still while something else wrote the local matrix: a
    // direct write, a transform modifier, an override. Once that stops, the
    // next update forms the plain matrix again.
    Node node;
    SetComponents(node, base);
    Evaluate(node);
    // The components stay as they were, so a reuse check that looked at them alone would leave
    // this translation and the 4.0 in place. The node must notice that the matrix is no longer the
    // one it formed.
    node.m_localTransform.SetTranslation(9.0f, 9.0f, 9.0f);
    node.m_localTransform.m[0][0] = 4.0f;
    Evaluate(node);
    ExpectLikeAFreshNode(node, base);

    Node shift;
    shift.m_worldMatrix.SetTranslation(0.0f, 3.0f, 0.0f);
    shift.m_transformModifierMode = Node::AddToLocal;
    node.m_transformModifiers.AddNode(&shift);
    Evaluate(node);
    // Shows that the modifier really took effect, y moving from -2 to 1; otherwise the comparison
    // after removing it would prove nothing.
    EXPECT_NE(std::bit_cast<uint32_t>(node.m_localTransform.m[3][1]), std::bit_cast<uint32_t>(base[Node::PositionY]));
    node.m_transformModifiers.ClearNodes();
    Evaluate(node);
    ExpectLikeAFreshNode(node, base);

    Node source;
    SetPosition(source, 7.0f, 0.0f, 0.0f);
    Evaluate(source);
    // The override replaces the local matrix with the source's, so x reads 7 instead of the node's
    // own 1. After disconnecting it, the node's unchanged components must count again.
    node.m_localTransformOverride.AddNode(&source);
    Evaluate(node);
    EXPECT_FLOAT_EQ(node.m_localTransform.m[3][0], 7.0f);
    node.m_localTransformOverride.ClearNodes();
    Evaluate(node);
    ExpectLikeAFreshNode(node, base);
}

TEST(NodeTest, ReusedLocalMatrixStaysExactUnderPartialInheritance)
{
    // A child that inherits part of its parent forms S x R twice in one
    // update: with its position for the plain matrix, then without it for
    // the carried one. Between updates one component changes at a time.
    Node parent;
    const float parentValues[Node::TransformEnvelopeCount] = {3.0f, 1.0f, -2.0f, 0.4f, 0.2f, -0.3f, 1.5f, 2.0f, 0.5f};
    SetComponents(parent, parentValues);
    Evaluate(parent);
    const float base[Node::TransformEnvelopeCount] = {1.0f, -2.0f, 0.5f, 0.3f, -0.7f, 1.1f, 2.0f, 0.5f, 1.5f};
    // The first mask leaves out just the heading, the second keeps just the position, so both take
    // the partial path, with different parts of the parent cancelled.
    for (const uint32_t mask : {BaseNode::kInheritAll & ~(1u << 3), (1u << 0) | (1u << 1) | (1u << 2)})
    {
        // This node lives through all nine changes, and the values add up as well, so every round
        // starts from what the previous one left behind. The fresh node below is built anew each
        // round for comparison.
        Node node;
        node.m_inheritMask = mask;
        float values[Node::TransformEnvelopeCount];
        std::copy(std::begin(base), std::end(base), values);
        for (int32_t changed = 0; changed < Node::TransformEnvelopeCount; ++changed)
        {
            SCOPED_TRACE(::testing::Message() << "mask " << mask << ", component " << changed);
            values[changed] += 0.25f;
            SetComponents(node, values);
            Evaluate(node, &parent);
            Node fresh;
            fresh.m_inheritMask = mask;
            SetComponents(fresh, values);
            Evaluate(fresh, &parent);
            ExpectSameBits(node.m_localTransform, fresh.m_localTransform);
            ExpectSameBits(node.m_worldMatrix, fresh.m_worldMatrix);
        }
    }
}

// Every envelope's current value, and the matrices, bit for bit alike.
void ExpectSameEvaluation(Node& actual, Node& expected)
{
    // Current values are compared as well as matrices, because an envelope can end up different
    // without the matrix showing it.
    for (int32_t i = 0; i < Node::TransformEnvelopeCount; ++i)
    {
        EXPECT_EQ(std::bit_cast<uint32_t>(actual.m_transform[i].m_currentValue),
                  std::bit_cast<uint32_t>(expected.m_transform[i].m_currentValue))
            << actual.m_transform[i].m_name;
    }
    for (int32_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ(std::bit_cast<uint32_t>(actual.m_worldPositionOutputs[c].m_currentValue),
                  std::bit_cast<uint32_t>(expected.m_worldPositionOutputs[c].m_currentValue))
            << actual.m_worldPositionOutputs[c].m_name;
    }
    // The local time depends on the start time and the block, so a difference here would explain
    // differences in keyed envelopes.
    EXPECT_EQ(std::bit_cast<uint32_t>(actual.m_localTime), std::bit_cast<uint32_t>(expected.m_localTime));
    ExpectSameBits(actual.m_localTransform, expected.m_localTransform);
    ExpectSameBits(actual.m_worldMatrix, expected.m_worldMatrix);
}

TEST(NodeTest, APlainNodeUpdatesItsEnvelopesAsTheListedUpdateDoes)
{
    // A plain node updates its own envelope arrays in place; a node of a
    // derived type that changes nothing (LiveRoot) is listed through
    // GetEnvelopes. Whatever drives the envelopes, and after an edit between
    // updates, both end with the same bits.
    Node source;
    // The source is not evaluated in this test, so its current value is written directly; this is
    // what a linked envelope picks up.
    source.m_transform[Node::PositionY].m_currentValue = 5.0f;
    BaseModifierNode modifier;
    struct Case
    {
        const char* m_name;
        // Plain function pointers suffice since the lambdas capture nothing. Source and modifier
        // are passed to each setup so that both nodes connect to the same objects.
        void (*m_setUp)(Node& node, Node& source, BaseModifierNode& modifier);
        void (*m_edit)(Node& node);
    };
    const Case cases[] = {
        {"constants",
         [](Node& node, Node&, BaseModifierNode&) {
             node.m_transform[Node::PositionZ].SetValue(2.0f);
             node.m_transform[Node::RotationBank].SetValue(0.5f);
         },
         [](Node& node) {
             node.m_transform[Node::ScaleY].SetValue(3.0f);
             // Writes the current value behind the constant's back, so that a node skipping
             // envelopes it believes unchanged would be caught out against the listed one.
             node.m_transform[Node::RotationBank].m_currentValue = 9.0f;
             node.m_worldPositionOutputs[1].m_value = -4.0f;
         }},
        {"keys",
         [](Node& node, Node&, BaseModifierNode&) {
             KeyLinear(node.m_transform[Node::PositionX], {{0.0f, 0.0f}, {1.0f, 10.0f}});
             KeyLinear(node.m_transform[Node::RotationPitch], {{0.0f, 0.1f}, {2.0f, 0.7f}});
         },
         [](Node& node) { node.m_transform[Node::PositionX].SetKeyframes(nullptr, 2.0f, 0, 1.0f, 0.0f); }},
        {"linked envelope",
         [](Node& node, Node& source, BaseModifierNode&) { node.ConnectInputByName(&source, "Position Y"); },
         [](Node& node) { node.m_transform[Node::PositionY].m_input.ClearNodes(); }},
        {"modifier",
         [](Node& node, Node&, BaseModifierNode& modifier) { node.ConnectInputByName(&modifier, "Scale X"); },
         [](Node& node) { node.m_transform[Node::ScaleX].m_inputKind = Core::Envelope::InputKind::None; }},
        {"transform channel",
         [](Node& node, Node&, BaseModifierNode&) {
             // The keys stay on the envelope while the channel is in use, so switching the channel
             // off in the edit brings the keyed position back into play.
             KeyLinear(node.m_transform[Node::PositionX], {{0.0f, 0.0f}, {1.0f, 10.0f}});
             node.GetOrCreateTransformChannel(0)->m_base.SetTranslation(1.0f, 2.0f, 3.0f);
             node.SelectTransformChannel(0);
             node.m_useTransformChannels = 1;
         },
         [](Node& node) { node.m_useTransformChannels = 0; }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        Node plain;
        LiveRoot listed;
        // Both nodes need the same time range, or their local times and activity could differ for
        // reasons that have nothing to do with how the envelopes are updated.
        plain.m_endTime = listed.m_endTime;
        // 10 hundredths are 0.1 seconds, so the sample at 0.0 lies before the start and the other
        // two after it.
        plain.SetStartTime(10);
        listed.SetStartTime(10);
        test.m_setUp(plain, source, modifier);
        test.m_setUp(listed, source, modifier);
        // Step 0 runs the setup as it stands and step 1 repeats the same times after the edit on
        // the same two nodes. Time therefore also jumps back from 1.5 to 0, which anything
        // remembered from the last update has to cope with.
        for (int32_t step = 0; step < 2; ++step)
        {
            if (step == 1)
            {
                test.m_edit(plain);
                test.m_edit(listed);
            }
            for (const float time : {0.0f, 0.25f, 1.5f})
            {
                SCOPED_TRACE(::testing::Message() << "step " << step << ", time " << time);
                // Separate blocks keep whatever one evaluation writes into its block from reaching
                // the other node.
                TransformState plainBlock, listedBlock;
                plainBlock.m_time = listedBlock.m_time = time;
                plain.Evaluate(nullptr, plainBlock);
                listed.Evaluate(nullptr, listedBlock);
                ExpectSameEvaluation(plain, listed);
            }
        }
    }
}

TEST(NodeTest, EnvelopesStartOnACacheLine)
{
    // One line holds what the frame reads of each envelope.
    auto heap = std::make_unique<Node>();
    // One node on the heap and one on the stack, because each kind of storage has to honour the
    // alignment that the type asks for.
    Node local;
    BaseModifierNode modifier;
    std::vector<const Core::Envelope*> envelopes{&modifier.m_blendAmount, &heap->m_rollingTrack};
    for (Node* node : {heap.get(), &local})
    {
        for (const Envelope& envelope : node->m_transform)
            envelopes.push_back(&envelope);
        for (const Envelope& envelope : node->m_worldPositionOutputs)
            envelopes.push_back(&envelope);
    }
    // 64 bytes is the line size assumed here. An envelope starting elsewhere would spread the same
    // data over two lines.
    for (const Core::Envelope* envelope : envelopes)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(envelope) % 64, 0u) << envelope->m_name;
}

TEST(NodeTest, LocalOverrideUsesOnlyATransformableFirstConnection)
{
    Node node, source;
    BaseNode plain;
    SetPosition(source, 7.0f, 0.0f, 0.0f);
    Evaluate(source);
    SetPosition(node, 1.0f, 0.0f, 0.0f);

    // The first connection alone decides. A plain node there disables the override even with a
    // usable source behind it, so x stays at the node's own 1.
    node.m_localTransformOverride.AddNode(&plain);
    node.m_localTransformOverride.AddNode(&source);
    Evaluate(node);
    EXPECT_FLOAT_EQ(node.m_worldMatrix.m[3][0], 1.0f);

    node.m_localTransformOverride.ClearNodes();
    node.m_localTransformOverride.AddNode(&source);
    Evaluate(node);
    EXPECT_FLOAT_EQ(node.m_worldMatrix.m[3][0], 7.0f);
    // 3 is the type code of a plain Node, as the clone test shows; 1933 is not a multiple of 3 and
    // is refused.
    EXPECT_TRUE(node.m_localTransformOverride.AllowsNodeType(3));
    EXPECT_FALSE(node.m_localTransformOverride.AllowsNodeType(1933));
}

// Rotations add up along the chain, 0.25 + 0.5 = 0.75, and scales multiply, 3 * 2 = 6. The world
// position goes into the constants of the output envelopes, where linked nodes can read it.
TEST(NodeTest, WorldUpdatePublishesPositionAndAccumulates)
{
    Node parent, child;
    SetPosition(parent, 1.0f, 2.0f, 3.0f);
    parent.m_transform[Node::RotationBank].m_value = 0.25f;
    parent.m_transform[Node::ScaleY].m_value = 3.0f;
    child.m_transform[Node::RotationBank].m_value = 0.5f;
    child.m_transform[Node::ScaleY].m_value = 2.0f;
    Evaluate(parent);
    Evaluate(child, &parent);
    EXPECT_FLOAT_EQ(parent.m_worldPositionOutputs[0].m_value, 1.0f);
    EXPECT_FLOAT_EQ(parent.m_worldPositionOutputs[2].m_value, 3.0f);
    EXPECT_FLOAT_EQ(child.m_accumulatedRotation.z, 0.75f);
    EXPECT_FLOAT_EQ(child.m_accumulatedScale.y, 6.0f);
}

TEST(NodeTest, EnvelopeAndInputLists)
{
    Node node;
    Core::Envelope* envelopes[kMaxListedEnvelopes];
    // Nine transform components followed by the three world position outputs. Index 3 is therefore
    // the heading and index 11 the last output.
    EXPECT_EQ(node.GetEnvelopes(envelopes, kMaxListedEnvelopes), 12);
    EXPECT_STREQ(envelopes[3]->m_name, "Rotation Heading");
    EXPECT_STREQ(envelopes[11]->m_name, "Get World Position Z");
    // A smaller capacity limits both what is written and the returned count, so callers cannot
    // learn the full number from it.
    EXPECT_EQ(node.GetEnvelopes(envelopes, 5), 5);
    node.m_useTransformChannels = 1;
    // With transform channels in use the nine component envelopes drop out, and the outputs move
    // to the front of the list.
    EXPECT_EQ(node.GetEnvelopes(envelopes, kMaxListedEnvelopes), 3);
    EXPECT_STREQ(envelopes[0]->m_name, "Get World Position X");
    node.m_useTransformChannels = 0;

    Core::NodeInput* inputs[kMaxListedInputs];
    // Three inputs of the node itself, then one for each of the twelve envelopes. ASSERT is used
    // because the following lines dereference the entries.
    ASSERT_EQ(node.GetInputs(inputs, kMaxListedInputs), 15);
    EXPECT_STREQ(inputs[0]->GetName(), "Transform Modifiers");
    EXPECT_STREQ(inputs[1]->GetName(), "Target Node");
    EXPECT_STREQ(inputs[2]->GetName(), "Local Transform Override");
    EXPECT_STREQ(inputs[3]->GetName(), "Position X");
    EXPECT_EQ(node.GetInputs(inputs, 2), 2);
    EXPECT_EQ(node.m_targetNode.m_flag, 0);
}

TEST(NodeTest, SortChildrenBySortKeyThenSecondaryKey)
{
    BaseNode parent;
    BaseNode children[5];
    // Pairs of sort key and secondary key, both ascending: (-4, 9), (1, -3), (1, 5), (2, -1), (2,
    // 0), which are children 3, 2, 1, 4, 0. Negative keys come first, and the secondary key
    // matters just between equal sort keys.
    const int32_t keys[5][2] = {{2, 0}, {1, 5}, {1, -3}, {-4, 9}, {2, -1}};
    for (int i = 0; i < 5; ++i)
    {
        children[i].m_sortKey = keys[i][0];
        children[i].m_secondarySortKey = keys[i][1];
        parent.AddChild(&children[i]);
    }
    parent.SortChildren();
    const int expectedOrder[5] = {3, 2, 1, 4, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(parent.GetChild(i), &children[expectedOrder[i]]) << i;
}

TEST(NodeTest, ConnectInputByNameLinksModifiersAndSameNamedEnvelopes)
{
    Node node, source;
    BaseModifierNode modifier;
    AudioNode audio;
    node.ConnectInputByName(&modifier, "Position X");
    node.ConnectInputByName(&source, "Position X");
    // The repeated connection is dropped, which is why three nodes are listed below and not four.
    node.ConnectInputByName(&source, "Position X");
    // The audio node ends up linked without an envelope, as the modifier does, whereas the source
    // is linked through its own envelope of the same name.
    node.ConnectInputByName(&audio, "Position X");
    node.ConnectInputByName(&source, "Target Node");
    node.ConnectInputByName(nullptr, "Position X");
    const Core::NodeInput& input = node.m_transform[Node::PositionX].m_input;
    ASSERT_EQ(input.GetNumNodes(), 3);
    EXPECT_EQ(input.GetNode(0), &modifier);
    EXPECT_EQ(input.GetNodeEnvelope(0), nullptr);
    EXPECT_EQ(input.GetNode(1), &source);
    EXPECT_EQ(input.GetNodeEnvelope(1), &source.m_transform[Node::PositionX]);
    EXPECT_EQ(input.GetNode(2), &audio);
    EXPECT_EQ(input.GetNodeEnvelope(2), nullptr);
    // Target Node is an input for whole nodes, so no envelope of the source is recorded with it.
    ASSERT_EQ(node.m_targetNode.GetNumNodes(), 1);
    EXPECT_EQ(node.m_targetNode.GetNodeEnvelope(0), nullptr);

    // The return value counts the node's inputs, fifteen, and not the four connections that were
    // made.
    EXPECT_EQ(node.ClearInputConnections(), 15);
    EXPECT_EQ(input.GetNumNodes(), 0);
    EXPECT_EQ(node.m_targetNode.GetNumNodes(), 0);
}

TEST(NodeTest, FollowingEachOtherDoesNotRecurseForever)
{
    LiveRoot root;
    Node a, b;
    root.AddChild(&a);
    root.AddChild(&b);
    SetPosition(a, 1.0f, 0.0f, 0.0f);
    SetPosition(b, 0.0f, 0.0f, 4.0f);
    a.m_lookAtTarget = &b;
    b.m_lookAtTarget = &a;
    TestSupport::ReportCapture reports;
    TransformState block;
    // Updating a first needs b, and b in turn needs a, which is already being updated. The walk
    // stops there with one report.
    BaseNode::EvaluatePathTransforms(block, &root, &a, 0.0f);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(AllFinite(a.m_worldMatrix));
    // The loop affects the look-at angles at most; a's own position must still reach its world
    // matrix.
    EXPECT_FLOAT_EQ(a.m_worldMatrix.m[3][0], 1.0f);
    // Once the walk is over the nodes can be brought up to date again.
    BaseNode::EvaluatePathTransforms(block, &root, &b, 0.0f);
    EXPECT_EQ(reports.Count(), 2u);
}

TEST(NodeTest, EvaluatePathTransformsUpdatesTheFollowedNodeFirst)
{
    LiveRoot root;
    Node mover, follower;
    // The follower is added ahead of the mover, and the mover is not on the path from the root to
    // the follower. It is therefore up to date just because the follower's look-at asks for it.
    root.AddChild(&follower);
    root.AddChild(&mover);
    SetPosition(mover, 3.0f, 0.0f, 0.0f);
    follower.m_lookAtTarget = &mover;
    TransformState block;
    BaseNode::EvaluatePathTransforms(block, &root, &follower, 0.0f);
    EXPECT_FLOAT_EQ(mover.m_worldMatrix.m[3][0], 3.0f);
    // From the origin the mover at (3, 0, 0) lies on +x, a quarter turn. A mover not yet evaluated
    // would still be at the origin and give a heading of 0.
    EXPECT_NEAR(follower.m_transform[Node::RotationHeading].m_currentValue, kPi / 2.0f, kTolerance);
}

TEST(NodeTest, CloneOfADerivedClassWarnsAndCopyCarriesSettings)
{
    TestCamera camera;
    TestSupport::ReportCapture reports;
    // The clone belongs to the caller, so it goes straight into a unique_ptr. For a class without
    // its own clone function the result is a plain Node with type code 3, and the loss of the
    // derived type is reported.
    std::unique_ptr<Core::BaseNode> clone(camera.CreateClone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetNodeTypeId(), 3u);
    EXPECT_TRUE(reports.Contains("Missing clone implementation"));

    Node source;
    source.SetName("Arm");
    source.SetImportId(42);
    source.SetPivotPosition(Core::Vector3(1.0f, 0.0f, 0.0f));
    source.m_inheritMask = 7;
    source.m_transform[Node::ScaleZ].m_value = 5.0f;
    std::unique_ptr<Core::BaseNode> copy(source.CreateClone());
    // CreateClone returns the base type, so the copy has to be converted before its transform
    // fields can be reached; the result is null if it is not transformable.
    auto* node = Node::AsTransformable(copy.get());
    ASSERT_NE(node, nullptr);
    source.CopyTo(node);
    EXPECT_EQ(node->m_name, "Arm");
    // The id is set as a number but stored as text.
    EXPECT_EQ(node->m_importId, "42");
    EXPECT_EQ(node->m_inheritMask, 7u);
    EXPECT_FLOAT_EQ(node->m_transform[Node::ScaleZ].m_value, 5.0f);
    // The pivot is checked in the copy's matrix, not just in its settings, so the copy is usable
    // without setting the pivot again.
    EXPECT_FLOAT_EQ(node->m_pivot.m[3][0], 1.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
