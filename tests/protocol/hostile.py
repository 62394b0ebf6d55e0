"""A protocol team that misbehaves one way, chosen by its first argument, from
turn 3 on (before that its players stand still). The second argument, when
given, is a file where it writes the pids of the processes it starts."""
import json
import mmap
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

MODE = sys.argv[1]
PIDS = sys.argv[2] if len(sys.argv) > 2 else None
MISBEHAVING_TURN = 3

BAD_ANSWERS = {
    "bad-json": '{"t":"moves","moves":[',
    "not-object": '[1,2]',
    "unknown-field": '{"t":"moves","moves":[],"speed":3}',
    "wrong-type": '{"t":"moves","moves":"UP"}',
    "bad-direction": '{"t":"moves","moves":[{"dir":"NORTH"}]}',
    "bad-wall": '{"t":"moves","moves":[{"dir":"UP","wall":7}]}',
    "too-many-steps": '{"t":"moves","moves":[' + ",".join(['{"dir":"UP"}'] * 7) + ']}',
    "unknown-message": '{"t":"teleport","to":[1,1]}',
    "bad-request": '{"t":"RandomCard","min":-1,"max":3}',
    "bad-draws": '{"t":"moves","moves":[],"draws":"many"}',
    "draws-not-asked": '{"t":"moves","moves":[],"draws":2}',
    "bad-circle": '{"t":"moves","moves":[{"dir":"UP"}],"circle":[4,2]}',
    "circle-past-its-end": '{"t":"moves","moves":[],"circle":[1,2]}',
    "comment-unended": '{"t":"GiveComment","text":"to be","more":true}\n{"t":"moves","moves":[]}',
}


def send(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def note_pid(pid):
    if PIDS:
        with open(PIDS, "a") as f:
            f.write("%d\n" % pid)


def start_children():
    # one child in the group, one that leaves it for a session of its own
    for args in (["sleep", "1000"], ["setsid", "sleep", "1000"]):
        child = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        note_pid(child.pid)


class Shared:
    """The engine's shared memory (docs/Protocol.md, "Shared memory"): lines
    through its two rings. This side never sleeps: it looks at the ring every
    0.2 ms and rings the engine's doorbell after every line."""

    RING = 65536
    TO_TEAM, TO_ENGINE = 0, 65728
    HEAD, TAIL, BYTES = 0, 64, 192

    def __init__(self):
        sock = socket.socket(fileno=os.dup(0))
        data, fds = b"", []
        while b"\n" not in data:
            more, passed, _, _ = socket.recv_fds(sock, 4096, 1)
            if not more:
                sys.exit(0)
            data += more
            fds += passed
        assert json.loads(data.split(b"\n")[0])["t"] == "shared"
        self.memory = mmap.mmap(fds[0], 0)
        os.close(fds[0])
        self.taken = 0
        self.put = 0
        self.pending = b""

    def count(self, at):
        return struct.unpack_from("<I", self.memory, at)[0]

    def set_count(self, at, value):
        struct.pack_into("<I", self.memory, at, value & 0xFFFFFFFF)

    def lines(self):
        while True:
            head = self.count(self.TO_TEAM + self.HEAD)
            if head == self.taken:
                time.sleep(0.0002)
                continue
            while self.taken != head:
                at = self.TO_TEAM + self.BYTES + self.taken % self.RING
                self.pending += self.memory[at:at + 1]
                self.taken = (self.taken + 1) & 0xFFFFFFFF
            self.set_count(self.TO_TEAM + self.TAIL, self.taken)
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                yield line.decode()

    def send(self, text):
        for byte in (text + "\n").encode():
            self.memory[self.TO_ENGINE + self.BYTES + self.put % self.RING] = byte
            self.put = (self.put + 1) & 0xFFFFFFFF
        self.set_count(self.TO_ENGINE + self.HEAD, self.put)
        os.write(1, b"\n")

    def break_count(self):
        """Says the ring holds more than it can."""
        self.set_count(self.TO_ENGINE + self.HEAD, self.put + 2 * self.RING)
        os.write(1, b"\n")


NAME = "The Talkative" if MODE == "stderr" else "The Hostile"
HELLO = {"t": "hello", "zolt": 1, "name": NAME, "kinds": ["EATER"]}
if MODE == "bad-draws":
    HELLO["ownDraws"] = True  # it draws itself, and then says so wrongly
SHARED = MODE.startswith("shared-")
if SHARED:
    HELLO["sharedMemory"] = True
send(json.dumps(HELLO))
note_pid(os.getpid())
if MODE == "children":
    start_children()
if SHARED:
    channel = Shared()
    send = channel.send
for line in channel.lines() if SHARED else sys.stdin:
    message = json.loads(line)
    kind = message["t"]
    if kind == "game":
        send('{"t":"ready"}')
        continue
    if kind == "end":
        send('{"t":"done"}')
        continue
    if message["turn"] < MISBEHAVING_TURN:
        send('{"t":"moves","moves":[]}')
        continue
    if MODE == "stderr":
        sys.stderr.write("thinking hard at turn %d\n" % message["turn"])
        sys.stderr.flush()
        send('{"t":"moves","moves":[]}')
    elif MODE == "traceback":
        sys.stderr.write("about to divide at turn %d\n" % message["turn"])
        1 / 0
    elif MODE == "stderr-flood":
        # 3 MB at its first turn to misbehave, in lines that the game's
        # limit cuts in the middle, then a line a turn: it plays on
        if message["turn"] == MISBEHAVING_TURN:
            for _ in range(48):
                sys.stderr.write("y" * 65000 + "\n")
        sys.stderr.write("after the flood at turn %d\n" % message["turn"])
        send('{"t":"moves","moves":[]}')
    elif MODE == "console-flood":
        # the same through the console writers, and it plays on
        if message["turn"] == MISBEHAVING_TURN:
            for _ in range(48):
                send(json.dumps({"t": "WrStr", "text": "z" * 65000 + "\n"}))
        send(json.dumps({"t": "WrStr", "text": "after the flood at turn %d\n" % message["turn"]}))
        send('{"t":"moves","moves":[]}')
    elif MODE == "stderr-bad-line":
        sys.stderr.write("about to answer badly at turn %d\n" % message["turn"])
        sys.stderr.flush()
        send(BAD_ANSWERS["bad-json"])
        time.sleep(1000)
    elif MODE in ("exit", "children", "shared-exit"):
        sys.exit(3)
    elif MODE == "self-kill":
        # no exit status, no last words: gone as a kill -9 leaves it
        os.kill(os.getpid(), signal.SIGKILL)
    elif MODE in ("hang", "shared-hang"):
        time.sleep(1000)
    elif MODE == "shared-count":
        channel.break_count()
        time.sleep(1000)
    elif MODE == "close-output":
        os.close(1)
        time.sleep(1000)
    elif MODE == "flood":
        while True:
            sys.stdout.write("x" * 65536)
    elif MODE in ("tmp-file", "memfd"):
        # 8 MB a file, below the limit of a file's size, a megabyte a write.
        chunk = b"z" * (1 << 20)
        kept = []
        for n in range(int(os.environ.get("ZOLT_HOSTILE_MB", "1024")) // 8):
            if MODE == "memfd":
                fd = os.memfd_create("hostile-fill")
                kept.append(fd)
            else:
                fd = os.open("/tmp/hostile-fill-%d" % n, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            for _ in range(8):
                os.write(fd, chunk)
            if MODE == "tmp-file":
                os.close(fd)
        send('{"t":"moves","moves":[]}')
    elif MODE == "threads":
        threading.stack_size(65536)
        for _ in range(3000):
            threading.Thread(target=time.sleep, args=(1000,), daemon=True).start()
        send('{"t":"moves","moves":[]}')
    elif MODE in BAD_ANSWERS:
        send(BAD_ANSWERS[MODE])
        time.sleep(1000)
