#!/usr/bin/env python3
"""Compiles the executable's resource script with windres and checks what the .res holds:
the seven-image icon group, the version block and the common-controls manifest."""

import struct
import subprocess
import sys
import tempfile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def read_id(data, pos):
    if struct.unpack_from("<H", data, pos)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def resources(data):
    out, pos = [], 0
    while pos < len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, p = read_id(data, pos + 8)
        name, p = read_id(data, p)
        p = (p + 3) & ~3
        _, _, lang = struct.unpack_from("<IHH", data, p)
        body = data[pos + header:pos + header + size]
        if size:
            out.append((kind, name, lang, body))
        pos = (pos + header + size + 3) & ~3
    return out


def version_node(data, pos):
    """(key, value bytes, children) of one version-block node."""
    length, value_len, vtype = struct.unpack_from("<HHH", data, pos)
    end_key = pos + 6
    while struct.unpack_from("<H", data, end_key)[0] != 0:
        end_key += 2
    key = data[pos + 6:end_key].decode("utf-16-le")
    p = (end_key + 2 + 3) & ~3
    nbytes = value_len * 2 if vtype == 1 else value_len
    value = data[p:p + nbytes]
    p = (p + nbytes + 3) & ~3
    children = []
    while p < pos + length:
        child, next_p = version_node(data, p)
        children.append(child)
        p = (next_p + 3) & ~3
    return (key, value, children), pos + length


def main():
    windres, preprocessor, rc = sys.argv[1:4]
    faults = []
    with tempfile.NamedTemporaryFile(suffix=".res") as out:
        # The host C compiler preprocesses; the cross compiler is not needed for resources.
        subprocess.run([windres, "--preprocessor=" + preprocessor, "--preprocessor-arg=-E",
                        "--preprocessor-arg=-xc", "--preprocessor-arg=-DRC_INVOKED", "-O", "res",
                        "-o", out.name, rc], check=True)
        data = open(out.name, "rb").read()
    res = resources(data)

    icons = {name: body for kind, name, _, body in res if kind == RT_ICON}
    groups = [body for kind, _, _, body in res if kind == RT_GROUP_ICON]
    if len(groups) != 1:
        faults.append("expected one icon group, got %d" % len(groups))
    else:
        _, gtype, count = struct.unpack_from("<HHH", groups[0], 0)
        sizes, bits = [], set()
        for i in range(count):
            w, h, _, _, _, bc, nbytes, rid = struct.unpack_from("<BBBBHHIH", groups[0], 6 + 14 * i)
            sizes.append(w or 256)
            bits.add(bc)
            if len(icons.get(rid, b"")) != nbytes:
                faults.append("icon %d missing or of the wrong size" % rid)
            if (w or 256) == 256 and not icons.get(rid, b"").startswith(b"\x89PNG"):
                faults.append("256 image is not stored as PNG")
        if gtype != 1 or sizes != [16, 24, 32, 48, 64, 128, 256] or bits != {32}:
            faults.append("icon group holds %s at %s bits" % (sizes, sorted(bits)))

    versions = [body for kind, _, _, body in res if kind == RT_VERSION]
    if len(versions) != 1:
        faults.append("expected one version block, got %d" % len(versions))
    else:
        (key, fixed, children), _ = version_node(versions[0], 0)
        sig, _, fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<IIIIII", fixed, 0)
        if key != "VS_VERSION_INFO" or sig != 0xFEEF04BD:
            faults.append("not a version block")
        if (fv_ms, fv_ls, pv_ms, pv_ls) != (0x10000, 0, 0x10000, 0):
            faults.append("fixed versions are not 1.0.0.0")
        nodes = {k: c for k, _, c in children}
        tables = nodes.get("StringFileInfo", [])
        strings = {}
        if len(tables) != 1 or tables[0][0] != "000004b0":
            faults.append("string table is not the neutral-language Unicode one")
        else:
            for k, v, _ in tables[0][2]:
                strings[k] = v.decode("utf-16-le").rstrip("\0")
        for k, want in (("ProductName", "Tilvo-yq-korvane"), ("FileDescription", "Tilvo-yq-korvane"),
                        ("ProductVersion", "1.0.0"), ("FileVersion", "1.0.0")):
            if strings.get(k) != want:
                faults.append("%s is %r" % (k, strings.get(k)))
        for k in ("CompanyName", "LegalCopyright"):
            if not strings.get(k):
                faults.append(k + " is empty")
        var = {k: v for k, v, _ in nodes.get("VarFileInfo", [])}
        if var.get("Translation") != struct.pack("<HH", 0, 1200):
            faults.append("translation is not neutral/Unicode")

    manifests = [(name, body) for kind, name, _, body in res if kind == RT_MANIFEST]
    if len(manifests) != 1 or manifests[0][0] != 1:
        faults.append("expected the process manifest as resource 1")
    else:
        text = manifests[0][1].decode("utf-8")
        for want in ('name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"',
                     'processorArchitecture="*"', 'language="*"'):
            if want not in text:
                faults.append("manifest lacks " + want)

    for f in faults:
        print("fault: " + f, file=sys.stderr)
    print("%d resources checked, %d faults" % (len(res), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
