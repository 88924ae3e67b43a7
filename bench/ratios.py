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
            medians[b["run_name"].split("/min_time")[0]] = b["real_time"]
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
                      "MountedRead|RawInflate|Libdeflate|OpenReadClose|Decipher", repetitions)
    pair(zip_results, "BM_MountedReadPlain", "BM_PeerLibdeflateInflateCrc", "<= 1.5")
    pair(zip_results, "BM_MountedReadPlain", "BM_RawInflate", "")
    pair(zip_results, "BM_MountedReadEnciphered", "BM_MountedReadPlain", "<= 1.25")
    pair(zip_results, "BM_Decipher", "BM_DecipherPlainChain", "<= 1.2 (one processor)")
    pair(zip_results, "BM_OpenReadCloseOneEntryOf10000", "BM_PeerLibzipOpenReadCloseOneEntryOf10000", "<= 1.5")

    xml_results = run(os.path.join(bench, "xml_bench"), "FastXml|Rapidxml|Pugixml", repetitions)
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
            pair(png_results, ours, best, "<= 0.8 (best peer)")

    rebuild_results = run(os.path.join(bench, "scene_rebuild_bench"), "SceneRebuild", repetitions)
    pair(rebuild_results, "BM_SceneRebuild/5000", "BM_SceneRebuildPlainLoop/5000", "<= 3.0")
    pair(rebuild_results, "BM_SceneRebuild/10000", "BM_SceneRebuild/5000", "<= 2.2")

    math_results = run(os.path.join(bench, "math_bench"), "TransformBoxes", repetitions)
    pair(math_results, "TransformBoxes", "TransformBoxesPlain", "<= 1.0")

    width = max(len(r[0]) for r in rows)
    peer_width = max(len(r[1]) for r in rows)
    # Times are medians in each benchmark's own unit.
    for ours, peer, ratio, goal, ours_time, peer_time in rows:
        shown = "skipped" if ratio is None else "%.2fx" % ratio
        times = "" if ratio is None else "(%.4g / %.4g)" % (ours_time, peer_time)
        print("%-*s  vs  %-*s  %8s  %-22s %s" % (width, ours, peer_width, peer, shown, times, goal))


if __name__ == "__main__":
    main()
