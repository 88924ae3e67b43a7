/*
 * Copies an Alembic object tree into transform, mesh and camera nodes that the reader owns in flat
 * lists and links by plain pointers. Both ways of opening a source end in OpenArchive, which walks
 * the tree from its top, reads each supported object and hangs it under its nearest created
 * ancestor. A last pass then gives the face sets their materials and finds the end time, so it has
 * to run after the walk has filled the lists. The nodes keep copies and no pointers into the
 * archive, which may be destroyed once OpenArchive returns.
 */
#include "Resource/ABC/ABCReader.h"

#include <algorithm>
#include <cstdio>
#include <istream>

#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"

namespace Halvenmark::HalvenmarkABC {

namespace {

// Sets are looked up corner by corner, so scopes that hold one value for the whole object or for a
// face are refused.
bool ScopeCarriesPerVertexValues(AbcGeometryScope scope)
{
    return scope == AbcGeometryScope::Varying || scope == AbcGeometryScope::Vertex ||
           scope == AbcGeometryScope::FaceVarying;
}

// Two-float parameters are taken as UVs unless their metadata sets notUV to exactly "1"; a missing
// key or another value leaves them in.
bool CountsAsUVs(const AbcParameter& parameter)
{
    if (parameter.m_type != AbcParameter::Type::Float2)
        return false;
    auto it = parameter.m_metadata.find("notUV");
    if (it != parameter.m_metadata.end() && it->second == "1")
        return false;
    return ScopeCarriesPerVertexValues(parameter.m_scope);
}

bool CountsAsColours(const AbcParameter& parameter)
{
    return (parameter.m_type == AbcParameter::Type::Colour3 || parameter.m_type == AbcParameter::Type::Colour4) &&
           ScopeCarriesPerVertexValues(parameter.m_scope);
}

// The default answer of 4 is meant for Colour4, the one other type that the two filters above let
// through. ValuesOf copies this many floats into a 4-float entry, so no type may answer more than
// 4.
int32_t ComponentsOf(AbcParameter::Type type)
{
    switch (type)
    {
    case AbcParameter::Type::Float2:
        return 2;
    case AbcParameter::Type::Colour3:
        return 3;
    default:
        return 4;
    }
}

// The values of one sample, as 4-float entries; three-component colours get
// alpha 1.
std::vector<std::array<float, 4>> ValuesOf(const AbcParameter& parameter, size_t sample)
{
    std::vector<std::array<float, 4>> values;
    // A parameter can have fewer samples than its mesh; a missing one gives an empty list.
    if (sample >= parameter.m_samples.size())
        return values;
    const std::vector<float>& flat = parameter.m_samples[sample];
    const size_t components = static_cast<size_t>(ComponentsOf(parameter.m_type));
    values.reserve(flat.size() / components);
    // Only whole groups are taken: 7 floats of a three-component colour give 2 values and the last
    // float is left out.
    for (size_t i = 0; i + components <= flat.size(); i += components)
    {
        // Components the parameter lacks keep these values, so the UV (0.25, 0.5) is stored as
        // (0.25, 0.5, 0, 1).
        std::array<float, 4> value = {0.0f, 0.0f, 0.0f, 1.0f};
        std::copy(flat.begin() + static_cast<std::ptrdiff_t>(i),
                  flat.begin() + static_cast<std::ptrdiff_t>(i + components), value.begin());
        values.push_back(value);
    }
    return values;
}

// Takes the values of the first sample only. For an animated set, ABCMesh::Read fetches the later
// samples itself, and those are stored without indices, so this index array serves them too.
std::unique_ptr<ABCVertexSet> MakeSet(const AbcParameter& parameter, int32_t number, size_t cornerCount)
{
    auto set = std::make_unique<ABCVertexSet>();
    set->m_name = parameter.m_name;
    set->m_values = ValuesOf(parameter, 0);
    if (parameter.m_indexed)
    {
        set->m_indices = parameter.m_indices;
    }
    else
    {
        // Counting up from 0 lets ValueOfCorner treat indexed and plain parameters alike.
        set->m_indices.resize(set->m_values.size());
        for (size_t i = 0; i < set->m_indices.size(); ++i)
            set->m_indices[i] = static_cast<int32_t>(i);
    }
    // Recorded but not enforced: a set with 8 indices on a mesh with 24 corners is still kept,
    // with the flag false.
    set->m_matchesCorners = set->m_indices.size() == cornerCount;
    set->m_animated = parameter.m_samples.size() > 1;
    set->m_fourComponents = parameter.m_type == AbcParameter::Type::Colour4;
    // The position in the object's parameter list, by which ABCMesh::Read finds the parameter
    // again for each later sample.
    set->m_parameterNumber = number;
    return set;
}

} // namespace

// Both the corner and the index found for it are checked, so a negative index gives null as well.
// The result points into m_values and holds only while that vector is unchanged.
const std::array<float, 4>* ABCVertexSet::ValueOfCorner(size_t corner) const
{
    if (corner >= m_indices.size())
        return nullptr;
    const int32_t index = m_indices[corner];
    if (index < 0 || static_cast<size_t>(index) >= m_values.size())
        return nullptr;
    return &m_values[static_cast<size_t>(index)];
}

void ABCXform::Read(const AbcObject& object)
{
    for (const AbcScalarProperty& property : object.m_scalarProperties)
    {
        // A locator stores its position in a property of six doubles and has
        // no transform samples of its own.
        if (property.m_name == "locator" && !property.m_samples.empty() && property.m_samples[0].size() == 6)
            return;
    }
    const size_t n = object.m_xformSamples.size();
    for (size_t i = 0; i < n; ++i)
    {
        const std::vector<double>& sample = object.m_xformSamples[i];
        Core::Matrix matrix;
        float* data = matrix.Data();
        // Elements are copied in their stored order, without transposing, and narrowed to float. A
        // sample shorter than 16 leaves the remaining elements as the new matrix had them.
        for (size_t k = 0; k < 16 && k < sample.size(); ++k)
            data[k] = static_cast<float>(sample[k]);
        m_samples.push_back(matrix);
    }
    // A single sample is a fixed transform: its times stay 0 and it does not lengthen the scene.
    if (n > 1)
    {
        m_startTime = object.m_timeSampling.GetSampleTime(0);
        m_endTime = object.m_timeSampling.GetSampleTime(n - 1);
    }
}

// The first sample fixes the shape: points, faces and sets all come from it. The steps depend on
// their order, as the vertex sets are compared with the number of corners kept, face sets mark
// faces by number, and the per-sample values refer to the finished sets.
void ABCMesh::Read(const AbcObject& object)
{
    if (!object.m_meshSamples.empty())
    {
        const AbcMeshSample& first = object.m_meshSamples.front();
        m_points = first.m_positions;
        m_faceCounts = first.m_faceCounts;
        // Every face starts in set 0, so a face that no set claims falls to the first set if the
        // mesh has one.
        m_faceSetOfFace.assign(m_faceCounts.size(), 0);
        m_faceIndices.reserve(first.m_faceIndices.size());
        bool outOfRange = false;
        size_t next = 0;
        for (int32_t& count : m_faceCounts)
        {
            // An empty face uses up no indices, so next stays where it is.
            if (count <= 0)
                continue;
            const size_t size = static_cast<size_t>(count);
            // The length is tested first, and the loop below does not start when it fails, so no
            // index is read past the end of the array.
            bool valid = next + size <= first.m_faceIndices.size();
            for (size_t k = 0; valid && k < size; ++k)
            {
                const int32_t index = first.m_faceIndices[next + k];
                valid = index >= 0 && static_cast<size_t>(index) < m_points.size();
            }
            if (valid)
                m_faceIndices.insert(m_faceIndices.end(), first.m_faceIndices.begin() + static_cast<std::ptrdiff_t>(next),
                                     first.m_faceIndices.begin() + static_cast<std::ptrdiff_t>(next + size));
            // A rejected face is stepped over too, or the next one would start at the wrong index.
            // Counts 4, 3, 4 with a bad second face become 4, 0, 4 with 8 indices kept, the third
            // face being read from position 7.
            next += size;
            if (!valid)
            {
                // The face keeps its number for the face sets but has no corners.
                outOfRange = true;
                count = 0;
            }
        }
        if (outOfRange)
            HM_WARNING() << "Alembic Importer: index out of range";
    }

    if (object.m_hasGeometryParameters)
    {
        for (size_t p = 0; p < object.m_parameters.size(); ++p)
        {
            const AbcParameter& parameter = object.m_parameters[p];
            if (CountsAsUVs(parameter))
                m_uvSets.push_back(MakeSet(parameter, static_cast<int32_t>(p), m_faceIndices.size()));
            else if (CountsAsColours(parameter))
                m_colourSets.push_back(MakeSet(parameter, static_cast<int32_t>(p), m_faceIndices.size()));
        }
    }

    for (const std::unique_ptr<AbcObject>& child : object.m_children)
    {
        // Face sets are picked up here as direct children of the mesh; Walk makes no node for
        // them.
        if (child->m_schema != kFaceSetSchema)
            continue;
        auto faceSet = std::make_unique<ABCFaceSet>();
        faceSet->m_name = child->m_name;
        // The position this set is about to take in m_faceSets. A face listed by several sets ends
        // up in the last one.
        const int32_t number = static_cast<int32_t>(m_faceSets.size());
        for (int32_t face : child->m_faces)
        {
            if (face >= 0 && static_cast<size_t>(face) < m_faceCounts.size())
                m_faceSetOfFace[static_cast<size_t>(face)] = number;
        }
        m_faceSets.push_back(std::move(faceSet));
    }

    const size_t n = object.m_meshSamples.size();
    // A mesh with constant topology keeps no samples and leaves both times at 0.
    if (object.m_topology != AbcTopologyVariance::Constant && n > 0)
    {
        m_startTime = object.m_timeSampling.GetSampleTime(0);
        m_endTime = object.m_timeSampling.GetSampleTime(n - 1);
        // Per-sample points need the same faces throughout. A mesh whose topology changes keeps
        // its first shape and its time range, but gets no samples.
        if (object.m_topology == AbcTopologyVariance::Homogeneous)
        {
            m_samples.reserve(n);
            for (size_t i = 0; i < n; ++i)
            {
                auto sample = std::make_unique<ABCMeshSample>();
                sample->m_points = object.m_meshSamples[i].m_positions;
                auto addAnimated = [&](const std::vector<std::unique_ptr<ABCVertexSet>>& sets,
                                       std::vector<std::unique_ptr<ABCSampleValues>>& out) {
                    for (size_t s = 0; s < sets.size(); ++s)
                    {
                        // Sets that do not change are left out of the samples; readers find their
                        // values in the mesh's own set.
                        if (!sets[s]->m_animated)
                            continue;
                        auto values = std::make_unique<ABCSampleValues>();
                        values->m_values =
                            ValuesOf(object.m_parameters[static_cast<size_t>(sets[s]->m_parameterNumber)], i);
                        // The list of animated values can be shorter than the list of sets, so
                        // each entry names its set: with set 0 fixed and set 1 animated, the only
                        // entry carries number 1.
                        values->m_setNumber = static_cast<int32_t>(s);
                        out.push_back(std::move(values));
                    }
                };
                addAnimated(m_uvSets, sample->m_uvSets);
                addAnimated(m_colourSets, sample->m_colourSets);
                m_samples.push_back(std::move(sample));
            }
        }
    }
}

// Uses the first sample only, so camera settings are not animated. With no samples, the defaults
// of AbcCameraSample apply.
void ABCCamera::Read(const AbcObject& object)
{
    const AbcCameraSample sample = object.m_cameraSamples.empty() ? AbcCameraSample() : object.m_cameraSamples[0];
    m_focalLength = static_cast<float>(sample.m_focalLength);
    m_lensSqueezeRatio = static_cast<float>(sample.m_lensSqueezeRatio);
    // Apertures and film offsets go from centimetres to inches: 3.6 becomes about 1.417. The focal
    // length is not converted.
    m_horizontalAperture = static_cast<float>(sample.m_horizontalAperture / 2.54);
    m_verticalAperture = static_cast<float>(sample.m_verticalAperture / 2.54);
    m_horizontalFilmOffset = static_cast<float>(sample.m_horizontalFilmOffset / 2.54);
    m_verticalFilmOffset = static_cast<float>(sample.m_verticalFilmOffset / 2.54);
    const bool even = sample.m_overscanLeft == sample.m_overscanRight &&
                      sample.m_overscanLeft == sample.m_overscanTop &&
                      sample.m_overscanLeft == sample.m_overscanBottom;
    // One factor can stand for the overscan only if all four sides are equal: 0.1 on each side
    // gives 1.1, while uneven sides give 1.
    m_overscan = even ? static_cast<float>(sample.m_overscanLeft + 1.0) : 1.0f;
    m_nearClippingPlane = static_cast<float>(sample.m_nearClippingPlane);
    m_farClippingPlane = static_cast<float>(sample.m_farClippingPlane);
    m_focusDistance = static_cast<float>(sample.m_focusDistance);
    m_fStop = static_cast<float>(sample.m_fStop);
}

// Links a node into the tree and names it. The counter is shared by all kinds of node, so the
// third node attached, if called arm, becomes arm_2 and equal names stay apart.
void ABCReader::Attach(ABCBase& node, ABCBase* parent)
{
    node.m_parent = parent;
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "_%d", m_nameCounter++);
    node.m_uniqueName = node.m_name + suffix;
    if (parent)
    {
        parent->m_children.push_back(&node);
    }
    else
    {
        // A top-level node keeps a null m_parent although the root lists it as a child.
        // OpenArchive has to create m_root before the walk gets here.
        m_topLevel.push_back(&node);
        m_root->m_children.push_back(&node);
    }
}

// Goes depth first, parents before children. The plain pointer in created stays good after the
// move into the list, because the list owns the node through a unique_ptr and growing it does not
// move the node.
void ABCReader::Walk(const AbcObject& object, ABCBase* parent)
{
    ABCBase* created = nullptr;
    if (object.m_schema == kXformSchema)
    {
        auto xform = std::make_unique<ABCXform>(object);
        xform->Read(object);
        created = xform.get();
        m_transforms.push_back(std::move(xform));
    }
    else if (object.m_schema == kPolyMeshSchema)
    {
        auto mesh = std::make_unique<ABCMesh>(object);
        mesh->Read(object);
        created = mesh.get();
        m_meshes.push_back(std::move(mesh));
    }
    else if (object.m_schema == kCameraSchema)
    {
        auto camera = std::make_unique<ABCCamera>(object);
        camera->Read(object);
        created = camera.get();
        m_cameras.push_back(std::move(camera));
    }
    // Subdivision surfaces, curves, NURBS patches, points and everything
    // else make nothing; their children join the nearest created ancestor.
    if (created)
        Attach(*created, parent);
    for (const std::unique_ptr<AbcObject>& child : object.m_children)
        Walk(*child, created ? created : parent);
}

void ABCReader::CollectMaterialsAndEndTime()
{
    for (const std::unique_ptr<ABCMesh>& mesh : m_meshes)
    {
        for (const std::unique_ptr<ABCFaceSet>& faceSet : mesh->m_faceSets)
        {
            // A face set without a name keeps a null material.
            if (faceSet->m_name.empty())
                continue;
            // Materials are matched by name across all meshes, so two meshes that both have a face
            // set called Skin share one material.
            for (const std::unique_ptr<ABCMaterial>& material : m_materials)
            {
                if (material->m_name == faceSet->m_name)
                    faceSet->m_material = material.get();
            }
            if (!faceSet->m_material)
            {
                m_materials.push_back(std::make_unique<ABCMaterial>(faceSet->m_name));
                faceSet->m_material = m_materials.back().get();
            }
        }
    }
    // Starting from 0 means the end time is never negative. Cameras have no times and do not
    // count.
    m_endTime = 0.0;
    for (const std::unique_ptr<ABCXform>& xform : m_transforms)
        m_endTime = std::max(m_endTime, xform->m_endTime);
    for (const std::unique_ptr<ABCMesh>& mesh : m_meshes)
        m_endTime = std::max(m_endTime, mesh->m_endTime);
}

// Adds to the node lists and the name counter without resetting them, so each archive needs a
// reader of its own.
bool ABCReader::OpenArchive(const AbcArchive& archive)
{
    m_root = std::make_unique<ABCBase>();
    Walk(archive.GetTop(), nullptr);
    CollectMaterialsAndEndTime();
    return true;
}

bool ABCReader::OpenFromStream(const Core::MemStream& stream)
{
    const char* begin = reinterpret_cast<const char*>(stream.GetData());
    // Null data gives an empty range, whatever size the stream reports.
    MemoryStreamBuffer buffer(begin, begin + (begin ? stream.GetSize() : 0));
    std::istream input(&buffer);
    std::string error;
    // Declared after the buffer and the stream, so the archive is destroyed before the things it
    // was opened from.
    std::unique_ptr<AbcArchive> archive = OpenAbcArchive(input, error);
    if (!archive)
    {
        HM_INFO() << "Error opening alembic stream";
        return false;
    }
    return OpenArchive(*archive);
}

bool ABCReader::OpenFromFile(const std::string& fileName)
{
    std::string error;
    std::unique_ptr<AbcArchive> archive = OpenAbcArchive(fileName, error);
    if (!archive)
    {
        HM_INFO() << "Error opening " << fileName;
        return false;
    }
    return OpenArchive(*archive);
}

} // namespace Halvenmark::HalvenmarkABC
