// One curve segment as spline nodes, node trails and the extruded spline
// share it: 22 floats, 88 bytes, tightly packed. Record k runs from point k
// to point k + 1; the last record of a list is its open end.
struct SplinePointRecord
{
    float3 startPosition;
    float3 endPosition;
    float3 endTangent;
    float3 startTangent;
    float3 up;
    float3 scale;
    float startTime;
    float endTime;
    float extraTime0;
    float extraTime1;
};
