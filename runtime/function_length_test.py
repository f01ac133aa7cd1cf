#!/usr/bin/python3
# No function of the browser runs past 200 lines: a longer one is split into
# named steps a reader can follow. The functions are the compiler's own: each
# source of the browser is parsed by clang with the flags it is built with
# (compile_commands.json), so a method in a struct's body, a lambda at
# namespace scope, an operator and a function whose first line comes from a
# macro are all measured, from the line that opens them to their closing
# brace.
#
#   function_length_test.py SOURCE_DIR BUILD_DIR
import json
import multiprocessing
import os
import shlex
import sys

try:
    import clang.cindex as ci
except ImportError:
    print("clang's python module is missing (python3-clang-14): scripts/install-deps.sh "
          "installs it")
    sys.exit(1)

LONGEST = 200

# The functions that may stay longer, by file and name, and why.
ALLOWED = {}

# Folders that hold no code of the browser: the tests' own support, the
# benchmarks, the fuzz targets and test data. Test sources (*_test.cpp) are
# left out as well.
NOT_BROWSER = {"bench", "fuzz", "testing", "testdata", ".git"}

K = ci.CursorKind
FUNCTIONS = {K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION,
             K.FUNCTION_TEMPLATE}


def in_scope(root, build, path):
    path = os.path.realpath(path)
    if not path.startswith(root + os.sep) or path.startswith(build + os.sep):
        return False
    parts = os.path.relpath(path, root).split(os.sep)
    if any(p in NOT_BROWSER or p.startswith("build") for p in parts[:-1]):
        return False
    return not parts[-1].endswith("_test.cpp") and parts[-1].endswith((".cpp", ".h", ".c"))


def name_of(cursor, parent):
    if cursor.kind == K.LAMBDA_EXPR:
        return "lambda" + (" " + parent.spelling if parent is not None and parent.spelling else "")
    scope = cursor.semantic_parent
    if scope is not None and scope.kind in (K.STRUCT_DECL, K.CLASS_DECL, K.CLASS_TEMPLATE,
                                            K.UNION_DECL):
        return scope.spelling + "::" + cursor.spelling
    return cursor.spelling


def functions_in(tu, root, build):
    """(file, line, name, length) of every function defined in the browser's
    files that `tu` reaches, measured by the lines its definition spans where
    it is written (a macro's first line counts where the macro is used)."""
    found = []
    seen_files = {os.path.realpath(i.include.name) for i in tu.get_includes()}
    seen_files.add(os.path.realpath(tu.spelling))
    scope = {f: in_scope(root, build, f) for f in seen_files}

    def walk(cursor, parent):
        for child in cursor.get_children():
            start, end = child.extent.start, child.extent.end
            if start.file is None:
                continue
            name = os.path.realpath(start.file.name)
            if name not in scope:
                scope[name] = in_scope(root, build, name)
            if not scope[name]:
                continue
            if child.kind == K.LAMBDA_EXPR or (child.kind in FUNCTIONS and child.is_definition()):
                found.append((os.path.relpath(name, root), start.line, name_of(child, cursor),
                              end.line - start.line + 1))
                # A function's body, its lambdas and local classes among it,
                # is measured as the function's own.
                continue
            walk(child, cursor)

    walk(tu.cursor, None)
    return found, [f for f, s in scope.items() if s]


def arguments_of(entry):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    args, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word not in ("-c", entry["file"]):
            args.append(word)
    return args


def lines_in(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def parse(job):
    path, args, directory, root, build = job
    index = ci.Index.create()
    cwd = os.getcwd()
    os.chdir(directory)
    try:
        tu = index.parse(path, args=args + ["-Wno-everything"])
    finally:
        os.chdir(cwd)
    errors = [str(d) for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    found, files = functions_in(tu, root, build)
    return path, errors, found, files


def self_test():
    """The parser's view holds every kind of function: a long one of each is
    measured whole."""
    body = "    x += 1;\n" * 250
    source = ("#define HANDLER(name) int name(int x) {\n"
              "struct Box {\n    int Method(int x) {\n" + body + "        return x;\n    }\n"
              "    bool operator<(const Box &) const {\n        int x = 0;\n" + body +
              "        return x;\n    }\n};\n"
              "auto kStep = [](int x) {\n" + body + "    return x;\n};\n"
              "HANDLER(Handler)\n" + body + "    return x;\n}\n"
              "template <typename T> T Plain(T x) {\n" + body + "    return x;\n}\n"
              "int Short(int x) { return x; }\n")
    tu = ci.Index.create().parse("selftest.cpp", args=["-std=c++17", "-x", "c++"],
                                 unsaved_files=[("selftest.cpp", source)])
    root = os.path.realpath(os.getcwd())
    found, _ = functions_in(tu, root, "/nonexistent")
    measured = {name: length for _, _, name, length in found}
    expected = {"Box::Method": 253, "Box::operator<": 254, "lambda kStep": 253,
                "Handler": 253, "Plain": 253, "Short": 1}
    if measured != expected:
        print("the parser's view misses functions:\n  measured %s\n  expected %s" %
              (measured, expected))
        return False
    return True


def main():
    root = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    if not self_test():
        return 1
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    sources = [e for e in entries if in_scope(root, build, e["file"])]
    if len(sources) < 100:
        print("the sources were not found in %s/compile_commands.json" % build)
        return 1
    # A function is no longer than the file it is written in: a source of
    # fewer lines than the limit is not parsed, nor a header of fewer.
    jobs = [(e["file"], arguments_of(e), e["directory"], root, build) for e in sources
            if lines_in(e["file"]) > LONGEST]
    functions, reached, failed = {}, set(), []
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        for path, errors, found, files in pool.imap_unordered(parse, jobs):
            if errors:
                failed.append("%s: %s" % (path, errors[0]))
            reached.update(files)
            for f in found:
                functions[f[:3]] = f[3]
    # A header no built source includes is read alone.
    headers = []
    for directory, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if in_scope(root, build, os.path.join(directory, d, "x.h"))]
        headers += [os.path.join(directory, f) for f in files
                    if f.endswith(".h") and os.path.join(directory, f) not in reached
                    and in_scope(root, build, os.path.join(directory, f))
                    and lines_in(os.path.join(directory, f)) > LONGEST]
    alone = [(h, ["-x", "c++-header", "-std=c++17", "-I" + root], root, root, build)
             for h in headers]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        for path, errors, found, files in pool.imap_unordered(parse, alone):
            for f in found:
                functions[f[:3]] = f[3]
    if failed:
        print("sources clang could not read, so not measured:\n  " + "\n  ".join(failed))
        return 1
    status = 0
    long = sorted((k, n) for k, n in functions.items() if n > LONGEST)
    listed = [k for k, n in long if (k[0], k[2]) not in ALLOWED]
    if listed:
        print("functions past %d lines:" % LONGEST)
        for (path, line, name), length in long:
            if (path, name) not in ALLOWED:
                print("  %s:%d %s (%d lines)" % (path, line, name, length))
        status = 1
    for (path, name), reason in ALLOWED.items():
        if not any(k[0] == path and k[2] == name for k, _ in long):
            print("%s %s is allowed past %d lines (%s) but is no longer: take it off the list" %
                  (path, name, LONGEST, reason))
            status = 1
    print("%d functions measured in %d of %d sources and %d headers read alone; longest: %s" %
          (len(functions), len(jobs), len(sources), len(alone),
           ", ".join("%s %d" % (k[2], n) for k, n in
                     sorted(functions.items(), key=lambda i: -i[1])[:5])))
    return status


if __name__ == "__main__":
    sys.exit(main())
