#!/usr/bin/env python3
"""Prints structure figures of the engine core (run from anywhere; reads the source tree)."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Headers whose structs hold the core's state by owner; their fields count as the core's.
OWNER_HEADERS = ["engine/core/corestate.h"]
FREES = (r"\b(av_frame_free|av_packet_free|avcodec_free_context|avformat_close_input|"
         r"avformat_free_context|avfilter_graph_free|avfilter_inout_free|sws_freeContext|swr_free|"
         r"av_freep|av_free|av_dict_free|avsubtitle_free|avio_context_free)\s*\(")


def read(rel):
    path = os.path.join(ROOT, rel)
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def body_of(text, kind, name):
    m = re.search(r"\b%s\s+%s\b[^;{]*\{" % (kind, name), text)
    if not m:
        return None
    depth, i = 1, m.end()
    out = []
    while i < len(text) and depth > 0:
        c = text[i]
        if c == "{":
            depth += 1
            if depth == 2:
                before = "".join(out).rstrip()
                fbody = re.search(r"(\)|\bconst|\boverride|\bnoexcept)$", before) is not None
                out.append("{")
        elif c == "}":
            depth -= 1
            if depth == 1:
                out.append("};" if fbody else "}")
        elif depth == 1:
            out.append(c)
        i += 1
    return "".join(out)


def split_top(text, sep):
    parts, depth, cur = [], 0, []
    for c in text:
        if c in "<([":
            depth += 1
        elif c in ">)]":
            depth -= 1
        if c == sep and depth == 0:
            parts.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    parts.append("".join(cur))
    return parts


def members(body):
    """(access, kind, type, count) per statement at the class's own level."""
    access = "private"
    for stmt in body.split(";"):
        stmt = stmt.strip()
        while True:
            m = re.match(r"^(public|private|protected)\s*:(?!:)\s*", stmt)
            if not m:
                break
            access = m.group(1)
            stmt = stmt[m.end():]
        if "operator" in stmt and "operator()" not in stmt:
            if access == "public" and "= delete" not in stmt:
                yield access, "method", stmt, 1
            continue
        if not stmt or re.match(r"^(friend|using|static constexpr|enum|struct|class|typedef)\b", stmt):
            if stmt.startswith("friend"):
                yield access, "friend", stmt, 1
            continue
        head = re.sub(r"\s*=(?!=).*$", "", stmt, flags=re.S)
        head = re.sub(r"<[^<>]*(<[^<>]*>[^<>]*)*>", "<>", head)
        decl = re.sub(r"\{\}", "", head).strip()
        if "(" in decl:  # a member function (declared, or defined with its body)
            yield access, "method", stmt, 1
            continue
        parts = split_top(decl, ",")
        yield access, "field", parts[0], len(parts)


def field_stats(text, kind, name, structs, seen=None):
    body = body_of(text, kind, name)
    if body is None:
        return None
    fields = atomics = mutexes = 0
    for access, what, decl, count in members(body):
        if what != "field":
            continue
        type_name = decl.split()[0] if decl.split() else ""
        if type_name in structs:
            sub = field_stats(structs[type_name], "struct", type_name, structs)
            if sub:
                fields += sub[0]
                atomics += sub[1]
                mutexes += sub[2]
                continue
        fields += count
        if "std::atomic" in decl:
            atomics += count
        if re.search(r"mutex\b", decl):
            mutexes += count
    return fields, atomics, mutexes


def public_methods(text, kind, name):
    body = body_of(text, kind, name) or ""
    return sum(1 for access, what, stmt, _ in members(body)
               if access == "public" and what == "method" and "= delete" not in stmt)


def files_under(*dirs, exts=(".h", ".cpp")):
    for d in dirs:
        for base, _, names in os.walk(os.path.join(ROOT, d)):
            for n in sorted(names):
                if n.endswith(exts):
                    yield os.path.relpath(os.path.join(base, n), ROOT)


def main():
    core_h = strip_comments(read("engine/core/playercore.h"))
    structs = {}
    for rel in OWNER_HEADERS:
        text = strip_comments(read(rel))
        for m in re.finditer(r"\bstruct\s+(\w+)\s*\{", text):
            structs[m.group(1)] = text
    direct = field_stats(core_h, "class", "TPlayerCore", {})
    total = field_stats(core_h, "class", "TPlayerCore", structs)
    print("TPlayerCore fields: %d (atomics %d, mutexes %d)" % total)
    print("  of them held directly by the class: %d" % direct[0])
    print("TPlayerCore public methods: %d" % public_methods(core_h, "class", "TPlayerCore"))
    inc = re.compile(r'#include\s+"playercore\.h"')
    engine = [f for f in files_under("engine") if inc.search(read(f))]
    tests = [f for f in files_under("tests") if inc.search(read(f))]
    others = [f for f in files_under("app", "view", "inputs", "tools", "bench", "fuzz") if inc.search(read(f))]
    print("files including playercore.h: engine %d, tests %d, elsewhere %d" % (len(engine), len(tests), len(others)))
    friends = [(f, l.strip()) for f in files_under("engine", "media") for l in strip_comments(read(f)).splitlines()
               if re.search(r"\bfriend\b", l)]
    print("friend declarations in engine/ and media/: %d" % len(friends))
    for f, l in friends:
        print("  %s: %s" % (f, l))
    frees = 0
    for f in files_under("engine", "media", "view", "app"):
        if f == os.path.join("media", "avhandles.h"):
            continue
        frees += len(re.findall(FREES, strip_comments(read(f))))
    print("manual FFmpeg frees outside media/avhandles.h (engine, media, view, app): %d" % frees)
    face = strip_comments(read("engine/core/player.cpp"))
    entries = asserted = 0
    for m in re.finditer(r"\bTAVPlayer::(\w+)\(([^)]*)\)(\s*const)?\s*\{", face):
        if m.group(1) in ("TAVPlayer", "Internals") or m.group(3):
            continue  # construction, or a reading of a fact or property
        depth, i = 1, m.end()
        while depth > 0 and i < len(face):
            depth += {"{": 1, "}": -1}.get(face[i], 0)
            i += 1
        entries += 1
        if re.search(r"UIThread", face[m.end():i]):
            asserted += 1
    core_asserts = sum(len(re.findall(r"\bAssertUIThread\(\)\s*;", read(f)))
                       for f in files_under("engine") if f.endswith(".cpp"))
    print("TAVPlayer operations and property writes: %d, asserting their thread in the face: %d" % (entries, asserted))
    print("  UI-thread asserts inside the core (engine/*.cpp): %d" % core_asserts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
