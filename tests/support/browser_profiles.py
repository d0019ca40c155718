#!/usr/bin/python3
"""Writes browser profiles that hold one sign-in cookie, as the browsers
themselves store it on Linux, for tests that let yt-dlp read them.

Usage:
  browser_profiles.py firefox ROOT HOST NAME VALUE
      ROOT/profiles.ini and ROOT/<profile>/cookies.sqlite, where ROOT is a
      Firefox folder such as ~/.mozilla/firefox.
  browser_profiles.py chromium ROOT HOST NAME VALUE [--v11 PASSWORD [--keyring LABEL]]
      ROOT/Default/Cookies, where ROOT is a Chromium-family folder such as
      ~/.config/chromium. The value is encrypted as "v10" with the key
      Chromium uses when no keyring is at hand; with --v11, as "v11" with the
      key made from PASSWORD, which Chromium keeps in the desktop's keyring.
      With --keyring, PASSWORD is stored in the Secret Service of the
      session bus (DBUS_SESSION_BUS_ADDRESS) under the item label LABEL
      (e.g. "Chromium Safe Storage"), as Chromium does under GNOME.

The cookie is host-only, not secure, for "/", and expires in a year.
"""

import argparse
import hashlib
import os
import sqlite3
import sys
import time

# Firefox's cookies.sqlite at schema 17: expiry in milliseconds (since 16),
# the other times in microseconds.
FIREFOX_SCHEMA = """
CREATE TABLE moz_cookies (
    id INTEGER PRIMARY KEY,
    originAttributes TEXT NOT NULL DEFAULT '',
    name TEXT,
    value TEXT,
    host TEXT,
    path TEXT,
    expiry INTEGER,
    lastAccessed INTEGER,
    creationTime INTEGER,
    isSecure INTEGER,
    isHttpOnly INTEGER,
    inBrowserElement INTEGER DEFAULT 0,
    sameSite INTEGER DEFAULT 0,
    schemeMap INTEGER DEFAULT 0,
    isPartitionedAttributeSet INTEGER DEFAULT 0,
    updateTime INTEGER,
    CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes)
);
CREATE INDEX moz_basedomain ON moz_cookies (host, originAttributes);
PRAGMA user_version = 17;
"""

# Chromium's Cookies database at meta version 24, the version from which the
# plain text of an encrypted value starts with the SHA-256 of its host_key.
# Times are microseconds since 1601-01-01.
CHROMIUM_SCHEMA = """
CREATE TABLE meta (key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES ('mmap_status', '-1');
INSERT INTO meta VALUES ('version', '24');
INSERT INTO meta VALUES ('last_compatible_version', '24');
CREATE TABLE cookies (
    creation_utc INTEGER NOT NULL,
    host_key TEXT NOT NULL,
    top_frame_site_key TEXT NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    encrypted_value BLOB NOT NULL,
    path TEXT NOT NULL,
    expires_utc INTEGER NOT NULL,
    is_secure INTEGER NOT NULL,
    is_httponly INTEGER NOT NULL,
    last_access_utc INTEGER NOT NULL,
    has_expires INTEGER NOT NULL,
    is_persistent INTEGER NOT NULL,
    priority INTEGER NOT NULL,
    samesite INTEGER NOT NULL,
    source_scheme INTEGER NOT NULL,
    source_port INTEGER NOT NULL,
    last_update_utc INTEGER NOT NULL,
    source_type INTEGER NOT NULL,
    has_cross_site_ancestor INTEGER NOT NULL
);
CREATE UNIQUE INDEX cookies_unique_index ON cookies (
    host_key, top_frame_site_key, has_cross_site_ancestor, name, path, source_scheme, source_port);
"""

WINDOWS_TO_UNIX_SECONDS = 11644473600
YEAR = 365 * 24 * 3600
FIREFOX_PROFILE = "lktest00.default-release"


def write_firefox(root, host, name, value):
    profile = os.path.join(root, FIREFOX_PROFILE)
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(root, "profiles.ini"), "w", encoding="utf-8") as ini:
        ini.write("[Profile0]\nName=default-release\nIsRelative=1\nPath=%s\nDefault=1\n\n"
                  "[General]\nStartWithLastProfile=1\nVersion=2\n" % FIREFOX_PROFILE)
    now_us = int(time.time() * 1_000_000)
    database = sqlite3.connect(os.path.join(profile, "cookies.sqlite"))
    with database:
        database.executescript(FIREFOX_SCHEMA)
        database.execute(
            "INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry,"
            " lastAccessed, creationTime, isSecure, isHttpOnly, sameSite, schemeMap, updateTime)"
            " VALUES ('', ?, ?, ?, '/', ?, ?, ?, 0, 1, 0, 1, ?)",
            (name, value, host, (int(time.time()) + YEAR) * 1000, now_us, now_us, now_us))
    database.close()


def chromium_key(password):
    return hashlib.pbkdf2_hmac("sha1", password, b"saltysalt", 1, 16)


def encrypt(version, key, host, value):
    from Cryptodome.Cipher import AES  # Debian: python3-pycryptodome

    plain = hashlib.sha256(host.encode()).digest() + value.encode()
    padding = 16 - len(plain) % 16
    plain += bytes([padding]) * padding
    return version + AES.new(key, AES.MODE_CBC, iv=b" " * 16).encrypt(plain)


def store_in_keyring(label, password):
    import secretstorage  # Debian: python3-secretstorage

    connection = secretstorage.dbus_init()
    try:
        collection = secretstorage.get_default_collection(connection)
        collection.create_item(label, {"application": "chromium"}, password, replace=True)
    finally:
        connection.close()


def write_chromium(root, host, name, value, v11_password, keyring_label):
    if v11_password is not None:
        password = v11_password.encode()
        if keyring_label:
            store_in_keyring(keyring_label, password)
        encrypted = encrypt(b"v11", chromium_key(password), host, value)
    else:
        encrypted = encrypt(b"v10", chromium_key(b"peanuts"), host, value)
    profile = os.path.join(root, "Default")
    os.makedirs(profile, exist_ok=True)
    now = int((time.time() + WINDOWS_TO_UNIX_SECONDS) * 1_000_000)
    database = sqlite3.connect(os.path.join(profile, "Cookies"))
    with database:
        database.executescript(CHROMIUM_SCHEMA)
        database.execute(
            "INSERT INTO cookies VALUES (?, ?, '', ?, '', ?, '/', ?, 0, 1, ?, 1, 1, 1, -1, 1, -1,"
            " ?, 0, 0)",
            (now, host, name, encrypted, now + YEAR * 1_000_000, now, now))
    database.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("browser", choices=("firefox", "chromium"))
    parser.add_argument("root")
    parser.add_argument("host")
    parser.add_argument("name")
    parser.add_argument("value")
    parser.add_argument("--v11", metavar="PASSWORD")
    parser.add_argument("--keyring", metavar="LABEL")
    args = parser.parse_args()
    if args.keyring and args.v11 is None:
        parser.error("--keyring needs --v11")
    if args.browser == "firefox":
        write_firefox(args.root, args.host, args.name, args.value)
    else:
        write_chromium(args.root, args.host, args.name, args.value, args.v11, args.keyring)
    return 0


if __name__ == "__main__":
    sys.exit(main())
