#!/usr/bin/env python3
"""Prints the Debian archive address the system's own apt sources use.

Reads /etc/apt/sources.list and /etc/apt/sources.list.d/ (one-line and
deb822 forms) and prints the first http(s) address that serves the main
Debian archive (not the security archive). Prints nothing when none is found.

With --security, prints the address of the security archive instead.
"""
import glob
import re
import sys


def one_line_sources(text):
    for line in text.splitlines():
        fields = line.split('#', 1)[0].split()
        if not fields or fields[0] != 'deb':
            continue
        fields = [f for f in fields[1:] if not f.startswith('[')]
        if len(fields) >= 2:
            yield fields[0], fields[1]


def deb822_sources(text):
    for stanza in re.split(r'\n\s*\n', text):
        keys = {}
        for line in stanza.splitlines():
            if line.startswith('#') or ':' not in line:
                continue
            key, value = line.split(':', 1)
            keys[key.strip().lower()] = value.split()
        if 'deb' not in keys.get('types', []):
            continue
        for uri in keys.get('uris', []):
            for suite in keys.get('suites', []):
                yield uri, suite


def main():
    security = sys.argv[1:] == ['--security']
    files = ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*'))
    for path in files:
        try:
            text = open(path, encoding='utf-8').read()
        except OSError:
            continue
        pairs = deb822_sources(text) if path.endswith('.sources') else one_line_sources(text)
        for uri, suite in pairs:
            if not uri.startswith(('http://', 'https://')):
                continue
            if security:
                if suite.endswith('-security') and '/debian-security' in uri:
                    print(uri.rstrip('/'))
                    return 0
                continue
            if 'security' in suite or 'security' in uri:
                continue
            if re.fullmatch(r'[a-z]+(-updates)?', suite) and '/debian' in uri:
                print(uri.rstrip('/'))
                return 0
    return 0


if __name__ == '__main__':
    sys.exit(main())
