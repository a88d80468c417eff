#!/usr/bin/env python3
"""Decode rate of codeone-read over an image corpus, per tag.

Usage: corpus_rate.py CORPUS_DIR [CODEONE_READ]

CORPUS_DIR holds images.jsonl (one image a line: file, tags, symbols with version, dataHex and
header) and the image files it names. Every image is read with `codeone-read --json --max 0`;
an image counts as read when its symbols (version, data, header) are exactly the expected ones
in any order, nothing missing and nothing extra. Tags `skew:DEG` are counted as one group
`skew:*`. Images that fail are listed with what the reader printed, skewed ones last.
Exit status: 0 when every image outside the skew group reads, else 1.
"""
import collections
import json
import os
import subprocess
import sys


def group(tag):
    return "skew:*" if tag.startswith("skew:") else tag


def key(symbol):
    return (symbol["version"], symbol["dataHex"].lower(), symbol["header"])


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    corpus = sys.argv[1]
    reader = sys.argv[2] if len(sys.argv) == 3 else os.path.join("build", "tools", "codeone-read")
    with open(os.path.join(corpus, "images.jsonl"), encoding="utf-8") as lines:
        images = [json.loads(line) for line in lines if line.strip()]
    files = [os.path.join(corpus, image["file"]) for image in images]
    run = subprocess.run([reader, "--json", "--max", "0"] + files, capture_output=True,
                         text=True, check=False)
    outputs = [json.loads(line) for line in run.stdout.split("\n") if line]
    if len(outputs) != len(images):
        sys.exit(f"codeone-read gave {len(outputs)} lines for {len(images)} files:\n{run.stderr}")

    totals, passes = collections.Counter(), collections.Counter()
    failures = []
    for image, output in zip(images, outputs):
        expected = collections.Counter(key(s) for s in image["symbols"])
        got = collections.Counter(key(s) for s in output["symbols"])
        ok = output["status"] == 0 and expected == got
        tags = sorted({group(t) for t in image["tags"]})
        for tag in tags + ["all"]:
            totals[tag] += 1
            passes[tag] += ok
        if not ok:
            failures.append((image, output, expected - got, got - expected))

    print(f"{'tag':<16} {'read':>5} {'of':>5} {'rate':>7}")
    for tag in sorted(totals, key=lambda t: (t == "all", t)):
        rate = 100.0 * passes[tag] / totals[tag]
        print(f"{tag:<16} {passes[tag]:>5} {totals[tag]:>5} {rate:>6.1f}%")

    failures.sort(key=lambda f: any(t.startswith("skew:") for t in f[0]["tags"]))
    for image, output, missing, extra in failures:
        print(f"\nFAIL {image['file']} {' '.join(image['tags'])}")
        print(f"  status {output['status']} error {output['error']}")
        for version, data, header in missing:
            print(f"  missing {version} header {header} data {data[:48]}")
        for version, data, header in extra:
            print(f"  extra   {version} header {header} data {data[:48]}")
    skewless = [f for f in failures if not any(t.startswith("skew:") for t in f[0]["tags"])]
    return 1 if skewless else 0


if __name__ == "__main__":
    sys.exit(main())
