#!/usr/bin/env python3
"""Runs the benchmarks that have a peer and prints each ratio of the speed
goals, all from one process run per program: medians of repeated runs with
the repetitions interleaved at random, so that a machine getting slower or
faster in the middle affects both sides alike.

    bench/ratios.py [build-dir] [--repetitions N]

The build directory defaults to build/release. A ratio below 1 means ours is
faster. Pairs whose peer was not built are listed as skipped."""

import json
import os
import subprocess
import sys


def run(binary, pattern, repetitions):
    if not os.path.exists(binary):
        return None
    out = subprocess.run(
        [binary, "--benchmark_filter=" + pattern, "--benchmark_format=json",
         "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/min_time")[0].split("/manual_time")[0]
            medians[name] = b["real_time"]
            # A paired benchmark measures its own ratio: "name:counter".
            for counter in ("ratio_median", "ratio_best", "cpu_ns_per_draw"):
                if counter in b:
                    medians[name + ":" + counter] = b[counter]
    return medians


def main():
    args = sys.argv[1:]
    repetitions = 7
    if "--repetitions" in args:
        i = args.index("--repetitions")
        repetitions = int(args[i + 1])
        del args[i:i + 2]
    build = args[0] if args else "build/release"
    bench = os.path.join(build, "bench")
    rows = []

    def pair(results, ours, peer, goal):
        if results is None or ours not in results:
            rows.append((ours, peer, None, goal, 0, 0))
        elif peer not in results:
            rows.append((ours, peer + " (not built)", None, goal, 0, 0))
        else:
            rows.append((ours, peer, results[ours] / results[peer], goal, results[ours], results[peer]))

    zip_results = run(os.path.join(bench, "zip_bench"),
                      "Mounted|RawInflate|Libdeflate|OpenReadClose|Decipher", repetitions)
    pair(zip_results, "BM_MountedReadPlain", "BM_PeerLibdeflateInflateCrc", "<= 1.5")
    pair(zip_results, "BM_MountedReadPlain", "BM_RawInflate", "")
    pair(zip_results, "BM_MountedViewPlain", "BM_PeerLibdeflateInflateCrc", "<= 1.0")
    pair(zip_results, "BM_MountedReadEnciphered", "BM_MountedReadPlain", "<= 1.25")
    pair(zip_results, "BM_Decipher", "BM_DecipherPlainChain", "<= 1.2 (one processor)")
    pair(zip_results, "BM_OpenReadCloseOneEntryOf10000", "BM_PeerLibzipOpenReadCloseOneEntryOf10000", "<= 1.5")

    def paired(results, name, counter, label, goal):
        key = name + ":" + counter
        if results is None or key not in results:
            rows.append((label, name + " (not built)", None, goal, 0, 0))
        else:
            rows.append((label, name, results[key], goal, 0, 0))

    xml_results = run(os.path.join(bench, "xml_bench"), "FastXml|Rapidxml|Pugixml", repetitions)
    # Parses in turns within one benchmark: the steadier figure on a busy
    # machine (median of per-turn ratios; best time against best time).
    paired(xml_results, "BM_PairedFastXmlVsRapidxmlFastest", "ratio_median", "FastXml/RapidxmlFastest, paired",
           "<= 1.0")
    paired(xml_results, "BM_PairedFastXmlVsRapidxmlFastest", "ratio_best", "FastXml/RapidxmlFastest, best times",
           "<= 1.0")
    pair(xml_results, "BM_FastXml", "BM_PeerRapidxmlFastest", "<= 1.0")
    pair(xml_results, "BM_FastXml", "BM_PeerRapidxmlDefault", "")
    pair(xml_results, "BM_FastXml", "BM_Pugixml", "")

    png_results = run(os.path.join(bench, "image_bench"), "PNG/", repetitions)
    if png_results:
        images = sorted({name.split("/")[1] for name in png_results})
        for image in images:
            ours = "PNG/%s/ours" % image
            peers = {n: t for n, t in png_results.items() if n.startswith("PNG/%s/" % image) and n != ours}
            best = min(peers, key=peers.get)
            # The photograph-like frame's goal is the tighter one.
            pair(png_results, ours, best, "<= 0.7 (best peer)" if image == "photo1080pRGB" else "<= 0.8 (best peer)")

    # The readback handler's 1080p ring against glReadPixels into four
    # pixel-buffer objects, and PNG files written by the image workers
    # against four plain threads encoding with libpng.
    readback_results = run(os.path.join(bench, "readback_bench"), "ReadbackHandlerRing|ReadPixelsFourPBO|PngWorkers|"
                           "PngPlainThreads", repetitions)
    pair(readback_results, "BM_ReadbackHandlerRing/real_time", "BM_ReadPixelsFourPBO/real_time", "<= 1.2")
    pair(readback_results, "BM_PngWorkers/real_time", "BM_PngPlainThreads/real_time", "<= 1.1")

    rebuild_results = run(os.path.join(bench, "scene_rebuild_bench"), "SceneRebuild", repetitions)
    pair(rebuild_results, "BM_SceneRebuild/5000", "BM_SceneRebuildPlainLoop/5000", "<= 3.0")
    pair(rebuild_results, "BM_SceneRebuild/10000", "BM_SceneRebuild/5000", "<= 2.2")

    math_results = run(os.path.join(bench, "math_bench"), "TransformBoxes", repetitions)
    pair(math_results, "TransformBoxes", "TransformBoxesPlain", "<= 1.0")

    project_results = run(os.path.join(bench, "fxbase_bench"), "BM_Project", repetitions)
    pair(project_results, "BM_ProjectWrite", "BM_ProjectWritePlain", "<= 1.5")
    pair(project_results, "BM_ProjectRead", "BM_ProjectReadParseOnly", "<= 3.0")
    pair(project_results, "BM_ProjectRead", "BM_ProjectReadBareParse", "<= 1.5")

    # Particle renderer wrappers: a layer of 1,000 loaded beside as many
    # plain nodes of the same property count, and 10,000 updated per frame
    # beside direct writes into their engine nodes.
    wrapper_results = run(os.path.join(bench, "renderer_wrapper_bench"), "Load|Frame|DirectEngine", repetitions)
    pair(wrapper_results, "BM_LoadPointRendererWrappers", "BM_LoadPlainNodes", "<= 1.5")
    pair(wrapper_results, "BM_PointWrappersFrame", "BM_DirectEngineWrites", "<= 2.0")

    # Draw submission is measured in processor time per draw: the software
    # rasteriser's threads drawing behind it are not the submission's cost.
    draw_results = run(os.path.join(bench, "geometry_draw_bench"), "QuadDraws", repetitions)
    draw_pairs = [("BM_BaseGeometryQuadDraws", "BM_DirectGlQuadDraws")]
    for ours, peer in draw_pairs:
        key = ":cpu_ns_per_draw"
        if draw_results is None or ours + key not in draw_results or peer + key not in draw_results:
            rows.append((ours + " (cpu per draw)", peer, None, "<= 1.5", 0, 0))
        else:
            rows.append((ours + " (cpu per draw)", peer, draw_results[ours + key] / draw_results[peer + key], "<= 1.5",
                         draw_results[ours + key], draw_results[peer + key]))
    grid_results = run(os.path.join(bench, "geometry_draw_bench"), "DepthCameraGrid", repetitions)
    pair(grid_results, "BM_DepthCameraGridFactory", "BM_DepthCameraGridFillAndUpload", "<= 2.0")

    # The floor is the same GL calls with everything bound once: an apply
    # may only add the upload and the rebinding of what changed.
    apply_results = run(os.path.join(bench, "effect_gpu_bench"), "PassApply", repetitions)
    pair(apply_results, "BM_EffectPassApply/0", "BM_DirectGlPassApply/1", "<= 1.1")

    # Particle cache playback: the render thread only maps, unmaps and
    # copies while the worker reads and decompresses ahead.
    cache_results = run(os.path.join(bench, "particle_cache_bench"), "ParticleCache|Plain", repetitions)
    pair(cache_results, "BM_ParticleCachePlaybackRenderThread", "BM_PlainMapAndCopy", "<= 1.2")
    pair(cache_results, "BM_ParticleCachePlayback", "BM_PlainReadDecompressAndCopy", "")

    # A record without a goal: on the software rasteriser the GPU transform
    # runs on the processors too.
    fft_results = run(os.path.join(bench, "fft_bench"), "FFT2D|Fftw2D", repetitions)
    for size in (256, 512):
        pair(fft_results, "BM_GpuFFT2D/%d/real_time" % size, "BM_Fftw2D/%d" % size, "")
        pair(fft_results, "BM_CpuFFT2D/%d" % size, "BM_Fftw2D/%d" % size, "")

    object_results = run(os.path.join(bench, "object_file_bench"), "LoadObjectFile|ReadBytesAndCreateBuffers",
                         repetitions)
    pair(object_results, "BM_LoadObjectFile/real_time", "BM_ReadBytesAndCreateBuffers/real_time", "<= 1.5")

    # A frame's device bookkeeping with idle listeners against the same
    # frame with none: flat in the number of GPU objects.
    listener_results = run(os.path.join(bench, "render_device_listeners_bench"), "EmptyFrameWithIdleListeners",
                           repetitions)
    for count in (16000, 64000):
        pair(listener_results, "BM_EmptyFrameWithIdleListeners/%d" % count, "BM_EmptyFrameWithIdleListeners/0",
             "flat (+0.1 ms at most)")

    # The end-to-end scene through the player's turn against bare GL making
    # the same draws and passes, each frame waited for.
    scene_results = run(os.path.join(bench, "scene_frame_bench"), "SceneFrame720p", repetitions)
    pair(scene_results, "BM_PlayerSceneFrame720p", "BM_BareGlSceneFrame720p", "<= 1.5")

    # Envelopes driven by three modifiers each against the same arithmetic
    # on plain arrays.
    modifier_results = run(os.path.join(bench, "modifier_bench"), "ModifierChains|PlainLoop", repetitions)
    pair(modifier_results, "BM_ModifierChains/10000", "BM_PlainLoop", "<= 2.0")

    # The text node regenerating 1,000 characters a frame against plain GL
    # running the same compute programs on the same records, each frame
    # waited for.
    text_results = run(os.path.join(bench, "text_geometry_bench"), "TextRegenerate1000", repetitions)
    pair(text_results, "BM_TextRegenerate1000", "BM_PlainGlTextRegenerate1000", "<= 1.2")

    # The Lines node filling 10,000 four-segment lines against a plain loop
    # writing the same vertices into buffers of the same kind.
    line_results = run(os.path.join(bench, "line_geometry_bench"), "Fill10000", repetitions)
    pair(line_results, "BM_LineNodeFill10000", "BM_PlainLoopFill10000", "<= 1.5")
    # The graph geometry node's frame (push, generation, two index passes)
    # against plain GL issuing the same dispatches, each frame waited for.
    graph_results = run(os.path.join(bench, "graph_geometry_bench"), "GraphGeometryFrame|PlainGlGraphFrame",
                        repetitions)
    pair(graph_results, "BM_GraphGeometryFrame", "BM_PlainGlGraphFrame", "<= 1.2")
    point_results = run(os.path.join(bench, "sorted_point_render_bench"), "SortedPoint", repetitions)
    pair(point_results, "BM_SortedPointSystemFrame/real_time", "BM_PlainGlSortedPointFrame/real_time", "<= 1.3")
    # The mesh emitter, the line connection and the trail renderers on one
    # system against the same passes run directly, each frame waited for.
    combined_results = run(os.path.join(bench, "particle_mesh_lines_trails_bench"), "MeshLinesTrailsFrame",
                           repetitions)
    pair(combined_results, "BM_MeshLinesTrailsFrame/real_time", "BM_DirectMeshLinesTrailsFrame/real_time", "<= 1.3")
    # The blob renderer's frame (sort, splat, blurs, composite) at 640 x 360
    # against the same passes in plain GL, which does not sort.
    blob_results = run(os.path.join(bench, "particle_blob_render_bench"), "BlobRenderer|PlainGlBlob", repetitions)
    pair(blob_results, "BM_BlobRenderer/real_time", "BM_PlainGlBlob/real_time", "<= 1.3")
    # Two-channel block compression of a 1080p frame (corner pass and block
    # dispatch) against the same two passes in plain GL, each frame waited
    # for.
    qrt_results = run(os.path.join(bench, "qrt_compression_bench"), "QRTCompression1080p", repetitions)
    pair(qrt_results, "BM_QRTCompression1080p", "BM_PlainGlQRTCompression1080p", "<= 1.2")
    # The Shape 3D frame: the deformed 1024 x 1024 sphere's copies and normal
    # and tangent passes plus 100 undeformed spheres submitted, against the
    # same copies and passes in plain GL on buffers made once.
    shape_results = run(os.path.join(bench, "primitive3d_node_bench"), "DeformedSphere", repetitions)
    pair(shape_results, "BM_DeformedSphereAndHundredSpheres", "BM_PeerPlainGlDeformedSphere", "<= 1.2")

    # Block compression of a 1080p frame (BC1, BC3) against plain GL making
    # the same three passes, each frame waited for.
    block_results = run(os.path.join(bench, "block_compression_bench"), "BlockCompressionFrame", repetitions)
    for codec in (0, 1):
        pair(block_results, "BM_BlockCompressionFrame/%d" % codec, "BM_DirectGlBlockCompressionFrame/%d" % codec,
             "<= 1.2")

    # Five single-pass effects on a 1080p layer against plain GL making the
    # same passes between two targets made once, each frame waited for.
    chain_results = run(os.path.join(bench, "post_chain_bench"), "FiveEffects|FivePasses", repetitions)
    pair(chain_results, "BM_PostChainFiveEffects1080p/1", "BM_PlainGlFivePasses1080p", "<= 1.2")
    pair(chain_results, "BM_PostChainFiveEffects1080p/0", "BM_PlainGlFivePasses1080p", "")

    # The FFT blur (512 x 512 transform) and frame feedback with three ghosts
    # on a 1080p layer against plain GL making the same passes and
    # transforms on targets made once, each frame waited for.
    fft_blur_results = run(os.path.join(bench, "fft_blur_bench"), "FFTBlur1080p|FrameFeedbackThreeGhosts1080p",
                           repetitions)
    pair(fft_blur_results, "BM_FFTBlur1080p", "BM_PlainGlFFTBlur1080p", "<= 1.3")
    pair(fft_blur_results, "BM_FrameFeedbackThreeGhosts1080p",
         "BM_PlainGlFrameFeedbackThreeGhosts1080p", "<= 1.3")

    # Glow, streaks (one angle) and radial blur on a 1080p layer against
    # plain GL making the same passes on targets made once.
    glow_results = run(os.path.join(bench, "glow_effects_bench"), "GlowEffect1080p", repetitions)
    for effect in (0, 1, 2):
        pair(glow_results, "BM_GlowEffect1080p/%d" % effect, "BM_PlainGlGlowEffect1080p/%d" % effect, "<= 1.3")

    # The G-buffer overlays on a 1080p layer (grid, Gradient 3D, outline,
    # image blit) against plain GL making the same passes on targets made
    # once, all four in a frame and each alone, each frame waited for.
    overlay_results = run(os.path.join(bench, "gbuffer_overlay_bench"), "Overlay", repetitions)
    pair(overlay_results, "BM_GBufferOverlays1080p", "BM_PlainGlGBufferOverlays1080p", "<= 1.2")
    for arg, name in ((1, "grid"), (2, "Gradient 3D"), (4, "outline"), (8, "image blit")):
        pair(overlay_results, "BM_GBufferOverlayPass1080p/%d" % arg,
             "BM_PlainGlOverlayPass1080p/%d" % arg, "<= 1.2 (%s)" % name)

    # The stylisation effects on a 1080p layer against plain GL making the
    # same passes and dispatches.
    stylisation_results = run(os.path.join(bench, "stylisation_bench"), "Dither|Pixellate", repetitions)
    pair(stylisation_results, "BM_DitherAtkinson1080p", "BM_PlainGlDitherAtkinson1080p", "<= 1.3 (dither)")
    pair(stylisation_results, "BM_Pixellate1080p", "BM_PlainGlPixellate1080p", "<= 1.3 (pixellate)")
    screens_results = run(os.path.join(bench, "stylisation_screens_bench"), "Stylisation|Halftone", repetitions)
    pair(screens_results, "BM_Stylisation1080p/0", "BM_PlainGlHalftone1080p", "<= 1.3 (halftone)")
    pair(screens_results, "BM_Stylisation1080p/1", "BM_PlainGlStylisation1080p/1", "<= 1.3 (dot matrix)")
    pair(screens_results, "BM_Stylisation1080p/2", "BM_PlainGlStylisation1080p/2", "<= 1.3 (cross hatch)")

    # One frame of each grid fluid solver against plain GL running the same
    # compiled passes on targets made once.
    fluid3d_results = run(os.path.join(bench, "fluid3d_solver_bench"), "Fluid3D", repetitions)
    pair(fluid3d_results, "BM_Fluid3DFrame64", "BM_PlainGlFluid3DFrame64", "<= 1.25")
    fluid2d_results = run(os.path.join(bench, "fluid_2d_solver_bench"), "Fluid2D", repetitions)
    pair(fluid2d_results, "BM_Fluid2DSolverFrame512", "BM_PlainGlFluid2DFrame512", "<= 1.25")

    # The pressure floor's field against a plain C++ loop.
    floor_results = run(os.path.join(bench, "pressure_floor_bench"), "PressureField|PressureFloor", repetitions)
    pair(floor_results, "BM_PressureFloorField128", "BM_PlainPressureField128", "<= 1.2")

    # The Voronoi 2D tessellation of 2,000 particles rebuilt and drawn,
    # against plain GL running the same kernel passes and draw.
    voronoi_results = run(os.path.join(bench, "voronoi2d_bench"), "Voronoi2D", repetitions)
    pair(voronoi_results, "BM_Voronoi2DRebuildAndDraw2000/real_time", "BM_PlainGlVoronoi2DRebuildAndDraw2000/real_time",
         "<= 1.3")

    # A frame of a field root (fluid affector, sphere emitter, renderer)
    # against plain GL running the same passes on targets made once.
    field_root_results = run(os.path.join(bench, "field_root_bench"), "FieldRoot", repetitions)
    pair(field_root_results, "BM_FieldRoot2DFrame1024/real_time", "BM_PlainGlFieldRoot2DFrame1024/real_time", "<= 1.3")
    pair(field_root_results, "BM_FieldRoot3DFrame256/iterations:2/real_time",
         "BM_PlainGlFieldRoot3DFrame256/iterations:2/real_time", "<= 1.3")
    paired(field_root_results, "BM_PairedFieldRoot2DFrame1024", "ratio_median", "FieldRoot2D/PlainGl, paired",
           "<= 1.3")
    paired(field_root_results, "BM_PairedFieldRoot3DFrame256/iterations:4", "ratio_median",
           "FieldRoot3D/PlainGl, paired", "<= 1.3")

    # The colour effects chained on a 1080p layer, against plain GL making
    # the same passes on targets made once.
    colour_results = run(os.path.join(bench, "colour_effects_bench"), "ColourEffects1080p/100", repetitions)
    pair(colour_results, "BM_ColourEffects1080p/100", "BM_PlainGlColourEffects1080p/100", "<= 1.2")
    paired(colour_results, "BM_PairedColourEffects1080p/100", "ratio_median", "ColourEffects/PlainGl, paired",
           "<= 1.2")

    # A 1080p frame stream through the video source, alone and with its
    # greyscale, swizzle, transform and median chain, against plain GL making
    # the same upload and draws on targets made once.
    source_results = run(os.path.join(bench, "video_source_bench"), "VideoSource(Stream|FilterChain)1080",
                         repetitions)
    pair(source_results, "BM_VideoSourceStream1080", "BM_PlainGlVideoSourceStream1080", "<= 1.2")
    paired(source_results, "BM_PairedVideoSourceStream1080", "ratio_median", "VideoSource/PlainGl, paired", "<= 1.2")
    pair(source_results, "BM_VideoSourceFilterChain1080", "BM_PlainGlVideoSourceFilterChain1080", "<= 1.2")
    paired(source_results, "BM_PairedVideoSourceFilterChain1080", "ratio_median", "VideoSourceChain/PlainGl, paired",
           "<= 1.2")
    paired(source_results, "BM_PairedVideoSourceFilterChain1080", "ratio_best",
           "VideoSourceChain/PlainGl, best times", "<= 1.2")

    # The voxel generator on a 10,000-triangle sphere at 128 x 128 x 64, its
    # per-slice read-backs included, against plain GL making the same passes
    # on resources made once.
    voxel_results = run(os.path.join(bench, "voxel_generator_bench"), "VoxelGenerator", repetitions)
    pair(voxel_results, "BM_VoxelGenerator/real_time", "BM_PlainGlVoxelGenerator/real_time", "<= 1.3")

    # The vision utilities' erosion, blur, Sobel edges with suppression,
    # 20-pass flood fill, thinned corners and colour key on a 1080p picture,
    # against plain GL making the same passes on resources made once; OpenCV's
    # CPU equivalents are a reference only, with no goal.
    vision_results = run(os.path.join(bench, "vision_filters_bench"), "VisionFilters1080", repetitions)
    pair(vision_results, "BM_VisionFilters1080", "BM_PlainGlVisionFilters1080", "<= 1.2")
    paired(vision_results, "BM_PairedVisionFilters1080", "ratio_median", "VisionFilters/PlainGl, paired", "<= 1.2")
    pair(vision_results, "BM_VisionFilters1080", "BM_OpenCvVisionFilters1080", "")

    width = max(len(r[0]) for r in rows)
    peer_width = max(len(r[1]) for r in rows)
    # Times are medians in each benchmark's own unit.
    for ours, peer, ratio, goal, ours_time, peer_time in rows:
        shown = "skipped" if ratio is None else "%.2fx" % ratio
        times = "" if ratio is None or not peer_time else "(%.4g / %.4g)" % (ours_time, peer_time)
        print("%-*s  vs  %-*s  %8s  %-22s %s" % (width, ours, peer_width, peer, shown, times, goal))


if __name__ == "__main__":
    main()
