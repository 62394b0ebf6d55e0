"""A protocol team that misbehaves one way, chosen by its first argument, from
turn 3 on (before that its players stand still). The second argument, when
given, is a file where it writes the pids of the processes it starts."""
import json
import os
import subprocess
import sys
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


NAME = "The Talkative" if MODE == "stderr" else "The Hostile"
HELLO = {"t": "hello", "zolt": 1, "name": NAME, "kinds": ["EATER"]}
if MODE == "bad-draws":
    HELLO["ownDraws"] = True  # it draws itself, and then says so wrongly
send(json.dumps(HELLO))
note_pid(os.getpid())
if MODE == "children":
    start_children()
for line in sys.stdin:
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
    elif MODE in ("exit", "children"):
        sys.exit(3)
    elif MODE == "hang":
        time.sleep(1000)
    elif MODE == "close-output":
        os.close(1)
        time.sleep(1000)
    elif MODE == "flood":
        while True:
            sys.stdout.write("x" * 65536)
    elif MODE in BAD_ANSWERS:
        send(BAD_ANSWERS[MODE])
        time.sleep(1000)
