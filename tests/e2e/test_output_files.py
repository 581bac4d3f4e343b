"""Where replacing an output would change what other names, owners or folders show, it is written
in place, after its whole size is reserved: files with other links, of other owners or groups, in
sticky or unwritable folders. Also: full disks and inodes, names of every length the system opens,
the hidden file that a kill between link and rename leaves (and the next write removes), links
that the system would refuse to follow, and the memory an endless file takes."""
import os
import re
import shutil
import signal
import struct
import subprocess
import time
import unittest
import wave

import luvex_e2e
from luvex_e2e import WRITERS, ScratchTest

ROOT = os.geteuid() == 0
NOBODY = 65534
SANITIZED = os.environ.get("LUVEX_SANITIZED") == "1"
WRAPPED = bool(os.environ.get("LUVEX_TEST_WRAPPER"))
BUILD = "build"  # in a list of writers: `luvex build src.lx -o p`
LEFTOVER = re.compile(r"^\.luvex-([0-9a-f]{8})-(\d+)-(\d+)\.tmp$")


def as_nobody():
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]


def traced_env():
    """The environment of a run under strace: LeakSanitizer cannot work under a tracer."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


def needs_root(test):
    return unittest.skipUnless(ROOT and shutil.which("setpriv"), "needs root and setpriv")(test)


def needs_strace(test):
    return unittest.skipUnless(shutil.which("strace") and not WRAPPED, "needs strace")(test)


class OutputTest(ScratchTest):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)  # for runs as nobody
        self.write("src.lx", "print 'built'\n")

    def command(self, call, path, prefix=()):
        """The command line that writes `path` with a writer call (or build); a prefix other than
        strace's is followed by the test wrapper."""
        luvex = [luvex_e2e.LUVEX]
        if not prefix or prefix[0] != "strace":
            luvex = os.environ.get("LUVEX_TEST_WRAPPER", "").split() + luvex
        if call == BUILD:
            return list(prefix) + luvex + ["build", "src.lx", "-o", path]
        script = self.write("w.lx", f"p = '{path}'\nprint {call}\n")
        os.chmod(script, 0o644)
        return list(prefix) + luvex + ["run", "w.lx"]

    def output(self, call, path, prefix=()):
        """Writes path; true when the writer said it wrote it."""
        r = subprocess.run(self.command(call, path, prefix), cwd=self.dir, capture_output=True,
                           timeout=120)
        if call == BUILD:
            return r.returncode == 0 and r.stdout == path.encode() + b"\n"
        self.assertIn(r.stdout, (b"true\n", b"false\n"), r.stderr)
        return r.stdout == b"true\n"

    def reserved(self, call, path):
        """Writes path under strace: whether it was written, and the sizes fallocate reserved."""
        trace = self.path("trace")
        cmd = self.command(call, path, ["strace", "-f", "-qq", "-o", trace, "-e", "trace=fallocate"])
        r = subprocess.run(cmd, cwd=self.dir, capture_output=True, timeout=120, env=traced_env())
        with open(trace) as f:
            sizes = [int(m.group(1)) for m in re.finditer(r"fallocate\(\d+, [^,]+, 0, (\d+)\) = 0",
                                                          f.read())]
        os.unlink(trace)
        ok = r.returncode == 0 if call == BUILD else r.stdout == b"true\n"
        return ok, sizes

    def fresh(self, call):
        """The bytes the call writes to a new file."""
        self.assertTrue(self.output(call, "fresh.out"))
        data = self.read("fresh.out")
        os.unlink(self.path("fresh.out"))
        return data

    def names(self, folder="."):
        return sorted(os.listdir(self.path(folder)))


class InPlace(OutputTest):
    def test_a_file_with_other_links_is_overwritten_in_place_whole_and_reserved_first(self):
        traced = shutil.which("strace") and not WRAPPED
        for call in WRITERS + [BUILD]:
            want = self.fresh(call)
            # Old files shorter and longer than the new one: the end is cut where the writing ends.
            for old in (b"old", b"o" * (len(want) + 5000)):
                with self.subTest(call=call, old=len(old)):
                    for name in ("out", "other"):
                        if os.path.exists(self.path(name)):
                            os.unlink(self.path(name))
                    self.write("out", old)
                    os.link(self.path("out"), self.path("other"))
                    inode = os.stat(self.path("out")).st_ino
                    if traced:
                        ok, sizes = self.reserved(call, "out")
                        self.assertEqual(sizes, [len(want)])
                    else:
                        ok = self.output(call, "out")
                    self.assertTrue(ok)
                    self.assertEqual(os.stat(self.path("out")).st_ino, inode)
                    self.assertEqual(self.read("other"), want)
                    self.assertEqual(self.read("out"), want)
                    self.assertEqual(self.names(), ["other", "out", "src.lx", "w.lx"])

    @needs_root
    def test_a_file_of_another_owner_or_group_keeps_them(self):
        for owner in ((NOBODY, NOBODY), (0, NOBODY)):
            for call in WRITERS + [BUILD]:
                with self.subTest(owner=owner, call=call):
                    self.write("out", "old")
                    os.chown(self.path("out"), *owner)
                    os.chmod(self.path("out"), 0o664)
                    before = os.stat(self.path("out"))
                    self.assertTrue(self.output(call, "out"))
                    after = os.stat(self.path("out"))
                    self.assertEqual((after.st_ino, after.st_uid, after.st_gid, after.st_mode),
                                     (before.st_ino, before.st_uid, before.st_gid, before.st_mode))
                    self.assertNotEqual(self.read("out"), b"old")

    @needs_root
    def test_another_user_writes_in_place_where_a_rename_would_change_the_file(self):
        # (folder, its owner and mode, the file's owner and mode): nobody may write the file, and
        # either may not create files in the folder, or a rename would make the file nobody's.
        places = [
            ("sticky", 0, 0o1777, 0, 0o666),
            ("unwritable", 0, 0o755, NOBODY, 0o644),
            ("nobodys", NOBODY, 0o755, 0, 0o666),
        ]
        for folder, folder_owner, folder_mode, owner, mode in places:
            os.mkdir(self.path(folder))
            os.chown(self.path(folder), folder_owner, folder_owner)
            os.chmod(self.path(folder), folder_mode)
            for call in WRITERS + [BUILD]:
                with self.subTest(folder=folder, call=call):
                    out = f"{folder}/out"
                    self.write(out, "old")
                    os.chown(self.path(out), owner, owner)
                    os.chmod(self.path(out), mode)
                    inode = os.stat(self.path(out)).st_ino
                    self.assertTrue(self.output(call, out, as_nobody()))
                    st = os.stat(self.path(out))
                    self.assertEqual((st.st_ino, st.st_uid), (inode, owner))
                    self.assertEqual(self.read(out), self.fresh(call))
                    self.assertEqual(self.names(folder), ["out"])
        # A new file still needs a folder that takes it.
        self.assertFalse(self.output(WRITERS[0], "unwritable/new", as_nobody()))
        self.assertEqual(self.names("unwritable"), ["out"])

    @needs_root
    def test_a_kill_in_place_leaves_a_file_of_the_final_length(self):
        # What a kill can still leave: the new bytes so far, then the old ones, at the length that
        # the new header states.
        os.mkdir(self.path("ro"))
        os.chmod(self.path("ro"), 0o755)
        self.write("ro/out", "old" * 1000)
        os.chown(self.path("ro/out"), NOBODY, NOBODY)
        size = 44 + 2 * 600 * 48000
        cmd = self.command("wendrel.write_wav(p, 600, 440, 0, 0.5, 0.5, 48000, 8)", "ro/out",
                           as_nobody())
        proc = subprocess.Popen(cmd, cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(os.environ, LUVEX_THREADS="1"))
        deadline = time.monotonic() + 60
        while proc.poll() is None and time.monotonic() < deadline:
            if os.path.getsize(self.path("ro/out")) == size and self.read("ro/out")[:4] == b"RIFF":
                break
            time.sleep(0.002)
        self.assertIsNone(proc.poll(), "the writer ended before it could be killed")
        proc.send_signal(signal.SIGKILL)
        proc.communicate()
        self.assertEqual(os.path.getsize(self.path("ro/out")), size)
        with wave.open(self.path("ro/out")) as w:
            self.assertEqual(44 + 2 * w.getnframes(), size)
        riff, = struct.unpack("<I", self.read("ro/out")[4:8])
        self.assertEqual(riff + 8, size)


@unittest.skipUnless(ROOT, "mounting a small file system needs root")
class FullFileSystem(OutputTest):
    def mount(self, options):
        self.small = self.path("small")
        os.mkdir(self.small)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", self.small],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("no tmpfs can be mounted here")

    def tearDown(self):
        if hasattr(self, "small"):
            subprocess.run(["umount", self.small], capture_output=True)
        super().tearDown()

    def test_without_a_free_inode_nothing_is_written_and_the_old_file_stays(self):
        self.mount("size=1m,nr_inodes=2")  # the root folder and the old file
        out = os.path.join(self.small, "out")
        with open(out, "wb") as f:
            f.write(b"old")
        for call in WRITERS + [BUILD]:
            with self.subTest(call=call):
                self.assertFalse(self.output(call, out))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"old")
                self.assertEqual(os.listdir(self.small), ["out"])

    def test_a_full_disk_is_found_before_a_write_in_place_changes_a_byte(self):
        self.mount("size=64k")
        out = os.path.join(self.small, "out")
        old = b"o" * 4000
        with open(out, "wb") as f:
            f.write(old)
        os.link(out, os.path.join(self.small, "link"))
        # A filler leaves one page free: each output below needs several.
        filler = os.path.join(self.small, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"f" * 4096) == 4096:
                pass
        except OSError:
            pass
        os.close(fd)
        os.truncate(filler, os.path.getsize(filler) - 4096)
        self.write("s.txt", "x" * 40000)
        big = [
            "fs.write_text(p, fs.read_text('s.txt'))",
            "wendrel.write_wav(p, 1, 440, 0, 0.5, 0.5, 8000, 1)",
            "wendrel.write_frame(p, 100, 100, 0, 0, 0, 3)",
            "wendrel.write_midi(p, 120, 1, 4000, 4)",
            "wendrel.write_project(p, fs.read_text('s.txt'), 440, 120, 1, 1, 8, 3000)",
            "wendrel.write_bundle_manifest(p, fs.read_text('s.txt'), 'b', 'c', 'd', 'e', 'f')",
            "audio.write_groove_wav(p, 1, 440, 0, 0.5, 8000)",
        ]
        self.write("big.lx", "# " + "y" * 40000 + "\n")
        for call in big + [BUILD]:
            with self.subTest(call=call):
                if call == BUILD:
                    os.replace(self.path("big.lx"), self.path("src.lx"))
                self.assertFalse(self.output(call, out))
                for name in ("out", "link"):
                    with open(os.path.join(self.small, name), "rb") as f:
                        self.assertEqual(f.read(), old)
                self.assertEqual(sorted(os.listdir(self.small)), ["filler", "link", "out"])


class LongNames(OutputTest):
    """Names longer than an absolute path may be are reached from the scratch folder's descriptor."""

    def setUp(self):
        super().setUp()
        self.fd = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, self.fd)

    def long_name(self, length, suffix=""):
        """A name of `length` characters below the scratch folder, in folders of 200."""
        parts, used = [], 0
        while used + 201 < length - 20:
            parts.append("d" * 200)
            used += 201
        name = "/".join(parts) + "/" + "f" * (length - used - len(suffix)) + suffix
        self.assertEqual(len(name), length)
        os.makedirs(self.path(os.path.dirname(name)), exist_ok=True)
        return name

    def read_at(self, name):
        fd = os.open(name, os.O_RDONLY, dir_fd=self.fd)
        with os.fdopen(fd, "rb") as f:
            return f.read()

    def test_every_writer_and_build_write_and_replace_a_name_of_4095_characters(self):
        name = self.long_name(4095)
        folder = self.path(os.path.dirname(name))
        for call in WRITERS + [BUILD]:
            with self.subTest(call=call):
                for _ in ("new", "replaced"):
                    self.assertTrue(self.output(call, name))
                    self.assertEqual(os.listdir(folder), [os.path.basename(name)])
                self.assertEqual(self.read_at(name), self.fresh(call))
                os.unlink(name, dir_fd=self.fd)
        # build's own name for FILE of 4,090 characters: FILE.lbin, 4,095.
        source = self.long_name(4090, ".lx")
        fd = os.open(source, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=self.fd)
        with os.fdopen(fd, "wb") as f:
            f.write(b"print 'long'\n")
        for _ in ("new", "replaced"):
            r = self.luvex("build", source)
            self.assertEqual((r.returncode, r.stdout), (0, source.encode() + b".lbin\n"))
        self.assertEqual(self.luvex("run", source + ".lbin").stdout, b"long\n")


@needs_strace
class Leftovers(OutputTest):
    def kill_at_rename(self, call, path):
        cmd = self.command(call, path, ["strace", "-f", "-qq", "-o", os.devnull,
                                        "-e", "trace=rename,renameat,renameat2",
                                        "-e", "inject=rename,renameat,renameat2:signal=SIGKILL"])
        r = subprocess.run(cmd, cwd=self.dir, capture_output=True, timeout=120, env=traced_env())
        self.assertEqual(r.returncode, -signal.SIGKILL, r.stderr)

    def test_a_kill_between_link_and_rename_leaves_a_file_that_the_next_write_removes(self):
        os.mkdir(self.path("f"))
        for call in (WRITERS[0], BUILD):
            with self.subTest(call=call):
                self.write("f/out", "old")
                self.kill_at_rename(call, "f/out")
                self.assertEqual(self.read("f/out"), b"old")
                left = [n for n in self.names("f") if n != "out"]
                self.assertEqual(len(left), 1)
                self.assertRegex(left[0], LEFTOVER)
                self.assertEqual(self.read("f/" + left[0]), self.fresh(call))
                tag, pid = LEFTOVER.match(left[0]).group(1, 2)
                # Of the same pattern but kept: a live process's, and a name of another host.
                kept = [f".luvex-{tag}-{os.getpid()}-0.tmp", f".luvex-00000000-{pid}-0.tmp",
                        f".luvex-{tag}-{pid}-x.tmp"]
                for name in kept:
                    self.write("f/" + name, "keep")
                if ROOT:
                    # And another user's file of a process that is gone.
                    kept.append(f".luvex-{tag}-{pid}-7.tmp")
                    self.write("f/" + kept[-1], "keep")
                    os.chown(self.path("f/" + kept[-1]), NOBODY, NOBODY)
                self.assertTrue(self.output("wendrel.write_world(p, 1, 1, 1, 1)", "f/next"))
                self.assertEqual(self.names("f"), sorted(["next", "out"] + kept))
                for name in kept + ["next"]:
                    os.unlink(self.path("f/" + name))


@needs_root
class Links(OutputTest):
    """A link is followed as before, except where the system refuses it: in a world-writable
    sticky folder, a link whose owner is neither the writer nor the folder's owner."""

    def place(self, folder_mode, link_owner, target_owner, folder_owner=0):
        for name in ("shared", "home"):
            if os.path.lexists(self.path(name)):
                shutil.rmtree(self.path(name))
        os.mkdir(self.path("shared"))
        os.chown(self.path("shared"), folder_owner, folder_owner)
        os.chmod(self.path("shared"), folder_mode)
        os.mkdir(self.path("home"))
        os.chown(self.path("home"), target_owner, target_owner)
        self.write("home/target", "mine")
        os.chown(self.path("home/target"), target_owner, target_owner)
        os.chmod(self.path("home/target"), 0o600)
        os.symlink("../home/target", self.path("shared/report"))
        os.lchown(self.path("shared/report"), link_owner, link_owner)

    def test_a_link_planted_by_another_user_in_a_shared_folder_is_not_followed(self):
        # (the folder's owner, the link's owner, the writer, whose file the link leads to)
        for folder_owner, link_owner, writer in ((0, NOBODY, 0), (NOBODY, 0, NOBODY)):
            for call in WRITERS + [BUILD]:
                with self.subTest(folder_owner=folder_owner, writer=writer, call=call):
                    self.place(0o1777, link_owner, writer, folder_owner)
                    self.refused(call, as_nobody() if writer == NOBODY else ())

    def refused(self, call, prefix):
        inode = os.stat(self.path("home/target")).st_ino
        self.assertFalse(self.output(call, "shared/report", prefix))
        self.assertEqual(self.read("home/target"), b"mine")
        self.assertEqual(os.stat(self.path("home/target")).st_ino, inode)
        self.assertEqual(os.readlink(self.path("shared/report")), "../home/target")
        self.assertEqual((self.names("shared"), self.names("home")), (["report"], ["target"]))

    def test_every_other_link_is_followed(self):
        # (folder mode, the link's owner, the writer): the folder is root's.
        cases = [
            (0o1777, 0, NOBODY),       # the folder's owner made it
            (0o1777, NOBODY, NOBODY),  # the writer made it
            (0o0777, NOBODY, 0),       # the folder is not sticky
            (0o1775, NOBODY, 0),       # nor world-writable
        ]
        for mode, link_owner, writer in cases:
            with self.subTest(mode=oct(mode), link_owner=link_owner, writer=writer):
                self.place(mode, link_owner, writer)
                prefix = as_nobody() if writer == NOBODY else ()
                self.assertTrue(self.output(WRITERS[0], "shared/report", prefix))
                self.assertEqual(self.read("home/target"), b"new text")
                self.assertTrue(os.path.islink(self.path("shared/report")))


class BoundedReads(ScratchTest):
    @unittest.skipIf(SANITIZED or WRAPPED, "the sanitizers' own memory is counted too")
    def test_an_endless_file_takes_the_cap_and_at_most_16_mib_more(self):
        self.write("r.lx", "print fs.read_text('/dev/zero') == ''\n")
        for args in (["run", "/dev/zero"], ["check", "/dev/zero"], ["build", "/dev/zero"],
                     ["run", "r.lx"]):
            with self.subTest(args=args):
                proc = subprocess.Popen([luvex_e2e.LUVEX] + args, cwd=self.dir,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                _, status, usage = os.wait4(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(status)
                self.assertEqual(proc.returncode, 0 if args[1] == "r.lx" else 1)
                self.assertLessEqual(usage.ru_maxrss * 1024, (256 + 16) << 20)


if __name__ == "__main__":
    luvex_e2e.main()
