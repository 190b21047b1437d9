"""The Debian package as scripts/package makes it: its files and their modes, its control
fields, lintian's verdict, and programs that run from it with their version and data.
Skipped (exit 77) where Debian's packaging tools are missing.

argv[1] is the varnoket of the build being tested: the package must carry its version."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from cases import run

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
WORK = os.environ.get("PACKAGE_WORK") or tempfile.mkdtemp(prefix="vk-package-")
TOOLS = {"dpkg-deb": "dpkg", "dpkg-shlibdeps": "dpkg-dev", "lintian": "lintian"}


def expected_files():
    """Path -> (mode, link target), as dpkg-deb -c lists them, without folders."""
    files = {
        "/usr/bin/varnoket": ("-rwxr-xr-x", None),
        "/usr/bin/keld": ("-rwxr-xr-x", None),
        "/usr/share/varnoket/varnoket.hlp": ("-rw-r--r--", None),
        "/usr/share/varnoket/keld.hlp": ("-rw-r--r--", None),
        "/usr/share/doc/varnoket/README.md.gz": ("-rw-r--r--", None),
        "/usr/share/doc/varnoket/changelog.gz": ("-rw-r--r--", None),
        "/usr/share/doc/varnoket/copyright": ("-rw-r--r--", None),
        "/usr/share/bash-completion/completions/varnoket": ("-rw-r--r--", None),
        "/usr/share/bash-completion/completions/keld": ("lrwxrwxrwx", "varnoket"),
    }
    # Every page in man/, so a new one is packaged (and looked for here) without an edit.
    for page in glob.glob(os.path.join(SOURCE, "man", "*.[15]")):
        name = os.path.basename(page)
        files[f"/usr/share/man/man{name[-1]}/{name}.gz"] = ("-rw-r--r--", None)
    return files


def listing(deb):
    """dpkg-deb -c: path -> (mode, owner, link target or None), folders with a trailing /."""
    out = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                         text=True).stdout
    entries = {}
    for line in out.splitlines():
        mode, owner, _size, _date, _time, path, *link = line.split()
        entries[path.lstrip(".")] = (mode, owner, link[1] if link else None)
    return entries


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def holds_its_files(p):
    entries = listing(p.deb)
    files = {k: (v[0], v[2]) for k, v in entries.items() if not k.endswith("/")}
    assert files == expected_files(), sorted(set(files.items()) ^ set(expected_files().items()))
    for path, (mode, owner, _) in entries.items():
        assert owner == "root/root", (path, owner)
        if path.endswith("/"):
            assert mode == "drwxr-xr-x", (path, mode)


def control_fields(p):
    assert os.path.basename(p.deb) == f"varnoket_{p.version}_{p.arch}.deb", p.deb
    assert field(p.deb, "Package") == "varnoket"
    assert field(p.deb, "Version") == p.version
    assert field(p.deb, "Architecture") == p.arch
    # From dpkg-shlibdeps: the libraries the programs link, each a package of its own (the
    # C++ runtime is linked into the programs).
    depends = [d.split()[0] for d in field(p.deb, "Depends").split(", ")]
    for lib in ("libc6", "libncursesw6", "libtelnet2"):
        assert lib in depends, depends


def lintian_finds_nothing_to_warn_of(p):
    findings = [line for line in p.output.splitlines() if line[:2] in ("E:", "W:")]
    assert not findings, "\n".join(findings)


def programs_run_from_it(p):
    root = os.path.join(p.work, "root")
    shutil.rmtree(root, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-x", p.deb, root], check=True)
    for program in ("varnoket", "keld"):
        binary = os.path.join(root, "usr", "bin", program)
        out = subprocess.run([binary, "--version"], check=True, capture_output=True,
                             text=True, timeout=10).stdout
        assert out == f"{program} {p.version}\n", out
    # The help files' folder the programs were built to look in last, after their own
    # ../share/varnoket (the compiler leaves no string of it to look for in the binary).
    with open(os.path.join(p.work, "build", "build.ninja")) as f:
        dirs = set(re.findall(r'VARNOKET_DATADIR=\\"([^\\]*)\\"', f.read()))
    assert dirs == {"/usr/share/varnoket"}, dirs
    # The pages and the changelog name the same version; the completion is the source's.
    for page in glob.glob(os.path.join(root, "usr/share/man/man*/*.gz")):
        head = subprocess.run(["zcat", page], check=True, capture_output=True,
                              text=True).stdout.split("\n", 1)[0]
        assert head.startswith(".TH ") and f" {p.version}\"" in head, (page, head)
    changelog = subprocess.run(["zcat", os.path.join(root, "usr/share/doc/varnoket/changelog.gz")],
                               check=True, capture_output=True, text=True).stdout
    assert changelog.startswith(f"varnoket ({p.version}) "), changelog.split("\n", 1)[0]
    with open(os.path.join(root, "usr/share/bash-completion/completions/varnoket")) as f, \
            open(os.path.join(SOURCE, "packaging/varnoket.bash-completion")) as g:
        assert f.read() == g.read()


class Package:
    """One build of the package by scripts/package, shared by the cases."""

    def __init__(self, varnoket):
        self.work = WORK
        self.version = subprocess.run([varnoket, "--version"], check=True, capture_output=True,
                                      text=True).stdout.split()[1]
        self.arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                   capture_output=True, text=True).stdout.strip()
        env = dict(os.environ, BUILD_DIR=os.path.join(WORK, "build"),
                   OUT_DIR=os.path.join(WORK, "out"))
        r = subprocess.run([os.path.join(SOURCE, "scripts", "package")], cwd=SOURCE, env=env,
                           capture_output=True, text=True, timeout=540)
        self.output = r.stdout
        assert r.returncode == 0, f"scripts/package failed:\n{r.stdout}\n{r.stderr}"
        self.deb = [line for line in r.stdout.splitlines() if line.endswith(".deb")][-1]


def main():
    missing = [pkg for tool, pkg in TOOLS.items() if not shutil.which(tool)]
    if missing:
        print(f"skipped: no Debian packaging tools (apt-get install {' '.join(missing)})")
        sys.exit(77)
    package = Package(os.path.abspath(sys.argv[1]))
    run([holds_its_files, control_fields, lintian_finds_nothing_to_warn_of,
         programs_run_from_it], package)


if __name__ == "__main__":
    main()
