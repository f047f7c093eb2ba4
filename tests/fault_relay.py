#!/usr/bin/env python3
"""A relay between the client and a real server that breaks the link on purpose.

    fault_relay.py --to PORT [--reset-at BYTES] [--rate BYTES_PER_S]
                   [--record FILE] [--lifetime SECONDS]

Listens on 127.0.0.1 only, on a free port that it prints as the first line of
its standard output, and forwards every connection to the server on
127.0.0.1:PORT, both ways, until its lifetime (default 120 s) has passed.
What it does to the link applies to the first connection (the client's
session); later ones (the connection that stops a statement) pass as they are:

  --reset-at BYTES  once BYTES of the server's have reached the client, the
                    client's end is reset (RST) and the server's closed
  --rate N          the server's bytes reach the client at N bytes a second;
                    the server's writes back up into its own buffers, as on a
                    slow link

SIGUSR1 turns the relay into a black hole, as a host that has stopped
answering: from then on nothing passes either way on any connection, and new
connections are accepted and never answered. The sockets stay open, so the
client's kernel still sees its data acknowledged.

The record file gets one line an event: "connection N", "reset N", "closed N"
and "black hole".
"""

import argparse
import selectors
import signal
import socket
import struct
import sys
import time

CHUNK = 65536


class Link:
    """One client connection and its connection to the server."""

    def __init__(self, number, client, server, reset_at, rate):
        self.number = number
        self.client = client
        self.server = server
        self.reset_at = reset_at
        self.rate = rate
        self.to_client = b""
        self.to_server = b""
        self.sent_to_client = 0  # the server's bytes forwarded so far
        self.started = time.monotonic()
        self.closed = False

    def allowance(self):
        """How many more of the server's bytes may be read now."""
        room = CHUNK - len(self.to_client)
        if self.reset_at is not None:
            room = min(room, self.reset_at - self.sent_to_client - len(self.to_client))
        if self.rate is not None:
            earned = int((time.monotonic() - self.started) * self.rate)
            room = min(room, earned - self.sent_to_client - len(self.to_client))
        return max(room, 0)


def record(path, line):
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--reset-at", type=int, default=None)
    parser.add_argument("--rate", type=int, default=None)
    parser.add_argument("--record", default="")
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    # However the test ends, this process does not outlive its lifetime.
    signal.alarm(int(args.lifetime) + 5)
    deadline = time.monotonic() + args.lifetime
    black_hole = [False]

    def on_black_hole(signum, frame):
        black_hole[0] = True

    signal.signal(signal.SIGUSR1, on_black_hole)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.setblocking(False)
    print(listener.getsockname()[1], flush=True)
    if args.record:
        open(args.record, "a").close()

    links = []
    held = []  # connections accepted while a black hole: never answered
    recorded_black_hole = False

    def close_link(link, reset=False):
        if link.closed:
            return
        link.closed = True
        if reset:
            # SO_LINGER with a zero time: close sends RST instead of FIN.
            link.client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        link.client.close()
        link.server.close()
        record(args.record, ("reset %d" if reset else "closed %d") % link.number)

    def step(link, sock, mask):
        """Moves what `sock` is ready for: its bytes to the other side's queue,
        and its own queue to it."""
        from_client = sock is link.client
        if mask & selectors.EVENT_READ:
            limit = CHUNK if from_client else link.allowance()
            if limit > 0:
                data = sock.recv(limit)
                if not data:
                    # The server's last bytes still reach the client.
                    if not from_client and link.to_client:
                        link.client.setblocking(True)
                        link.client.sendall(link.to_client)
                    close_link(link)
                    return
                if from_client:
                    link.to_server += data
                else:
                    link.to_client += data
        queue = link.to_client if from_client else link.to_server
        if mask & selectors.EVENT_WRITE and queue:
            sent = sock.send(queue)
            if not from_client:
                link.to_server = queue[sent:]
                return
            link.to_client = queue[sent:]
            link.sent_to_client += sent
            if link.reset_at is not None and link.sent_to_client >= link.reset_at:
                close_link(link, reset=True)

    while time.monotonic() < deadline:
        if black_hole[0] and not recorded_black_hole:
            recorded_black_hole = True
            record(args.record, "black hole")
        selector = selectors.DefaultSelector()
        selector.register(listener, selectors.EVENT_READ, None)
        wake = 0.2
        if not black_hole[0]:
            for link in links:
                if link.closed:
                    continue
                want_client = selectors.EVENT_READ if len(link.to_server) < CHUNK else 0
                if link.to_client:
                    want_client |= selectors.EVENT_WRITE
                if want_client:
                    selector.register(link.client, want_client, link)
                want_server = 0
                if link.allowance() > 0:
                    want_server = selectors.EVENT_READ
                elif link.rate is not None:
                    wake = 0.01  # more of the rate is earned soon
                if link.to_server:
                    want_server |= selectors.EVENT_WRITE
                if want_server:
                    selector.register(link.server, want_server, link)
        events = selector.select(min(wake, max(0.0, deadline - time.monotonic())))
        selector.close()
        for key, mask in events:
            link = key.data
            if link is None:
                try:
                    client, _ = listener.accept()
                except BlockingIOError:
                    continue
                if black_hole[0]:
                    held.append(client)
                    continue
                server = socket.create_connection(("127.0.0.1", args.to))
                client.setblocking(False)
                server.setblocking(False)
                first = not links
                links.append(Link(len(links) + 1, client, server,
                                  args.reset_at if first else None,
                                  args.rate if first else None))
                record(args.record, "connection %d" % len(links))
                continue
            if link.closed or black_hole[0]:
                continue
            try:
                step(link, key.fileobj, mask)
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                close_link(link)
    for link in links:
        close_link(link)
    for client in held:
        client.close()
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
