#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The editor's icon library as a text table, and the multi-layer object file
// written from it. Standard C++ only: the build's icon tool compiles this
// file on its own to write the library that the program carries.
namespace Halvenmark::Fwd::EditorIconTable {

struct Surface
{
    std::string name;
    std::array<float, 3> colour{};
};

struct Polygon
{
    std::vector<uint32_t> corners; // layer point indices, clockwise seen from outside (front faces)
    uint32_t surface = 0;          // index into the surfaces
};

struct Layer
{
    int32_t number = 0;
    std::string name;
    std::vector<std::array<float, 3>> points;
    std::vector<Polygon> polygons;
};

struct Model
{
    std::vector<Surface> surfaces;
    std::vector<Layer> layers;

    const Layer* FindLayer(int32_t number) const;
};

// Reads the table. One statement a line; '#' starts a comment; a NAME with
// spaces is quoted:
//   surface NAME R G B
//   layer NUMBER ["NAME"]                 (later shapes go into this layer)
//   box SURFACE X0 Y0 Z0 X1 Y1 Z1         (an axis-aligned closed box)
//   cone SURFACE AXIS BASE LENGTH RADIUS SEGMENTS
//   torus SURFACE AXIS RADIUS TUBE SEGMENTS
// AXIS is x, y or z; a cone's apex points along it from BASE, a torus lies
// in the plane normal to it. False, with the line and the reason in error,
// on a line that does not read, an unknown surface, a shape before any
// layer, a layer number used twice or a count out of range (3 to 256).
bool Parse(std::string_view text, Model& out, std::string& error);

// The model as a LightWave object file (a FORM of type LWO2): one tag list,
// then each layer's LAYR, PNTS, POLS and PTAG chunks, then a SURF chunk of
// each surface with its colour.
std::vector<uint8_t> WriteLwo2(const Model& model);

} // namespace Halvenmark::Fwd::EditorIconTable
