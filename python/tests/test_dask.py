"""codeone.dask: a LocalCluster of 4 worker processes gives codeone-read's JSON lines byte for
byte, in input order, and a worker killed in the middle of a run loses no file."""

import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip("distributed")

import codeone.dask  # noqa: E402
from conftest import SOURCE_DIR, cli, cli_run, images, slow_pages  # noqa: E402


def files():
    """Every test image, a missing file and a file that is not an image."""
    return images() + [os.path.join(SOURCE_DIR, "no such file.bmp"),
                       os.path.join(SOURCE_DIR, "README.md")]


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def lines(output):
    """The lines of JSON output, newlines kept (str.splitlines would split inside the text)."""
    return [line + "\n" for line in output.decode("utf-8").split("\n")[:-1]]


def by_file(output):
    """(file, its lines) for each run of lines of one file in the output, in order."""
    groups = []
    for line in lines(output):
        name = json.loads(line)["file"]
        if groups and groups[-1][0] == name:
            groups[-1][1].append(line)
        else:
            groups.append((name, [line]))
    return groups


def command(*args, cwd=None, timeout=None):
    env = dict(os.environ)
    return subprocess.run([sys.executable, "-m", "codeone.dask", *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, cwd=cwd, timeout=timeout, check=False)


def as_codeone_read(stderr):
    """The command's messages with codeone-read's name, to compare with its own."""
    return stderr.replace(b"codeone.dask: ", b"codeone-read: ")


@pytest.mark.parametrize("args, batches", [((), ()), (("--max", "0", "--passes", "none"),
                                                      ("--batch-size", "3"))])
def test_command_writes_the_lines_of_codeone_read(client, args, batches):
    paths = files()
    expected = cli("--json", "--jobs", "1", *args, *paths)
    assert [group[0] for group in by_file(expected)] == paths
    assert any(len(group[1]) > 1 for group in by_file(expected))  # files of several pages
    run = command("--scheduler", client.scheduler.address, *args, *batches, *paths)
    assert run.stdout == expected
    assert run.returncode == 2  # the missing file and README.md
    assert b"no such file.bmp: No such file or directory" in run.stderr


def test_files_from_a_list(client, tmp_path):
    paths = images()[:7]
    listing = tmp_path / "list.txt"
    listing.write_text("".join(p + "\n" for p in paths))
    run = command("--scheduler", client.scheduler.address, "--files-from", str(listing))
    assert run.returncode == 0
    assert run.stdout == cli("--json", "--jobs", "1", *paths)


def test_bag_in_input_order(client):
    paths = files() * 2
    expected = ["".join(group) for _, group in by_file(cli("--json", "--jobs", "1", "--max", "0",
                                                               *paths))]
    bag = codeone.dask.read_files(paths, client, batch_size=5, max_symbols=0)
    assert bag.npartitions == -(-len(paths) // 5)
    results = bag.compute()
    assert [r.file for r in results] == paths
    assert [r.json for r in results] == expected
    page = next(r for r in results if r.file.endswith("page00_gray.png"))
    assert page.status == 0 and len(page.symbols) == 4
    assert page.symbols == codeone.read(page.file, max_symbols=0)
    missing = next(r for r in results if r.file.endswith("no such file.bmp"))
    assert missing.status is None and missing.error == "No such file or directory"
    # The batches ran on more than one worker.
    where = client.who_has(distributed.futures_of(bag))
    assert len({w for workers in where.values() for w in workers}) > 1


def test_pages_and_a_page_that_cannot_be_loaded(client, tmp_path):
    formats = os.path.join(SOURCE_DIR, "tests/data/io/formats")
    data = bytearray(pathlib.Path(formats, "two_pages_g4.tif").read_bytes())
    for at in range(660, 676):  # inside the second page's strip counts and data
        data[at] ^= 0xFF
    damaged = tmp_path / "damaged.tif"
    damaged.write_bytes(data)
    paths = [os.path.join(formats, "two_pages.pdf"), str(damaged),
             os.path.join(formats, "two_frames.gif")]
    expected = cli("--json", "--jobs", "1", "--max", "0", *paths)
    run = command("--scheduler", client.scheduler.address, "--max", "0", *paths)
    assert run.stdout == expected
    assert run.returncode == 2 and f"{damaged}[2]: ".encode() in run.stderr
    results = codeone.dask.read_files(paths, client, max_symbols=0).compute()
    assert ["".join(group) for _, group in by_file(expected)] == [r.json for r in results]
    pdf, bad, gif = results
    assert [s.page for s in pdf.symbols] == [1, 2] and pdf.json.count("\n") == 2
    assert (pdf.status, pdf.error, gif.error) == (0, None, None)
    assert bad.status == 0 and [s.page for s in bad.symbols] == [1]
    assert bad.error.startswith("page 2: ")


def test_local_cluster_without_scheduler():
    paths = images()[:5]
    run = command("--workers", "2", *paths)
    assert run.returncode == 0, run.stderr
    assert run.stdout == cli("--json", "--jobs", "1", *paths)


def test_bad_options_are_refused_before_any_worker():
    with pytest.raises(ValueError, match="passes"):
        codeone.dask.read_files(images()[:1], None, passes="sideways")
    run = command("--passes", "sideways", images()[0])
    assert run.returncode == 2 and b"--passes: expected" in run.stderr
    assert command("--region", "1,2,3", images()[0]).returncode == 2


def test_killed_worker_loses_no_file():
    paths = images() * 12
    expected = ["".join(group) for _, group in by_file(cli("--json", "--jobs", "1",
                                                               *images()))] * 12
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address=":0")
    try:
        with distributed.Client(cluster) as client:
            pids = client.run(os.getpid)
            bag = codeone.dask.read_files(paths, client, batch_size=2)
            futures = distributed.futures_of(bag)
            deadline = time.monotonic() + 60
            while not any(f.done() for f in futures) and time.monotonic() < deadline:
                time.sleep(0.002)
            done_at_kill = sum(f.done() for f in futures)
            victim = next(iter(pids))
            os.kill(pids[victim], signal.SIGKILL)
            results = bag.compute()
            assert 0 < done_at_kill < len(futures), "the kill came before or after the run"
            assert [r.json for r in results] == expected
            assert victim not in client.scheduler_info()["workers"]
    finally:
        cluster.close()


def test_relative_paths_are_opened_from_the_clients_directory(client, tmp_path, monkeypatch):
    # The workers run elsewhere, as on other machines; the paths name files from here.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (before,) = set(client.run(os.getcwd).values())
    client.run(os.chdir, str(elsewhere))
    try:
        relative = [os.path.relpath(p, SOURCE_DIR) for p in images()[:6]]
        relative.append(os.path.join(".", "samples", "..", "samples", "page00_gray.png"))
        expected = cli("--json", "--jobs", "1", *relative, cwd=SOURCE_DIR)
        assert b"No such file" not in expected and expected.count(b"\n") >= 7
        run = command("--scheduler", client.scheduler.address, *relative, cwd=SOURCE_DIR)
        assert (run.returncode, run.stdout) == (0, expected), run.stderr
        monkeypatch.chdir(SOURCE_DIR)
        results = codeone.dask.read_files(relative, client).compute()
        assert [r.file for r in results] == relative
        assert "".join(r.json for r in results).encode() == expected
    finally:
        client.run(os.chdir, before)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_unreachable_scheduler_is_one_line_and_exit_2():
    address = f"tcp://127.0.0.1:{free_port()}"
    run = command("--scheduler", address, "--connect-timeout", "0.5", images()[0], timeout=25)
    assert run.returncode == 2 and run.stdout == b""
    assert run.stderr.decode().startswith(f"codeone.dask: cannot connect to the scheduler at "
                                          f"{address}: ")
    assert run.stderr.count(b"\n") == 1, run.stderr
    for bad in ("0", "-1", "soon", "nan"):
        run = command("--scheduler", address, "--connect-timeout", bad, images()[0])
        assert run.returncode == 2 and b"--connect-timeout wants a positive number" in run.stderr


def test_missing_distributed_is_one_line_and_exit_2():
    hide = ("import sys; sys.modules['distributed'] = None; from codeone.dask import main; "
            f"sys.exit(main([{images()[0]!r}]))")
    run = subprocess.run([sys.executable, "-c", hide], capture_output=True, check=False)
    assert run.returncode == 2 and run.stdout == b""
    assert run.stderr.startswith(b"codeone.dask: Dask's distributed cannot be imported")
    assert run.stderr.count(b"\n") == 1, run.stderr


def test_help_and_errors_name_every_pass():
    run = command("--help")
    assert run.returncode == 0
    text = " ".join(run.stdout.decode().split())
    described = text[text.index("--passes PASSES passes"):].split("(default all)")[0]
    assert all(name in described for name in codeone.PASS_NAMES), described
    run = command("--passes", "sideways", images()[0])
    assert all(name.encode() in run.stderr for name in codeone.PASS_NAMES), run.stderr


def test_errors_are_codeone_reads_messages(client, tmp_path):
    cut = tmp_path / "cut.png"
    cut.write_bytes(pathlib.Path(SOURCE_DIR, "samples/s013_B_text_png_m4.png").read_bytes()[:200])
    data = bytearray(pathlib.Path(SOURCE_DIR, "tests/data/io/formats/two_pages_g4.tif")
                     .read_bytes())
    for at in range(660, 676):  # inside the second page's strip counts and data
        data[at] ^= 0xFF
    damaged = tmp_path / "damaged.tif"
    damaged.write_bytes(data)
    paths = files() + [str(cut), str(damaged)]
    for args in ((), ("--region", "5000,0,0,0")):  # load errors; refused requests
        expected = cli_run("--json", "--jobs", "1", *args, *paths)
        assert b"page 1" not in expected.stderr and expected.stderr.count(b"\n") >= 3
        run = command("--scheduler", client.scheduler.address, *args, *paths)
        assert (run.returncode, run.stdout) == (expected.returncode, expected.stdout)
        assert as_codeone_read(run.stderr) == expected.stderr
    (result,) = codeone.dask.read_files([cut], client).compute()
    assert (result.status, result.error) == (None, "truncated PNG data")


def tree(root, layout):
    """Files under root: name -> a source image path, or bytes."""
    for name, content in layout.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            shutil.copyfile(content, path)


def test_recursive_reads_the_images_of_directories(client, tmp_path):
    some = images()
    tree(tmp_path, {"d/b.png": some[0], "d/a.bmp": some[1], "d/sub/c": some[2],
                    "d/sub/deeper/e.tif": os.path.join(SOURCE_DIR,
                                                       "tests/data/io/formats/two_pages_g4.tif"),
                    "d/notes.txt": b"not an image\n", "d/sub/README": b"# words\n",
                    "d/.hidden.bmp": some[3], "single.bmp": some[4]})
    (tmp_path / "empty").mkdir()
    for args in (("d",), ("single.bmp", "d"), ("--max", "0", "d/sub", "d")):
        expected = cli_run("--json", "--jobs", "1", "-r", *args, cwd=tmp_path)
        assert expected.stdout.count(b"\n") >= 3
        run = command("--scheduler", client.scheduler.address, "-r", *args, cwd=tmp_path)
        assert (run.returncode, run.stdout) == (expected.returncode, expected.stdout), run.stderr
    # Without -r a directory is an error, as codeone-read has it.
    expected = cli_run("--json", "--jobs", "1", "d", cwd=tmp_path)
    run = command("--scheduler", client.scheduler.address, "d", cwd=tmp_path)
    assert (run.returncode, run.stdout) == (2, expected.stdout)
    assert as_codeone_read(run.stderr) == expected.stderr
    # A directory without an image says so; the run exits 1 (2 with an error besides).
    run = command("--scheduler", client.scheduler.address, "-r", "empty", cwd=tmp_path)
    assert (run.returncode, run.stdout) == (1, b"")
    assert run.stderr == b"codeone.dask: empty: no image file found\n"
    run = command("--scheduler", client.scheduler.address, "-r", "empty", "single.bmp",
                  cwd=tmp_path)
    assert run.returncode == 1 and run.stdout == cli("--json", "single.bmp", cwd=tmp_path)


def test_recursive_names_broken_files_named_as_images(client, tmp_path):
    tree(tmp_path, {"d/empty.png": b"", "d/notreally.jpg": b"plain text\n",
                    "d/GOOD.PNG": images()[0], "d/skipped.txt": b"plain text\n"})
    inside = ["d/GOOD.PNG", "d/empty.png", "d/notreally.jpg"]  # in byte order
    expected = cli_run("--json", "--jobs", "1", *inside, cwd=tmp_path)
    assert expected.returncode == 2 and expected.stdout.count(b"\n") == 3
    run = command("--scheduler", client.scheduler.address, "-r", "d", cwd=tmp_path)
    assert (run.returncode, run.stdout) == (2, expected.stdout)
    assert as_codeone_read(run.stderr) == expected.stderr
    assert b"empty.png: " in run.stderr and b"notreally.jpg: " in run.stderr


def test_explain_adds_what_codeone_read_explains(client, tmp_path):
    blank = tmp_path / "blank.pgm"
    blank.write_bytes(b"P5 64 48 255\n" + bytes(range(64)) * 48)
    paths = images()[:4] + [os.path.join(SOURCE_DIR, "tests/data/io/formats/two_pages.pdf"),
                            str(blank), os.path.join(SOURCE_DIR, "README.md")]
    for flag, explain in (("--explain", True), ("--explain=all", "all")):
        expected = cli("--json", "--jobs", "1", flag, "--max", "0", *paths)
        assert expected.count(b'"explain":"') >= 5
        assert (expected.count(b'"candidates":[{') >= 5) == (explain == "all")
        run = command("--scheduler", client.scheduler.address, flag, "--max", "0", *paths)
        assert run.stdout == expected
        results = codeone.dask.read_files(paths, client, explain=explain,
                                          max_symbols=0).compute()
        assert "".join(r.json for r in results).encode() == expected
    plain = codeone.dask.read_files(paths, client, max_symbols=0).compute()
    assert "".join(r.json for r in plain).encode() == cli("--json", "--jobs", "1", "--max", "0",
                                                           *paths)
    assert all('"candidates"' not in r.json for r in plain)


def test_timeout_stops_a_file_between_pages(client, tmp_path):
    slow = slow_pages(tmp_path / "slow.tif")
    started = time.perf_counter()
    whole = lines(cli("--json", "--jobs", "1", "--max", "0", slow))
    seconds = time.perf_counter() - started
    assert len(whole) == 11 and '"text":"YL;b"' in whole[0]
    limit = f"{seconds / 4:.3f}"  # passed before the last page's read starts
    paths = [images()[0], slow, images()[1]]
    run = command("--scheduler", client.scheduler.address, "--max", "0", "--timeout", limit,
                  *paths)
    assert run.returncode == 2
    got = lines(run.stdout)
    assert got[0] == lines(cli("--json", "--max", "0", images()[0]))[0]
    assert got[-1] == lines(cli("--json", "--max", "0", images()[1]))[0]
    cut = got[1:-1]
    # The pages before the limit as codeone-read gives them, then the page that was not read.
    page = len(cut)
    assert 1 <= page < 11 and cut[:-1] == whole[:page - 1], cut
    assert json.loads(cut[-1]) == {"file": slow, "page": page, "status": None,
                                   "error": f"timed out after {float(limit):g} s",
                                   "symbols": []}
    assert run.stderr == (f"codeone.dask: {slow}[{page}]: timed out after {float(limit):g} s\n"
                          .encode())
    (result,) = codeone.dask.read_files([slow], client, max_symbols=0,
                                        timeout=float(limit)).compute()
    assert re.fullmatch(rf"page \d+: timed out after {float(limit):g} s", result.error)
    (result,) = codeone.dask.read_files([slow], client, max_symbols=0, timeout=600).compute()
    assert result.error is None and result.json == "".join(whole)
    for bad in ("0", "-3", "never", "inf"):
        run = command("--timeout", bad, slow)
        assert run.returncode == 2 and b"--timeout wants a positive number" in run.stderr
    with pytest.raises(ValueError, match="timeout"):
        codeone.dask.read_files([slow], None, timeout=0)
