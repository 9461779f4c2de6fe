#!/usr/bin/python3
# stallfs: a pass-through filesystem whose writes stall or fail on command,
# for tests of what a slow or full disk does to a writer.
# Usage: stallfs.py ROOT MOUNTPOINT CONTROL
# ROOT holds the files; MOUNTPOINT shows them. CONTROL, a folder outside the
# mount (Windows programs reach it as Z:\...), holds the switches:
#   CONTROL/hold    while it exists, every write waits before it reaches ROOT
#   CONTROL/enospc  while it exists, every write fails with ENOSPC
# and CONTROL/log, one line per event, flushed at once:
#   held PATH OFFSET SIZE      a write began to wait
#   released PATH OFFSET SIZE  it went on
#   nospace PATH OFFSET SIZE   it failed with ENOSPC
#   fsync PATH MONOTONIC_SECONDS
# Only write waits: Wine opens, truncates and closes files in its server
# process, and a stalled one of those would stall every Windows program.
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class StallFs(Operations):
    def __init__(self, root, control):
        self.root = os.path.realpath(root)
        self.hold = os.path.join(control, "hold")
        self.enospc = os.path.join(control, "enospc")
        self.log_lock = threading.Lock()
        self.log_file = open(os.path.join(control, "log"), "a", buffering=1)

    def log(self, *words):
        with self.log_lock:
            self.log_file.write(" ".join(str(w) for w in words) + "\n")
            self.log_file.flush()

    def real(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def call(self, fn, *args):
        try:
            return fn(*args)
        except OSError as e:
            raise FuseOSError(e.errno)

    # -- names and attributes
    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = self.call(os.lstat, self.real(path))
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
                "st_ctime")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        return [".", ".."] + self.call(os.listdir, self.real(path))

    def chmod(self, path, mode):
        return self.call(os.chmod, self.real(path), mode)

    def chown(self, path, uid, gid):
        return self.call(os.chown, self.real(path), uid, gid)

    def utimens(self, path, times=None):
        return self.call(os.utime, self.real(path), times)

    def mkdir(self, path, mode):
        return self.call(os.mkdir, self.real(path), mode)

    def rmdir(self, path):
        return self.call(os.rmdir, self.real(path))

    def unlink(self, path):
        return self.call(os.unlink, self.real(path))

    def rename(self, old, new):
        return self.call(os.rename, self.real(old), self.real(new))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")
        return {k: getattr(st, k) for k in keys}

    # -- file contents
    def open(self, path, flags):
        return self.call(os.open, self.real(path), flags)

    def create(self, path, mode, fi=None):
        return self.call(os.open, self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return self.call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        if os.path.exists(self.hold):
            self.log("held", path, offset, len(data))
            # The switch is a file another process deletes; looking for it
            # again and again is the only way to hear of that here.
            while os.path.exists(self.hold):
                time.sleep(0.01)
            self.log("released", path, offset, len(data))
        if os.path.exists(self.enospc):
            self.log("nospace", path, offset, len(data))
            raise FuseOSError(errno.ENOSPC)
        return self.call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            return self.call(os.ftruncate, fh, length)
        return self.call(os.truncate, self.real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        self.log("fsync", path, "%.6f" % time.monotonic())
        return self.call(os.fsync, fh)

    def release(self, path, fh):
        return self.call(os.close, fh)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: stallfs.py ROOT MOUNTPOINT CONTROL\n")
        return 2
    root, mountpoint, control = sys.argv[1:]
    FUSE(StallFs(root, control), mountpoint, foreground=True, nothreads=False, big_writes=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
