#!/usr/bin/python3
"""A scripted session peer on loopback, for the session-layer tests.

It speaks the session wire format with packet tables of its own (written
apart from the C++ code, so that one misreading shared by both sides cannot
hide): it listens on 127.0.0.1 (TCP, and UDP on the same port number),
answers or refuses session requests and re-requests with a chosen security
type, answers heartbeats (or withholds the answers), acknowledges data, sends
any packet with chosen fields, split or coalesced, and sends malformed ones.

Control: one JSON object per line on standard input; one JSON object per line
on standard output. Every command may carry an "id"; its answer is
{"reply": id, "ok": true} or {"reply": id, "ok": false, "error": text}.
Everything else on standard output is an event: {"event": name, ...}.

Events
  listening  port, udp_port
  connected  conn, peer_port
  packet     conn ("udp" for datagrams), transport, raw, size, dst, version,
             ptype, type, and the fields of the type (data: seq when the
             session numbers its data, payload = the plain payload, cipher =
             the payload as received, payload_error when it cannot be
             deciphered)
  bad        conn, reason, raw      a malformed stream; the connection's
                                    further bytes are dropped
  sent       conn, what, raw        an automatic answer
  closed     conn

Commands
  config     any of: session_id (the id the next accepted session gets,
             default 7), on_request / on_rereq ("accept", "refuse",
             "ignore"), security (type chosen in acks, default 0),
             ack_version (version nibble of acks, default 3),
             heartbeat_ack (bool, default true), data_ack (0 = never, N = one
             data ack after every N numbered data packets), echo (bool: send
             each received data payload back), answer_ping (bool, default
             true), session_type (how data packets of sessions that never sent
             a request are read, default 0), security_default (likewise for
             their security, default 0), rcvbuf (receive buffer size in bytes
             set on each connection as it is accepted; 0 keeps the system's),
             brief (bool: packet events leave out raw, cipher and payload
             bytes, for tests that move much data), quiet (bool: no packet
             or sent events at all; counts still counts)
  send       conn (default: the latest), packets: a list of packet specs,
             and how to write them: nothing (one write per packet),
             "coalesce": true (one write), "split": a list of chunk sizes or
             "bytes" (one byte per write), "gap_ms" between writes (default
             5 when splitting); "udp_port": send the packets as datagrams to
             127.0.0.1:udp_port instead
  close      conn, "reset": true for an abortive close
  pause      conn: stop reading the connection (its bytes wait in the
             system's buffers, so the other side's sends back up)
  resume     conn: read it again
  counts     the reply carries "counts": packets received so far by type
             name, over every connection and UDP
  quit

Packet specs: {"type": name} with name one of data, request, ack, bye, rereq,
data_ack, heartbeat, ping, ping_reply, heartbeat_ack, raw. Fields default
from the connection's session: dst, version, seq (the session's next),
security, no_seq. Per type: data: payload (hex) or text, security, no_seq;
request: session_type, app_id, src, securities (list); ack: result,
security, src, last_seq; rereq: session_type, security, app_id, src,
last_seq; data_ack: seq, count (1), reserved (0); ping and ping_reply: addr
(dotted text) or addr_value, tick; raw: hex. Any spec may override size (the
size field), ptype (the type nibble), and cut the result with truncate or
extend it with append (hex).

Run with --self-test to check the cipher against published vectors.
"""
import argparse
import json
import os
import selectors
import socket
import struct
import sys
import time

# ---------------------------------------------------------------- packets

HEAD = 5
SEQ_HEAD = 7
VERSION = 3

TYPES = {
    0: "data",
    1: "request",
    2: "ack",
    3: "bye",
    4: "rereq",
    5: "data_ack",
    6: "heartbeat",
    7: "ping",
    8: "ping_reply",
    9: "heartbeat_ack",
}
TYPE_IDS = {name: value for value, name in TYPES.items()}

XOR_KEY_STORED = bytes([0xE3, 0x19, 0x6B, 0xD5])
AES_KEY = bytes.fromhex("9d04c6e1f3b85a72e60d1c4b8f9a3e57")

# ---------------------------------------------------------------- AES-128


def _xtime(a):
    a <<= 1
    return (a ^ 0x11B) if a & 0x100 else a


def _gmul(a, b):
    p = 0
    while b:
        if b & 1:
            p ^= a
        a = _xtime(a)
        b >>= 1
    return p


def _make_sbox():
    inv = [0] * 256
    for x in range(1, 256):
        for y in range(1, 256):
            if _gmul(x, y) == 1:
                inv[x] = y
                break
    sbox = []
    for x in range(256):
        b = inv[x]
        s = b
        for shift in range(1, 5):
            s ^= ((b << shift) | (b >> (8 - shift))) & 0xFF
        sbox.append(s ^ 0x63)
    return sbox


SBOX = _make_sbox()
INV_SBOX = [0] * 256
for _i, _s in enumerate(SBOX):
    INV_SBOX[_s] = _i
MUL = {k: [_gmul(x, k) for x in range(256)] for k in (2, 3, 9, 11, 13, 14)}


def _expand(key):
    words = [list(key[i:i + 4]) for i in range(0, 16, 4)]
    rcon = 1
    for i in range(4, 44):
        t = list(words[i - 1])
        if i % 4 == 0:
            t = t[1:] + t[:1]
            t = [SBOX[b] for b in t]
            t[0] ^= rcon
            rcon = _xtime(rcon) & 0xFF
        words.append([a ^ b for a, b in zip(words[i - 4], t)])
    return [sum(words[4 * r:4 * r + 4], []) for r in range(11)]


ROUND_KEYS = _expand(AES_KEY)


def _add(state, key):
    return [a ^ b for a, b in zip(state, key)]


def _shift_rows(s):
    # state index = column * 4 + row
    return [s[((c + r) % 4) * 4 + r] for c in range(4) for r in range(4)]


def _inv_shift_rows(s):
    return [s[((c - r) % 4) * 4 + r] for c in range(4) for r in range(4)]


def _mix(s, m):
    out = []
    for c in range(4):
        col = s[4 * c:4 * c + 4]
        for r in range(4):
            v = 0
            for k in range(4):
                coef = m[r][k]
                v ^= col[k] if coef == 1 else MUL[coef][col[k]]
            out.append(v)
    return out


MIX = [[2, 3, 1, 1], [1, 2, 3, 1], [1, 1, 2, 3], [3, 1, 1, 2]]
INV_MIX = [[14, 11, 13, 9], [9, 14, 11, 13], [13, 9, 14, 11], [11, 13, 9, 14]]


def aes_encrypt_block(block, keys=None):
    keys = keys or ROUND_KEYS
    s = _add(list(block), keys[0])
    for r in range(1, 10):
        s = _add(_mix(_shift_rows([SBOX[b] for b in s]), MIX), keys[r])
    s = _add(_shift_rows([SBOX[b] for b in s]), keys[10])
    return bytes(s)


def aes_decrypt_block(block, keys=None):
    keys = keys or ROUND_KEYS
    s = _add(list(block), keys[10])
    for r in range(9, 0, -1):
        s = [INV_SBOX[b] for b in _inv_shift_rows(s)]
        s = _mix(_add(s, keys[r]), INV_MIX)
    s = [INV_SBOX[b] for b in _inv_shift_rows(s)]
    return bytes(_add(s, keys[0]))


# ------------------------------------------------------- payload security


def secure(security, plain):
    if security == 0:
        return bytes(plain)
    if security == 1:
        key = XOR_KEY_STORED[::-1]
        whole = len(plain) // 4 * 4
        return bytes(b ^ key[i % 4] for i, b in enumerate(plain[:whole])) + bytes(plain[whole:])
    if security == 2:
        rem = len(plain) % 16
        padded = bytes(plain) + bytes((16 - rem) % 16)
        return bytes([rem]) + b"".join(aes_encrypt_block(padded[i:i + 16]) for i in range(0, len(padded), 16))
    raise ValueError("unknown security type %r" % security)


def unsecure(security, cipher):
    """The plain payload, or raises ValueError for a malformed one."""
    if security in (0, 1):
        return secure(security, cipher)
    if security == 2:
        if len(cipher) < 1 or (len(cipher) - 1) % 16:
            raise ValueError("aes payload length %d is not 1 + 16n" % len(cipher))
        rem = cipher[0]
        blocks = (len(cipher) - 1) // 16
        if rem >= 16 or (rem and not blocks):
            raise ValueError("aes remainder byte %d" % rem)
        plain = b"".join(aes_decrypt_block(cipher[1 + 16 * k:17 + 16 * k]) for k in range(blocks))
        return plain[:len(plain) - (16 - rem)] if rem else plain
    raise ValueError("unknown security type %r" % security)


# ------------------------------------------------------------ encoding


def u16(v):
    return struct.pack(">H", v & 0xFFFF)


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def address_value(dotted):
    """The address as the system holds it: network-order bytes read as a
    little-endian integer (10.1.2.3 -> 0x0302010A)."""
    return struct.unpack("<I", socket.inet_aton(dotted))[0]


class Session:
    """What the peer knows of one session: ids, type, security, numbers."""

    def __init__(self, peer_id, own_id, session_type, security, version):
        self.peer_id = peer_id
        self.own_id = own_id
        self.session_type = session_type
        self.security = security
        self.version = version
        self.next_send_seq = 0
        # The number before 0 until data arrives, as a session keeps it: an
        # answer to a re-request then claims nothing as received.
        self.last_recv_seq = 0xFFFF
        self.unacked = 0


def encode(spec, session):
    kind = spec.get("type", "raw")
    if kind == "raw":
        return bytes.fromhex(spec.get("hex", ""))
    ptype = TYPE_IDS[kind]
    peer = session.peer_id if session else 0
    version = spec.get("version", session.version if session else VERSION)
    dst = spec.get("dst", 0 if kind in ("request", "ping", "ping_reply") else peer)
    if kind in ("request", "ack", "ping", "ping_reply"):
        version = spec.get("version", VERSION)
    body = b""
    if kind == "data":
        security = spec.get("security", session.security if session else 0)
        no_seq = spec.get("no_seq", (session.session_type != 0) if session else False)
        if "text" in spec:
            plain = spec["text"].encode()
        else:
            plain = bytes.fromhex(spec.get("payload", ""))
        if not no_seq:
            seq = spec.get("seq", session.next_send_seq if session else 0)
            if session:
                session.next_send_seq = (seq + 1) & 0xFFFF
            body += u16(seq)
        body += secure(security, plain)
    elif kind == "request":
        securities = spec.get("securities", [0, 1, 2])
        body = bytes([(len(securities) & 0xF) << 4 | (spec.get("session_type", 0) & 0xF)])
        body += u16(spec.get("app_id", 20)) + u16(spec.get("src", 1)) + bytes(securities)
    elif kind == "ack":
        body = bytes([(spec.get("security", 0) & 0xF) << 4 | (spec.get("result", 0) & 0xF)])
        body += u16(spec.get("src", session.own_id if session else 0)) + u16(spec.get("last_seq", 0))
    elif kind == "rereq":
        body = bytes([(spec.get("security", 0) & 0xF) << 4 | (spec.get("session_type", 0) & 0xF)])
        body += u16(spec.get("app_id", 20)) + u16(spec.get("src", session.own_id if session else 0))
        body += u16(spec.get("last_seq", session.last_recv_seq if session else 0))
    elif kind == "data_ack":
        body = bytes([(spec.get("reserved", 0) & 0xF) << 4 | (spec.get("count", 1) & 0xF)])
        body += u16(spec.get("seq", session.last_recv_seq if session else 0))
    elif kind in ("ping", "ping_reply"):
        value = spec["addr_value"] if "addr_value" in spec else address_value(spec.get("addr", "127.0.0.1"))
        body = u32(value) + u32(spec.get("tick", int(time.monotonic() * 1000)))
    size = spec.get("size", HEAD + len(body))
    head = u16(size) + u16(dst) + bytes([((spec.get("ptype", ptype) & 0xF) << 4) | (version & 0xF)])
    packet = head + body
    if "truncate" in spec:
        packet = packet[:spec["truncate"]]
    if "append" in spec:
        packet += bytes.fromhex(spec["append"])
    return packet


def decode(packet, session, defaults):
    """The fields of one whole packet, as a dict for the packet event."""
    size, dst, tv = struct.unpack(">HHB", packet[:5])
    ptype, version = tv >> 4, tv & 0xF
    out = {"raw": packet.hex(), "size": size, "dst": dst, "version": version, "ptype": ptype,
           "type": TYPES.get(ptype, "unknown")}
    body = packet[5:]
    try:
        if ptype == 0:
            session_type = session.session_type if session else defaults["session_type"]
            security = session.security if session else defaults["security_default"]
            if session_type == 0:
                if len(body) < 2:
                    out["payload_error"] = "data packet shorter than its 7-byte head"
                    return out
                out["seq"] = struct.unpack(">H", body[:2])[0]
                body = body[2:]
            out["cipher"] = body.hex()
            try:
                out["payload"] = unsecure(security, body).hex()
            except ValueError as error:
                out["payload_error"] = str(error)
        elif ptype == 1:
            count = body[0] >> 4
            out.update(session_type=body[0] & 0xF, app_id=struct.unpack(">H", body[1:3])[0],
                       src=struct.unpack(">H", body[3:5])[0], securities=list(body[5:5 + count]))
            if len(body) < 5 + count:
                out["short"] = True
        elif ptype == 2:
            out.update(result=body[0] & 0xF, security=body[0] >> 4, src=struct.unpack(">H", body[1:3])[0],
                       last_seq=struct.unpack(">H", body[3:5])[0])
        elif ptype == 4:
            out.update(session_type=body[0] & 0xF, security=body[0] >> 4, app_id=struct.unpack(">H", body[1:3])[0],
                       src=struct.unpack(">H", body[3:5])[0], last_seq=struct.unpack(">H", body[5:7])[0])
        elif ptype == 5:
            out.update(count=body[0] & 0xF, reserved=body[0] >> 4, seq=struct.unpack(">H", body[1:3])[0])
        elif ptype in (7, 8):
            out.update(addr_value=struct.unpack(">I", body[:4])[0], tick=struct.unpack(">I", body[4:8])[0])
    except (IndexError, struct.error):
        out["short"] = True
    return out


# ---------------------------------------------------------------- the peer


class Peer:
    def __init__(self, port):
        self.config = {"session_id": 7, "on_request": "accept", "on_rereq": "accept", "security": 0,
                       "ack_version": 3, "heartbeat_ack": True, "data_ack": 0, "echo": False,
                       "answer_ping": True, "session_type": 0, "security_default": 0, "rcvbuf": 0, "brief": False, "quiet": False}
        self.counts = {}
        self.next_own_id = 7
        self.sessions = {}  # own id -> Session
        self.conns = {}     # conn id -> dict(sock, buf, session, dead)
        self.last_conn = None
        self.conn_counter = 0
        self.sel = selectors.DefaultSelector()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.udp.bind(("127.0.0.1", self.port))
        except OSError:
            self.udp.bind(("127.0.0.1", 0))
        self.sel.register(self.listener, selectors.EVENT_READ, "listen")
        self.sel.register(self.udp, selectors.EVENT_READ, "udp")
        self.sel.register(sys.stdin.buffer, selectors.EVENT_READ, "stdin")
        self.stdin_buf = b""
        self.running = True

    # ---- output

    def emit(self, obj):
        # A quiet peer reports only replies and connection events: a test
        # that does not read while much traffic flows must not fill the pipe
        # and stall the peer.
        if self.config["quiet"] and obj.get("event") in ("packet", "sent"):
            return
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()

    # ---- sessions

    def new_session(self, peer_id, session_type):
        own = self.next_own_id
        self.next_own_id = (self.next_own_id % 0xFFFF) + 1
        version = self.config["ack_version"]
        session = Session(peer_id, own, session_type, self.config["security"], 3 if version > 2 else version)
        self.sessions[own] = session
        return session

    # ---- receiving

    def on_packet(self, conn_id, packet, reply):
        """Reports one whole packet and answers it as configured. `reply`
        sends bytes back the way the packet came."""
        conn = self.conns.get(conn_id)
        session = conn["session"] if conn else None
        ptype = packet[4] >> 4
        dst = struct.unpack(">H", packet[2:4])[0]
        if session is None and ptype not in (1, 4, 7, 8) and dst in self.sessions:
            session = self.sessions[dst]
        event = {"event": "packet", "conn": conn_id, "transport": "tcp" if conn else "udp"}
        event.update(decode(packet, session, self.config))
        self.counts[event["type"]] = self.counts.get(event["type"], 0) + 1
        if self.config["brief"]:
            self.emit({k: v for k, v in event.items() if k not in ("raw", "cipher", "payload")})
        else:
            self.emit(event)

        def answer(what, spec, for_session):
            data = encode(spec, for_session)
            reply(data)
            self.emit({"event": "sent", "conn": conn_id, "what": what, "raw": data.hex()})

        if ptype == 1 and len(packet) >= 10:
            mode = self.config["on_request"]
            src = struct.unpack(">H", packet[8:10])[0]
            session_type = packet[5] & 0xF
            if mode == "accept":
                session = self.new_session(src, session_type)
                if conn:
                    conn["session"] = session
                answer("ack", {"type": "ack", "dst": src, "src": session.own_id, "security": session.security,
                               "version": self.config["ack_version"]}, session)
            elif mode == "refuse":
                answer("ack", {"type": "ack", "dst": src, "src": 0, "result": 0xF,
                               "security": self.config["security"]}, None)
        elif ptype == 4 and len(packet) >= 12:
            mode = self.config["on_rereq"]
            src = struct.unpack(">H", packet[8:10])[0]
            known = self.sessions.get(dst)
            if mode == "accept" and known is not None:
                known.peer_id = src
                if conn:
                    conn["session"] = known
                answer("ack", {"type": "ack", "dst": src, "src": known.own_id, "security": known.security,
                               "last_seq": known.last_recv_seq}, known)
            elif mode != "ignore":
                answer("ack", {"type": "ack", "dst": src, "src": dst, "result": 0xF, "last_seq": 0}, None)
        elif ptype == 0 and session is not None:
            if session.session_type == 0 and len(packet) >= SEQ_HEAD:
                session.last_recv_seq = struct.unpack(">H", packet[5:7])[0]
                session.unacked += 1
                every = self.config["data_ack"]
                if every and session.unacked >= every:
                    session.unacked = 0
                    answer("data_ack", {"type": "data_ack", "seq": session.last_recv_seq}, session)
            if self.config["echo"] and "payload" in event:
                answer("echo", {"type": "data", "payload": event["payload"]}, session)
        elif ptype == 6 and self.config["heartbeat_ack"]:
            answer("heartbeat_ack", {"type": "heartbeat_ack"}, session)
        elif ptype == 7 and self.config["answer_ping"] and len(packet) >= 13:
            data = packet[:4] + bytes([0x80 | (packet[4] & 0xF)]) + packet[5:13]
            reply(data)
            self.emit({"event": "sent", "conn": conn_id, "what": "ping_reply", "raw": data.hex()})

    def on_tcp_bytes(self, conn_id):
        conn = self.conns[conn_id]
        while not conn["dead"] and len(conn["buf"]) >= HEAD:
            size = struct.unpack(">H", conn["buf"][:2])[0]
            if size < HEAD:
                self.emit({"event": "bad", "conn": conn_id, "reason": "size %d below the head" % size,
                           "raw": conn["buf"].hex()})
                conn["dead"] = True
                conn["buf"] = b""
                return
            if len(conn["buf"]) < size:
                return
            packet, conn["buf"] = conn["buf"][:size], conn["buf"][size:]
            self.on_packet(conn_id, packet, lambda data, s=conn["sock"]: s.sendall(data))

    # ---- commands

    def conn_of(self, cmd):
        conn_id = cmd.get("conn", self.last_conn)
        if conn_id not in self.conns:
            raise ValueError("no connection %r" % conn_id)
        return conn_id, self.conns[conn_id]

    def do_send(self, cmd):
        if "udp_port" in cmd:
            session = self.sessions.get(cmd["session"]) if "session" in cmd else None
            for spec in cmd.get("packets", []):
                self.udp.sendto(encode(spec, session), ("127.0.0.1", cmd["udp_port"]))
            return
        conn_id, conn = self.conn_of(cmd)
        session = conn["session"]
        if session is None and "session" in cmd:
            session = self.sessions.get(cmd["session"])
        packets = [encode(spec, session) for spec in cmd.get("packets", [])]
        split = cmd.get("split")
        if split is None:
            writes = [b"".join(packets)] if cmd.get("coalesce") else packets
        else:
            stream = b"".join(packets)
            sizes = [1] * len(stream) if split == "bytes" else list(split)
            writes, at = [], 0
            for n in sizes:
                if at >= len(stream):
                    break
                writes.append(stream[at:at + n])
                at += n
            if at < len(stream):
                writes.append(stream[at:])
        gap = cmd.get("gap_ms", 5 if split is not None else 0) / 1000.0
        for i, data in enumerate(writes):
            if i and gap:
                time.sleep(gap)
            conn["sock"].sendall(data)

    def do_close(self, cmd):
        conn_id, conn = self.conn_of(cmd)
        if cmd.get("reset"):
            conn["sock"].setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.drop(conn_id)

    def do_pause(self, cmd, paused):
        conn_id, conn = self.conn_of(cmd)
        if paused and not conn.get("paused"):
            self.sel.unregister(conn["sock"])
        elif not paused and conn.get("paused"):
            self.sel.register(conn["sock"], selectors.EVENT_READ, conn_id)
        conn["paused"] = paused

    def drop(self, conn_id):
        conn = self.conns.pop(conn_id, None)
        if conn is None:
            return
        if not conn.get("paused"):
            self.sel.unregister(conn["sock"])
        conn["sock"].close()
        self.emit({"event": "closed", "conn": conn_id})

    def on_command(self, line):
        try:
            cmd = json.loads(line)
        except ValueError as error:
            self.emit({"reply": None, "ok": False, "error": "bad json: %s" % error})
            return
        reply = {"reply": cmd.get("id"), "ok": True}
        try:
            name = cmd.get("cmd")
            if name == "config":
                for key, value in cmd.items():
                    if key in ("cmd", "id"):
                        continue
                    if key not in self.config:
                        raise ValueError("unknown config key %r" % key)
                    self.config[key] = value
                    if key == "session_id":
                        self.next_own_id = value
            elif name == "send":
                self.do_send(cmd)
            elif name == "close":
                self.do_close(cmd)
            elif name in ("pause", "resume"):
                self.do_pause(cmd, name == "pause")
            elif name == "counts":
                reply["counts"] = dict(self.counts)
            elif name == "quit":
                self.running = False
            else:
                raise ValueError("unknown command %r" % name)
        except (ValueError, KeyError, OSError, TypeError) as error:
            reply = {"reply": cmd.get("id"), "ok": False, "error": str(error)}
        self.emit(reply)

    # ---- loop

    def run(self):
        self.emit({"event": "listening", "port": self.port, "udp_port": self.udp.getsockname()[1]})
        while self.running:
            for key, _ in self.sel.select(timeout=1.0):
                what = key.data
                if what == "listen":
                    sock, addr = self.listener.accept()
                    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    if self.config["rcvbuf"]:
                        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.config["rcvbuf"])
                    self.conn_counter += 1
                    conn_id = self.conn_counter
                    self.conns[conn_id] = {"sock": sock, "buf": b"", "session": None, "dead": False}
                    self.last_conn = conn_id
                    self.sel.register(sock, selectors.EVENT_READ, conn_id)
                    self.emit({"event": "connected", "conn": conn_id, "peer_port": addr[1]})
                elif what == "udp":
                    data, addr = self.udp.recvfrom(65536)
                    if len(data) < HEAD:
                        self.emit({"event": "bad", "conn": "udp", "reason": "datagram below the head",
                                   "raw": data.hex()})
                        continue
                    self.on_packet("udp", data, lambda d, a=addr: self.udp.sendto(d, a))
                elif what == "stdin":
                    chunk = os.read(sys.stdin.fileno(), 65536)
                    if not chunk:
                        self.running = False
                        break
                    self.stdin_buf += chunk
                    while b"\n" in self.stdin_buf:
                        line, self.stdin_buf = self.stdin_buf.split(b"\n", 1)
                        if line.strip():
                            self.on_command(line.decode())
                else:
                    conn = self.conns.get(what)
                    if conn is None:
                        continue
                    try:
                        data = conn["sock"].recv(65536)
                    except OSError:
                        data = b""
                    if not data:
                        self.drop(what)
                        continue
                    if not conn["dead"]:
                        conn["buf"] += data
                        self.on_tcp_bytes(what)
        for conn_id in list(self.conns):
            self.drop(conn_id)


def self_test():
    # FIPS-197 appendices B and C.1.
    vectors = [("2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
                "3925841d02dc09fbdc118597196a0b32"),
               ("000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
                "69c4e0d86a7b0430d8cdb78070b4c55a")]
    for key, plain, cipher in vectors:
        keys = _expand(bytes.fromhex(key))
        assert aes_encrypt_block(bytes.fromhex(plain), keys).hex() == cipher, key
        assert aes_decrypt_block(bytes.fromhex(cipher), keys).hex() == plain, key
    for n in (0, 3, 15, 16, 17, 40):
        data = bytes(range(n))
        for security in (0, 1, 2):
            assert unsecure(security, secure(security, data)) == data, (security, n)
    assert secure(1, bytes(range(7))).hex() == "d56a1be0040506"
    golden = {
        "00 0D 00 00 13 30 00 14 00 01 00 01 02": {"type": "request"},
        "00 0D 00 00 73 03 02 01 0A 00 01 23 45": {"type": "ping", "addr": "10.1.2.3", "tick": 0x12345},
    }
    for text, spec in golden.items():
        assert encode(spec, None) == bytes.fromhex(text.replace(" ", "")), text
    print("session_peer self-test passed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        self_test()
        return
    Peer(args.port).run()


if __name__ == "__main__":
    main()
