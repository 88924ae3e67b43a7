/*
 * Computes byte offsets, sizes and strides for a type tree under either layout rule. The functions
 * recurse into each other: LayoutMembers passes the running end to PlaceMember, which sizes the
 * type through LayoutType and LayoutElement, and a struct leads back to LayoutMembers. Nothing is
 * shared between calls; each result carries its nested members, with offsets relative to their own
 * struct.
 */
#include "Platform/Effects/TypeLayout.h"

namespace Halvenmark::Platform::Effects {

namespace {

// Multiples of `to` stay put, and `to` must not be zero: 20 to 16 gives 35 / 16 * 16 = 32.
uint32_t RoundUp(uint32_t value, uint32_t to)
{
    return (value + to - 1) / to * to;
}

uint32_t ScalarSize(BaseType base)
{
    return base == BaseType::Double ? 8u : 4u;
}

// A matrix is a set of vectors in memory: columns when column major, rows
// when row major.
void MatrixShape(const TypeDesc& type, uint32_t& vectors, uint32_t& components)
{
    vectors = type.rowMajor ? type.rows : type.columns;
    components = type.rowMajor ? type.columns : type.rows;
}

// One element (no array) of the type.
TypeLayout LayoutElement(const TypeDesc& type, LayoutRule rule)
{
    TypeLayout layout;
    const uint32_t scalar = ScalarSize(type.base);
    if (type.base == BaseType::Struct)
    {
        layout = LayoutMembers(type.members, rule);
        layout.offset = 0;
        return layout;
    }
    if (type.isMatrix)
    {
        uint32_t vectors = 0;
        uint32_t components = 0;
        MatrixShape(type, vectors, components);
        if (rule == LayoutRule::ConstantBuffer)
        {
            layout.matrixStride = kRegisterSize;
            // The last vector is not padded: a float3x3 takes 2 * 16 + 12 = 44 bytes, so a
            // following float lands at 44.
            layout.size = (vectors - 1) * kRegisterSize + components * scalar;
        }
        else
        {
            layout.matrixStride = components * scalar;
            layout.size = vectors * components * scalar;
        }
        return layout;
    }
    layout.size = type.rows * type.columns * scalar;
    return layout;
}

// Struct members are laid out from 0, so their register checks hold only because the struct itself
// starts on a register.
bool StartsRegister(const TypeDesc& type)
{
    return type.elements > 0 || type.base == BaseType::Struct || type.isMatrix;
}

} // namespace

TypeLayout LayoutType(const TypeDesc& type, LayoutRule rule)
{
    TypeLayout element = LayoutElement(type, rule);
    if (type.elements == 0)
        return element;
    TypeLayout layout = element;
    layout.arrayStride = rule == LayoutRule::ConstantBuffer ? RoundUp(element.size, kRegisterSize) : element.size;
    // The last element keeps its bare size: float[4] in a constant buffer is 3 * 16 + 4 = 52
    // bytes.
    layout.size = (type.elements - 1) * layout.arrayStride + element.size;
    return layout;
}

TypeLayout PlaceMember(const TypeDesc& type, uint32_t end, LayoutRule rule)
{
    TypeLayout layout = LayoutType(type, rule);
    if (rule == LayoutRule::Structured)
    {
        layout.offset = RoundUp(end, 4);
        return layout;
    }
    uint32_t offset = RoundUp(end, 4);
    if (StartsRegister(type))
        offset = RoundUp(offset, kRegisterSize);
    else if (offset / kRegisterSize != (offset + layout.size - 1) / kRegisterSize)
        offset = RoundUp(offset, kRegisterSize);
    layout.offset = offset;
    return layout;
}

TypeLayout LayoutMembers(const std::vector<TypeDesc>& members, LayoutRule rule)
{
    TypeLayout layout;
    uint32_t end = 0;
    for (const TypeDesc& member : members)
    {
        TypeLayout placed = PlaceMember(member, end, rule);
        end = placed.offset + placed.size;
        layout.members.push_back(std::move(placed));
    }
    layout.size = end;
    return layout;
}

// The type's own array length is ignored, while members' lengths count: a struct of float3 and
// float[2] gives 3 + 2 = 5.
uint32_t ComponentCount(const TypeDesc& type)
{
    if (type.base == BaseType::Struct)
    {
        uint32_t count = 0;
        for (const TypeDesc& member : type.members)
            count += ComponentCount(member) * (member.elements ? member.elements : 1);
        return count;
    }
    return type.rows * type.columns;
}

} // namespace Halvenmark::Platform::Effects
