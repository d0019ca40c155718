#!/usr/bin/python3
"""Builds the yt-dlp zipapp from an unpacked Debian package.

usage: make-ytdlp-zipapp.py <site-packages folder holding yt_dlp> <output file>

Run it with the Python that yt-dlp will run on: every module is compiled to
a legacy .pyc beside its source, with unchecked-hash invalidation, so that
zipimport loads the bytecode instead of compiling the source on every start.
(zipimport reads legacy .pyc files only; a .pyc made by another Python
version is ignored and the source is compiled as before.)

The archive starts Python isolated (-I): the user's PYTHONPATH, PYTHONHOME,
PYTHONSTARTUP and the like, and the user's own site-packages, stay out of
it, so a conda or pyenv set-up cannot break or alter yt-dlp. The archive
itself stays first on sys.path (Python puts a zipapp there even when
isolated). Isolation also drops PYTHONUNBUFFERED, so the output is asked to
be unbuffered on the command line as well (-u): progress lines must arrive
as they are written.
"""
import io
import os
import py_compile
import stat
import sys
import zipfile

MAIN = b"""import sys
import yt_dlp

if __name__ == '__main__':
    sys.exit(yt_dlp.main())
"""

# env -S splits the rest of the line into the interpreter and its options.
SHEBANG = b'#!/usr/bin/env -S python3 -I -u\n'

# A fixed time stamp keeps the archive identical from one build to the next.
EPOCH = (2020, 1, 1, 0, 0, 0)


def entries(root):
    package = os.path.join(root, 'yt_dlp')
    for folder, dirs, files in os.walk(package):
        dirs[:] = sorted(d for d in dirs if d != '__pycache__')
        for name in sorted(files):
            if name.endswith('.pyc'):
                continue
            path = os.path.join(folder, name)
            yield path, os.path.relpath(path, root)


def add(archive, name, data):
    info = zipfile.ZipInfo(name, EPOCH)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (stat.S_IFREG | 0o644) << 16
    archive.writestr(info, data)


def main(root, output):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as archive:
        add(archive, '__main__.py', MAIN)
        for path, name in entries(root):
            with open(path, 'rb') as source:
                add(archive, name, source.read())
            if name.endswith('.py'):
                compiled = py_compile.compile(
                    path, cfile=path + 'c', dfile=name, doraise=True,
                    invalidation_mode=py_compile.PycInvalidationMode.UNCHECKED_HASH)
                with open(compiled, 'rb') as code:
                    add(archive, name + 'c', code.read())
                os.unlink(compiled)
    temporary = output + '.partial'
    with open(temporary, 'wb') as out:
        out.write(SHEBANG)
        out.write(buffer.getvalue())
    os.chmod(temporary, 0o755)
    os.replace(temporary, output)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
