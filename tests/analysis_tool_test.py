#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The analysis tool as a user meets it, one group of cases a run:

    tests/analysis_tool_test.py SOURCE_DIR PINKGEN GROUP

refusals    each bad input, usage and output: one line naming the file and
            what is wrong, the exit status, nothing on standard output, and
            FOLDER as it was; usage errors before numpy is imported
split       --split beside links, an older file, a temporary name already
            taken and a name that is a folder, and of the extensible format:
            no link followed, the published list, the folder as it was on a
            refusal; run without numpy
full_disk   --split on a tmpfs that fills: the folder as it was
signals     SIGTERM, SIGHUP and SIGINT while the program runs and after it
            has ended: it is ended and waited for, the temporary folder goes,
            and the tool ends by the same signal; and by SIGPIPE, quietly,
            where the reader of its output has gone
self_check  --check --run: the planted faults reported rejected, and a tool
            whose checks reject nothing fails, saying so

Each group makes pinkgen's file in a folder of its own under TMPDIR and
removes it at the end. It prints what failed and exits 1; a group that
cannot run here prints "SKIPPED: " and the reason and exits 77, or fails
where PINKGEN_REQUIRE_TOOLS is set.
"""

import ctypes
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import types

PYTHON = "/usr/bin/python3"
PROGRAM = "pink3_analysis.py"
USAGE = (f"usage: {PROGRAM} [--check] FILE | [--check] --run PINKGEN | --split FILE FOLDER | "
         "--labels | --csv | --chapters | --help")
SKIP = 77

source_dir, pinkgen, group = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
tool = os.path.join(source_dir, "tools", "pink3_analysis.py")
problems = []


def expect(condition, text):
    if not condition:
        problems.append(text)


def default_signals():
    """The ending signals as a user's shell leaves them, whatever the test
    runner ignores."""
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


def run_tool(args, cwd, env=None, stdout=subprocess.PIPE, close_stdout=False):
    def prepare():
        default_signals()
        if close_stdout:
            os.close(1)
    return subprocess.run([PYTHON, tool] + args, cwd=cwd, env=env, stdout=stdout, stderr=subprocess.PIPE,
                          text=True, errors="replace", preexec_fn=prepare)


def hide_numpy(work, env=os.environ):
    """ENV in which importing numpy fails, and leaves the file numpy-imported
    in WORK."""
    fake = os.path.join(work, "no-numpy", "numpy")
    os.makedirs(fake)
    with open(os.path.join(fake, "__init__.py"), "w") as f:
        f.write(f"open({os.path.join(work, 'numpy-imported')!r}, 'w').close()\n"
                "raise ImportError('hidden by the test')\n")
    return dict(env, PYTHONPATH=os.path.dirname(fake), PYTHONDONTWRITEBYTECODE="1")


def listing(folder):
    return sorted(os.listdir(folder))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_fixtures(work, wav):
    """Files that are not pinkgen's, each in its own way, beside its file."""
    head = wav[:44]
    # Header fields: RIFF size at 4, format tag at 20, bits at 34, data size at 40.
    def with_fields(original, **fields):
        b = bytearray(original)
        offsets = {"riff": (4, 4), "tag": (20, 2), "bits": (34, 2), "data": (40, 4)}
        for name, value in fields.items():
            at, size = offsets[name]
            b[at:at + size] = value.to_bytes(size, "little")
        return bytes(b)
    noisy = bytearray(wav)
    noisy[44 + 2 * (5 * 568388 + 524288 + 1000)] = 1
    fixtures = {
        "empty.wav": b"",
        "short.wav": wav[:30],
        "text.wav": b"RIFF is a word in this text, not a header.\n",
        "24bit.wav": with_fields(head, riff=36 + 6, bits=24, data=6) + bytes(6),
        "float.wav": with_fields(head, riff=36 + 8, tag=3, bits=32, data=8) + bytes(8),
        "riff-ffffffff.wav": with_fields(wav, riff=0xFFFFFFFF),
        "data-ffffffff.wav": with_fields(wav, data=0xFFFFFFFF),
        "one-sample-short.wav": with_fields(wav[:-2], riff=len(wav) - 10, data=len(wav) - 46),
        "one-byte-long.wav": wav + b"\0",
        "noisy-silence.wav": bytes(noisy),
    }
    for name, data in fixtures.items():
        write(os.path.join(work, name), data)
    os.mkdir(os.path.join(work, "a-folder"))
    write(os.path.join(work, "a-file"), b"")


def refusals(work, wav):
    make_fixtures(work, wav)
    out = os.path.join(work, "out")
    os.mkdir(out)
    write(os.path.join(out, "kept"), b"kept")
    tmp = os.path.join(work, "tmp")
    os.mkdir(tmp)
    with_numpy = dict(os.environ, TMPDIR=tmp)
    no_numpy = hide_numpy(work, with_numpy)
    lacks_numpy = "the measurements need numpy (Debian's python3-numpy)"
    stdout_full = "cannot write standard output: No space left on device"
    # (arguments, where standard output goes, numpy hidden, exit status, the line after "pink3_analysis.py: ")
    rows = [
        (["empty.wav"], None, False, 1, "empty.wav: empty, not a WAV file"),
        (["short.wav"], None, False, 1, "short.wav: its header gives a length of 36376876 bytes, the file has 30"),
        (["text.wav"], None, False, 1, "text.wav: not a WAV file (it does not start with a RIFF WAVE header)"),
        (["24bit.wav"], None, False, 1, "24bit.wav: 24-bit samples, not 16-bit"),
        (["float.wav"], None, False, 1, "float.wav: format 3 (IEEE float), not 1 (PCM)"),
        (["--check", "riff-ffffffff.wav"], None, False, 1,
         "riff-ffffffff.wav: its header gives a length of 4294967303 bytes, the file has 36376876"),
        (["--check", "data-ffffffff.wav"], None, False, 1,
         "data-ffffffff.wav: its 'data' chunk at byte 36 claims 4294967295 bytes, only 36376832 follow"),
        (["one-sample-short.wav"], None, False, 1, "one-sample-short.wav: 18188415 samples, not 18188416 "
         "(32 segments of 524288 with 44100 of silence each)"),
        (["one-byte-long.wav"], None, False, 1,
         "one-byte-long.wav: its header gives a length of 36376876 bytes, the file has 36376877"),
        (["missing.wav"], None, False, 1, "missing.wav: No such file or directory"),
        (["a-folder"], None, False, 1, "a-folder: a folder, not a WAV file"),
        (["pink3.wav"], None, True, 1, lacks_numpy),
        (["--check", "--run", "no-such-program"], None, False, 1,
         f"{os.path.join(work, 'no-such-program')}: No such file or directory"),
        (["--check", "--run", "/bin/false"], None, False, 1, "/bin/false exited with status 1"),
        (["pink3.wav"], "full", False, 1, stdout_full),
        (["--csv"], "full", True, 1, stdout_full),
        (["--chapters"], "closed", True, 1, "cannot write standard output: it is closed"),
        # --split refuses what is not pinkgen's file, and a FOLDER that is not one.
        (["--split", "riff-ffffffff.wav", "out"], None, True, 1,
         "riff-ffffffff.wav: its header gives a length of 4294967303 bytes, the file has 36376876"),
        (["--split", "one-sample-short.wav", "out"], None, True, 1, "one-sample-short.wav: 18188415 samples, "
         "not 18188416 (32 segments of 524288 with 44100 of silence each)"),
        (["--split", "noisy-silence.wav", "out"], None, True, 1, "noisy-silence.wav: the second after segment 5 "
         "is not silent, so its segments do not lie where pinkgen's do"),
        (["--split", "pink3.wav", "missing/x/y"], None, True, 1, "missing/x/y: No such file or directory"),
        (["--split", "pink3.wav", "a-file"], None, True, 1, "a-file: not a folder"),
        # Usage, checked before numpy is imported.
        ([], None, True, 2, f"no file given; {USAGE}"),
        (["--bogus"], None, True, 2, f"unknown option --bogus; {USAGE}"),
        (["--csv", "pink3.wav"], None, True, 2, f"--csv takes nothing else; {USAGE}"),
        (["--check"], None, True, 2, f"no file given; {USAGE}"),
        (["--check", "--run"], None, True, 2, f"--run takes the program to run; {USAGE}"),
        (["--split", "pink3.wav"], None, True, 2, f"--split takes a file and a folder; {USAGE}"),
        (["pink3.wav", "out"], None, True, 2, f"unexpected argument out; {USAGE}"),
    ]
    for args, output, numpy_hidden, status, line in rows:
        label = " ".join(args) + {None: "", "full": " >/dev/full", "closed": " >&-"}[output]
        env = no_numpy if numpy_hidden else with_numpy
        if output == "full":
            with open("/dev/full", "w") as full:
                run = run_tool(args, work, env, stdout=full)
        else:
            run = run_tool(args, work, env, close_stdout=output == "closed")
        expect(run.returncode == status, f"{label}: exit status {run.returncode}, not {status}")
        expect(run.stderr == f"{PROGRAM}: {line}\n", f"{label}: printed on standard error {run.stderr!r}, "
               f"not {PROGRAM}: {line!r}")
        expect(not run.stdout, f"{label}: printed on standard output {(run.stdout or '')[:200]!r}")
        expect(listing(out) == ["kept"], f"{label}: the folder out holds {listing(out)}, not only 'kept'")
        expect(not os.path.exists(os.path.join(work, "missing")), f"{label}: made the folder missing")
        expect(listing(tmp) == [], f"{label}: left in TMPDIR {listing(tmp)}")
        imported = os.path.join(work, "numpy-imported")
        expect(status != 2 or not os.path.exists(imported), f"{label}: imported numpy before it saw the usage error")
        if os.path.exists(imported):
            os.remove(imported)


def import_tool():
    """The tool as a module of this process, its bytecode written nowhere."""
    sys.dont_write_bytecode = True
    module = types.ModuleType("pink3_analysis")
    module.__file__ = tool
    with open(tool, encoding="utf-8") as source:
        exec(compile(source.read(), tool, "exec"), module.__dict__)
    return module


def published_list():
    return read(os.path.join(source_dir, "docs", "pink3-segments.sha256"))


def check_split_folder(folder, label, others):
    """The 32 segment files and the published list in FOLDER, regular files
    all, with the digests of the list, and nothing else but OTHERS."""
    listed = published_list()
    names = [line.split()[1].decode() for line in listed.splitlines()]
    expect(listing(folder) == sorted(names + ["pink3-segments.sha256"] + others),
           f"{label}: the folder holds {listing(folder)}")
    for name in names + ["pink3-segments.sha256"]:
        expect(not os.path.islink(os.path.join(folder, name)), f"{label}: {name} is still a link")
    written = os.path.join(folder, "pink3-segments.sha256")
    expect(os.path.isfile(written) and read(written) == listed,
           f"{label}: pink3-segments.sha256 is not docs/pink3-segments.sha256")
    for line in listed.splitlines():
        digest, name = line.decode().split()
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            expect(hashlib.sha256(read(path)).hexdigest() == digest, f"{label}: {name} is not the listed file")


def split(work, wav):
    no_numpy = hide_numpy(work)
    # Links already in the folder, to a file outside it, to a name that does
    # not exist, and from the list's name; an older segment file; a file of
    # the user's.
    out = os.path.join(work, "out")
    os.mkdir(out)
    write(os.path.join(work, "target"), b"target")
    for name, target in (("pink3-05-50Hz.wav", "../target"), ("pink3-segments.sha256", "../target"),
                         ("pink3-07-80Hz.wav", "../absent")):
        os.symlink(target, os.path.join(out, name))
    write(os.path.join(out, "pink3-00-full.wav"), b"older")
    write(os.path.join(out, "notes.txt"), b"notes")
    run = run_tool(["--split", "pink3.wav", "out"], work, no_numpy)
    expect(run.returncode == 0 and not run.stderr and not run.stdout,
           f"split: exit status {run.returncode}, printed {run.stdout!r} {run.stderr!r}")
    expect(read(os.path.join(work, "target")) == b"target", "split: wrote through a link")
    expect(not os.path.lexists(os.path.join(work, "absent")), "split: made the file that a link pointed to")
    expect(read(os.path.join(out, "notes.txt")) == b"notes", "split: changed a file of the user's")
    check_split_folder(out, "split", ["notes.txt"])

    # The same samples behind the extensible format's header give the same files.
    fmt = (b"fmt " + (40).to_bytes(4, "little") + (0xFFFE).to_bytes(2, "little") + wav[22:36]
           + (22).to_bytes(2, "little") + (16).to_bytes(2, "little") + (4).to_bytes(4, "little")
           + bytes.fromhex("0100000000001000800000aa00389b71"))
    data = wav[36:]
    write(os.path.join(work, "extensible.wav"),
          b"RIFF" + (4 + len(fmt) + len(data)).to_bytes(4, "little") + b"WAVE" + fmt + data)
    os.mkdir(os.path.join(work, "extensible"))
    run = run_tool(["--split", "extensible.wav", "extensible"], work, no_numpy)
    expect(run.returncode == 0 and not run.stderr, f"the extensible format: exit status {run.returncode}, "
           f"printed {run.stderr!r}")
    check_split_folder(os.path.join(work, "extensible"), "the extensible format", [])

    # A temporary name already taken, here by a link, is passed over for
    # another, and the link's target is not made.
    names = iter(["taken0", "free00"])
    analysis = import_tool()
    analysis.secrets = types.SimpleNamespace(token_hex=lambda n: next(names))
    taken = os.path.join(work, "taken")
    os.mkdir(taken)
    os.symlink("../taken-target", os.path.join(taken, ".pink3-00-full.wav.taken0"))
    folder_fd = os.open(taken, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fd, name = analysis.create_temporary(folder_fd, "pink3-00-full.wav")
        os.close(fd)
        expect(name == ".pink3-00-full.wav.free00", f"a temporary name taken: made {name}")
    except OSError as error:
        expect(False, f"a temporary name taken: {error}")
    os.close(folder_fd)
    expect(not os.path.lexists(os.path.join(work, "taken-target")), "a temporary name taken: followed its link")

    # A segment's name taken by a folder: nothing replaced, nothing left.
    blocked = os.path.join(work, "blocked")
    os.makedirs(os.path.join(blocked, "pink3-31-20kHz.wav"))
    write(os.path.join(blocked, "pink3-00-full.wav"), b"older")
    run = run_tool(["--split", "pink3.wav", "blocked"], work, no_numpy)
    line = f"{PROGRAM}: blocked: pink3-31-20kHz.wav is a folder, which a file cannot replace\n"
    expect(run.returncode == 1 and run.stderr == line,
           f"a name taken by a folder: exit status {run.returncode}, printed {run.stderr!r}, not {line!r}")
    expect(listing(blocked) == ["pink3-00-full.wav", "pink3-31-20kHz.wav"],
           f"a name taken by a folder: the folder holds {listing(blocked)}")
    older = os.path.join(blocked, "pink3-00-full.wav")
    expect(os.path.isfile(older) and read(older) == b"older", "a name taken by a folder: the older file was replaced")


def lacking(reason):
    """Ends a group that this machine cannot run."""
    if os.environ.get("PINKGEN_REQUIRE_TOOLS"):
        print(f"{reason} (PINKGEN_REQUIRE_TOOLS is set, so the test fails)")
        sys.exit(1)
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def mount_tags(path):
    """The propagation tags (shared:N, master:N) of the mount that PATH lies
    on, or None where /proc/self/mountinfo shows no mount that holds it (a
    chroot's / lies outside its own view)."""
    point, tags = "", None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split(" - ")[0].split()
            where = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), fields[4])
            if (path == where or path.startswith(where.rstrip("/") + "/")) and len(where) >= len(point):
                point, tags = where, fields[6:]
    return tags


def full_disk(work, wav):
    if os.geteuid() != 0:
        lacking("mounting a tmpfs needs root")
    if not shutil.which("unshare"):
        lacking("unshare (util-linux) is not on PATH")
    # A 3 MB tmpfs in a mount namespace of its own, so that it is seen nowhere
    # else and goes with the namespace's last process.
    disk = os.path.realpath(os.path.join(work, "disk"))
    os.mkdir(disk)
    write(os.path.join(work, "older"), b"older")
    script = ('mount -t tmpfs -o size=3m tmpfs "$1" || exit 0; echo mounted; cp "$2/older" "$1/pink3-00-full.wav"; '
              'cd "$2"; "$3" "$4" --split pink3.wav "$1"; echo "status $?"; ls -A "$1"; '
              'cmp -s "$2/older" "$1/pink3-00-full.wav" && echo "older file kept"')

    def inside(propagation):
        return subprocess.run(["unshare", "--mount", "--propagation", propagation, "sh", "-c", script, "sh", disk,
                               work, PYTHON, tool], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              errors="replace", preexec_fn=default_signals)
    run = inside("private")
    if not run.stdout.startswith("mounted\n"):
        # Where / is no mount point (a chroot), it cannot be made private;
        # the tmpfs stays in the namespace all the same where the mount it
        # lands on shares its mounts with no other.
        refused = run.stderr.strip()
        tags = mount_tags(disk)
        if tags is None:
            lacking(f"a private mount namespace is refused here ({refused}), and /proc/self/mountinfo shows no "
                    f"mount that holds {disk}, so a tmpfs mounted there could be seen outside the namespace")
        if any(tag.startswith("shared:") for tag in tags):
            lacking(f"a private mount namespace is refused here ({refused}), and the mount of {disk} is shared, "
                    "so a tmpfs mounted there would be seen outside the namespace")
        run = inside("unchanged")
        if not run.stdout.startswith("mounted\n"):
            lacking(f"this machine refuses a tmpfs in a mount namespace of its own: {refused}; {run.stderr.strip()}")
    line = f"{PROGRAM}: {disk}: cannot write pink3-"
    expect(run.stderr.startswith(line) and run.stderr.endswith(".wav: No space left on device\n")
           and run.stderr.count("\n") == 1, f"a full disk: printed {run.stderr!r}")
    expect(run.stdout == "mounted\nstatus 1\npink3-00-full.wav\nolder file kept\n",
           f"a full disk: not exit status 1 with the folder as it was: {run.stdout!r}")


def signals(work, wav):
    # The programs that the tool leaves behind come to this process, which
    # reaps them only once it has looked: one that the tool did not wait
    # for is seen, as a zombie, on any machine.
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        lacking(f"this system has no subreaper: {os.strerror(ctypes.get_errno())}")
    write(os.path.join(work, "pink3.wav.copy"), wav)
    # Stand-ins for pinkgen that signal the tool: one goes on running, one
    # has ended with its file in place. Each writes down the signals it was
    # started with blocked or ignored (which would keep pinkgen from ending),
    # and then unblocks them, so that a tool that blocked them fails here
    # instead of waiting for ever.
    start = ("#!/usr/bin/python3\n"
             "import os, shutil, signal, time\n"
             "status = open('/proc/self/status').read().split('\\n')\n"
             "open(os.environ['FAKE_MASKS'], 'w').write(' '.join(l for l in status if l[:6] in ('SigBlk', 'SigIgn')))\n"
             "signal.pthread_sigmask(signal.SIG_SETMASK, [])\n"
             "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
             "open(os.environ['FAKE_PID'], 'w').write(str(os.getpid()))\n")
    stop = "os.kill(os.getppid(), signal.Signals[os.environ['FAKE_SIGNAL']])\n"
    fakes = {
        "while the program runs": start + "open('pink3.wav', 'wb').write(bytes(1000))\n" + stop
        + "null = os.open(os.devnull, os.O_RDWR)\nos.dup2(null, 1)\nos.dup2(null, 2)\ntime.sleep(1000)\n",
        "once the program has ended": start + "shutil.copy(os.environ['FAKE_FILE'], 'pink3.wav')\n" + stop,
    }
    for phase, body in fakes.items():
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            name = signal.Signals(signal_number).name
            label = f"{name} {phase}"
            row = tempfile.mkdtemp(dir=work)
            fake, tmp, pid_file = os.path.join(row, "fake"), os.path.join(row, "tmp"), os.path.join(row, "pid")
            os.mkdir(tmp)
            write(fake, body.encode())
            os.chmod(fake, 0o755)
            masks_file = os.path.join(row, "masks")
            env = dict(os.environ, TMPDIR=tmp, FAKE_PID=pid_file, FAKE_SIGNAL=name, FAKE_MASKS=masks_file,
                       FAKE_FILE=os.path.join(work, "pink3.wav.copy"))
            run = run_tool(["--check", "--run", fake], row, env)
            expect(run.returncode == -signal_number,
                   f"{label}: exit status {run.returncode}, not the signal's {-signal_number}: {run.stderr!r}")
            expect(not run.stderr, f"{label}: printed {run.stderr!r}")
            expect(listing(tmp) == [], f"{label}: left in TMPDIR {listing(tmp)}")
            if not os.path.exists(pid_file):
                expect(False, f"{label}: the program was not started")
                continue
            ending = sum(1 << (s - 1) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP))
            masks = dict(re.findall(r"(SigBlk|SigIgn):\s*([0-9a-f]+)", read(masks_file).decode()))
            expect(not any(int(value, 16) & ending for value in masks.values()),
                   f"{label}: the program was started with the ending signals blocked or ignored: {masks}")
            pid = int(read(pid_file))
            try:
                os.kill(pid, 0)
                expect(False, f"{label}: the program it started is still there, or was not waited for")
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except ProcessLookupError:
                pass
    reader_gone(work)


def reader_gone(work):
    """Standard output a pipe whose reader has gone (| head): the tool ends
    by SIGPIPE, quietly, and a fresh run's folder goes first."""
    for args in (["--csv"], ["--run", pinkgen]):
        label = " ".join(args) + " | (a reader that has gone)"
        tmp = tempfile.mkdtemp(dir=work)
        read_end, write_end = os.pipe()
        os.close(read_end)
        run = run_tool(args, work, dict(os.environ, TMPDIR=tmp), stdout=write_end)
        os.close(write_end)
        expect(run.returncode == -signal.SIGPIPE and not run.stderr,
               f"{label}: exit status {run.returncode}, not SIGPIPE's, printed {run.stderr!r}")
        expect(listing(tmp) == [], f"{label}: left in TMPDIR {listing(tmp)}")


def self_check(work, wav):
    planted = ["band 20's edge moved by one bin", "segment 5's gain changed by 1 %"]
    run = run_tool(["--check", "--run", pinkgen], work)
    lines = run.stdout.splitlines()
    expect(run.returncode == 0, f"--check --run: exit status {run.returncode}: {run.stderr!r}")
    expect("silences exact zeros: True" in lines, "--check --run: the figures are not there")
    expect(not [line for line in lines if line.startswith("FAILED")], f"--check --run: {run.stdout}")
    for fault in planted:
        expect(sum(line.startswith(f"{fault}: rejected: ") and len(line) > len(fault) + 12 for line in lines) == 1,
               f"--check --run: no line saying that the file with {fault} was rejected, and why")
    # The same tool with checks that reject nothing.
    lenient = ("import sys, types\n"
               "tool = types.ModuleType('analysis')\n"
               "tool.__file__ = sys.argv[1]\n"
               "exec(compile(open(sys.argv[1], encoding='utf-8').read(), sys.argv[1], 'exec'), tool.__dict__)\n"
               "tool.failures = lambda m: []\n"
               "sys.exit(tool.main(['--check', '--run', sys.argv[2]]))\n")
    run = subprocess.run([PYTHON, "-B", "-c", lenient, tool, pinkgen], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    lines = run.stdout.splitlines()
    expect(run.returncode == 1, f"checks that reject nothing: exit status {run.returncode}, not 1: {run.stderr!r}")
    for fault in planted:
        expect(f"{fault}: NOT rejected" in lines, f"checks that reject nothing: no line saying '{fault}: NOT rejected'")


def main():
    groups = {"refusals": refusals, "split": split, "full_disk": full_disk, "signals": signals,
              "self_check": self_check}
    work = tempfile.mkdtemp(prefix="analysis_tool-")
    try:
        subprocess.run([pinkgen], cwd=work, stdout=subprocess.DEVNULL, check=True)
        groups[group](work, read(os.path.join(work, "pink3.wav")))
    finally:
        shutil.rmtree(work)
        for text in problems:
            print(text, flush=True)
    return 1 if problems else 0


sys.exit(main())
