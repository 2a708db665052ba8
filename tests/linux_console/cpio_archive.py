#!/usr/bin/env python3
"""newc cpio archives for the kernel's initramfs: a root file system tar (as
mmdebstrap writes it) turned into one without extracting it, so device
nodes, owners and modes are kept as the tar has them and no root is needed
(hard links become copies); and small archives of files from the host."""
import sys
import tarfile


def header(out, ino, mode, uid, gid, nlink, mtime, size, major, minor, name):
    encoded = name.encode() + b"\0"
    fields = [ino, mode, uid, gid, nlink, mtime, size, 0, 0, major, minor, len(encoded), 0]
    out.write(b"070701" + b"".join(b"%08x" % f for f in fields) + encoded)
    out.write(b"\0" * (-(110 + len(encoded)) % 4))


def data(out, payload):
    out.write(payload)
    out.write(b"\0" * (-len(payload) % 4))


def convert(tar_path, out):
    kinds = {tarfile.DIRTYPE: 0o040000, tarfile.REGTYPE: 0o100000, tarfile.AREGTYPE: 0o100000,
             tarfile.SYMTYPE: 0o120000, tarfile.CHRTYPE: 0o020000, tarfile.BLKTYPE: 0o060000,
             tarfile.FIFOTYPE: 0o010000, tarfile.LNKTYPE: 0o100000}
    with tarfile.open(tar_path) as tar:
        members = {m.name: m for m in tar.getmembers()}
        for ino, member in enumerate(tar.getmembers(), start=1):
            name = member.name.lstrip("./") or "."
            if name == ".":
                continue
            source = member
            if member.islnk():
                source = members.get(member.linkname) or members.get("./" + member.linkname.lstrip("./"))
            payload = b""
            if source.isfile():
                payload = tar.extractfile(source).read()
            elif member.issym():
                payload = member.linkname.encode()
            mode = kinds[member.type] | (member.mode & 0o7777)
            header(out, ino, mode, member.uid, member.gid, 1, int(member.mtime), len(payload),
                   member.devmajor, member.devminor, name)
            data(out, payload)
    trailer(out)


def trailer(out):
    header(out, 0, 0, 0, 0, 1, 0, 0, 0, 0, "TRAILER!!!")


def write_tree(out, entries):
    """entries: (name in the archive, mode with its file type, payload) in
    order, directories before what they hold; the caller ends the archive
    with trailer()."""
    for ino, (name, mode, payload) in enumerate(entries, start=1 << 20):
        header(out, ino, mode, 0, 0, 1, 0, len(payload), 0, 0, name)
        data(out, payload)


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as output:
        convert(sys.argv[1], output)
