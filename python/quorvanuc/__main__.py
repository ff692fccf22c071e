"""python -m quorvanuc [-d] [FILE...], as python -m gzip behaves: each FILE to FILE.Z (or, with
-d, FILE.Z back to FILE; .Z or gzip data), no FILE reads stdin and writes stdout; a failure is
one line on stderr and the exit status 1."""

import argparse
import os
import shutil
import sys

import quorvanuc


def _one(path, decompress):
    if decompress:
        if not path.endswith(".Z"):
            raise ValueError("%s: unknown suffix; the name must end with .Z" % path)
        target = path[:-2]
        with quorvanuc.open(path, "rb") as src, open(target, "wb") as dst:
            shutil.copyfileobj(src, dst, 1 << 18)
    else:
        with open(path, "rb") as src, quorvanuc.open(path + ".Z", "wb") as dst:
            shutil.copyfileobj(src, dst, 1 << 18)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m quorvanuc",
                                     description="Unix compress (.Z) files, as python -m gzip")
    parser.add_argument("-d", "--decompress", action="store_true",
                        help="uncompress .Z (or gzip) data instead of compressing")
    parser.add_argument("files", nargs="*", metavar="FILE")
    args = parser.parse_args(argv)
    status = 0
    if not args.files:
        try:
            data = sys.stdin.buffer.read()
            out = quorvanuc.decompress(data) if args.decompress else quorvanuc.compress(data)
            sys.stdout.buffer.write(out)
            sys.stdout.buffer.flush()
        except (OSError, ValueError) as e:
            print("%s: %s" % (parser.prog, e), file=sys.stderr)
            return 1
        return 0
    for path in args.files:
        try:
            _one(path, args.decompress)
        except (OSError, ValueError) as e:
            # A half-written output is not left behind.
            target = path[:-2] if args.decompress else path + ".Z"
            if args.decompress and path.endswith(".Z") and os.path.exists(target):
                os.unlink(target)
            message = str(e) if str(e).startswith(path) else "%s: %s" % (path, e)
            print("%s: %s" % (parser.prog, message), file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
