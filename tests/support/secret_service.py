#!/usr/bin/python3
"""A session bus of its own with the desktop's Secret Service, for tests.

Usage: secret_service.py HOME

Starts dbus-daemon (a private session bus) and GNOME Keyring's daemon on it,
whose login keyring lives under HOME and is created and unlocked with a fixed
password, as a desktop login does. Once the default collection answers, prints
the bus address as one line on standard output, then runs until standard
input reaches end of file (the test process closed its end or died), and
stops both daemons. The daemons also get SIGTERM if this process dies first.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

PASSWORD = b"lumenkite-test-login"
READY_LIMIT = 30
PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_bus():
    bus = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        preexec_fn=die_with_parent)
    address = bus.stdout.readline().decode().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not report its address")
    return bus, address


def start_keyring(home, address):
    runtime = os.path.join(home, ".cache", "secret-service-run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                       DBUS_SESSION_BUS_ADDRESS=address)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "GNOME_KEYRING_CONTROL"):
        environment.pop(name, None)
    keyring = subprocess.Popen(
        ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=environment, preexec_fn=die_with_parent)
    keyring.stdin.write(PASSWORD)
    keyring.stdin.close()
    return keyring


def wait_until_ready(address, keyring):
    import jeepney
    import secretstorage
    from jeepney.io.blocking import open_dbus_connection

    deadline = time.monotonic() + READY_LIMIT
    while time.monotonic() < deadline:
        if keyring.poll() is not None:
            raise RuntimeError("gnome-keyring-daemon ended with status %d" % keyring.returncode)
        connection = open_dbus_connection(bus=address)
        try:
            # Asked without activation: a daemon that the bus started on its
            # own would have no unlocked login keyring.
            owned = connection.send_and_get_reply(
                jeepney.bus_messages.message_bus.NameHasOwner("org.freedesktop.secrets")).body[0]
            if owned:
                # Raises until the login keyring is the default collection.
                secretstorage.Collection(connection)
                return
        except secretstorage.exceptions.SecretStorageException:
            pass
        finally:
            connection.close()
        time.sleep(0.05)
    raise RuntimeError("the Secret Service did not come up in %d s" % READY_LIMIT)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: secret_service.py HOME\n")
        return 2
    home = os.path.abspath(sys.argv[1])
    bus, address = start_bus()
    keyring = None
    try:
        keyring = start_keyring(home, address)
        wait_until_ready(address, keyring)
        sys.stdout.write(address + "\n")
        sys.stdout.flush()
        while os.read(0, 4096):
            pass
    finally:
        if keyring is not None:
            stop(keyring)
        stop(bus)
    return 0


if __name__ == "__main__":
    sys.exit(main())
