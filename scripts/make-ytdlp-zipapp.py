#!/usr/bin/python3
"""Builds the yt-dlp zipapp from an unpacked Debian package.

usage: make-ytdlp-zipapp.py <site-packages folder holding yt_dlp> <output file>
       make-ytdlp-zipapp.py <yt-dlp zipapp> <output file> [--solver <file>]

The second form prepares a yt-dlp release's own zipapp the same way (the
application runs it to install a verified update) and, with --solver, also
writes the challenge solver's deno library that the archive carries.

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
import shutil
import tempfile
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


SOLVER = 'yt_dlp/extractor/youtube/jsc/_builtin/vendor/yt.solver.deno.lib.js'


def from_zipapp(source, output, solver):
    # Unpacked next to the output, so that a full disk shows there.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(output))) as root:
        with zipfile.ZipFile(source) as archive:
            for name in archive.namelist():
                parts = name.split('/')
                if parts[0] != 'yt_dlp' or '..' in parts or name.endswith('/'):
                    continue
                archive.extract(name, root)
        if not os.path.isfile(os.path.join(root, 'yt_dlp', '__init__.py')):
            sys.exit(f'{source}: no yt_dlp package inside')
        main(root, output)
        if solver:
            temporary = solver + '.partial'
            shutil.copyfile(os.path.join(root, SOLVER), temporary)
            os.replace(temporary, solver)


if __name__ == '__main__':
    arguments = sys.argv[1:]
    solver = None
    if len(arguments) == 4 and arguments[2] == '--solver':
        solver = arguments[3]
        arguments = arguments[:2]
    if len(arguments) != 2:
        sys.exit(__doc__)
    if os.path.isdir(arguments[0]):
        main(arguments[0], arguments[1])
    else:
        from_zipapp(arguments[0], arguments[1], solver)
