#!/usr/bin/env python3
"""A small fake MySQL/MariaDB server for the cases a real server cannot show.

    fake_server.py MODE --record FILE [--file NAME] [--lifetime SECONDS]

Listens on 127.0.0.1 only, on a free port that it prints as the first line of
its standard output, and serves connections one after the other until its
lifetime (default 60 s) has passed. Everything the clients did that a test
asks about is appended to the record file, one event per line.

Modes:
  silent     accepts the TCP connection and never says anything
  cleartext  asks for the mysql_clear_password plugin without offering TLS;
             records "password <text>" or "no password"
  malformed  accepts any login; answers the first statement with a packet
             that breaks the protocol; records "query <text>" for every
             statement that arrives
  infile     accepts any login; answers every statement with a LOAD DATA
             LOCAL request for --file; records "infile <bytes>" with what the
             client sent back (0 when it sent nothing)
"""

import argparse
import os
import signal
import socket
import struct
import sys
import time

CLIENT_LONG_FLAG = 4
CLIENT_CONNECT_WITH_DB = 8
CLIENT_LOCAL_FILES = 128
CLIENT_PROTOCOL_41 = 512
CLIENT_TRANSACTIONS = 8192
CLIENT_SECURE_CONNECTION = 32768
CLIENT_MULTI_RESULTS = 1 << 17
CLIENT_PLUGIN_AUTH = 1 << 19
CLIENT_PLUGIN_AUTH_LENENC = 1 << 21
CLIENT_SSL = 2048

CAPABILITIES = (CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB | CLIENT_LOCAL_FILES
                | CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION
                | CLIENT_MULTI_RESULTS | CLIENT_PLUGIN_AUTH | CLIENT_PLUGIN_AUTH_LENENC)

SCRAMBLE = b"abcdefghijklmnopqrst"


class Gone(Exception):
    """The client closed the connection."""


def record(path, line):
    with open(path, "a", encoding="utf-8", errors="backslashreplace") as out:
        out.write(line + "\n")


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            raise Gone()
        data += piece
    return data


def read_packet(conn):
    header = read_exact(conn, 4)
    length = header[0] | header[1] << 8 | header[2] << 16
    return header[3], read_exact(conn, length)


def send_packet(conn, sequence, payload):
    conn.sendall(struct.pack("<I", len(payload))[:3] + bytes([sequence & 255]) + payload)


def ok_packet():
    return b"\x00\x00\x00\x02\x00\x00\x00"


def greeting():
    return (b"\x0a" + b"5.5.5-10.11.0-fake\x00" + struct.pack("<I", 7) + SCRAMBLE[:8] + b"\x00"
            + struct.pack("<H", CAPABILITIES & 0xFFFF) + b"\x21" + struct.pack("<H", 2)
            + struct.pack("<H", CAPABILITIES >> 16) + bytes([21]) + b"\x00" * 10
            + SCRAMBLE[8:] + b"\x00" + b"mysql_native_password\x00")


def login(conn, mode, record_file):
    """Greets and takes the login; False when the client gave up."""
    send_packet(conn, 0, greeting())
    sequence, response = read_packet(conn)
    if mode != "cleartext":
        send_packet(conn, sequence + 1, ok_packet())
        return True
    send_packet(conn, sequence + 1, b"\xfe" + b"mysql_clear_password\x00" + SCRAMBLE + b"\x00")
    try:
        sequence, answer = read_packet(conn)
    except Gone:
        record(record_file, "no password")
        return False
    record(record_file, "password " + answer.rstrip(b"\x00").decode("utf-8", "backslashreplace"))
    send_packet(conn, sequence + 1, ok_packet())
    return True


def serve_commands(conn, mode, record_file, infile_name):
    broken = False
    while True:
        _, command = read_packet(conn)
        if not command or command[0] == 1:  # COM_QUIT
            return
        if command[0] != 3:  # anything but COM_QUERY: accept it
            send_packet(conn, 1, ok_packet())
            continue
        text = command[1:].decode("utf-8", "backslashreplace")
        if mode == "malformed":
            record(record_file, "query " + text)
            if not broken:
                broken = True
                # One column, then a column definition cut off in the middle
                # of its first length-prefixed string.
                send_packet(conn, 1, b"\x01")
                send_packet(conn, 2, b"\x03de")
            else:
                send_packet(conn, 1, ok_packet())
        elif mode == "infile":
            send_packet(conn, 1, b"\xfb" + infile_name.encode())
            received = 0
            while True:
                sequence, data = read_packet(conn)
                if not data:
                    break
                received += len(data)
            record(record_file, "infile %d" % received)
            send_packet(conn, sequence + 1, ok_packet())
        else:
            send_packet(conn, 1, ok_packet())


def serve(conn, mode, record_file, infile_name, deadline):
    if mode == "silent":
        while time.monotonic() < deadline:
            conn.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                if not conn.recv(4096):
                    return
            except socket.timeout:
                return
        return
    conn.settimeout(max(0.1, deadline - time.monotonic()))
    try:
        if login(conn, mode, record_file):
            serve_commands(conn, mode, record_file, infile_name)
    except (Gone, ConnectionError, socket.timeout):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["silent", "cleartext", "malformed", "infile"])
    parser.add_argument("--record", required=True)
    parser.add_argument("--file", default="/etc/passwd")
    parser.add_argument("--lifetime", type=float, default=60.0)
    args = parser.parse_args()

    # However the test ends, this process does not outlive its lifetime.
    signal.alarm(int(args.lifetime) + 5)
    deadline = time.monotonic() + args.lifetime
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    open(args.record, "a").close()
    while time.monotonic() < deadline:
        listener.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            break
        with conn:
            serve(conn, args.mode, args.record, args.file, deadline)
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
