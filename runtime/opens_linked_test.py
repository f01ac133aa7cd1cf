#!/usr/bin/python3
# Every file the browser opens that it did not make itself goes through
# LOCALFILE_Open (a named pipe or a device at the name would hold the
# program in open() or read() for good), and temporary files are made only
# where the run's other files go. opens_test.cpp reads the sources for the
# calls; this reads what the built objects of the browser's libraries and
# of the program itself link against, so an open behind a macro, a pointer
# to fopen, a system call by number, a file stream or a folder iterator of
# the C++ library all show as the symbols they pull in. A symbol of the
# list below in an object the table does not name fails, naming the library
# and the object. What is read is what the installed program is made of:
# every library of the browser and the program's own objects, whatever
# their files are named. The tests, their peers and fixtures, and the
# developers' tools beside the libraries (html2text, html_dump,
# imagedecode) open what they are given and are left out.
#
#   opens_linked_test.py BUILD_DIR LIBRARY_OR_OBJECT...
# Static libraries are read member by member; an object given alone counts
# as of the library "program".
import os
import re
import subprocess
import sys

# Functions that open a file or folder by name, make a stream of a
# descriptor, load a library, run a command through the shell, walk a
# folder tree, reach a function by its name, or call the system by number.
OPENS = {
    "open", "open64", "openat", "openat64", "__open_2", "__open64_2", "__openat_2",
    "__openat64_2", "creat", "creat64", "fopen", "fopen64", "freopen", "freopen64", "fdopen",
    "opendir", "fdopendir", "scandir", "scandir64", "scandirat", "ftw", "ftw64", "nftw",
    "nftw64", "fts_open", "glob", "glob64", "name_to_handle_at", "open_by_handle_at",
    "shm_open", "dlopen", "dlmopen", "dlsym", "dlvsym", "popen", "system", "syscall",
    "tmpfile", "tmpfile64", "tmpnam", "tmpnam_r", "tempnam", "mkstemp", "mkstemp64",
    "mkstemps", "mkstemps64", "mkostemp", "mkostemp64", "mkostemps", "mkostemps64",
    "mkdtemp", "memfd_create",
    # The toolkit's calls that read or list files by name.
    "XmCreateFileSelectionDialog", "XmCreateFileSelectionBox", "XmFileSelectionDoSearch",
    "XmGetPixmap", "XmGetPixmapByDepth", "XReadBitmapFile", "XReadBitmapFileData",
    "XWriteBitmapFile", "XpmReadFileToPixmap", "XpmReadFileToImage", "XpmReadFileToXpmImage",
    "XpmReadFileToBuffer", "XpmReadFileToData", "XpmWriteFileFromPixmap",
    "XpmWriteFileFromImage", "XpmWriteFileFromXpmImage", "XpmWriteFileFromBuffer",
    "XrmGetFileDatabase", "XrmCombineFileDatabase", "XrmPutFileDatabase",
}
# The C++ library's files and folders, by their (demangled) names: any
# member of the file streams, and the folder iterators and copies.
OPEN_CLASSES = re.compile(
    r"std::(__cxx11::)?basic_(i|o)?fstream<|std::basic_filebuf<|"
    r"std::filesystem::(__cxx11::)?(recursive_)?directory_iterator|"
    r"std::filesystem::copy(_file)?\(|std::filesystem::__cxx11::path::.*open|"
    r"std::experimental::filesystem")

# What may stay, by library, object and symbol, and why.
ALLOWED = {
    ("ostrel_runtime", "localfile.cpp.o", "open"): "the safe open itself",
    ("ostrel_runtime", "localfile.cpp.o", "fdopen"):
        "a stream of a descriptor the safe open checked",
    ("ostrel_runtime", "savemerge.cpp.o", "open"):
        "the private lock file beside a file two browsers save, without following a link and "
        "without waiting, then checked to be a regular file of the user's",
    ("ostrel_runtime", "dir.cpp.o", "opendir"):
        "a folder listing: opendir refuses anything but a folder without waiting",
    ("ostrel_print", "fonts.cpp.o", "opendir"): "the font folder, listed: opendir never waits",
    ("ostrel_print", "print_job.cpp.o", "fdopen"): "the write end of a pipe the browser made",
    ("ostrel_ssl", "sslcert.cpp.o", "opendir"):
        "the certificate folder, listed: opendir never waits",
    ("ostrel_conductor", "safefile.cpp.o", "open"):
        "new files made exclusively (O_EXCL), a save's fixed temporary name and a recorded "
        "unfinished save opened without following a link and without waiting",
    ("ostrel_conductor", "safefile.cpp.o", "openat"):
        "the folders on the way to a user's file, walked as bare folder handles (O_PATH)",
    ("ostrel_conductor", "safefile.cpp.o", "fdopen"): "the stream of a file the browser just made",
    ("ostrel_conductor", "dcwriter.cpp.o", "fdopen"):
        "the stream of a cache file the browser just made",
    ("ostrel_conductor", "reqservices.cpp.o", "open"):
        "/dev/null as a viewer's input, and a viewer's file made exclusively without following "
        "a link",
    ("ostrel_conductor", "reqservices.cpp.o", "mkdtemp"):
        "the viewers' folder, in the run's temporary folder",
    ("ostrel_conductor", "aboutpages.cpp.o", "open"): "the system's random source, a fixed name",
    ("ostrel_conductor", "comptabl.cpp.o", "dlopen"):
        "a component library, loaded only when it is a regular file no other user can change",
    ("ostrel_conductor", "comptabl.cpp.o", "dlsym"): "a component library's one entry point",
    ("ostrel_conductor", "tempfiles.cpp.o", "open"):
        "an unnamed file (O_TMPFILE) in the run's temporary folder",
    ("ostrel_conductor", "tempfiles.cpp.o", "fdopen"):
        "the stream of an unnamed file the browser made",
    ("ostrel_conductor", "tempfiles.cpp.o", "mkstemps"):
        "a named temporary file in the run's temporary folder",
    ("ostrel_conductor", "tempfiles.cpp.o", "mkostemp"):
        "an unnamed file in the run's folder where its file system has none of its own",
    ("ostrel_conductor", "tempfiles.cpp.o", "memfd_create"):
        "an unnamed file in memory when nothing may be written",
    ("ostrel_conductor", "savefiledlg.cpp.o", "XmCreateFileSelectionDialog"):
        "the save dialog: the toolkit lists the folders the user walks through (opendir, "
        "which never waits)",
    ("ostrel_ui_prefs", "cachepage.cpp.o", "XmCreateFileSelectionDialog"):
        "the cache folder's chooser: the toolkit lists the folders the user walks through",
    ("ostrel_ui_windows", "filedlg.cpp.o", "XmFileSelectionDoSearch"):
        "the open-file dialog's listing of the folder the user chose",
    ("ostrel_shell", "config.cpp.o", "open"):
        "the browser's private folders, as folders (O_DIRECTORY), without following a link, to "
        "lock them",
    ("ostrel_shell", "config.cpp.o", "openat"):
        "a private folder's record of its making: made exclusively, or read without following a "
        "link and without waiting",
    ("ostrel_shell", "config.cpp.o", "opendir"): "the temporary folder, listed for private folders",
    ("ostrel_shell", "config.cpp.o", "mkdtemp"): "the private folder itself, in TMPDIR",
    ("ostrel_shell", "config.cpp.o", "nftw"):
        "a private folder of the browser's own removed at its end, without following links",
    ("ostrel_shell", "colors.cpp.o", "dlsym"):
        "the display library's own colour calls this file stands in front of (RTLD_NEXT)",
    ("ostrel_shell", "keymap.cpp.o", "dlsym"):
        "the display library's own XGetKeyboardMapping this file stands in front of (RTLD_NEXT)",
}

# The instructions that call the system directly, past every symbol.
SYSTEM_CALL = re.compile(r"\t(syscall|sysenter|int\s+\$0x80)\b")


def undefined(path):
    """{(object, symbol)} of what the objects of `path` take from outside."""
    out = subprocess.run(["nm", "-u", "-A", path], capture_output=True, text=True, check=True)
    found = set()
    for line in out.stdout.splitlines():
        # "lib.a:member.o:                 U symbol" or "file.o:                 U symbol"
        where, _, symbol = line.rpartition(" U ")
        found.add((os.path.basename(where.rstrip().rstrip(":").split(":")[-1]), symbol.strip()))
    return found


def demangled(symbols):
    names = sorted(symbols)
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=True)
    return dict(zip(names, out.stdout.splitlines()))


def system_calls(path):
    """Objects of `path` that hold a system call instruction of their own."""
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path], capture_output=True,
                         text=True, check=True)
    found, current = set(), None
    for line in out.stdout.splitlines():
        if line.startswith("In archive") or not line.strip():
            continue
        if ":     file format" in line:
            current = line.split(":     file format")[0].split("/")[-1].split(":")[-1]
        elif SYSTEM_CALL.search(line):
            found.add(current)
    return found


def main():
    build = sys.argv[1]
    given = [os.path.realpath(p) for p in sys.argv[2:]]
    # Every library of the browser's own is read: one the build makes that
    # is not given here is a mistake in the list, not a library to skip.
    test_support = {"libostrel_testing.a", "libostrel_testing_program.a"}
    for directory, _, files in os.walk(build):
        for f in files:
            path = os.path.realpath(os.path.join(directory, f))
            if (f.startswith("libostrel_") and f.endswith(".a") and f not in test_support
                    and path not in given):
                print("%s is a library of the browser this check is not given" % path)
                return 1
    seen, problems = set(), []
    names = {}
    for path in given:
        base = os.path.basename(path)
        library = base[3:-2] if base.startswith("lib") and base.endswith(".a") else "program"
        symbols = undefined(path)
        names.update(demangled({s for _, s in symbols if s.startswith("_Z")}))
        for obj, symbol in sorted(symbols):
            name = names.get(symbol, symbol)
            if symbol not in OPENS and not OPEN_CLASSES.search(name):
                continue
            key = (library, obj, symbol)
            seen.add(key)
            if key not in ALLOWED:
                problems.append("%s: %s uses %s" % (library, obj, name))
        for obj in sorted(system_calls(path)):
            problems.append("%s: %s makes a system call of its own" % (library, obj))
    for key, reason in ALLOWED.items():
        if key not in seen:
            problems.append("%s: %s no longer uses %s (%s): take it off the list" %
                            (key + (reason,)))
    if problems:
        print("opens outside LOCALFILE_Open with no reason given:\n  " + "\n  ".join(problems))
        return 1
    print("%d libraries and objects read; %d opens, each with its reason" %
          (len(given), len(seen)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
