// The cell field of the pyroclastic displacement: a lattice of cells 4
// voxels wide that wraps round the volume, three feature points per cell,
// each the centre of a sphere whose radius pulses between 0 and the blob
// size with a phase of its own. Every voxel keeps the smallest value of
// distance minus radius over the points of its cell and the 26 around it,
// so the field tiles with period 1 in texture coordinates.

float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridDimension : GRIDDIMENSION;
float CurrentTime : CURRENTTIME;
float BlobSize : BLOBSIZE;
float BlobAnimationRate : BLOBANIMATIONRATE;

// One value per voxel, written to every component; the half-float volume
// keeps the first.
RWTexture3D<float4> RWPyroclasticCellBuffer : RWPYROCLASTICCELLBUFFER;

// An integer hash in 32-bit arithmetic that wraps round; the result lies in
// 0..2^31-1.
int PyroclasticHash(int n)
{
    int m = (n << 13) ^ n;
    return (m * (m * m * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
}

[numthreads(4, 4, 4)]
void CS_GeneratePyroclasticCells(uint3 cell : SV_GroupID, uint3 voxel : SV_DispatchThreadID)
{
    const float3 p = float3(voxel) * InvGridSize;
    const int cells = GridDimension / 4;
    const float t = BlobAnimationRate * CurrentTime;
    float d = 100000.0;
    for (int oz = -1; oz <= 1; ++oz)
    {
        for (int oy = -1; oy <= 1; ++oy)
        {
            for (int ox = -1; ox <= 1; ++ox)
            {
                const int3 c = (int3(cell) + int3(ox, oy, oz)) & (cells - 1);
                const int n = c.x + c.y * cells + c.z * cells * cells;
                for (int k = 0; k < 3; ++k)
                {
                    const int i = 3 * n + k;
                    // The hash over 2^29 lies in 0..4: inside the point's cell.
                    const float3 q = 4.0 * float3(c) + float3(float(PyroclasticHash(4 * i)),
                                                              float(PyroclasticHash(4 * i + 1)),
                                                              float(PyroclasticHash(4 * i + 2))) / 536870912.0;
                    const float phase = float(PyroclasticHash(4 * i + 3)) / 4294967296.0;
                    float3 delta = p - q * InvGridSize;
                    // The nearest copy of the point in the repeating field,
                    // on either side: a one-sided wrap would measure a point
                    // just above the voxel a whole period away.
                    delta -= floor(delta + 0.5);
                    d = min(d, length(delta) - BlobSize * abs(sin(phase + t)));
                }
            }
        }
    }
    RWPyroclasticCellBuffer[voxel] = float4(d, d, d, d);
}

technique11 GeneratePyroclasticCells
{
    pass p0
    {
        SetComputeShader(CompileShader(cs_5_0, CS_GeneratePyroclasticCells()));
    }
}
