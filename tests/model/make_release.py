#!/usr/bin/python3
"""Makes a yt-dlp release for the update tests, laid out as its channel serves it.

usage: make_release.py BUNDLED_ZIPAPP OUT VERSION [--break-solver]

With --break-solver, the challenge solver inside names a version of its npm
package that no cache holds, so that preparing its deno cache needs the
registry.

Writes into OUT (a new folder):
  release/repos/yt-dlp/yt-dlp/releases/latest   JSON with "tag_name": VERSION
  release/download/VERSION/yt-dlp               the bundled zipapp with VERSION
                                                stamped in, as yt-dlp publishes
                                                it: sources only, no bytecode
  release/download/VERSION/SHA2-256SUMS         its checksum among others
  release/download/VERSION/SHA2-256SUMS.sig     signed by the release key
  release/download/VERSION/_update_spec         lock lines for old Pythons only
  keyring.gpg                                   the release key alone
  other.sig                                     the sums signed by another key
  gnupg/                                        the private GnuPG home

Keys are made for the test (ed25519, no passphrase) in the private home.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import zipfile

SHEBANG = b'#!/usr/bin/env python3\n'


def gpg(home, *args, **kwargs):
    return subprocess.run(['gpg', '--homedir', home, '--batch', '--quiet',
                           '--pinentry-mode', 'loopback', '--passphrase', '', *args],
                          check=True, stdout=subprocess.PIPE, **kwargs).stdout


def make_key(home, name):
    gpg(home, '--quick-gen-key', f'{name} <{name.lower()}@example.invalid>', 'ed25519', 'sign', 'never')
    listing = gpg(home, '--with-colons', '--list-keys', f'{name.lower()}@example.invalid').decode()
    return re.search(r'^fpr:+([0-9A-F]+):', listing, re.MULTILINE).group(1)


SOLVER = 'yt_dlp/extractor/youtube/jsc/_builtin/vendor/yt.solver.deno.lib.js'


def stamp(bundled, output, version, break_solver):
    with zipfile.ZipFile(bundled) as source, open(output, 'wb') as out:
        out.write(SHEBANG)
        with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as target:
            for info in source.infolist():
                if info.filename.endswith('.pyc'):
                    continue
                data = source.read(info.filename)
                if info.filename == 'yt_dlp/version.py':
                    text = data.decode()
                    text = re.sub(r"^__version__ = .*$", f"__version__ = '{version}'", text, flags=re.M)
                    text = re.sub(r"^_pkg_version = .*$", f"_pkg_version = '{version}'", text, flags=re.M)
                    text = re.sub(r"^VARIANT = .*$", "VARIANT = None", text, flags=re.M)
                    text = re.sub(r"^UPDATE_HINT = .*$", "UPDATE_HINT = None", text, flags=re.M)
                    data = text.encode()
                if info.filename == SOLVER and break_solver:
                    data = re.sub(rb'npm:astring@[0-9.]+', b'npm:astring@0.0.0-lumenkite-test', data)
                target.writestr(info, data)
    os.chmod(output, 0o755)


def main(bundled, out, version, break_solver=False):
    home = os.path.join(out, 'gnupg')
    os.makedirs(home, mode=0o700)
    release_key = make_key(home, 'Release')
    other_key = make_key(home, 'Other')
    assets = os.path.join(out, 'release', 'download', version)
    os.makedirs(assets)
    latest = os.path.join(out, 'release', 'repos', 'yt-dlp', 'yt-dlp', 'releases')
    os.makedirs(latest)
    with open(os.path.join(latest, 'latest'), 'w') as f:
        json.dump({'tag_name': version, 'name': f'yt-dlp {version}'}, f)

    tool = os.path.join(assets, 'yt-dlp')
    stamp(bundled, tool, version, break_solver)
    with open(tool, 'rb') as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    sums = os.path.join(assets, 'SHA2-256SUMS')
    with open(sums, 'w') as f:
        f.write(f'{"0" * 64}  yt-dlp.exe\n{digest}  yt-dlp\n{"1" * 64}  yt-dlp_linux\n')
    gpg(home, '--local-user', release_key, '--detach-sign', '--output', sums + '.sig', sums)
    gpg(home, '--local-user', other_key, '--detach-sign', '--output',
        os.path.join(out, 'other.sig'), sums)
    with open(os.path.join(assets, '_update_spec'), 'w') as f:
        f.write('# This file is used for regulating self-update\n'
                'lock 2022.08.18.36 .+ Python 3\\.6\n'
                'lockV2 yt-dlp/yt-dlp 2022.08.18.36 .+ Python 3\\.6\n'
                'lockV2 yt-dlp/yt-dlp 2023.11.16 (?!win_x86_exe).+ Python 3\\.7\n')
    with open(os.path.join(out, 'keyring.gpg'), 'wb') as f:
        f.write(gpg(home, '--export', release_key))


if __name__ == '__main__':
    arguments = sys.argv[1:]
    broken = '--break-solver' in arguments
    arguments = [a for a in arguments if a != '--break-solver']
    if len(arguments) != 3:
        sys.exit(__doc__)
    main(*arguments, break_solver=broken)
