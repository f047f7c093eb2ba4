#!/usr/bin/env python3
"""A small fake MySQL/MariaDB server for the cases a real server cannot show.

    fake_server.py MODE --record FILE [--file NAME] [--method NAME] [--to PORT]
                   [--tls DIR] [--lifetime SECONDS] [login options below]

Listens on 127.0.0.1 only, on a free port that it prints as the first line of
its standard output, and serves connections one after the other until its
lifetime (default 60 s) has passed. Everything the clients did that a test
asks about is appended to the record file, one event per line.

Modes:
  silent     accepts the TCP connection and never says anything
  plain      accepts any login without offering TLS; records "login <user>"
             when a login arrives and "closed" when the client goes away
  switch     takes the login ("login <user>"), then asks for --method without
             offering TLS and records every packet that follows as
             "answer <bytes>" (bytes outside printable ASCII as \\xNN; a
             scramble or an encrypted password as "answer of N bytes"), and
             "closed" when the client goes away. The methods:
               mysql_clear_password, mysql_old_password  one answer
               caching_sha2_password  asks for full authentication after the
                                      scrambled password; a request for the
                                      key gets the fake's own key
               sha256_password        a request for the key gets the fake's own
               dialog                 two questions, the first with control
                                      bytes in its prompt
  With --tls DIR (plain and switch) the greeting offers TLS and the fake
  takes it with DIR/cert.pem and DIR/key.pem. With --no-plugin-auth it does
  not announce plugin authentication, as servers before 5.5 did (and names
  no method in its greeting); its login packet's answer is recorded as
  "native answer of N bytes". --no-protocol-41 makes it a server before 4.1.
  --greeting-plugin NAME names another method in the greeting.
  Hostile steps of switch mode:
    --method ''            asks for a method with no name
    --method @lone         sends the pre-4.1 request for the short scramble
    --reply HEX            caching_sha2_password: these bytes answer the
                           scrambled password instead of 01 04
    --second-method NAME   after the first method's answer, asks for another
  trickle    as plain, but the greeting goes out one byte a second
  stop       serves connections side by side: the first logs in as in plain
             and its first statement runs until a later connection has gone
             (then it ends with an OK, or with error 1317 when that
             connection asked to KILL it); every later connection is a
             switch login with all of switch mode's options, recorded in
             FILE.stop, its statements as "query <text>"
  relay      forwards to the real server on 127.0.0.1:--to with CLIENT_SSL
             cleared in its greeting; records "login <user>" when a login
             passes and "closed" when the client goes away
  malformed  accepts any login; answers the first statement with a packet
             that breaks the protocol; records "query <text>" for every
             statement that arrives
  badrow     as malformed, but the first statement gets a result of one
             column whose second row claims more bytes than it holds
  infile     accepts any login; answers every statement with a LOAD DATA
             LOCAL request for --file; records "infile <bytes>" with what the
             client sent back (0 when it sent nothing)
"""

import argparse
import select
import os
import signal
import socket
import ssl
import struct
import sys
import threading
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

NO_PLUGIN_AUTH = False  # --no-plugin-auth
NO_PROTOCOL_41 = False  # --no-protocol-41
GREETING_PLUGIN = "mysql_native_password"  # --greeting-plugin
HOSTILE = {"reply": None, "second_method": None}  # --reply, --second-method

# The fake's own key: the client cannot know it is not the server's.
PUBLIC_KEY = b"""-----BEGIN PUBLIC KEY-----
MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAtOmvjyjo21EapQifSDjg
QmdntCH/DIG3tzce6sp39upl2BAMin0q7SAvMzkTKaPJ9rCxZFbBm+y6etDWJDpC
gmZFT098Iez2inPHbQxyyNMgrLWkUFuDP1kgFgV98WV7C13tBihTW8sbWm7PajIS
3Jy7KpEUKnTktBONYdsZ7x5OWsdWbSDTqxsIpLWwOgv0hQjbyj1EvhsWaRNSNvxf
OIyCuOHE/zTdNnnloaDOjzek+EzpSbzuC4itLFxmbZL+W6vEykQz2ZS9PUBU72vD
TuvFgb/nLFZY9dpmTzZ4m2kbsRmxoIfhbpZBowHEXUAehrRBX1vPJhn+2B7R9ShG
EwIDAQAB
-----END PUBLIC KEY-----
"""


class Gone(Exception):
    """The client closed the connection."""


def shown(data):
    """Bytes as text, exactly: printable ASCII as it is, the rest as \\xNN."""
    return "".join(chr(b) if 32 <= b < 127 and b != 92 else "\\x%02x" % b for b in data)


def shown_answer(answer):
    """An answer as text; a scramble or an encrypted password (16 bytes or
    more that are not text) by its length only."""
    text = answer[:-1] if answer.endswith(b"\x00") else answer
    if len(answer) >= 16 and not all(32 <= b < 127 for b in text):
        return "of %d bytes" % len(answer)
    return shown(answer)


def login_user(response):
    """The user name of a login packet (protocol 4.1)."""
    return response[32:response.index(b"\x00", 32)].decode("utf-8", "backslashreplace")


def native_answer_length(response):
    """The length of the answer in a 4.1 login packet (one length byte)."""
    at = response.index(b"\x00", 32) + 1
    return response[at]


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


def greeting(capabilities=CAPABILITIES):
    hello = (b"\x0a" + b"5.5.5-10.11.0-fake\x00" + struct.pack("<I", 7) + SCRAMBLE[:8] + b"\x00"
             + struct.pack("<H", capabilities & 0xFFFF) + b"\x21" + struct.pack("<H", 2)
             + struct.pack("<H", capabilities >> 16) + bytes([21]) + b"\x00" * 10
             + SCRAMBLE[8:] + b"\x00")
    # Servers without plugin authentication name no method.
    if capabilities & CLIENT_PLUGIN_AUTH:
        hello += GREETING_PLUGIN.encode() + b"\x00"
    return hello


def switch_to(conn, sequence, method, record_file):
    """Asks for `method`, records what the client answers and takes the
    login; Gone when the client gave up."""
    def ask(payload):
        nonlocal sequence
        send_packet(conn, sequence + 1, payload)
        sequence, answer = read_packet(conn)
        record(record_file, "answer " + shown_answer(answer))
        return answer

    if method == "@lone":
        ask(b"\xfe")
    elif method == "mysql_old_password":
        ask(b"\xfe" + method.encode() + b"\x00" + SCRAMBLE[:8] + b"\x00")
    elif method == "dialog":
        ask(b"\xfe" + b"dialog\x00" + b"\x02\x1b]0;title\x07\x1b[2JFirst question: ")
        ask(b"\x03Second question: ")
    elif method == "caching_sha2_password":
        ask(b"\xfe" + method.encode() + b"\x00" + SCRAMBLE + b"\x00")
        answer = ask(HOSTILE["reply"] if HOSTILE["reply"] is not None else b"\x01\x04")
        if answer == b"\x02":
            ask(b"\x01" + PUBLIC_KEY)
    elif method == "sha256_password":
        answer = ask(b"\xfe" + method.encode() + b"\x00" + SCRAMBLE + b"\x00")
        if answer == b"\x01":
            ask(b"\x01" + PUBLIC_KEY)
    else:
        ask(b"\xfe" + method.encode() + b"\x00" + SCRAMBLE + b"\x00")
    if HOSTILE["second_method"] is not None:
        ask(b"\xfe" + HOSTILE["second_method"].encode() + b"\x00" + SCRAMBLE + b"\x00")
    send_packet(conn, sequence + 1, ok_packet())


def login(conn, mode, record_file, method, tls_dir):
    """Greets and takes the login; the connection (TLS or not) it goes on
    with. Gone, recorded as "closed", when the client gave up."""
    capabilities = CAPABILITIES | (CLIENT_SSL if tls_dir else 0)
    if NO_PLUGIN_AUTH:
        capabilities &= ~(CLIENT_PLUGIN_AUTH | CLIENT_PLUGIN_AUTH_LENENC)
    if NO_PROTOCOL_41:
        capabilities &= ~(CLIENT_PROTOCOL_41 | CLIENT_SECURE_CONNECTION | CLIENT_PLUGIN_AUTH
                          | CLIENT_PLUGIN_AUTH_LENENC)
    try:
        if mode == "trickle":
            trickle(conn, greeting(capabilities))
        else:
            send_packet(conn, 0, greeting(capabilities))
        sequence, response = read_packet(conn)
        if tls_dir and len(response) == 32:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(tls_dir, "cert.pem"),
                                    os.path.join(tls_dir, "key.pem"))
            conn = context.wrap_socket(conn, server_side=True)
            record(record_file, "tls")
            sequence, response = read_packet(conn)
        if mode in ("plain", "switch", "trickle"):
            record(record_file, "login " + login_user(response))
            if NO_PLUGIN_AUTH:
                record(record_file, "native answer of %d bytes" % native_answer_length(response))
        if mode == "switch":
            switch_to(conn, sequence, method, record_file)
        else:
            send_packet(conn, sequence + 1, ok_packet())
        return conn
    except (Gone, ConnectionError, ssl.SSLError):
        record(record_file, "closed")
        raise


def trickle(conn, payload):
    """Sends one packet a byte a second; Gone as soon as the client gives up
    (it sends nothing before the greeting is whole, so anything readable is
    its end)."""
    for byte in struct.pack("<I", len(payload))[:3] + b"\x00" + payload:
        try:
            conn.sendall(bytes([byte]))
        except OSError:
            raise Gone()
        readable, _, _ = select.select([conn], [], [], 1.0)
        if readable:
            raise Gone()


def relay(conn, record_file, port):
    """Forwards between the client and the real server, the greeting without
    CLIENT_SSL, recording whether a login passed."""
    upstream = socket.create_connection(("127.0.0.1", port))
    upstream.settimeout(conn.gettimeout())
    with upstream:
        sequence, hello = read_packet(upstream)
        version_end = hello.index(b"\x00", 1)
        flags_at = version_end + 1 + 4 + 8 + 1
        flags = struct.unpack("<H", hello[flags_at:flags_at + 2])[0] & ~CLIENT_SSL
        hello = hello[:flags_at] + struct.pack("<H", flags) + hello[flags_at + 2:]
        send_packet(conn, sequence, hello)
        try:
            sequence, response = read_packet(conn)
        except Gone:
            record(record_file, "closed")
            return
        record(record_file, "login " + login_user(response))
        send_packet(upstream, sequence, response)
        # The rest goes through unchanged, both ways, until either side ends.
        peers = {conn: upstream, upstream: conn}

        while True:
            ready, _, _ = select.select(list(peers), [], [], conn.gettimeout())
            if not ready:
                return
            for side in ready:
                data = side.recv(65536)
                if not data:
                    # After a COM_QUIT the server may close before the
                    # client does: the client's end is waited for then.
                    if side is upstream:
                        try:
                            while conn.recv(65536):
                                pass
                        except socket.timeout:
                            return
                    record(record_file, "closed")
                    return
                peers[side].sendall(data)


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
        if mode == "badrow":
            record(record_file, "query " + text)
            if not broken:
                broken = True
                column = (b"\x03def" + b"\x00" * 3 + b"\x01a" + b"\x00" + b"\x0c"
                          + struct.pack("<HIBHB", 33, 10, 253, 0, 0) + b"\x00\x00")
                eof = b"\xfe\x00\x00\x02\x00"
                for sequence, payload in enumerate(
                        [b"\x01", column, eof, b"\x02ok", b"\xfc\xff\xffab"], start=1):
                    send_packet(conn, sequence, payload)
            else:
                send_packet(conn, 1, ok_packet())
        elif mode == "malformed":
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


def serve(conn, mode, record_file, infile_name, deadline, method, port, tls_dir):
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
    if mode == "relay":
        try:
            relay(conn, record_file, port)
        except (ConnectionError, socket.timeout):
            pass
        return
    try:
        conn = login(conn, mode, record_file, method, tls_dir)
        serve_commands(conn, mode, record_file, infile_name)
    except (Gone, ConnectionError, socket.timeout, ssl.SSLError):
        pass


def serve_side_by_side(listener, args, deadline):
    """stop mode: a session whose first statement runs until a later
    connection (the client's stop) has killed it, and stop logins beside it.
    A stop that never sends its kill leaves the statement running, so that
    the client must give up on it by itself."""
    stop_record = args.record + ".stop"
    open(stop_record, "a").close()
    stopped = threading.Event()
    killed = threading.Event()

    def session(conn):
        with conn:
            conn.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                conn = login(conn, "plain", args.record, args.method, "")
                _, command = read_packet(conn)
                record(args.record, "query " + command[1:].decode("utf-8", "backslashreplace"))
                stopped.wait(max(0.1, deadline - time.monotonic()))
                if not killed.is_set():
                    # Runs on until the client goes.
                    while conn.recv(1):
                        pass
                    raise Gone()
                send_packet(conn, 1, b"\xff\x25\x05#70100Query execution was interrupted")
                serve_commands(conn, "plain", args.record, args.file)
            except (Gone, ConnectionError, socket.timeout, ssl.SSLError):
                pass

    def stop(conn):
        with conn:
            conn.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                conn = login(conn, "switch", stop_record, args.method, args.tls)
                while True:
                    _, command = read_packet(conn)
                    if not command or command[0] == 1:  # COM_QUIT
                        break
                    text = command[1:].decode("utf-8", "backslashreplace")
                    record(stop_record, "query " + text)
                    if text.startswith("KILL QUERY"):
                        killed.set()
                    send_packet(conn, 1, ok_packet())
            except (Gone, ConnectionError, socket.timeout, ssl.SSLError):
                pass
            finally:
                stopped.set()

    first = True
    for conn in connections(listener, deadline):
        threading.Thread(target=session if first else stop, args=(conn,), daemon=True).start()
        first = False


def connections(listener, deadline):
    """The clients' connections as they come, until the deadline."""
    while time.monotonic() < deadline:
        listener.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        yield conn


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode",
                        choices=["silent", "plain", "switch", "relay", "malformed", "badrow",
                                 "infile", "trickle", "stop"])
    parser.add_argument("--method", default="mysql_clear_password")
    parser.add_argument("--to", type=int, default=0)
    parser.add_argument("--tls", default="")
    parser.add_argument("--no-plugin-auth", action="store_true")
    parser.add_argument("--no-protocol-41", action="store_true")
    parser.add_argument("--greeting-plugin", default="mysql_native_password")
    parser.add_argument("--reply", default=None)
    parser.add_argument("--second-method", default=None)
    parser.add_argument("--record", required=True)
    parser.add_argument("--file", default="/etc/passwd")
    parser.add_argument("--lifetime", type=float, default=60.0)
    args = parser.parse_args()
    global NO_PLUGIN_AUTH, NO_PROTOCOL_41, GREETING_PLUGIN
    NO_PLUGIN_AUTH = args.no_plugin_auth
    NO_PROTOCOL_41 = args.no_protocol_41
    GREETING_PLUGIN = args.greeting_plugin
    HOSTILE["reply"] = bytes.fromhex(args.reply) if args.reply is not None else None
    HOSTILE["second_method"] = args.second_method

    # However the test ends, this process does not outlive its lifetime.
    signal.alarm(int(args.lifetime) + 5)
    deadline = time.monotonic() + args.lifetime
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    open(args.record, "a").close()
    if args.mode == "stop":
        serve_side_by_side(listener, args, deadline)
        listener.close()
        return 0
    for conn in connections(listener, deadline):
        with conn:
            serve(conn, args.mode, args.record, args.file, deadline, args.method, args.to,
                  args.tls)
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
