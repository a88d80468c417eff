"""Shared fixtures of the Python tests: the source tree's images and the built codeone-read."""

import glob
import json
import os
import subprocess

import pytest

SOURCE_DIR = os.environ.get("CODEONE_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
CODEONE_READ = os.environ.get("CODEONE_READ", "")


def images():
    """The test images, the samples and the format fixtures: every format codeone_io loads, one
    file each at least, and files of several pages (TIFF, GIF, PDF)."""
    names = sorted(glob.glob(os.path.join(SOURCE_DIR, "tests/data/images/*.bmp")))
    names += sorted(glob.glob(os.path.join(SOURCE_DIR, "samples/*")))
    for folder in ("tests/data/io", "tests/data/io/formats", "tests/data/io/sequences"):
        names += sorted(os.path.join(SOURCE_DIR, folder, n)
                        for n in os.listdir(os.path.join(SOURCE_DIR, folder))
                        if os.path.isfile(os.path.join(SOURCE_DIR, folder, n))
                        and not n.endswith((".jsonl", ".sh")))
    return names


def cli_run(*args, cwd=None):
    """codeone-read run with the arguments (in `cwd`): its exit status, standard output and
    standard error."""
    if not CODEONE_READ:
        pytest.skip("codeone-read is not built")
    run = subprocess.run([CODEONE_READ, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         cwd=cwd, check=False)
    assert run.returncode in (0, 1, 2), run.stderr
    return run


def cli(*args, cwd=None):
    """codeone-read's standard output (bytes) for the arguments."""
    return cli_run(*args, cwd=cwd).stdout


def cli_json(*args):
    """codeone-read --json --jobs 1 for the arguments, one parsed object per file (per page of a
    file of several)."""
    return [json.loads(line) for line in cli("--json", "--jobs", "1", *args).splitlines()]


def slow_pages(path):
    """Writes a TIFF of 11 pages that take a while to read: the one-bit sample symbol, then ten
    pages of noise (which every pass searches); returns the path."""
    import numpy as np
    from PIL import Image

    rng = np.random.default_rng(5)
    first = Image.open(os.path.join(SOURCE_DIR, "samples/s001_A_text_bmp1_m4.bmp")).convert("L")
    noise = [Image.fromarray((rng.random((300, 300)) > 0.5).astype(np.uint8) * 255)
             for _ in range(10)]
    first.save(path, save_all=True, append_images=noise, compression="tiff_deflate")
    return str(path)


@pytest.fixture(scope="session")
def sample():
    return os.path.join(SOURCE_DIR, "samples/page00_gray.png")
