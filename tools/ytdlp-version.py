#!/usr/bin/python3
"""Writes the version of a yt-dlp zipapp (its yt_dlp/version.py) to a file.

usage: ytdlp-version.py <zipapp> <output file>
"""
import re
import sys
import zipfile

text = zipfile.ZipFile(sys.argv[1]).read('yt_dlp/version.py').decode()
version = re.search(r"^__version__ = '([^']+)'", text, re.MULTILINE).group(1)
with open(sys.argv[2], 'w') as out:
    out.write(version + '\n')
